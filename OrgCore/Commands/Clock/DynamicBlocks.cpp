/*
 * Finds "#+BEGIN:" to "#+END:" blocks in a buffer, creates them and regenerates their content.
 * dynamicBlockStart turns point into the offset of a BEGIN line; updateDynamicBlock takes such an
 * offset, picks a writer by the block's name and passes the text to replaceDynamicBlockContent,
 * which swaps it in, indents it and aligns its table. Offsets go stale with an edit above them, so
 * the block's lines are read afresh before replacing, and markers carry a position across edits
 * that may move it. The commands at the end run these steps inside commitBuffer. SetEffort stands
 * apart: it prompts for a value, then writes it into the entry.
 */
#include "OrgCore/Commands/Clock/DynamicBlocks.h"

#include <algorithm>

#include "OrgCore/Commands/Clock/ClockTable.h"
#include "OrgCore/Commands/Columns/ColumnView.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Notes/DenoteBlock.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableFormulas.h"
#include "OrgCore/Tables/TableText.h"

namespace quivane {

namespace {

// Group 1 takes the name and group 3 the rest: "#+BEGIN: clocktable :maxlevel 2" gives
// "clocktable" and ":maxlevel 2". Without a blank after the name group 3 is unset, which is why
// blockAt tests it.
constexpr std::u16string_view beginPattern = u"^[ \\t]*#\\+(?:BEGIN|begin):[ \\t]+(\\S+)([ \\t]+(.*))?";
// An END keyword must stand alone ("#+END:", "#+end", "#+END text"), so that
// "#+end_src" of a code block below never closes a block whose own END line
// is missing.
constexpr std::u16string_view endPattern = u"^[ \\t]*#\\+(?:END|end)(?::|[ \\t]|$)";
// Where the search for a block's END line stops.
constexpr std::u16string_view barrierPattern = u"^(?:\\*+ |[ \\t]*#\\+(?:BEGIN|begin):)";

// The END line of the block whose BEGIN line ends at `beginEnd`: its start
// and end, when it comes before the next heading or BEGIN line.
std::optional<TextRange> endLine(EmacsBuffer& buffer, std::int64_t beginEnd) {
    // Both searches start on the line after BEGIN. The second one is limited to the END line
    // already found, so a barrier further down doesn't count. For the lines BEGIN a, BEGIN b, END,
    // block a has no end, because BEGIN b comes first.
    return buffer.saveExcursion([&]() -> std::optional<TextRange> {
        const std::int64_t from = beginEnd < buffer.length() ? beginEnd + 1 : beginEnd;
        buffer.setPoint(from);
        const auto end = buffer.searchForward(endPattern);
        if (!end) return std::nullopt;
        const std::int64_t start = buffer.lineStart((*end)[0]->start);
        buffer.setPoint(from);
        if (auto barrier = buffer.searchForward(barrierPattern, start);
            barrier && (*barrier)[0]->start < start)
            return std::nullopt;
        return TextRange{start, buffer.lineEnd(start)};
    });
}

// Offsets into the buffer as it was when blockAt ran; an edit in or above the block makes them
// stale. The text from contentStart to end.start is the generated content with its last line
// break.
struct BlockLines {
    std::u16string name;
    std::u16string parameters;
    std::int64_t contentStart = 0;
    TextRange end;
};

// Requires `at` to be the exact start of a BEGIN line and throws a UserError otherwise, or when
// the END line is missing. Point is left at `at`; it isn't restored as in the helpers that use
// saveExcursion.
BlockLines blockAt(EmacsBuffer& buffer, std::int64_t at) {
    buffer.setPoint(at);
    const auto begin = buffer.lookingAt(beginPattern);
    if (!begin || buffer.lineStart(at) != at) throw EmacsBuffer::UserError(u"Not at a dynamic block");
    BlockLines lines;
    lines.name = std::u16string(buffer.slice(*(*begin)[1]));
    if ((*begin)[3]) lines.parameters = std::u16string(buffer.slice(*(*begin)[3]));
    const std::int64_t beginEnd = buffer.lineEnd(at);
    const auto end = endLine(buffer, beginEnd);
    if (!end) throw EmacsBuffer::UserError(u"Dynamic block not terminated");
    lines.end = *end;
    // When END follows BEGIN directly both values are the same offset, and the content range is
    // empty.
    lines.contentStart = std::min(beginEnd + 1, end->start);
    return lines;
}

// Answers a column, not a count of characters, so an indentation made of tabs is later reproduced
// as spaces of the same width.
std::int64_t indentationOf(EmacsBuffer& buffer, std::int64_t line) {
    return buffer.saveExcursion([&] {
        buffer.setPoint(line);
        buffer.skipForward(EmacsBuffer::blanks());
        return buffer.currentColumn();
    });
}

std::u16string negativeMessage(std::int64_t count) {
    return count == 1 ? u"1 clock line ends before it starts and counts as zero"
                      : decimalText(count) + u" clock lines end before they start and count as zero";
}

// The parameters of the BEGIN line are read together with defaults, whose language is taken from
// the export options. A :step value other than nil has ClockTable::steps build the whole text;
// otherwise one set of tables is computed for the time range and written once.
void updateClockTable(EmacsBuffer& buffer, std::int64_t at, const BlockLines& lines) {
    auto defaults = ClockTable::Params::defaults();
    defaults[u":lang"] = Sexp::string(buffer.options().exportLanguage);
    const ClockTable::Params params(lines.parameters, defaults);
    const auto range = ClockTable::timeRange(params, buffer.now, buffer.calendar);
    const std::u16string old(buffer.slice(lines.contentStart, lines.end.start));
    std::int64_t negative = 0;
    // Starts from zero on each call, then sums the negative clock lines over the tables of one
    // result.
    auto count = [&](const ClockTable::Tables& result) {
        negative = 0;
        for (const auto& t : result.tables)
            negative += t.negative;
    };
    std::u16string content;
    bool alignAll = false;
    if (const auto step = params.symbol(u":step"); step && *step != u"nil") {
        ClockTable::FileCache files;
        content = ClockTable::steps(buffer, *step, params, at, range, old, &files);
        // The steps call gives back text alone, so the tables are computed again to count negative
        // clock lines. No start or end is passed here, so the count isn't limited to the block's
        // time range. Both calls share one file cache.
        count(ClockTable::clockTables(buffer, params, at, std::nullopt, std::nullopt, &files));
        alignAll = true;
    } else {
        const auto result = ClockTable::clockTables(buffer, params, at, range.start, range.end);
        count(result);
        content = ClockTable::write(buffer, params, result.tables, result.multifile, range.text, old);
    }
    replaceDynamicBlockContent(buffer, at, content, false, alignAll);
    if (negative > 0) buffer.message = negativeMessage(negative);
}

} // namespace

// The nearest BEGIN line at or above point is the sole candidate. If its block ends before point
// the answer is empty, and no earlier block is tried.
std::optional<std::int64_t> dynamicBlockStart(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&]() -> std::optional<std::int64_t> {
        const std::int64_t origin = buffer.point();
        // Searching backward from the end of the line lets a BEGIN line match when point is at its
        // start or in its middle.
        buffer.setPoint(buffer.lineEnd(origin));
        const auto begin = buffer.searchBackward(beginPattern);
        if (!begin) return std::nullopt;
        const std::int64_t start = buffer.lineStart((*begin)[0]->start);
        const auto end = endLine(buffer, buffer.lineEnd(start));
        // The comparison is strict, so point at the very end of the END line still counts as
        // inside the block.
        if (!end || end->end < origin) return std::nullopt;
        return start;
    });
}

