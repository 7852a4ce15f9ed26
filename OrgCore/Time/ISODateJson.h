#pragma once

// A moment as the JSON files the program writes for itself hold it: ISO 8601
// text, as ISODate writes it. Read strictly, as JsonFields reads the rest.

#include <optional>
#include <string>

#include "OrgCore/Support/JsonFields.h"
#include "OrgCore/Time/ISODate.h"

namespace quivane::JsonFields {

inline Instant instant(const Json& j) {
    if (!j.is_string()) throw Bad{};
    std::optional<Instant> at = ISODate::parse(j.get_ref<const std::string&>());
    if (!at) throw Bad{};
    return *at;
}

} // namespace quivane::JsonFields
