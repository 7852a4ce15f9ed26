/*
 * Reads and edits the property drawer of the entry at the caret. existingPropertyBlock finds the
 * lines between the drawer's opening and closing lines, and reading, deleting and the test for a
 * property at the caret build on that range. The commands look things up in a scratch buffer over
 * the document's text and make their changes in a second one inside commitBuffer. A command that
 * needs input returns a prompt and is run again from the top with the answers so far, so every
 * step before a prompt has to be repeatable.
 */
#include "OrgCore/Commands/Outline/PropertyCommands.h"

#include <algorithm>
#include <unordered_set>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/PropertyValues.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

constexpr std::u16string_view planningPattern = u"^[ \\t]*(?:SCHEDULED|DEADLINE|CLOSED):";
// Each line between the two ends must look like ":key: value", otherwise there is no drawer at
// all. The repetition is lazy because ":END:" has the shape of a key too, and a greedy one could
// run on to a later ":END:".
constexpr std::u16string_view drawerPattern =
    u"^[ \\t]*:PROPERTIES:[ \\t]*\\r?\\n(?:[ \\t]*:\\S+:(?:[ \\t].*)?[ \\t]*\\r?\\n)*?[ \\t]*:END:[ \\t]*$";

std::u16string inQuotes(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

std::u16string trimHorizontal(std::u16string_view text) {
    size_t start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return std::u16string(text.substr(start, end - start));
}

// Matches a whole property line, ":key+:" lines included. For "Effort" that takes ":Effort: 1:00"
// and ":Effort+: 5" but not ":Effort2: x". The key is escaped, so characters with a meaning in
// patterns stand for themselves.
std::u16string deletionPattern(std::u16string_view key) {
    return u"^[ \\t]*:" + EmacsBuffer::regexEscape(key) + u"\\+?:(?:[ \\t].*?)?[ \\t]*$";
}

bool hasLineBreak(std::u16string_view text) {
    for (char32_t c : toScalars(text))
        if (isLineBreakScalar(c)) return true;
    return false;
}

// A scratch buffer with the point at the caret. What is done to it reaches the document only if a
// command commits it, and the callers here just read from it.
EmacsBuffer bufferOver(const EditContext& context) {
    return EmacsBuffer(context.sharedText(), context.caret(), context.tree().settings(), context.options(),
                       context.now(), context.calendar());
}

// A commit without edits or caret change, for when there is nothing to do; it can still carry a
// message.
CommandStep noEdit(const EditContext& context, std::vector<Effect> effects = {}) {
    return CommandStep::commit(EditResult{context.revision(), {}, std::nullopt, std::move(effects)});
}

// Adds the message to a step that has an edit result. A step without one, such as a failure,
// passes through unchanged, so no success is reported for it.
CommandStep withMessage(CommandStep step, std::u16string message) {
    const auto* result = step.editResult();
    if (!result) return step;
    EditResult copy = *result;
    copy.effects.push_back(Effect::message(std::move(message)));
    return CommandStep::commit(std::move(copy));
}

Prompt prompt(std::u16string key, std::u16string message, std::vector<std::u16string> choices, bool requireMatch) {
    Prompt p;
    p.key = std::move(key);
    p.message = std::move(message);
    p.choices = std::move(choices);
    p.requireMatch = requireMatch;
    return p;
}

} // namespace

// Gives the drawer's contents as a range from the line after ":PROPERTIES:" to the start of the
// ":END:" line, leaving the point where it was. For ":PROPERTIES:\n:A: 1\n:END:" at offset 0 that
// is 13 to 19. An empty drawer gives an empty range, which differs from having no drawer.
std::optional<TextRange> existingPropertyBlock(EmacsBuffer& b) {
    return b.saveExcursion([&]() -> std::optional<TextRange> {
        if (b.outlineLevel() != 0) {
            try {
                b.backToHeading();
            } catch (const EmacsBuffer::UserError&) {
            }
            // The drawer is looked for directly below the heading, or below its planning line if
            // there is one.
            b.forwardLine(1);
            if (b.point() < b.length() && b.lookingAt(planningPattern)) b.forwardLine(1);
        } else {
            // Before the first heading, the drawer belongs to the document and may have comment
            // lines above it, but nothing else.
            b.setPoint(0);
            while (b.point() < b.length() && b.bolp() &&
                   (b.lookingAt(u"^[ \\t]*#[ \\t]") || b.lookingAt(u"^[ \\t]*#$")))
                b.forwardLine(1);
        }
        const auto m = b.looking(drawerPattern, true, true);
        if (!m || !(*m)[0]) return std::nullopt;
        const std::int64_t contentsStart = std::min(b.lineEnd(b.point()) + 1, b.length());
        return TextRange{contentsStart, b.lineStart((*m)[0]->end)};
    });
}