std::int64_t createDynamicBlock(EmacsBuffer& buffer, std::u16string_view header) {
    const std::int64_t lineStart = buffer.lineStart(buffer.point());
    const auto line = buffer.slice(lineStart, buffer.lineEnd(buffer.point()));
    if (line.find_first_not_of(u" \t\r\f\v") != std::u16string_view::npos) {
        buffer.setPoint(buffer.lineEnd(buffer.point()));
        buffer.insert(u"\n");
    }
    // On a blank line the blanks before point stay in front of BEGIN, and END gets the same width
    // in spaces: with point at column 2 both keywords start at column 2. After the line break
    // inserted above, the column is 0 and END isn't indented.
    const std::int64_t column = buffer.currentColumn();
    const std::int64_t start = buffer.lineStart(buffer.point());
    buffer.insert(u"#+BEGIN: " + std::u16string(header) + u"\n\n" +
                  std::u16string(static_cast<size_t>(std::max<std::int64_t>(column, 0)), u' ') + u"#+END:\n");
    return start;
}

// The name decides the writer and is compared with its case. An unknown name ends in a UserError
// before the content is touched.
void updateDynamicBlock(EmacsBuffer& buffer, std::int64_t at) {
    const BlockLines lines = blockAt(buffer, at);
    if (lines.name == u"clocktable") return updateClockTable(buffer, at, lines);
    if (lines.name == u"columnview") {
        const ClockTable::Params params(lines.parameters, {});
        const auto tree = OrgParser::parse(buffer.text(), OrgSettings::defaults());
        // Copied into a string of its own before the write-back edits the buffer, since the writer
        // takes the old #+TBLFM lines from it.
        const std::u16string old(buffer.slice(lines.contentStart, lines.end.start));
        // Writing the summaries into the entries above the block moves it.
        const auto block = buffer.marker(at, true);
        std::u16string content;
        // The marker has to be released when the writer throws as well; the error then goes on to
        // the caller.
        try {
            content = writeColumnView(buffer, params, at, old, tree);
        } catch (...) {
            buffer.release(block);
            throw;
        }
        const std::int64_t start = block->position;
        buffer.release(block);
        // Multiline lets ^ match at the start of each content line, so a formula line below the
        // table is found. Without one, the table is aligned but not recalculated.
        static const Regex formula(u"^[ \\t]*#\\+TBLFM:", Regex::caseInsensitive | Regex::multiline);
        replaceDynamicBlockContent(buffer, start, content, formula.contains(content), false);
        return;
    }
    if (DenoteBlocks::isName(lines.name))
        return replaceDynamicBlockContent(buffer, at, denoteBlock(buffer, lines.name, lines.parameters), false, false);
    throw EmacsBuffer::UserError(u"Dynamic blocks named " + lines.name + u" aren't supported");
}

