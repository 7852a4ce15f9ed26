#include "OrgCore/Commands/Outline/TodoCommands.h"

#include <algorithm>

#include "OrgCore/Commands/Outline/Blocking.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/SectionWindow.h"
#include "OrgCore/Commands/Outline/StateLogging.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Active states come before done states; cycling and stepping both rely on this order.
std::vector<std::u16string> sequenceNames(const TodoSequence& sequence) {
    std::vector<std::u16string> names;
    for (const auto& k : sequence.active) names.push_back(k.name);
    for (const auto& k : sequence.done) names.push_back(k.name);
    return names;
}

std::vector<std::u16string> flatNames(const OrgSettings& settings) {
    std::vector<std::u16string> all;
    for (const auto& sequence : settings.todoSequences)
        for (auto& name : sequenceNames(sequence)) all.push_back(std::move(name));
    return all;
}

constexpr std::u16string_view beforeFirstHeadline = u"Before first headline";

} // namespace

// An empty result means either no heading or a heading without a keyword, so callers that care
// must look for the heading separately.
std::optional<std::u16string> todoKeyword(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&]() -> std::optional<std::u16string> {
        try {
            buffer.backToHeading();
        } catch (const EmacsBuffer::UserError&) {
            return std::nullopt;
        }
        const auto m = buffer.matchAt(buffer.todoLinePattern(), buffer.point(), buffer.lineEnd(buffer.point()));
        if (!m || !(*m)[2]) return std::nullopt;
        return std::u16string(buffer.slice(*(*m)[2]));
    });
}

void setTodoKeyword(EmacsBuffer& buffer, const std::optional<std::u16string>& keyword) {
    const auto saved = buffer.marker(buffer.point(), false);
    // Puts point back and releases the marker on each way out, the early return and exceptions
    // included.
    struct Release {
        EmacsBuffer& buffer;
        EmacsBuffer::MarkerRef marker;
        ~Release() {
            buffer.setPoint(marker->position);
            buffer.release(marker);
        }
    } release{buffer, saved};
    std::int64_t heading = 0;
    try {
        heading = buffer.backToHeading();
    } catch (const EmacsBuffer::UserError&) {
        return;
    }
    const std::int64_t lineEnd = buffer.lineEnd(heading);
    const std::int64_t stars = *buffer.headingLevel(heading);
    const std::int64_t at = heading + stars; // the space after the stars
    std::optional<MatchRanges> m;
    const auto alternation = buffer.keywordAlternation();
    if (!alternation.empty())
        m = buffer.matchAt(u" +(" + alternation + u")( +|[ \t]*$)", at, lineEnd);
    // This pattern also matches zero spaces, so there is always a match to take the range from.
    if (!m) m = buffer.matchAt(u"(?: *|[ \t]*$)", at, lineEnd);
    const TextRange whole = *(*m)[0];
    buffer.deleteRegion(whole.start, whole.end);
    buffer.setPoint(whole.start);
    // Markers at this spot end up after the new text, so a point saved there stays in front of the
    // title and not in front of the keyword. Without a keyword one space remains, which keeps the
    // line a heading.
    buffer.insertBeforeMarkers(keyword ? u" " + *keyword + u" " : std::u16string(u" "));
    // The keyword's length may have changed, which moves the tags; the parent's statistics come
    // after the edit so that they count the new state.
    alignTagsOnLine(buffer, buffer.point());
    updateParentTodoStatistics(buffer);
}

// Before the first heading the failed move is ignored and the search for the next heading starts
// from point.
std::int64_t entryEnd(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&] {
        try {
            buffer.backToHeading();
        } catch (const EmacsBuffer::UserError&) {
        }
        buffer.outlineNextHeading();
        return buffer.point();
    });
}

// --- TodoCycle ---