std::optional<std::u16string> propertyAtPoint(EmacsBuffer& b) {
    const auto block = existingPropertyBlock(b);
    if (!block) return std::nullopt;
    const std::int64_t s = b.lineStart(b.point());
    // The drawer's opening and closing lines lie outside the range, so they are not taken for
    // properties.
    if (s < block->start || s >= block->end) return std::nullopt;
    const auto line = b.slice(s, b.lineContentEnd(s));
    // The colon that ends the key needs a blank or the line's end after it, so ":a:b: x" has the
    // key "a:b". A plus sign before that colon is dropped: ":A+: x" gives "A".
    static const Regex keyLine(u"^[ \\t]*:(\\S+?)\\+?:(?:[ \\t]|$)");
    const auto m = keyLine.matchAt(line, 0);
    if (!m) return std::nullopt;
    return std::u16string(m->group(line, 1));
}

bool entryDelete(EmacsBuffer& b, std::u16string_view key) {
    const auto block = existingPropertyBlock(b);
    if (!block) return false;
    // A marker moves with the deletions, so it keeps pointing at the closing line while the lines
    // above it go.
    auto end = b.marker(block->end, false);
    b.setPoint(block->start);
    const auto pattern = deletionPattern(key);
    for (;;) {
        // Read afresh on each pass, as the contents shrink; a fixed bound would let the search run
        // past the drawer.
        const std::int64_t bound = std::min(end->position, b.length());
        if (bound < b.point()) break;
        const auto m = b.searchForward(pattern, bound, true);
        if (!m || !(*m)[0]) break;
        const std::int64_t start = (*m)[0]->start;
        const std::int64_t lineEnd = b.lineEnd(start);
        // Takes the line feed along, which brings the next line up to `start`; the search goes on
        // from there, so neighbouring matches are not skipped.
        b.deleteRegion(start, std::min(lineEnd + 1, b.length()));
        b.setPoint(start);
    }
    // The contents are empty, so the opening and closing lines go as well. block->start - 1 lies
    // on the opening line, whose start begins the deleted region.
    if (end->position == block->start) {
        const std::int64_t opening = b.lineStart(std::max<std::int64_t>(block->start - 1, 0));
        const std::int64_t closingEnd = b.lineEnd(end->position);
        b.deleteRegion(opening, std::min(closingEnd + 1, b.length()));
        b.setPoint(opening);
    }
    // Any deletion above the closing line has moved the marker, so a changed position means
    // something was removed. It has to be read before the marker is released.
    const bool removed = end->position != block->end;
    b.release(end);
    return removed;
}

std::vector<std::u16string> propertyValuesInText(std::u16string_view key, std::u16string_view text) {
    // Collects values from the whole text to offer as choices, first occurrence first. The key's
    // case is ignored, and ":key+:" lines do not count.
    const Regex pattern(u"^[ \\t]*:" + EmacsBuffer::regexEscape(key) + u":[ \\t]+(.*?)[ \\t]*$",
                        Regex::caseInsensitive | Regex::multiline);
    std::vector<std::u16string> values;
    std::unordered_set<std::u16string> seen;
    for (const auto& m : pattern.findAll(text)) {
        std::u16string v(m.group(text, 1));
        if (seen.insert(v).second) values.push_back(std::move(v));
    }
    return values;
}

bool SetProperty::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep SetProperty::run(const EditContext& context) const {
    // A line break would end the property line, and could close the drawer.
    if (hasLineBreak(value_)) return CommandStep::failed(u"Invalid property value: line breaks are not allowed");
    if (toUpperFull(key_) == u"TODO")
        return SetTodo(value_.empty() ? std::nullopt : std::optional<std::u16string>(value_)).run(context);
    // A blank or a colon within the key would make the written line ambiguous to the patterns that
    // read it back.
    static const Regex validKey(u"^[^\\s:]+$");
    if (!validKey.matchesWhole(key_)) return CommandStep::failed(u"Invalid property name: " + inQuotes(key_));
    // The excursion puts the caret back where it was after the drawer is written.
    return commitBuffer(context, [&](EmacsBuffer& b) { b.saveExcursion([&] { entryPut(b, key_, value_); }); });
}

