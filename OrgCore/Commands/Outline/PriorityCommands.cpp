/*
 * Changes the priority cookie of a heading by doing arithmetic on integers. A setting or cookie
 * text becomes a number through PriorityChange::value, is checked against the range of the
 * settings, and goes back to text through label. Both commands first need the caret on a heading
 * line and end in PriorityChange::write, which edits that one line and realigns its tags. Setting
 * a priority without a preset value takes two runs, the first returning a prompt and the second
 * reading its answer.
 */
#include "OrgCore/Commands/Outline/PriorityCommands.h"

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

constexpr std::u16string_view notOnHeading = u"Not on a heading";
constexpr std::u16string_view unsupportedRange = u"Unsupported priority range";

// The highest priority alone decides whether the document counts in numbers or in characters.
bool isNumeric(const Priorities& priorities) { return parseInt64(priorities.highest).has_value(); }

// The highest priority is the smaller number: for A to C, hi is 65 and lo is 67. When lo lies
// below hi, contains is false for every value.
struct Range {
    std::int64_t hi;
    std::int64_t lo;
    bool contains(std::int64_t v) const { return hi <= v && v <= lo; }
};

// The range of the settings, when both ends have a value and it is not
// unreasonably wide.
std::optional<Range> rangeOf(const Priorities& priorities) {
    const auto hi = PriorityChange::value(priorities.highest);
    const auto lo = PriorityChange::value(priorities.lowest);
    if (!hi || !lo) return std::nullopt;
    // The width is one less than the number of values: 1 to 999 has width 998 and passes, 1 to
    // 1000 has width 999 and is refused. A subtraction that overflows counts as too wide. A range
    // with lo below hi is not refused here, so callers that walk it must test for that.
    std::int64_t width = 0;
    if (*lo >= *hi && (__builtin_sub_overflow(*lo, *hi, &width) || width >= priorityRangeLimit - 1))
        return std::nullopt;
    return Range{*hi, *lo};
}

std::optional<std::u16string> cookie(std::int64_t value, bool numeric) {
    const auto text = PriorityChange::label(value, numeric);
    if (!text) return std::nullopt;
    return u"[#" + *text + u"]";
}

} // namespace

std::optional<HeadingLine> headingLineAtCaret(const EditContext& context) {
    const auto heading = entryHeading(context.caret(), context.tree());
    if (!heading) return std::nullopt;
    HeadingLine line(*heading);
    // A caret in the entry's body finds the same heading, so its place on the line is tested here;
    // the position right after the content still counts.
    if (context.caret() < line.start || context.caret() > line.contentEnd) return std::nullopt;
    return line;
}

std::optional<std::int64_t> PriorityChange::value(std::u16string_view text) {
    // The number is tried first, so "5" is 5 and not the code point of the digit; "A" is 65 and
    // "AB" has no value.
    if (auto n = parseInt64(text)) return n;
    const auto scalars = toScalars(text);
    if (scalars.size() == 1) return static_cast<std::int64_t>(scalars.front());
    return std::nullopt;
}

