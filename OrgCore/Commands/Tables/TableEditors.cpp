/*
 * Turns a table's formulas or a single field into a BlockEdit, the text a side editor shows, and
 * writes the edited text back. BlockEdit::formulas and BlockEdit::field read through a scratch
 * EmacsBuffer holding a copy of the text, and record the range, the original and the content
 * handed out. installFormulas and installField run later through commitBuffer, so they look for
 * the table or field again from the stored offset. TableEditField is the command that hands out a
 * field, and insideDataField decides both there and at installation whether point is in one.
 */
#include "OrgCore/Commands/Tables/TableEditors.h"

#include <algorithm>
#include <unordered_set>

#include "OrgCore/Commands/Editing/BlockEditing.h"
#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Tables/TableEditing.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/ScalarTrim.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Tables/TableText.h"

namespace quivane {

namespace {

using Tables::Formula;

// A stored offset can lie beyond a text that has become shorter since. It is pulled back to the
// end, which is still a valid place for point.
std::int64_t clamped(std::int64_t offset, std::u16string_view text) {
    return std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size()));
}

std::u16string_view trimmed(std::u16string_view text, std::u16string_view set) {
    const auto first = text.find_first_not_of(set);
    // A text of nothing but the set's characters has no first character to keep, and substr would
    // throw on npos.
    if (first == std::u16string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

// White space and line breaks at both ends.
std::u16string trimmedWhite(std::u16string_view text) { return std::u16string(trimScalars(text, isWhiteSpaceScalar)); }

// The field holding point: from just after the bar or line start before it
// to the next bar or line end.
TextRange fieldAround(EmacsBuffer& b) {
    const std::u16string_view text = b.text();
    std::int64_t start = b.point();
    while (start > 0 && text[size_t(start - 1)] != u'|' && text[size_t(start - 1)] != u'\n')
        --start;
    std::int64_t end = start;
    // Stopping at the carriage return as well keeps a CR LF ending whole when the last field has
    // no closing bar.
    while (end < b.length() && text[size_t(end)] != u'|' && text[size_t(end)] != u'\r' &&
           text[size_t(end)] != u'\n')
        ++end;
    return {start, end};
}

// Formulas that can't be read count as none, so the editor still opens, only without them.
std::vector<Formula> formulasOf(std::u16string_view text) {
    try {
        return Tables::storedFormulas(text);
    } catch (const UserError&) {
        return {};
    }
}

} // namespace

// Walks over the blanks on both sides of point. Reaching the line start means point is in the
// indentation or before the first bar; reaching the content end means nothing but blanks follows.
// In "  | a |  " point at the a passes, while point in the blanks at either end fails.
bool Tables::insideDataField(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        if (!atTable(b) || lookingAtLine(b, u"^[ \\t]*\\|-")) return false;
        const std::u16string_view text = b.text();
        std::int64_t before = b.point();
        while (before > 0 && isBlank(text[size_t(before - 1)]))
            --before;
        if (before == 0 || text[size_t(before - 1)] == u'\n') return false;
        std::int64_t after = b.point();
        while (after < b.length() && isBlank(text[size_t(after)]))
            ++after;
        return after < b.lineContentEnd(b.point());
    });
}

