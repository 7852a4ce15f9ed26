#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

// The fields of an entry being captured, read from its Org text, with the
// TODO keywords and priorities that text allows. The text itself stays with
// the caller.
struct CaptureEntry {
    std::optional<std::u16string> todo;
    std::optional<std::u16string> priority;
    std::vector<std::u16string> tags; // the heading's own, as written
    std::optional<Timestamp> scheduled;
    std::optional<Timestamp> deadline;
    std::vector<std::u16string> keywords;   // sequence by sequence, active before done
    std::vector<std::u16string> priorities; // highest first

    bool operator==(const CaptureEntry&) const = default;

    // The fields of the text's first heading; nothing without a heading.
    static std::optional<CaptureEntry> read(std::u16string_view text, const OrgSettings& defaults);

    // Runs a command on the text with the caret at its first heading and
    // returns the changed text; nothing without a heading, for a step other
    // than a commit, for a commit that cannot be applied or that changes
    // nothing.
    static std::optional<std::u16string> applying(const OrgCommand& command,
                                                  const std::map<std::u16string, std::u16string>& answers,
                                                  std::u16string_view text, const OrgSettings& defaults,
                                                  const EditingOptions& options, Instant now);

    // Every priority between the bounds: the integers when both read as
    // whole numbers (at most `maxPriorities` of them), else the characters
    // from the first of `highest` to the first of `lowest`.
    static std::vector<std::u16string> prioritiesBetween(const Priorities& priorities);

    static constexpr std::int64_t maxPriorities = 1000;
};

} // namespace quivane