// Looks the block up again from `at`, so callers need no line offsets of their own. `content`
// comes without a final line break; one is added here so that END keeps its own line.
void replaceDynamicBlockContent(EmacsBuffer& buffer, std::int64_t at, std::u16string_view content,
                                bool recalculate, bool alignAll) {
    const BlockLines lines = blockAt(buffer, at);
    const std::int64_t indent = indentationOf(buffer, at);
    buffer.deleteRegion(lines.contentStart, lines.end.start);
    buffer.setPoint(lines.contentStart);
    buffer.insert(std::u16string(content) + u"\n");
    // Marks the end of the new content. A plain offset would be wrong once indenting and aligning
    // change the length of the lines before it.
    const auto bound = buffer.marker(buffer.point(), true);

    // With BEGIN at column 2, "|a|" becomes "  |a|". Content lines keep leading blanks they
    // already have, while those of the END line are removed first; otherwise END would move
    // further right with each update.
    if (indent > 0) {
        const std::u16string spaces(static_cast<size_t>(indent), u' ');
        buffer.setPoint(lines.contentStart);
        while (buffer.point() < buffer.length() && !buffer.lookingAt(endPattern)) {
            buffer.insert(spaces);
            if (buffer.forwardLine(1) != 0) break;
        }
        if (buffer.point() < buffer.length() && buffer.lookingAt(endPattern)) {
            const std::int64_t line = buffer.point();
            buffer.skipForward(EmacsBuffer::blanks());
            buffer.deleteRegion(line, buffer.point());
            buffer.setPoint(line);
            buffer.insert(spaces);
        }
    }

    buffer.setPoint(lines.contentStart);
    // The limit is raised to point when the last pass went beyond the marker, so the search never
    // gets a limit that lies behind its start.
    while (auto table = buffer.searchForward(u"^[ \\t]*\\|", std::max(bound->position, buffer.point()))) {
        buffer.setPoint((*table)[0]->start);
        if (recalculate) {
            try {
                Tables::tableRecalculate(buffer, true, std::nullopt);
            } catch (const Calc::Unsupported& refusal) {
                // A refused formula becomes a UserError whose wording depends on whether the Emacs
                // fallback is offered.
                throw EmacsBuffer::UserError(
                    (Tables::EmacsFallback::offered() ? u"needs Emacs: " : u"can't be calculated here: ") +
                    utf8ToUtf16(refusal.reason()));
            }
        }
        Tables::tableAlign(buffer);
        if (!alignAll) break;
        // Steps over the rest of the table just aligned. Without this the next search would stop
        // at its second line and handle the same table again.
        buffer.setPoint(buffer.lineStart(buffer.point()));
        while (buffer.point() < buffer.length() && buffer.lookingAt(u"[ \\t]*\\|"))
            if (buffer.forwardLine(1) != 0) break;
    }
    buffer.release(bound);
    // This offset still holds, because the edits made here lie below the BEGIN line.
    buffer.setPoint(at);
}

// --- Commands ---

bool UpdateDynamicBlock::applies(const EditContext& context) const {
    // The search runs on a buffer built for this test alone, and nothing from it is committed.
    EmacsBuffer buffer(context.sharedText(), context.caret(), context.tree().settings(), context.options(),
                       context.now(), context.calendar());
    return dynamicBlockStart(buffer).has_value();
}

CommandStep UpdateDynamicBlock::run(const EditContext& context) const {
    return commitBuffer(context, [](EmacsBuffer& buffer) {
        auto start = dynamicBlockStart(buffer);
        // A BEGIN line under the caret whose END line is missing is refused
        // as such by the update.
        if (!start && buffer.matchAt(beginPattern, buffer.lineStart(buffer.point())))
            start = buffer.lineStart(buffer.point());
        if (!start) throw EmacsBuffer::UserError(u"Not at a dynamic block");
        // A column view writes summaries above its block, which moves it.
        const auto block = buffer.marker(*start, true);
        updateDynamicBlock(buffer, *start);
        buffer.setPoint(block->position);
        buffer.release(block);
    });
}