std::optional<BlockEdit> BlockEdit::formulas(std::int64_t offset, std::u16string_view text) {
    static const Regex tblfm(u"^[ \\t]*#\\+TBLFM:", Regex::caseInsensitive);
    {
        // Only a table's line or its formula line has formulas to edit. The
        // question is asked at every C-c (whether C-c ' applies), and the
        // buffer below copies the whole text: other lines are told apart
        // first.
        const auto at = static_cast<std::size_t>(clamped(offset, text));
        // Searching from at - 1 keeps a caret that sits on a line break with the line that break
        // ends. At 0 the subtraction would wrap round and the search would cover the whole text.
        const std::size_t before = at == 0 ? std::u16string_view::npos : text.rfind(u'\n', at - 1);
        const std::size_t start = before == std::u16string_view::npos ? 0 : before + 1;
        const std::size_t end = std::min(text.find(u'\n', at), text.size());
        const std::u16string_view caretLine = text.substr(start, end - start);
        if (!Tables::isTableLine(caretLine) && !tblfm.matchAt(caretLine, 0)) return std::nullopt;
    }
    // Offsets taken from this buffer are used below to slice text itself, so nothing here may edit
    // the buffer.
    EmacsBuffer b(std::u16string(text), clamped(offset, text), OrgSettings::defaults());
    const std::int64_t lineStart = b.lineStart(b.point());
    const std::int64_t lineEnd = b.lineEnd(lineStart);
    const std::u16string_view line = text.substr(size_t(lineStart), size_t(lineEnd - lineStart));
    TextRange range;
    std::vector<Formula> formulas;
    if (tblfm.matchAt(line, 0)) {
        // From a formula line the edit covers that line with its break and hands out only its
        // formulas. Point then climbs to a table line, because readTable below reads the table at
        // point.
        range = {lineStart, lineEnd < b.length() ? lineEnd + 1 : lineEnd};
        formulas = formulasOf(trimmed(line.substr(line.find(u':') + 1), u" "));
        if (!b.searchBackward(u"^[ \\t]*\\|")) return std::nullopt;
    } else {
        if (!Tables::atTable(b)) return std::nullopt;
        const std::int64_t begin = Tables::tableBegin(b);
        const std::int64_t end = Tables::tableEnd(b);
        b.setPoint(end);
        const auto keyword = b.looking(u"([ \\t]*\\r?\\n)*[ \\t]*#\\+TBLFM:.*\\r?\\n?", true, false);
        // From the table the range runs through the first #+TBLFM line below it, with blank lines
        // between them included. Without such a line it ends with the table.
        range = {begin, keyword ? (*keyword)[0]->end : end};
        if (auto formulaText = Tables::firstTblfm(text, end)) formulas = formulasOf(*formulaText);
        b.setPoint(begin);
    }
    // The sorting below needs the analysis, so a table that can't be analysed gets no editor.
    Tables::TableAnalysis analysis;
    try {
        const auto table = Tables::readTable(b);
        analysis = Tables::tableAnalyze(table.lines, table.begin);
    } catch (const UserError&) {
        return std::nullopt;
    }

    static const Regex column(u"^\\$([0-9]+|[<>]+)$");
    std::u16string content;
    std::vector<std::u16string_view> written;
    // A heading is written when its kind first turns up, with an empty line before it unless it
    // opens the content. The target $3 goes under column formulas, @2$3 under field and range
    // formulas. A bare name such as total goes under named fields and is shown with a dollar, as
    // $total.
    for (const auto& f : Tables::sortFormulas(formulas, analysis)) {
        const std::u16string_view kind = column.matchesWhole(f.lhs) ? u"# Column Formulas\n"
                                         : !f.lhs.empty() && f.lhs[0] == u'@'
                                             ? u"# Field and Range Formulas\n"
                                             : u"# Named Field Formulas\n";
        if (std::find(written.begin(), written.end(), kind) == written.end()) {
            if (!content.empty()) content += u'\n';
            content += kind;
            written.push_back(kind);
        }
        const bool named = f.lhs.empty() || (f.lhs[0] != u'@' && f.lhs[0] != u'$');
        content += (named ? u"$" : u"") + f.lhs + u" = " + f.rhs + u"\n";
    }
    BlockEdit edit;
    edit.range = range;
    edit.original = std::u16string(text.substr(size_t(range.start), size_t(range.length())));
    edit.content = std::move(content);
    edit.kind = u"formulas";
    return edit;
}

// An entry begins at a line start with its target and an equals sign, and runs on over following
// lines that start with blanks. Lines that fit neither, such as the # headings, are passed over.
// "$3 = $1" followed by "  + $2" gives the target $3 and the value "$1 + $2".
std::vector<Formula> BlockEdit::parseFormulas(std::u16string_view text) {
    static const Regex pattern(
        u"^(@[-+I<>0-9.$@]+|@?[0-9]+|\\$([a-zA-Z0-9]+|[<>]+)) *= *(.*(\\n[ \\t]+.*$)*)", Regex::multiline);
    static const Regex continuation(u"[ \\t]*\\n[ \\t]*");
    // Gathered in text order and turned round at the end, with the targets
    // seen in a set: an editor holding a hundred thousand formulas is read
    // in a moment.
    std::vector<Formula> out;
    std::unordered_set<std::u16string> seen;
    for (const auto& m : pattern.findAll(text)) {
        std::u16string lhs(m.group(text, 1));
        const std::u16string_view value = trimmed(m.group(text, 3), u" \t\n\r");
        // An entry with no value is left out before the duplicate test, so it can't clash with a
        // filled one for the same target.
        if (value.empty()) continue;
        if (!seen.insert(lhs).second) throw EmacsBuffer::UserError(u"Double formulas for " + lhs);
        out.push_back(Formula{std::move(lhs), continuation.replaceAll(value, u" ")});
    }
    std::reverse(out.begin(), out.end());
    return out;
}

