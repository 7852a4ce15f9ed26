#pragma once

// Strict readers for the JSON files the program writes for itself and reads
// back (the widget and watch snapshots): a missing required key or a value of
// another type throws `JsonFields::Bad`, so a file another program damaged is
// taken as absent as a whole instead of half-read. Moments are read by
// OrgCore/Time/ISODateJson.h, which knows their format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "OrgCore/Support/Utf.h"

namespace quivane::JsonFields {

using Json = nlohmann::json;

struct Bad {};

inline const Json& need(const Json& j, const char* key) {
    if (!j.is_object()) throw Bad{};
    auto it = j.find(key);
    if (it == j.end()) throw Bad{};
    return *it;
}

inline std::u16string text(const Json& j) {
    if (!j.is_string()) throw Bad{};
    const std::string& s = j.get_ref<const std::string&>();
    if (!isValidUtf8(s)) throw Bad{};
    return utf8ToUtf16(s);
}

inline bool flag(const Json& j) {
    if (!j.is_boolean()) throw Bad{};
    return j.get<bool>();
}

inline std::int64_t integer(const Json& j) {
    if (!j.is_number_integer()) throw Bad{};
    return j.get<std::int64_t>();
}

// The compact text the files are written in: no blanks between the parts,
// and text that is not UTF-8 written as U+FFFD instead of an exception.
inline std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// What `body` reads from the top object of a JSON text; nothing when the
// text is not JSON, its top is no object, or a field is bad.
template <typename T, typename Body> std::optional<T> decoded(std::string_view bytes, Body body) {
    try {
        const Json top = Json::parse(bytes);
        if (!top.is_object()) return std::nullopt;
        return body(top);
    } catch (const Bad&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// An absent key or a null is no value; anything else must read.
template <typename T, typename Read> std::optional<T> optional(const Json& j, const char* key, Read read) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return read(*it);
}

} // namespace quivane::JsonFields
