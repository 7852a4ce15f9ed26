/*
 * Copies the subtree at the caret a typed number of times, with fresh IDs, without clock lines and
 * with timestamps moved by a multiple of one step. The run method first collects and checks the
 * count and shift against a buffer it does not edit, returning a prompt or a failure where needed,
 * and changes text only inside commitBuffer. There the subtree is captured once in a CloneRecipe,
 * and insertClone builds each copy from it in a scratch buffer before inserting the result at the
 * main buffer's point. A shifted subtree with a repeating timestamp is treated as a series, in
 * which the original is itself replaced by clone 0.
 */
#include "OrgCore/Commands/Outline/Clone.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/PropertyCommands.h"
#include "OrgCore/Commands/Outline/Refile.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Commands/Links/EntryIDs.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

constexpr std::u16string_view stampPattern = u"[\\[<][0-9]{4}-[0-9]{2}-[0-9]{2}[^\\]>\\n]*[\\]>]";
// Limits on what one command may add, so that a typed count cannot exhaust memory.
constexpr std::int64_t maxCopies = 10000;
// At two bytes per UTF-16 unit this allows 8,388,608 units for all copies together.
constexpr std::int64_t maxNewBytes = 16 * 1024 * 1024;

// Clone n moves by n times `step`. Weeks have no unit of their own here: readShift stores them as
// days.
struct Shift {
    std::int64_t step = 0;
    TimestampUnit unit = TimestampUnit::day;
};

std::u16string trimBlanks(std::u16string_view text) {
    size_t s = 0, e = text.size();
    while (s < e && (text[s] == u' ' || text[s] == u'\t')) ++s;
    while (e > s && (text[e - 1] == u' ' || text[e - 1] == u'\t')) --e;
    return std::u16string(text.substr(s, e - s));
}

// Removes drawers left without any line between their opening and closing lines.
void removeEmptyDrawers(EmacsBuffer& s) {
    static const Regex drawerLine(u"^[ \\t]*:[\\w-]+:[ \\t]*$");
    static const Regex endLine(u"^[ \\t]*:END:[ \\t]*$", Regex::caseInsensitive);
    // Passes repeat until one changes nothing, because removing an inner drawer can empty the one
    // around it: in ":A:", ":B:", ":END:", ":END:" the first pass removes B and the second finds A
    // directly above its closing line.
    bool changed = true;
    while (changed) {
        changed = false;
        std::int64_t at = 0;
        while (at < s.length()) {
            const std::int64_t lineEnd = s.lineEnd(at);
            const std::int64_t next = std::min(lineEnd + 1, s.length());
            if (next < s.length() || lineEnd < s.length()) {
                const auto line = s.slice(at, s.lineContentEnd(at));
                // The closing line also has the shape of an opening line, so it is excluded here;
                // otherwise two closing lines in a row would count as an empty drawer.
                if (drawerLine.matchesWhole(line) && !endLine.matchesWhole(line) && lineEnd < s.length()) {
                    const std::int64_t nextEnd = s.lineEnd(next);
                    if (endLine.matchesWhole(s.slice(next, s.lineContentEnd(next)))) {
                        s.deleteRegion(at, std::min(nextEnd + 1, s.length()));
                        // `at` stays where it is, since the line after the removed drawer now
                        // starts there.
                        changed = true;
                        continue;
                    }
                }
            }
            if (lineEnd >= s.length()) break;
            at = lineEnd + 1;
        }
    }
}