CommandStep BlockEdit::installFormulas(std::u16string_view text, const EditContext& context) const {
    const TextRange at = range;
    const std::u16string edited(text);
    const CommandStep step = commitBuffer(context, [&](EmacsBuffer& b) {
        // Parsing comes first, so a double target throws before the buffer is touched.
        const auto formulas = parseFormulas(edited);
        b.setPoint(clamped(at.start, b.text()));
        const std::int64_t caret = b.point();
        // When the edit was opened on the formula line, range starts there and not on the table,
        // so the search climbs to the table for the analysis. Point returns to the start before
        // the formulas are stored.
        if (!Tables::atTable(b)) b.searchBackward(u"^[ \\t]*\\|");
        const auto table = Tables::readTable(b);
        const auto analysis = Tables::tableAnalyze(table.lines, table.begin);
        b.setPoint(caret);
        Tables::tableStoreFormulas(b, formulas, analysis);
    });
    // A step without an edit result is passed on unchanged. Otherwise the message goes ahead of
    // the effects already there.
    const EditResult* result = step.editResult();
    if (!result) return step;
    EditResult installed = *result;
    installed.effects.insert(
        installed.effects.begin(),
        Effect::message(
            u"New formulas installed - Recalculate Table (C-c C-c on the #+TBLFM line) applies them."));
    return CommandStep::commit(std::move(installed));
}

std::optional<BlockEdit> BlockEdit::field(std::int64_t offset, std::u16string_view text) {
    EmacsBuffer b(std::u16string(text), clamped(offset, text), OrgSettings::defaults());
    if (!Tables::insideDataField(b)) return std::nullopt;
    BlockEdit edit;
    edit.coordinate = u"@" + decimalText(Tables::tableCurrentDataLine(b)) + u"$" +
                      decimalText(Tables::tableCurrentColumn(b));
    const TextRange cell = fieldAround(b);
    edit.content = trimmedWhite(text.substr(size_t(cell.start), size_t(cell.length())));
    const std::int64_t lineStart = b.lineStart(b.point());
    edit.range = {lineStart, b.lineContentEnd(lineStart)};
    edit.original = std::u16string(text.substr(size_t(edit.range.start), size_t(edit.range.length())));
    edit.kind = u"field";
    edit.point = b.point();
    return edit;
}

CommandStep BlockEdit::installField(std::u16string_view text, const EditContext& context) const {
    // Comment lines go, and the rest becomes one line.
    std::u16string kept;
    // Only a # at the very start of a line marks a comment; an indented one stays as text. end
    // lies behind the break, so kept lines keep theirs for the joining below.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(u'\n', start);
        end = end == std::u16string_view::npos ? text.size() : end + 1;
        if (text[start] != u'#') kept += text.substr(start, end - start);
        start = end;
    }
    static const Regex breaks(u"[ \\t]*\\n[ \\t\\n]*");
    // The lines "foo", "" and "  bar" become "foo bar". If nothing is left, the field is replaced
    // by a single blank.
    const std::u16string cleaned = trimmedWhite(breaks.replaceAll(kept, u" "));
    const std::int64_t at = point.value_or(range.start);
    return commitBuffer(context, [&](EmacsBuffer& b) {
        b.setPoint(clamped(at, b.text()));
        // The text at the stored offset may have changed since the field was handed out, so the
        // place is tested before anything is replaced.
        if (!Tables::insideDataField(b)) throw EmacsBuffer::UserError(u"Not in table data field");
        const TextRange cell = fieldAround(b);
        // A bar or line break in the text would split the field or the table.
        b.replace(cell, cleaned.empty() ? u" " : Tables::fieldSafe(cleaned));
        // Point goes one character into the new field, but not past the line's content, before the
        // table is aligned.
        b.setPoint(std::min(cell.start + 1, b.lineContentEnd(cell.start)));
        Tables::tableAlign(b);
    });
}

bool TableEditField::applies(const EditContext& context) const {
    return KeyContext::holds(u"table", context);
}

CommandStep TableEditField::run(const EditContext& context) const {
    if (auto edit = BlockEdit::field(context.caret(), context.text()))
        return CommandStep::external(
            {ExternalRequest::EditBlock{std::make_shared<const BlockEdit>(std::move(*edit))}});
    // BlockEdit::field gives nothing off a table, but also on a rule line or in the indentation.
    // This buffer serves to tell the two apart for the message.
    EmacsBuffer b(context.sharedText(), clamped(context.caret(), context.text()), OrgSettings::defaults());
    return CommandStep::failed(Tables::atTable(b) ? u"Not in table data field" : u"Not at a table");
}

} // namespace quivane
