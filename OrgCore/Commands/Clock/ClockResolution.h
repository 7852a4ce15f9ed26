#pragma once

// What to do with the time of a dangling clock (an open CLOCK line the
// application is not running) or of a running clock that went idle: the
// question's keys and menu, what a key needs next, and the plan of clock
// steps a key and its minutes stand for. Nothing here edits text; the
// application carries the steps out with the clock commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgCore/Commands/Engine/RequestPayloads.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {
class OrgTree;
}

namespace quivane::ClockResolution {

// What a key asks next: a whole number of minutes, or a date and time.
struct Input {
    enum class Kind { minutes, date };
    Kind kind = Kind::minutes;
    std::u16string prompt; // for minutes
    bool operator==(const Input&) const = default;
};

struct Step {
    enum class Kind {
        clockOut, // close the open clock at `time`
        clockIn,  // start a new clock in the same entry at `time`
        cancel,   // remove the open clock
        resume,   // take the open clock back as the running clock
    };
    Kind kind = Kind::cancel;
    std::optional<Instant> time;

    static Step out(Instant t) { return {Kind::clockOut, t}; }
    static Step in(Instant t) { return {Kind::clockIn, t}; }
    static Step cancelling() { return {Kind::cancel, std::nullopt}; }
    static Step resuming() { return {Kind::resume, std::nullopt}; }
    bool operator==(const Step&) const = default;
};

struct Plan {
    std::vector<Step> steps;
    std::optional<Instant> leftover;
    bool setsLeftover = false; // the caller replaces its leftover time with `leftover`
    bool jump = false;         // go to the clock's entry afterwards
    bool operator==(const Plan&) const = default;
};

class Failure : public UserError {
  public:
    explicit Failure(std::u16string message);
    const std::u16string& message() const { return message_; }
    bool operator==(const Failure& other) const { return message_ == other.message_; }

  private:
    std::u16string message_;
};

const std::vector<char32_t>& keys();
inline constexpr std::u16string_view keyHint = u" [jkKtTgGSscCiq]? ";
const FastSelection& menu();
std::optional<Input> input(char32_t key);
std::int64_t defaultMinutes(Instant lastValid, Instant now);
std::int64_t minutes(Instant from, Instant to);
// Throws Failure.
Plan plan(char32_t key, std::optional<std::int64_t> minutes, Instant start, Instant lastValid, Instant now,
          bool active, bool clockingIn, std::optional<std::int64_t> defaultMinutes);
std::optional<Instant> date(std::u16string_view text, const CalendarContext& calendar);

struct OpenClock {
    std::u16string start;
    std::int64_t offset = 0;
    bool operator==(const OpenClock&) const = default;
};
// The running CLOCK lines of a text, in text order.
std::vector<OpenClock> openClocks(std::u16string_view text);
// The same of a text already parsed with the default settings.
std::vector<OpenClock> openClocks(const OrgTree& tree);
// The running lines of a document kept from one version of it to the next:
// after an edit only the top-level sections that changed are read again
// (their text first, then their nodes when it may hold a running line), the
// others keep their lines with the offsets moved. Saving a large file then
// costs what its edits touched, not a pass over the whole text.
class OpenClocksTracker {
  public:
    // The same as openClocks(tree), where `tree` was parsed from `text` with
    // the default settings.
    const std::vector<OpenClock>& update(std::u16string_view text, const OrgTree& tree);
    // The same read from the chunks of a document's text, without a copy of
    // the whole text but on the first call.
    const std::vector<OpenClock>& update(const ChunkedText& text, const OrgTree& tree);

  private:
    template <typename Text> const std::vector<OpenClock>& updateFrom(const Text& text, const OrgTree& tree);
    std::optional<OrgTree> tree_;
    std::vector<OpenClock> clocks_;
};
// False only when no line of the text can be a running CLOCK line, so that
// a text without one need not be parsed.
bool mayHoldOpenClocks(std::u16string_view text);
// The same of a text's UTF-8 bytes.
bool mayHoldOpenClocks(std::string_view utf8);
// The same of a document kept from one version of it to the next: after an
// edit only the text of the top-level sections that changed is looked at
// again, so that a large file is not read whole at every save.
class MayHoldOpenClocksTracker {
  public:
    // The same as mayHoldOpenClocks(text), where `tree` (parsed with any
    // settings) was parsed from `text`.
    bool update(std::u16string_view text, const OrgTree& tree);
    // The same read from the chunks of a document's text.
    bool update(const ChunkedText& text, const OrgTree& tree);

  private:
    template <typename Text> bool updateFrom(const Text& text, const OrgTree& tree);
    std::optional<OrgTree> tree_;
    std::vector<TextRange> maybe_; // the sections whose text may hold one, in text order
};

} // namespace quivane::ClockResolution