CommandStep ClockReportTable::run(const EditContext& context) const {
    return commitBuffer(context, [](EmacsBuffer& buffer) {
        auto start = dynamicBlockStart(buffer);
        // A block of another kind around the caret isn't updated; a new clocktable is inserted
        // instead. Its scope is the subtree when the caret is under a heading, and the whole file
        // before the first one.
        if (!start || !buffer.matchAt(u"^[ \\t]*#\\+(?:BEGIN|begin):[ \\t]+clocktable", *start)) {
            const bool inEntry = buffer.outlineLevel() > 0;
            start = createDynamicBlock(buffer, std::u16string(u"clocktable :scope ") +
                                                   (inEntry ? u"subtree" : u"file") + u" :maxlevel 2");
        }
        updateDynamicBlock(buffer, *start);
        buffer.setPoint(*start);
    });
}

bool SetEffort::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

// For the key "Effort_ALL", the line "#+PROPERTY: Effort_ALL 0:10 0:30" gives "0:10 0:30", without
// blanks at its end. The key is escaped, so characters special to a regex match as themselves.
std::optional<std::u16string> SetEffort::fileProperty(std::u16string_view text, std::u16string_view key) {
    EmacsBuffer buffer(std::u16string(text), 0, OrgSettings::defaults());
    const auto m = buffer.searchForward(u"^[ \\t]*#\\+PROPERTY:[ \\t]+" + EmacsBuffer::regexEscape(key) +
                                            u"[ \\t]+(.*?)[ \\t]*$",
                                        std::nullopt, true);
    if (!m || !(*m)[1]) return std::nullopt;
    return std::u16string(buffer.slice(*(*m)[1]));
}

// Runs in two rounds. Without an answer it returns a prompt under the key "effort"; when run again
// with an answer under that key, it writes the value.
CommandStep SetEffort::run(const EditContext& context) const {
    if (!applies(context)) return CommandStep::failed(u"Before first headline");
    if (auto answer = context.answer(u"effort")) {
        std::u16string_view value(*answer);
        const auto first = value.find_first_not_of(u" \t");
        // For "  0:30 " the first character kept is at 2 and the last at 5, so four are taken. An
        // answer of blanks alone must be caught first, because substr throws on a start of npos.
        value = first == std::u16string_view::npos
                    ? std::u16string_view()
                    : value.substr(first, value.find_last_not_of(u" \t") - first + 1);
        const std::u16string effort(value);
        return commitBuffer(context, [&](EmacsBuffer& buffer) {
            buffer.saveExcursion([&] {
                buffer.backToHeading();
                entryPut(buffer, u"Effort", effort);
            });
        });
    }
    EmacsBuffer buffer(context.sharedText(), context.caret(), context.tree().settings(), context.options(),
                       context.now(), context.calendar());
    Prompt prompt;
    prompt.key = u"effort";
    prompt.message = u"Effort:";
    try {
        const std::int64_t heading = buffer.backToHeading();
        const std::int64_t end = entryEnd(buffer);
        // Limited to the end of this entry, so that the effort of a later entry isn't offered as
        // the initial value.
        if (auto current = buffer.searchForward(u"^[ \\t]*:Effort:[ \\t]+(.*?)[ \\t]*$", end, true);
            current && (*current)[1])
            prompt.initial = std::u16string(buffer.slice(*(*current)[1]));
        // The search above may have moved point, and the inherited lookup has to start from the
        // heading.
        buffer.setPoint(heading);
        std::optional<std::u16string> allowed;
        if (auto inherited = inheritedProperty(buffer, u"Effort_ALL"))
            allowed = inherited->value;
        else
            allowed = fileProperty(context.keywordLines(), u"Effort_ALL");
        if (allowed) {
            std::u16string piece;
            // The added space closes the last piece, so "0:10 0:30" gives two choices. Runs of
            // blanks make empty pieces, which are dropped.
            for (char16_t c : *allowed + u" ") {
                if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') {
                    if (!piece.empty()) prompt.choices.push_back(piece);
                    piece.clear();
                } else {
                    piece.push_back(c);
                }
            }
        }
    } catch (const EmacsBuffer::UserError& e) {
        // This round doesn't go through commitBuffer, so the error is turned into a failed step
        // here.
        return CommandStep::failed(e.message());
    }
    return CommandStep::prompt(std::move(prompt));
}

} // namespace quivane