CommandStep ReadAndSetProperty::run(const EditContext& context) const {
    auto b = bufferOver(context);
    // The property under the caret is shown in brackets in the prompt and is what an empty answer
    // stands for.
    const auto atPoint = propertyAtPoint(b);
    const auto propertyAnswer = context.answer(u"property");
    if (!propertyAnswer)
        return CommandStep::prompt(prompt(u"property", atPoint ? u"Property [" + *atPoint + u"]:" : u"Property:",
                                          PropertyValues::keys(context.text()), false));
    auto key = trimHorizontal(*propertyAnswer);
    if (key.empty()) key = atPoint.value_or(u"");
    static const Regex noSpace(u"^[^\\s]+$");
    if (key.empty() || !noSpace.matchesWhole(key))
        return CommandStep::failed(u"Invalid property name: " + inQuotes(key));

    // The value the entry has now. No result means the property is absent; an empty string means
    // it is there without a value, and the comparison further down depends on the difference.
    const auto current = b.saveExcursion([&]() -> std::optional<std::u16string> {
        if (b.outlineLevel() != 0) {
            try {
                b.backToHeading();
            } catch (const EmacsBuffer::UserError&) {
            }
        } else {
            b.setPoint(0);
        }
        const auto block = existingPropertyBlock(b);
        if (!block) return std::nullopt;
        b.setPoint(block->start);
        const auto m = b.searchForward(u"^[ \\t]*:" + EmacsBuffer::regexEscape(key) + u":[ \\t]*(.*?)[ \\t]*$",
                                       block->end, true);
        if (!m || !(*m)[0]) return std::nullopt;
        return (*m)[1] ? std::u16string(b.slice(*(*m)[1])) : std::u16string();
    });
    const auto allowed = PropertyValues::allowed(key, context.caret(), context.text(), context.tree());

    const auto valueAnswer = context.answer(u"value");
    if (!valueAnswer) {
        std::u16string message = key + u" value";
        if (current && !current->empty()) message += u" [" + *current + u"]";
        message += u":";
        auto choices = allowed ? allowed->values : propertyValuesInText(key, context.text());
        // The answer must be one of the choices only when a list of allowed values exists and does
        // not leave other values open.
        return CommandStep::prompt(prompt(u"value", message, std::move(choices), allowed && !allowed->unrestricted));
    }
    auto value = trimHorizontal(*valueAnswer);
    // An empty answer keeps the value shown in the brackets, unless there is a list of allowed
    // values; then it stays empty.
    if (value.empty() && !allowed) value = current.value_or(u"");
    // Leaves the document alone when nothing would change. An absent property never equals the
    // value, so it can still be created with an empty one.
    if (current && *current == value) return noEdit(context);
    return SetProperty(key, value).run(context);
}

CommandStep DeleteProperty::run(const EditContext& context) const {
    if (globally_) {
        const auto key = context.answer(u"property");
        if (!key)
            return CommandStep::prompt(
                prompt(u"property", u"Globally remove property:", PropertyValues::keys(context.text()), false));
        std::int64_t count = 0;
        auto step = commitBuffer(context, [&](EmacsBuffer& b) {
            const auto pattern = deletionPattern(*key);
            b.setPoint(0);
            while (b.point() < b.length()) {
                const auto m = b.searchForward(pattern, std::nullopt, true);
                if (!m || !(*m)[0]) break;
                // Both positions are markers because entryDelete may remove several lines, or the
                // whole drawer, around them.
                auto lineMarker = b.marker(b.lineStart((*m)[0]->start), false);
                auto endMarker = b.marker(b.point(), false);
                const bool removed = entryDelete(b, *key);
                b.setPoint(endMarker->position);
                b.release(endMarker);
                // Counts entries and not lines: entryDelete takes all lines with this key out of
                // the entry's drawer in one call.
                if (removed) ++count;
                b.setPoint(lineMarker->position);
                b.release(lineMarker);
                // After a removal, the line that moved up may match too and is searched again from
                // its start. Otherwise the scan steps to the next line; without that step, a
                // look-alike line outside a drawer, where nothing is removed, would be found again
                // and again.
                if (!removed || !b.lookingAt(pattern)) {
                    const std::int64_t next = b.lineEnd(b.point()) + 1;
                    if (next > b.length()) break;
                    b.setPoint(next);
                }
            }
        });
        return withMessage(std::move(step), u"Property " + inQuotes(*key) + u" removed from " +
                                                utf8ToUtf16(std::to_string(count)) + u" entries");
    }

    auto b = bufferOver(context);
    // The keys of this entry's drawer, without a trailing plus sign, one for each property line.
    std::vector<std::u16string> keys = b.saveExcursion([&] {
        std::vector<std::u16string> found;
        if (const auto block = existingPropertyBlock(b)) {
            const auto contents = b.slice(*block);
            static const Regex keyLine(u"^[ \\t]*:([^\\s:]+?)\\+?:", Regex::multiline);
            for (const auto& m : keyLine.findAll(contents)) found.emplace_back(m.group(contents, 1));
        }
        return found;
    });
    if (keys.empty()) return noEdit(context, {Effect::message(u"No property to delete in this entry")});
    std::u16string key;
    // A single property is deleted without asking, so the prompt is left for a real choice.
    if (keys.size() == 1) {
        key = keys.front();
    } else if (auto answer = context.answer(u"property")) {
        key = *answer;
    } else {
        return CommandStep::prompt(prompt(u"property", u"Property:", std::move(keys), true));
    }
    auto step = commitBuffer(context, [&](EmacsBuffer& buffer) { buffer.saveExcursion([&] { entryDelete(buffer, key); }); });
    return withMessage(std::move(step), u"Property " + inQuotes(key) + u" deleted");
}