std::optional<std::u16string> TodoCycle::next(const std::optional<std::u16string>& current,
                                              const OrgSettings& settings, bool repeated) {
    // Without a state only the first sequence is entered, at its first name; later sequences are
    // reached from their own keywords.
    if (!current) {
        if (settings.todoSequences.empty()) return std::nullopt;
        const auto names = sequenceNames(settings.todoSequences.front());
        if (names.empty()) return std::nullopt;
        return names.front();
    }
    for (const auto& sequence : settings.todoSequences) {
        const auto names = sequenceNames(sequence);
        const auto it = std::find(names.begin(), names.end(), *current);
        if (it == names.end()) continue;
        // The last name of a sequence is followed by no keyword at all, which closes the cycle.
        if (it + 1 == names.end()) return std::nullopt;
        // Plain sequences advance by one. Others do so only on repeated calls: with A B | DONE, a
        // single call on A jumps to DONE, while a repeated one goes on to B.
        if (sequence.kind == TodoSequence::Kind::sequence || repeated) return *(it + 1);
        if (sequence.done.empty()) return std::nullopt;
        return sequence.done.front().name;
    }
    // A keyword that is in no sequence is cleared.
    return std::nullopt;
}

bool TodoCycle::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep TodoCycle::run(const EditContext& context) const {
    if (auto step = runInTopSection(context, [this](const EditContext& c) { return run(c); })) return std::move(*step);
    const auto& settings = context.tree().settings();
    std::optional<std::u16string> current;
    std::optional<std::u16string> blocked;
    // Decides how sequences of the other kind advance, see next().
    const bool repeated = context.lastCommand() == std::optional<std::u16string>(u"org.todo.cycle");
    try {
        EmacsBuffer buffer(context.sharedText(), context.caret(), settings, context.options(), context.now(),
                           context.calendar());
        current = todoKeyword(buffer);
        if (context.options().fastTodoSelection && entryHeading(context.caret(), context.tree())) {
            // Without a menu for these settings the command falls through to plain cycling.
            if (auto menu = FastSelection::todo(settings)) {
                if (auto answer = context.answer(u"todo")) {
                    if (answer->empty()) return CommandStep::failed(u"Quit");
                    // A key is one whole character: a letter with a combining
                    // mark is its own character, not the bare letter.
                    const auto bounds = graphemeBoundaries(*answer);
                    // Normalizing joins e and a combining acute into the single scalar é. A first
                    // character that still has several scalars matches no key and ends the
                    // command.
                    const auto first = toScalars(toNFC(std::u16string_view(*answer).substr(
                        0, static_cast<size_t>(bounds.size() > 1 ? bounds[1] : 0))));
                    if (first.size() != 1) return CommandStep::failed(u"Quit");
                    const auto choice = menu->keyword(first.front(), current);
                    if (!choice) return CommandStep::failed(u"Quit");
                    // The chosen state goes through SetTodo, which checks the name and the
                    // blocking itself, so the code below is not reached.
                    return SetTodo(*choice).run(context);
                }
                Prompt prompt;
                prompt.key = u"todo";
                prompt.message = u"TODO state: [a-z..]:Set [SPC]:clear";
                prompt.requireMatch = true;
                prompt.fast = *menu;
                return CommandStep::prompt(std::move(prompt));
            }
        }
        // Blocking is tested on the unedited buffer, so a refused change leaves no trace in the
        // text.
        const auto target = next(current, settings, repeated);
        blocked = todoBlockedMessage(buffer, current, target);
    } catch (const UserError& error) {
        return CommandStep::failed(u16(error.what()));
    }
    if (blocked) return CommandStep::failed(*blocked);

    const auto heading = entryHeading(context.caret(), context.tree());
    if (!heading) return CommandStep::failed(std::u16string(beforeFirstHeadline));
    const HeadingLine line(*heading);
    std::optional<std::u16string> own;
    if (line.todo) own = line.todo->text;
    // Worked out again from the parsed line's own keyword, since that line is what gets edited.
    const auto target = next(own, settings, repeated);
    const auto step = commitHeadingLine(line, context, [&](LineBuffer& buffer) {
        // Positions here count from the start of the heading line, while the parsed ranges count
        // in the document, hence the subtractions.
        const std::int64_t s = line.stars.end - line.start;
        const std::int64_t length = static_cast<std::int64_t>(buffer.text.size());
        auto pastSpaces = [&](std::int64_t i) {
            while (i < length && buffer.text[static_cast<size_t>(i)] == u' ') ++i;
            return i;
        };
        std::int64_t e = s;
        if (!line.todo) {
            e = pastSpaces(s);
        } else {
            const std::int64_t b = line.todo->range.end - line.start;
            e = pastSpaces(b);
            // No space follows the keyword. If only blanks remain, they are replaced as well, up
            // to the line's end; otherwise the range stops at the keyword and the rest is kept.
            if (e == b) {
                bool blanksOnly = true;
                for (std::int64_t i = b; i < length; ++i) {
                    const char16_t c = buffer.text[static_cast<size_t>(i)];
                    if (c != u' ' && c != u'\t') blanksOnly = false;
                }
                e = blanksOnly ? length : b;
            }
        }
        buffer.replaceBeforeMarkers({s, e}, target ? u" " + *target + u" " : std::u16string(u" "));
        alignTags(buffer, context.options(), false);
    });
    const auto answers = context.answers();
    // Runs after the line edit, so the statistics see the new state, while the follow-up work is
    // given the old one. The marker holds the caret's place through any text these steps add or
    // remove.
    return followUp(context, step, [&](EmacsBuffer& buffer) {
        const auto keep = buffer.marker(buffer.point(), false);
        updateParentTodoStatistics(buffer);
        afterTodoChange(buffer, current, answers);
        buffer.setPoint(keep->position);
        buffer.release(keep);
    });
}

