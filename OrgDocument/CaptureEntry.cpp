/*
 * Reads a captured entry's fields from its Org text and runs commands on that text, keeping no
 * state between calls. Reading parses the text, takes the first heading's fields and adds the
 * keywords and priorities that the parsed settings allow. Running a command builds a temporary
 * DocumentState, offers the command a caret at the first heading and applies the returned edits
 * there, so the caller's own text stays untouched.
 */
#include "OrgDocument/CaptureEntry.h"

#include <charconv>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"

namespace quivane {

namespace {

// A whole decimal integer with an optional sign, within 64 bits.
std::optional<std::int64_t> wholeNumber(std::u16string_view s) {
    std::string ascii;
    for (char16_t c : s) {
        if (c > 0x7F) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    std::string_view digits = ascii;
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus) digits.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is stripped first and a second sign
    // refused here: "+5" reads as 5, while "++5" and "+-5" give nothing.
    if (digits.empty() || digits.front() == '+' || (plus && digits.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (digits.front() == '-' && digits.size() == 1) return std::nullopt;
    return value;
}

std::optional<char32_t> firstScalar(std::u16string_view s) {
    if (s.empty()) return std::nullopt;
    // Two units are enough for a surrogate pair; when the first scalar takes one unit, the second
    // is decoded and ignored.
    const auto scalars = toScalars(s.substr(0, std::min<std::size_t>(2, s.size())));
    if (scalars.empty()) return std::nullopt;
    return scalars.front();
}

} // namespace

std::optional<CaptureEntry> CaptureEntry::read(std::u16string_view text, const OrgSettings& defaults) {
    const OrgTree tree = OrgParser::parse(text, defaults);
    const DocumentModel model(tree);
    if (model.headings.empty()) return std::nullopt;
    const HeadingInfo& h = model.headings.front();
    CaptureEntry entry;
    entry.todo = h.todo;
    entry.priority = h.priority();
    entry.tags.assign(h.localTags.begin(), h.localTags.end());
    entry.scheduled = h.scheduled();
    entry.deadline = h.deadline();
    for (const auto& sequence : tree.settings().todoSequences) {
        for (const auto& k : sequence.active) entry.keywords.push_back(k.name);
        for (const auto& k : sequence.done) entry.keywords.push_back(k.name);
    }
    entry.priorities = prioritiesBetween(tree.settings().priorities);
    return entry;
}

std::vector<std::u16string> CaptureEntry::prioritiesBetween(const Priorities& priorities) {
    std::vector<std::u16string> out;
    const auto highest = wholeNumber(priorities.highest);
    const auto lowest = wholeNumber(priorities.lowest);
    // Bounds 1 and 3 give 1, 2, 3. Bounds 3 and 1 fail this test and fall to the characters, where
    // '1' sorts before '3' and the list stays empty.
    if (highest && lowest && *lowest >= *highest) {
        // Counted without overflow, and capped, for bounds far apart.
        for (std::int64_t v = *highest, n = 0; n < maxPriorities; ++v, ++n) {
            out.push_back(u16(std::to_string(v)));
            // Leaving before the increment keeps v from overflowing when the lowest bound is the
            // largest 64-bit value.
            if (v == *lowest) break;
        }
        return out;
    }
    const auto first = firstScalar(priorities.highest);
    const auto last = firstScalar(priorities.lowest);
    if (!first || !last || *last < *first) return out;
    for (char32_t c = *first;; ++c) {
        // Surrogates are not scalars, so a range spanning them skips them, and they do not count
        // towards the cap.
        if (c < 0xD800 || c > 0xDFFF) out.push_back(fromScalars(std::u32string(1, c)));
        if (c == *last || static_cast<std::int64_t>(out.size()) >= maxPriorities) break;
    }
    return out;
}

std::optional<std::u16string> CaptureEntry::applying(const OrgCommand& command,
                                                     const std::map<std::u16string, std::u16string>& answers,
                                                     std::u16string_view text, const OrgSettings& defaults,
                                                     const EditingOptions& options, Instant now) {
    const std::string utf8 = utf16ToUtf8(text);
    DocumentState state(std::vector<std::uint8_t>(utf8.begin(), utf8.end()), defaults);
    const DocumentModel model(state.tree());
    if (model.headings.empty()) return std::nullopt;
    const std::int64_t caret = model.headings.front().headingRange.start;
    // The 0 is the context's revision; apply below throws when the result's base revision differs
    // from the state's own.
    const EditContext context(0, state.sharedText(), state.tree(), {TextRange{caret, caret}}, now,
                              CalendarContext::systemZone(), answers, {}, options);
    const CommandStep step = command.run(context);
    const EditResult* result = step.editResult();
    if (!result) return std::nullopt;
    if (!result->edits.empty()) {
        try {
            state.apply(result->edits, result->baseRevision);
        } catch (const DocumentState::EditError&) {
            return std::nullopt;
        }
    }
    // Dirty compares the text with the one opened above, so edits that rewrite the same characters
    // also return nothing.
    if (!state.isDirty()) return std::nullopt;
    return state.text();
}

} // namespace quivane