// The shift per clone a typed answer names, nothing for a blank answer.
// False when the answer is no shift, or one that the count of clones would
// carry past the largest number.
bool readShift(const std::u16string& answer, std::int64_t count, std::optional<Shift>& shift) {
    // A blank answer succeeds with `shift` left unset, and insertClone then leaves the timestamps
    // alone. The second test covers line ends and other white space that trimBlanks keeps.
    if (trimBlanks(answer).empty() || answer.find_first_not_of(u" \t\n\r\f\v") == std::u16string::npos) return true;
    static const Regex form(u"[ \\t]*([+-]?[0-9]+)([hdwmy])[ \\t]*");
    const auto m = form.matchAt(answer, 0);
    // The match is anchored only at the start, so its end is compared too; "+1w x" is refused
    // here.
    if (!m || m->end() != static_cast<std::int64_t>(answer.size())) return false;
    auto digits = m->group(answer, 1);
    if (!digits.empty() && digits.front() == u'+') digits.remove_prefix(1);
    auto step = parseInt64(digits);
    if (!step) return false;
    Shift s;
    switch (m->group(answer, 2).front()) {
    case u'h': s.unit = TimestampUnit::hour; break;
    case u'w':
        // "+2w" becomes 14 days.
        if (__builtin_mul_overflow(*step, 7, &*step)) return false;
        s.unit = TimestampUnit::day;
        break;
    case u'm': s.unit = TimestampUnit::month; break;
    case u'y': s.unit = TimestampUnit::year; break;
    default: s.unit = TimestampUnit::day; break;
    }
    // The factor is count + 1 because a series ends with clone count + 1. This check is what lets
    // shiftStamps multiply n by the step without testing for overflow.
    std::int64_t largest = 0;
    if (__builtin_mul_overflow(*step, count + 1, &largest)) return false;
    s.step = *step;
    shift = s;
    return true;
}

// Every clock line of a clone goes, a CR LF end with it, and the drawers
// left empty.
void removeClocks(EmacsBuffer& s) {
    for (;;) {
        // The search starts over after each deletion and ends because every round removes one
        // line.
        s.setPoint(0);
        const auto m = s.searchForward(u"^[ \\t]*CLOCK:.*$");
        if (!m || !(*m)[0]) break;
        const std::int64_t lineStart = (*m)[0]->start;
        s.deleteRegion(lineStart, std::min(s.lineEnd(lineStart) + 1, s.length()));
    }
    removeEmptyDrawers(s);
}

// The timestamps of clone `n` shifted n steps; only the clone that keeps
// the series (`keepsRepeater`) keeps their repeaters.
void shiftStamps(EmacsBuffer& s, std::int64_t n, const Shift& shift, bool keepsRepeater) {
    s.setPoint(0);
    for (;;) {
        const auto m = s.searchForward(stampPattern);
        if (!m || !(*m)[0]) break;
        const std::int64_t stampStart = (*m)[0]->start;
        // Point goes just inside the opening bracket, so that changeTimestamp finds the stamp
        // around it.
        s.setPoint(stampStart + 1);
        changeTimestamp(s, n * shift.step, shift.unit, false, false, true);
        // The shifted stamp may have a different length, so it is matched again to find its new
        // end. If it no longer matches, moving on by one unit still lets the loop advance.
        const auto changed = s.matchAt(stampPattern, stampStart);
        s.setPoint(changed && (*changed)[0] ? (*changed)[0]->end : std::min(stampStart + 1, s.length()));
    }
    if (keepsRepeater) return;
    for (;;) {
        s.setPoint(0);
        // Group 1 is the repeater with the blanks before it, so "<2024-01-01 Mon +1w>" becomes
        // "<2024-01-01 Mon>". Only stamps in angle brackets are touched.
        const auto m = s.searchForward(u"<[^<>\\n]+?( +[.+]?\\+[0-9]+[hdwmy])");
        if (!m || !(*m)[1]) break;
        s.deleteRegion((*m)[1]->start, (*m)[1]->end);
    }
}

// What every clone is made from.
struct CloneRecipe {
    // Ends with a line end, which the ID pattern in insertClone relies on and which puts the next
    // clone on its own line.
    std::u16string tmpl;
    bool hasID = false;
    std::optional<Shift> shift;
    std::optional<std::int64_t> keeper; // the clone of a repeating series that keeps its repeater
};

// Inserts clone `n` of the subtree (0: the original of a repeating series):
// a new ID, no clocks, its timestamps shifted.
void insertClone(EmacsBuffer& main, const CloneRecipe& recipe, std::int64_t n,
                 const std::function<std::u16string()>& newID) {
    EmacsBuffer s(std::make_shared<const std::u16string>(recipe.tmpl), 0, main.settings(), main.options(), main.now,
                  main.calendar);
    if (recipe.hasID) {
        if (const auto m = s.searchForward(u"^[ \\t]*:ID:.*\\r?\\n", std::nullopt, true); m && (*m)[0])
            s.deleteRegion((*m)[0]->start, (*m)[0]->end);
        s.setPoint(0);
        entryPut(s, u"ID", newID());
    }
    // Clone 0 stands in for the original, so it keeps its clock lines.
    if (n != 0) removeClocks(s);
    if (recipe.shift) shiftStamps(s, n, *recipe.shift, recipe.keeper == n);
    main.insert(s.text());
}

} // namespace