// Built on first use and then shared. The keys differ by case: "d" deletes in this entry, "D" in
// the whole document.
const FastSelection& PropertyAction::menu() {
    static const FastSelection menu = [] {
        FastSelection m;
        m.items = {FastSelection::option(U's', u"set"), FastSelection::option(U'd', u"delete"),
                   FastSelection::option(U'D', u"delete globally")};
        return m;
    }();
    return menu;
}

CommandStep PropertyAction::run(const EditContext& context) const {
    const auto action = context.answer(u"action");
    if (!action) {
        auto p = prompt(u"action", u"Property Action:  [s]et  [d]elete  [D]elete globally", {}, true);
        p.fast = menu();
        return CommandStep::prompt(std::move(p));
    }
    // The chosen command gets the same context. It asks under other keys ("property", "value"), so
    // its prompts do not clash with "action", which stays answered when the command runs again.
    if (*action == u"s") return ReadAndSetProperty().run(context);
    if (*action == u"d") return DeleteProperty(false).run(context);
    if (*action == u"D") return DeleteProperty(true).run(context);
    return CommandStep::failed(u"No such property action " + *action);
}

// The caret must be on a property line inside the drawer, the same condition run checks before it
// does anything.
bool NextAllowedValue::applies(const EditContext& context) const {
    auto b = bufferOver(context);
    return propertyAtPoint(b).has_value();
}

CommandStep NextAllowedValue::run(const EditContext& context) const {
    auto b = bufferOver(context);
    const auto key = propertyAtPoint(b);
    if (!key) return CommandStep::failed(u"Not at a property");
    const std::int64_t lineStart = b.lineStart(context.caret());
    const auto line = b.slice(lineStart, b.lineContentEnd(lineStart));
    static const Regex valueLine(u"^[ \\t]*:\\S+?:(?:[ \\t]+(.*?))?[ \\t]*$");
    // Stays empty for a property without a value, such as ":A:", where the group takes no part in
    // the match.
    std::u16string current;
    if (auto m = valueLine.matchAt(line, 0); m && m->end() == static_cast<std::int64_t>(line.size()) && m->matched(1))
        current = std::u16string(m->group(line, 1));

    std::vector<std::u16string> values;
    if (auto allowed = PropertyValues::allowed(*key, context.caret(), context.text(), context.tree())) {
        values = allowed->values;
    } else if (current == u"[ ]" || current == u"[-]" || current == u"[X]") {
        values = {u"[ ]", u"[X]"};
    } else {
        return CommandStep::failed(u"Allowed values for this property have not been defined");
    }
    // Going backwards is going forwards through the reversed list.
    if (previous_) std::reverse(values.begin(), values.end());
    auto it = std::find(values.begin(), values.end(), current);
    // An unknown value and the last one both lead to the first. With a, b, c, the value c goes on
    // to a; backwards the list is c, b, a, so a leads to c.
    const std::u16string next = (it == values.end() || it + 1 == values.end()) ? values.front() : *(it + 1);
    if (next == current) return CommandStep::failed(u"Only one allowed value for this property");
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        const std::int64_t start = buffer.lineStart(buffer.point());
        // Rewrites the whole line from key and value, then has it aligned, so its old spacing is
        // not kept.
        buffer.replace({start, buffer.lineEnd(start)}, u" :" + *key + u": " + next);
        buffer.setPoint(start);
        alignNodeProperty(buffer);
        // Leaves the caret on the line's first character that is not blank, still on the property,
        // so the command can be repeated at once.
        buffer.setPoint(buffer.lineStart(buffer.point()));
        buffer.skipForward(EmacsBuffer::blanks());
    });
}

} // namespace quivane