std::optional<std::u16string> PriorityChange::label(std::int64_t value, bool numeric) {
    if (numeric) return u16(std::to_string(value));
    // Surrogates and numbers outside the Unicode range cannot be written as a character.
    if (value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    std::u16string out;
    appendScalar(out, static_cast<char32_t>(value));
    return out;
}

CommandStep PriorityChange::write(const std::optional<std::u16string>& newCookie, const HeadingLine& line,
                                  const EditContext& context) {
    return commitHeadingLine(line, context, [&](LineBuffer& buffer) {
        if (line.priority) {
            // The buffer holds the heading line alone, so document offsets are made relative to
            // the line's start.
            const std::int64_t a = line.priority->range.start - line.start;
            const std::int64_t b = line.priority->range.end - line.start;
            if (newCookie) {
                buffer.replace({a + 2, b - 1}, std::u16string_view(*newCookie).substr(2, newCookie->size() - 3));
            } else {
                // Takes one following space along, so "* [#A] x" becomes "* x" and not "*  x".
                const bool space = b < static_cast<std::int64_t>(buffer.text.size()) &&
                                   buffer.text[static_cast<size_t>(b)] == u' ';
                buffer.replace({a, space ? b + 1 : b}, u"");
            }
        } else if (newCookie) {
            if (line.todo) {
                const std::int64_t e = line.todo->range.end - line.start;
                buffer.replace({e, e}, u" " + *newCookie);
            } else {
                const std::int64_t t = line.titleStart - line.start;
                buffer.replace({t, t}, *newCookie + u" ");
            }
        }
        // Comes last because the edits above change the length of the text in front of the tags.
        alignTags(buffer, context.options(), false);
    });
}

bool PriorityChange::applies(const EditContext& context) const { return headingLineAtCaret(context).has_value(); }

CommandStep PriorityChange::run(const EditContext& context) const {
    const auto line = headingLineAtCaret(context);
    if (!line) return CommandStep::failed(std::u16string(notOnHeading));
    const auto& priorities = context.tree().settings().priorities;
    const auto range = rangeOf(priorities);
    if (!range) return CommandStep::failed(std::u16string(unsupportedRange));
    const bool numeric = isNumeric(priorities);
    std::optional<std::u16string> fresh;
    std::optional<std::int64_t> current;
    // The size test keeps size() - 3 from wrapping round; "[#B]" leaves "B".
    if (line->priority && line->priority->text.size() >= 3)
        current = value(std::u16string_view(line->priority->text).substr(2, line->priority->text.size() - 3));
    if (current) {
        std::int64_t next = 0;
        // Raising subtracts, since the highest priority is the smallest number: B (66) becomes A
        // (65). Raising A gives 64, outside the range, so `fresh` stays empty and write removes
        // the cookie.
        const bool overflow = up_ ? __builtin_sub_overflow(*current, 1, &next) : __builtin_add_overflow(*current, 1, &next);
        if (!overflow && range->contains(next)) fresh = cookie(next, numeric);
    } else if (auto d = value(priorities.defaultValue)) {
        fresh = cookie(*d, numeric);
    }
    return write(fresh, *line, context);
}

std::u16string SetPriority::id() const {
    // No value stands for the command that asks, a space for the one that removes; other
    // characters give ids such as "org.priority.set-a".
    if (!value_) return u"org.priority.set";
    if (*value_ == U' ') return u"org.priority.remove";
    std::u16string c;
    appendScalar(c, *value_);
    return u"org.priority.set-" + toLowerFull(c);
}

std::u16string SetPriority::title() const {
    if (!value_) return u"Set Priority\u2026";
    if (*value_ == U' ') return u"Remove Priority";
    std::u16string c;
    appendScalar(c, *value_);
    return u"Set Priority " + c;
}

bool SetPriority::applies(const EditContext& context) const { return headingLineAtCaret(context).has_value(); }

CommandStep SetPriority::run(const EditContext& context) const {
    const auto line = headingLineAtCaret(context);
    if (!line) return CommandStep::failed(std::u16string(notOnHeading));
    const auto& priorities = context.tree().settings().priorities;
    const bool numeric = isNumeric(priorities);
    std::optional<std::u16string> answer;
    if (value_) {
        answer.emplace();
        appendScalar(*answer, *value_);
    } else {
        answer = context.answer(u"priority");
    }
    if (!answer) {
        Prompt prompt;
        prompt.key = u"priority";
        prompt.message = u"Priority " + priorities.highest + u"-" + priorities.lowest + u", SPC to remove:";
        prompt.requireMatch = true;
        const auto lowest = parseInt64(priorities.lowest);
        // A menu takes one key per priority, so it is offered for characters and for numbers that
        // stay below 10. With a lowest priority of 20, the number has to be typed.
        if (!numeric || !lowest || *lowest < 10) {
            const auto range = rangeOf(priorities);
            // An upside-down range would leave a menu with nothing but removal in it.
            if (!range || range->lo < range->hi) return CommandStep::failed(std::u16string(unsupportedRange));
            FastSelection menu;
            for (std::int64_t v = range->hi; v <= range->lo; ++v) {
                const auto text = PriorityChange::label(v, numeric);
                if (!text) continue;
                const auto lower = toScalars(toLowerFull(*text));
                // The key is the lower-case form of the label, so B is chosen with "b".
                menu.items.push_back(FastSelection::option(lower.empty() ? 0 : lower.front(), *text));
            }
            menu.items.push_back(FastSelection::option(U' ', u"remove"));
            prompt.fast = std::move(menu);
        } else if (!rangeOf(priorities)) {
            return CommandStep::failed(std::u16string(unsupportedRange));
        }
        return CommandStep::prompt(std::move(prompt));
    }
    // Must be tested before the trimming below, which would turn the space into an empty answer.
    if (*answer == u" ") {
        if (!line->priority) return CommandStep::failed(u"No priority cookie found in line");
        return PriorityChange::write(std::nullopt, *line, context);
    }
    std::optional<std::int64_t> h;
    if (!numeric) {
        // Undoes the menu's lower-case keys: "b" becomes "B", value 66.
        h = PriorityChange::value(toUpperFull(*answer));
    } else {
        std::u16string_view trimmed(*answer);
        while (!trimmed.empty() && isWhiteSpaceScalar(trimmed.front())) trimmed.remove_prefix(1);
        while (!trimmed.empty() && isWhiteSpaceScalar(trimmed.back())) trimmed.remove_suffix(1);
        h = parseInt64(trimmed);
    }
    const auto range = rangeOf(priorities);
    // An answer without a value, one outside the range and a refused range all end in the message
    // below, which names the limits.
    if (h && range && range->contains(*h))
        if (auto fresh = cookie(*h, numeric)) return PriorityChange::write(fresh, *line, context);
    return CommandStep::failed(std::u16string(numeric ? u"Priority must be a number between " : u"Priority must be between ") +
                               u"`" + priorities.highest + u"' and `" + priorities.lowest + u"'");
}

} // namespace quivane