std::u16string CloneSubtree::randomUUID() { return EntryIDs::randomUUID(); }

bool CloneSubtree::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep CloneSubtree::run(const EditContext& context) const {
    EmacsBuffer b(context.sharedText(), context.caret(), context.tree().settings(), context.options(),
                  context.now(), context.calendar());
    if (b.outlineLevel() == 0) return CommandStep::failed(u"No subtree to clone");
    TextRange range;
    try {
        range = subtreeRange(b);
    } catch (const std::exception&) {
        return CommandStep::failed(u"No subtree to clone");
    }
    const auto countAnswer = context.answer(u"count");
    auto ask = [](std::u16string key, std::u16string message) {
        Prompt p;
        p.key = std::move(key);
        p.message = std::move(message);
        p.requireMatch = true;
        return CommandStep::prompt(std::move(p));
    };
    // Each missing answer ends the run with a prompt before anything is edited.
    if (!countAnswer) return ask(u"count", u"Number of clones to produce:");
    const auto count = parseInt64(std::u16string_view(trimBlanks(*countAnswer)));
    // The extra unit is for the line end that may have to be added, and count + 2 below is the
    // number of clones in a series. The count is checked against its limit first, which keeps that
    // addition from overflowing.
    const auto templateLength = range.end - range.start + 1;
    std::int64_t newUnits = 0;
    if (!count || *count < 0 || *count > maxCopies ||
        __builtin_mul_overflow(*count + 2, templateLength, &newUnits) || newUnits * 2 > maxNewBytes)
        return CommandStep::failed(u"Invalid number of replications " + *countAnswer);

    static const Regex stamp{std::u16string(stampPattern)};
    std::u16string shiftAnswer;
    // Without a timestamp there is nothing to shift, so no second question is asked and the empty
    // answer means no shift.
    if (stamp.contains(b.slice(range))) {
        const auto answer = context.answer(u"shift");
        if (!answer) return ask(u"shift", u"Date shift per clone (e.g. +1w, empty to copy unchanged):");
        shiftAnswer = *answer;
    }
    CloneRecipe recipe;
    if (!readShift(shiftAnswer, *count, recipe.shift))
        return CommandStep::failed(u"Invalid shift specification " + shiftAnswer);

    return commitBuffer(context, [&](EmacsBuffer& main) {
        const std::int64_t start = range.start;
        std::int64_t end = range.end;
        // A subtree ending at the end of the text may lack a line end; without one the first clone
        // would continue its last line.
        if (end == 0 || main.unitAt(end - 1) != u'\n') {
            main.setPoint(end);
            main.insert(u"\n");
            ++end;
        }
        recipe.tmpl = std::u16string(main.slice(start, end));
        // The search stops at the end of the property block, so an ":ID:" line in the body alone
        // does not count.
        recipe.hasID = main.saveExcursion([&] {
            main.setPoint(start);
            const auto block = existingPropertyBlock(main);
            if (!block) return false;
            main.setPoint(block->start);
            return main.searchForward(u"^[ \\t]*:ID:", block->end, true).has_value();
        });
        static const Regex repeating(u"<[^<>\\n]+ [.+]?\\+[0-9]+[hdwmy][^<>\\n]*>");
        const bool series = recipe.shift && repeating.contains(recipe.tmpl);
        std::int64_t first = 1, last = *count;
        // For a count of 3 the original is deleted and clones 0 to 4 are written: 0 is the
        // original without its repeater, 1 to 3 are the requested copies, and 4 carries the
        // repeater on from after them. Without a series, clones 1 to 3 simply follow the original.
        if (series) {
            main.deleteRegion(start, end);
            main.setPoint(start);
            first = 0;
            last = *count + 1;
            recipe.keeper = last;
        } else {
            main.setPoint(end);
        }
        for (std::int64_t n = first; n <= last; ++n)
            insertClone(main, recipe, n, newID_);
        if (last >= first) main.setPoint(start);
    });
}

} // namespace quivane