// --- TodoShift ---

bool TodoShift::applies(const EditContext& context) const {
    const auto heading = entryHeading(context.caret(), context.tree());
    if (!heading) return false;
    const HeadingLine line(*heading);
    // Narrower than the other commands: the caret must be on the heading line itself, both ends
    // included, and not just somewhere in the entry.
    return line.start <= context.caret() && context.caret() <= line.contentEnd;
}

CommandStep TodoShift::run(const EditContext& context) const {
    if (auto step = runInTopSection(context, [this](const EditContext& c) { return run(c); })) return std::move(*step);
    const auto& settings = context.tree().settings();
    // Stepping ignores the borders between sequences and walks all names as one list.
    const auto all = flatNames(settings);
    std::optional<std::u16string> current;
    {
        EmacsBuffer buffer(context.sharedText(), context.caret(), settings, context.options(), context.now(),
                           context.calendar());
        current = todoKeyword(buffer);
    }
    // Stays empty for a heading without a keyword and for a keyword that is not in the list; both
    // start from an end of the list.
    std::optional<size_t> i;
    if (current)
        if (auto it = std::find(all.begin(), all.end(), *current); it != all.end())
            i = static_cast<size_t>(it - all.begin());
    std::optional<std::u16string> keyword;
    if (right_) {
        if (!i) {
            if (!all.empty()) keyword = all.front();
        } else if (*i + 1 < all.size()) {
            keyword = all[*i + 1];
        }
    } else {
        if (!i) {
            if (!all.empty()) keyword = all.back();
        } else if (*i > 0) {
            keyword = all[*i - 1];
        }
    }
    // An empty keyword here clears the state.
    return SetTodo(keyword).run(context);
}

// --- SetTodo ---

bool SetTodo::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep SetTodo::run(const EditContext& context) const {
    if (auto step = runInTopSection(context, [this](const EditContext& c) { return run(c); })) return std::move(*step);
    if (!entryHeading(context.caret(), context.tree())) return CommandStep::failed(std::u16string(beforeFirstHeadline));
    // Only a named state is checked against the settings; clearing is allowed whatever they hold.
    if (keyword_) {
        const auto all = flatNames(context.tree().settings());
        if (std::find(all.begin(), all.end(), *keyword_) == all.end())
            return CommandStep::failed(u"\"" + *keyword_ + u"\" is not a valid TODO state");
    }
    const auto answers = context.answers();
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        buffer.saveExcursion([&] {
            // The order matters: the old state is read first, a blocked change throws before any
            // edit, and the follow-up work gets the old state once the new one is in the text.
            const auto previous = todoKeyword(buffer);
            if (auto message = todoBlockedMessage(buffer, previous, keyword_)) throw EmacsBuffer::UserError(*message);
            setTodoKeyword(buffer, keyword_);
            afterTodoChange(buffer, previous, answers);
        });
    });
}

} // namespace quivane
