#include "OrgCore/Commands/Tables/TableCommands.h"

#include <algorithm>

#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Babel/BabelSbe.h"
#include "OrgCore/Commands/Tables/TableEditing.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableFormulas.h"
#include "OrgCore/Tables/TableText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane {

namespace {

struct ActionRow {
    TableCommand::Action action;
    std::u16string_view raw, id, title;
};

constexpr ActionRow actionRows[] = {
    {TableCommand::Action::align, u"align", u"org.table.align", u"Align Table"},
    {TableCommand::Action::nextField, u"nextField", u"org.table.next-field", u"Next Table Field"},
    {TableCommand::Action::previousField, u"previousField", u"org.table.previous-field", u"Previous Table Field"},
    {TableCommand::Action::nextRow, u"nextRow", u"org.table.next-row", u"Next Table Row"},
    {TableCommand::Action::moveRowUp, u"moveRowUp", u"org.table.row-up", u"Move Table Row Up"},
    {TableCommand::Action::moveRowDown, u"moveRowDown", u"org.table.row-down", u"Move Table Row Down"},
    {TableCommand::Action::moveColumnLeft, u"moveColumnLeft", u"org.table.column-left", u"Move Table Column Left"},
    {TableCommand::Action::moveColumnRight, u"moveColumnRight", u"org.table.column-right", u"Move Table Column Right"},
    {TableCommand::Action::insertColumn, u"insertColumn", u"org.table.insert-column", u"Insert Table Column"},
    {TableCommand::Action::deleteColumn, u"deleteColumn", u"org.table.delete-column", u"Delete Table Column"},
    {TableCommand::Action::killRow, u"killRow", u"org.table.kill-row", u"Delete Table Row"},
    {TableCommand::Action::insertRowAbove, u"insertRowAbove", u"org.table.insert-row", u"Insert Table Row"},
    {TableCommand::Action::insertHline, u"insertHline", u"org.table.insert-hline", u"Insert Table Rule"},
};

const ActionRow& rowOf(TableCommand::Action action) {
    for (const auto& row : actionRows)
        if (row.action == action) return row;
    return actionRows[0];
}

std::unique_ptr<EmacsBuffer> scratch(const EditContext& context) {
    return std::make_unique<EmacsBuffer>(context.sharedText(), context.caret(), context.tree().settings(),
                                         context.options(), context.now(), context.calendar());
}

// The actions that read and change only the caret's row and those next to
// it in a table too large to align (the column actions edit every row).
bool readsRowsAround(TableCommand::Action action) {
    using A = TableCommand::Action;
    switch (action) {
    case A::moveColumnLeft:
    case A::moveColumnRight:
    case A::insertColumn:
    case A::deleteColumn: return false;
    default: return true;
    }
}

void runAction(EmacsBuffer& b, TableCommand::Action action) {
    using A = TableCommand::Action;
    Tables::requireTable(b);
    switch (action) {
    case A::align: Tables::tableAlign(b); break;
    case A::nextField: Tables::tableNextField(b); break;
    case A::previousField: Tables::tablePreviousField(b); break;
    case A::nextRow: Tables::tableNextRow(b); break;
    case A::moveRowUp: Tables::tableMoveRow(b, true); break;
    case A::moveRowDown: Tables::tableMoveRow(b, false); break;
    case A::moveColumnLeft: Tables::tableMoveColumn(b, true); break;
    case A::moveColumnRight: Tables::tableMoveColumn(b, false); break;
    case A::insertColumn: Tables::tableInsertColumn(b); break;
    case A::deleteColumn: Tables::tableDeleteColumn(b); break;
    case A::killRow: Tables::tableKillRow(b); break;
    case A::insertRowAbove: Tables::tableInsertRow(b, false); break;
    case A::insertHline: Tables::tableInsertHline(b, false); break;
    }
}

// Whether "remote(" occurs in any case. Only ASCII letters fold to the
// letters of that word, so the text is searched as it is rather than folded
// whole (a copy as long as the table), eight units a step.
bool holdsRemote(std::u16string_view text) { return containsIgnoringASCIICase(text, u"remote("); }

// Whether the units after a "#+" may begin a key that in-buffer settings
// are read from. Keys are compared after full case mapping, so a key with
// any unit past ASCII is taken to be one.
bool maySetSettings(std::u16string_view key) {
    static constexpr std::u16string_view names[] = {u"TODO", u"SEQ_TODO", u"TYP_TODO", u"STARTUP", u"PRIORITIES"};
    std::u16string upper;
    for (size_t k = 0; k < key.size() && k < 10; ++k) {
        const char16_t c = key[k];
        if (c >= 0x80) return true;
        upper += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    }
    return std::any_of(std::begin(names), std::end(names), [&](std::u16string_view n) { return upper.starts_with(n); });
}

// Whether the units [from, to) of the text begin neither a "#+" that may
// begin a settings key nor "<<<" (read past `to` where one begins before it).
bool blockHoldsNoSettings(std::u16string_view text, size_t from, size_t to) {
    for (size_t at = from; at < to; ++at) {
        const char16_t c = text[at];
        if (c != u'#' && c != u'<') continue;
        if (c == u'#' && at + 1 < text.size() && text[at + 1] == u'+' && maySetSettings(text.substr(at + 2)))
            return false;
        if (c == u'<' && text.substr(at, 3) == u"<<<") return false;
    }
    return true;
}

// Whether the text holds neither a "#+" that may begin a settings key nor
// "<<<": then it holds no keyword line and no radio target that in-buffer
// settings are read from, so parsing it leaves the settings as they are
// given.
bool holdsNoSettingLines(std::u16string_view text) {
    size_t block = 0;
#if defined(__SSE2__)
    // Eight units a step are asked at once whether one begins "#+" or "<<"
    // (the unit after the step's last is read too); a step that holds one is
    // read again a unit at a time. Pairs rather than single units, as a
    // table of dates has a "<" in every row.
    const __m128i hash = _mm_set1_epi16(u'#'), plus = _mm_set1_epi16(u'+'), angle = _mm_set1_epi16(u'<');
    for (; block + 9 <= text.size(); block += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + block));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + block + 1));
        const __m128i pairs =
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi16(units, hash), _mm_cmpeq_epi16(next, plus)),
                         _mm_and_si128(_mm_cmpeq_epi16(units, angle), _mm_cmpeq_epi16(next, angle)));
        if (_mm_movemask_epi8(pairs) != 0 && !blockHoldsNoSettings(text, block, block + 8)) return false;
    }
#endif
    return blockHoldsNoSettings(text, block, text.size());
}

} // namespace

// Where those lines are the whole text (a file that is one table) and their
// in-buffer settings leave the settings as they are, that parse is the
// context's own tree, so the rows of a large table are not built again on
// every key. Where they are most of the text (a large table under a heading,
// a few lines of text around it) and neither they nor the rest hold
// settings, it is the context's tree with the rest cut off by two reparses,
// which keep the table's rows; a reparse gives what a parse of its new text
// gives. Lines holding no settings are told by one pass over their units.
OrgTree Tables::linesTree(const EditContext& context, const SharedUnits& shared, std::int64_t from, std::int64_t to) {
    const std::u16string_view lines = *shared;
    const OrgTree& whole = context.tree();
    const OrgSettings& settings = whole.settings();
    const std::int64_t length = context.length();
    const bool plain = holdsNoSettingLines(lines);
    if (from == 0 && to == length) {
        if (Parser(plain ? std::u16string_view() : lines, settings).settings == settings) return whole;
        return OrgParser::parse(lines, settings);
    }
    const std::int64_t rest = from + (length - to);
    if (plain && rest * 8 <= to - from) {
        const std::u16string before = context.units(0, from);
        const std::u16string after = context.units(to, length);
        if (holdsNoSettingLines(before) && holdsNoSettingLines(after) &&
            Parser(std::u16string_view(), settings).settings == settings) {
            // The whole text as chunks around the lines' own units, so that
            // the lines are not copied again.
            const ChunkedText middle(shared);
            const ChunkedText all = middle.replaced(0, 0, before).replaced(before.size() + lines.size(),
                                                                           before.size() + lines.size(), after);
            OrgTree tree = whole;
            if (from > 0) tree = OrgParser::reparse(tree, all, TextEdit{{0, from}, u""}, settings);
            if (to < length) {
                const ChunkedText rows = from > 0 ? all.replaced(0, static_cast<size_t>(from), u"") : all;
                tree = OrgParser::reparse(tree, rows, TextEdit{{to - from, length - from}, u""}, settings);
            }
            return tree;
        }
    }
    return OrgParser::parse(lines, settings);
}

// A parse of lines that are one table gives a document whose zeroth section
// holds that table alone, built here from the table's node, which the
// document's tree already holds: a table of hundreds of thousands of rows is
// not parsed again, nor is the rest of the document cut off by reparses that
// would read the table's section whole. Its rows parse alike wherever the
// table stands only when it stands directly in a section (in an item or a
// drawer their indentation and the lines around may count), where its
// lines set nothing (a radio target in a cell would change the settings) and
// where the document's settings are ones a parse of no text keeps (radio
// targets and startup options read from other lines are not).
std::optional<OrgTree> Tables::tableTree(const EditContext& context, const SyntaxNode& table,
                                         std::u16string_view lines) {
    if (table.kind() != SyntaxKind::table || table.range().length() != static_cast<std::int64_t>(lines.size()))
        return std::nullopt;
    const auto parent = table.parent();
    if (!parent || (parent->kind() != SyntaxKind::section && parent->kind() != SyntaxKind::zerothSection))
        return std::nullopt;
    const OrgSettings& settings = context.tree().settings();
    if (!holdsNoSettingLines(lines) || !(Parser(std::u16string_view(), settings).settings == settings))
        return std::nullopt;
    GreenNodePtr section = GreenNode::make(SyntaxKind::zerothSection, {GreenElement(table.green())});
    return OrgTree(GreenNode::make(SyntaxKind::document, {GreenElement(std::move(section))}), settings);
}

namespace {

// The bars less the line feeds of the units, eight units a step.
std::int64_t barsLessLineFeeds(std::u16string_view units) {
    std::int64_t count = 0;
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi16(u'|'), feed = _mm_set1_epi16(u'\n'), ones = _mm_set1_epi16(1);
    while (at + 8 <= units.size()) {
        // Each 16-bit lane gains at most one a step: 4,096 steps keep it in range.
        __m128i lanes = _mm_setzero_si128();
        for (size_t steps = 0; steps < 4096 && at + 8 <= units.size(); ++steps, at += 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units.data() + at));
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(eight, bar));
            lanes = _mm_add_epi16(lanes, _mm_cmpeq_epi16(eight, feed));
        }
        alignas(16) std::int32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(lanes, ones));
        count += std::int64_t{sums[0]} + sums[1] + sums[2] + sums[3];
    }
#endif
    for (; at < units.size(); ++at) count += (units[at] == u'|') - (units[at] == u'\n');
    return count;
}

// Whether the table's rows [rows.start, rows.end) hold more than
// maxTableCells cells as the alignment counts them: bars less line feeds.
// Every row holds a bar, so the count of the rows up to any point is at most
// one more than the count of all of them: the rows are read a stretch at a
// time from the first and the reading stops once the count is past the
// limit, however many rows follow.
bool tooLargeToAlign(const EditContext& context, TextRange rows) {
    std::int64_t cells = 0;
    context.eachRun(rows.start, rows.end, [&](std::u16string_view units) {
        // A chunk may be megabytes long: count it a stretch at a time so as
        // to stop soon after the limit.
        constexpr size_t stretch = 1 << 16;
        for (size_t at = 0; at < units.size(); at += stretch) {
            cells += barsLessLineFeeds(units.substr(at, stretch));
            if (cells > Tables::maxTableCells + 1) return false;
        }
        return true;
    });
    return cells > Tables::maxTableCells + 1;
}

bool isRule(const SyntaxNode& row) {
    const GreenNode& green = *row.green();
    for (const auto child : green.children()) {
        if (child.isNode()) return false;
        const std::u16string_view text = child.text;
        const size_t first = text.find_first_not_of(u" \t");
        if (first == std::u16string_view::npos) continue;
        return text.substr(first).starts_with(u"|-");
    }
    return false;
}

// The rows around the caret's row that a motion or a row edit there may
// read: at least two data rows before it and three after it, or the
// table's edge. Nothing where rules stand between so many that the window
// would grow past a few thousand units, or where the caret is in no row.
std::optional<std::vector<SyntaxNode>> rowsAround(const SyntaxNode& table, const SyntaxNode& row) {
    const TextRange whole = table.range();
    for (std::int64_t span = std::max<std::int64_t>(256, 4 * row.range().length()); span <= (1 << 16); span *= 4) {
        const TextRange wanted{std::max(whole.start, row.offset() - span), std::min(whole.end, row.range().end + span)};
        std::vector<SyntaxNode> rows = table.childrenOverlapping(wanted);
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const SyntaxNode& r) { return r.offset() == row.offset(); });
        if (at == rows.end()) return std::nullopt;
        const auto data = [](auto from, auto to) {
            return std::count_if(from, to, [](const SyntaxNode& r) { return !isRule(r); });
        };
        const bool fromFirst = rows.front().offset() == whole.start;
        const bool toLast = rows.back().range().end == whole.end;
        if ((fromFirst || data(rows.begin(), at) >= 2) && (toLast || data(at + 1, rows.end()) >= 3)) return rows;
    }
    return std::nullopt;
}

// A table of more than maxTableCells cells is never aligned and never gets a
// row more, so a motion or a row edit in it reads and changes only the rows
// around the caret: it runs on those rows alone, with a tree made of their
// nodes, and stands where its edits and caret keep off the window's first
// and last rows unless those are the table's own (past them the rows it did
// not see would have counted). Nothing (run it on the whole table) for a
// smaller table, for one that ends in formulas (which name rows by their
// number and would take a field formula typed in), for a caret's row with
// an "=" (a formula typed there reads the table whole), or when the
// selection or the outcome reaches past the window.
std::optional<CommandStep> commitInRows(const EditContext& context, const SyntaxNode& table,
                                        const std::function<void(EmacsBuffer&)>& body) {
    const TextRange whole = table.range();
    const auto last = table.childContaining(whole.end - 1);
    const auto row = table.childContaining(context.caret());
    if (!last || last->kind() != SyntaxKind::tableRow || !row || row->kind() != SyntaxKind::tableRow)
        return std::nullopt;
    if (row->green()->text().find(u'=') != std::u16string::npos) return std::nullopt;
    const auto around = rowsAround(table, *row);
    if (!around) return std::nullopt;
    const std::vector<SyntaxNode>& rows = *around;
    const std::int64_t from = rows.front().offset();
    const std::int64_t to = rows.back().range().end;
    std::vector<TextRange> selection;
    for (const TextRange& r : context.selection()) {
        if (r.start < from || r.end > to) return std::nullopt;
        selection.push_back({r.start - from, r.end - from});
    }
    if (!tooLargeToAlign(context, {whole.start, last->range().end})) return std::nullopt;
    auto text = std::make_shared<const std::u16string>(context.units(from, to));
    if (holdsRemote(*text)) return std::nullopt;

    std::vector<GreenElement> greens;
    for (const SyntaxNode& r : rows) greens.emplace_back(r.green());
    GreenNodePtr section =
        GreenNode::make(SyntaxKind::zerothSection, {GreenElement(GreenNode::make(SyntaxKind::table, greens))});
    const OrgTree tree(GreenNode::make(SyntaxKind::document, {GreenElement(std::move(section))}),
                       context.tree().sharedSettings());
    const EditContext lines(context.revision(), text, tree, std::move(selection), context.now(), context.calendar(),
                            context.answers(), {}, context.options(), {}, context.lastCommand());
    const bool fromFirst = from == whole.start;
    const bool toLast = to == last->range().end;
    CommandStep step = commitBuffer(
        lines,
        [&](EmacsBuffer& b) {
            b.tableTooLarge = true;
            body(b);
        },
        tree);
    const EditResult* result = step.editResult();
    if (!result) {
        // Only the refusal to add a row stands: it is the whole table's too.
        const std::u16string* failure = step.failureMessage();
        if (toLast && failure && *failure == Tables::tooManyCells) return step;
        return std::nullopt;
    }
    for (const Effect& effect : result->effects)
        if (!effect.as<Effect::Message>()) return std::nullopt;
    // The window's rows between its first and last, in its own offsets.
    const std::int64_t inner = fromFirst ? 0 : rows[1].offset() - from;
    const std::int64_t innerEnd = toLast ? to - from : rows[rows.size() - 2].range().end - from;
    std::int64_t grown = 0;
    for (const TextEdit& edit : result->edits) {
        if (edit.range.start < inner || edit.range.end > innerEnd) return std::nullopt;
        grown += static_cast<std::int64_t>(edit.replacement.size()) - edit.range.length();
    }
    EditResult moved = *result;
    for (TextEdit& edit : moved.edits) edit.range = {edit.range.start + from, edit.range.end + from};
    if (moved.selection)
        for (TextRange& r : *moved.selection) {
            if (r.start < inner || r.end > innerEnd + grown) return std::nullopt;
            r = {r.start + from, r.end + from};
        }
    return CommandStep::commit(std::move(moved));
}

// A table command reads and edits the lines of the table at the caret, at
// whose edges it stops: it runs on those lines alone and its edits and caret
// are moved back into place, so that a key in a table of a large file does
// not make the whole text as one string. Where the table's own lines may not
// parse alone as they do in place, it runs on them and the line on either
// side, with a tree cut from the document's. Where the tree sees no table at
// the caret, or the selection reaches past those lines, or an effect holds a
// place in the text, or a formula there reads another table (remote
// references name tables anywhere in the file), it runs on the whole text.
CommandStep commitInTable(const EditContext& context, const std::function<void(EmacsBuffer&)>& body,
                          bool rowLocal) {
    const auto table = KeyContext::enclosing(context, SyntaxKind::table);
    if (!table) return commitBuffer(context, body);
    if (rowLocal)
        if (auto step = commitInRows(context, *table, body)) return std::move(*step);
    const TextRange range = table->range();
    std::int64_t from = range.start;
    std::int64_t to = range.end;
    auto text = std::make_shared<const std::u16string>(context.units(from, to));
    std::optional<OrgTree> own = Tables::tableTree(context, *table, *text);
    if (!own) {
        from = range.start > 0 ? context.line(range.start - 1).start : 0;
        const EditContext::Line after = context.line(range.end);
        to = after.start + static_cast<std::int64_t>(after.units.size());
        text = std::make_shared<const std::u16string>(context.units(from, range.start) + *text +
                                                      context.units(range.end, to));
    }
    std::vector<TextRange> selection;
    for (const TextRange& r : context.selection()) {
        if (r.start < from || r.end > to) return commitBuffer(context, body);
        selection.push_back({r.start - from, r.end - from});
    }
    if (holdsRemote(*text)) return commitBuffer(context, body);
    OrgTree tree = own ? std::move(*own) : Tables::linesTree(context, text, from, to);
    // The buffer parses its text with the settings this parse ends with;
    // where the lines change none, that parse is this one.
    const bool same = tree.settings() == context.tree().settings();
    const EditContext lines(context.revision(), text, tree, std::move(selection), context.now(), context.calendar(),
                            context.answers(), {}, context.options(), {}, context.lastCommand());
    CommandStep step = same ? commitBuffer(lines, body, tree) : commitBuffer(lines, body);
    const EditResult* result = step.editResult();
    if (!result) return step;
    for (const Effect& effect : result->effects)
        if (!effect.as<Effect::Message>()) return commitBuffer(context, body);
    EditResult moved = *result;
    for (TextEdit& edit : moved.edits) edit.range = {edit.range.start + from, edit.range.end + from};
    if (moved.selection)
        for (TextRange& r : *moved.selection) r = {r.start + from, r.end + from};
    return CommandStep::commit(std::move(moved));
}

} // namespace

// --- TableCommand ---

std::u16string TableCommand::rawValue(Action action) { return std::u16string(rowOf(action).raw); }
std::u16string TableCommand::actionId(Action action) { return std::u16string(rowOf(action).id); }
std::u16string TableCommand::actionTitle(Action action) { return std::u16string(rowOf(action).title); }

std::optional<TableCommand::Action> TableCommand::actionFromRaw(std::u16string_view raw) {
    for (const auto& row : actionRows)
        if (row.raw == raw) return row.action;
    return std::nullopt;
}

std::optional<std::u16string> TableCommand::form(Action action) {
    switch (action) {
    case Action::nextField: return u"(org-table-next-field)";
    case Action::previousField: return u"(org-table-previous-field)";
    case Action::nextRow: return u"(org-table-next-row)";
    default: return std::nullopt;
    }
}

bool TableCommand::applies(const EditContext& context) const { return KeyContext::holds(u"table", context); }

CommandStep TableCommand::run(const EditContext& context) const {
    const Action action = action_;
    if (auto lisp = form(action)) {
        // Whether the caret's row is marked for recalculation: its line tells.
        EditContext::Line line = context.line(context.caret());
        EmacsBuffer check(std::make_shared<const std::u16string>(std::move(line.units)), context.caret() - line.start,
                          OrgSettings::defaults(), EditingOptions::org());
        if (Tables::lookingAtLine(check, u"^[ \\t]*\\| *# *(\\||$)"))
            return TableRecalculate::recalculating(context, *lisp, [action](EmacsBuffer& b) { runAction(b, action); },
                                                   id());
    }
    return commitInTable(context, [action](EmacsBuffer& b) { runAction(b, action); }, readsRowsAround(action));
}

// --- AlignAllTables and CreateTable ---

CommandStep AlignAllTables::run(const EditContext& context) const {
    std::vector<std::int64_t> starts;
    std::vector<SyntaxNode> stack{context.tree().root()};
    while (!stack.empty()) {
        SyntaxNode node = stack.back();
        stack.pop_back();
        if (node.kind() == SyntaxKind::table) starts.push_back(node.offset());
        auto children = node.children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    if (starts.empty()) {
        EditResult result;
        result.baseRevision = context.revision();
        return CommandStep::commit(std::move(result));
    }
    std::sort(starts.begin(), starts.end());
    return commitBuffer(context, [&](EmacsBuffer& b) {
        b.saveExcursion([&] {
            for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
                std::int64_t p = std::min(*it, b.length());
                while (p < b.length() && Tables::isBlank(b.unitAt(p))) ++p;
                b.setPoint(std::min(p + 1, b.length()));
                Tables::tableAlign(b);
            }
        });
    });
}

bool CreateTable::applies(const EditContext& context) const { return !KeyContext::holds(u"table", context); }

CommandStep CreateTable::run(const EditContext& context) const {
    if (!context.selection().empty() && !context.selection().front().empty()) {
        const TextRange r = context.selection().front();
        return commitBuffer(context, [r](EmacsBuffer& b) { Tables::tableConvertRegion(b, r.start, r.end); });
    }
    if (auto size = context.answer(u"size")) {
        const std::u16string text = size->empty() ? u"5x2" : *size;
        return commitBuffer(context, [text](EmacsBuffer& b) { Tables::tableCreate(b, text); });
    }
    Prompt prompt;
    prompt.key = u"size";
    prompt.message = u"Table size Columns x Rows [e.g. 5x2]:";
    prompt.requireMatch = true;
    return CommandStep::prompt(std::move(prompt));
}

// --- Recalculation ---

std::optional<std::u16string> TableRecalculate::tblfmLine(const EditContext& context) {
    return Tables::tblfmLine(context.text(), context.caret());
}

CommandStep TableRecalculate::recalculating(const EditContext& context, const std::u16string& form,
                                            const std::function<void(EmacsBuffer&)>& body,
                                            const std::u16string& command) {
    std::optional<std::u16string> message;
    std::optional<Calc::Unsupported> refusal;
    bool untrusted = false;
    CommandStep step = commitBuffer(context, [&](EmacsBuffer& b) {
        try {
            body(b);
        } catch (const Calc::Unsupported& r) {
            refusal = r;
        } catch (const Babel::UntrustedCode& e) {
            message = e.message();
            untrusted = !command.empty();
        } catch (const EmacsBuffer::UserError& e) {
            message = e.message();
        }
    });
    const EditResult* result = step.editResult();
    if (!result) return step;
    if (untrusted) {
        // Nothing is kept of this run: once trusted, the command runs whole.
        auto b = scratch(context);
        if (tblfmLine(context)) {
            b->setPoint(b->lineStart(b->point()));
            while (b->point() > 0 && !Tables::isTableLine(std::u16string(b->slice(b->lineStart(b->point()), b->lineEnd(b->point())))))
                b->setPoint(b->lineStart(b->point() - 1));
        }
        const std::int64_t begin = Tables::tableBegin(*b);
        std::int64_t end = std::max(begin, Tables::tableEnd(*b));
        const std::u16string& text = context.text();
        while (std::size_t(end) < text.size()) {
            std::size_t lineEnd = text.find(u'\n', std::size_t(end));
            lineEnd = lineEnd == std::u16string::npos ? text.size() : lineEnd + 1;
            if (!Tables::tblfmLine(text, end)) break;
            end = std::int64_t(lineEnd);
        }
        return CommandStep::external(ExternalRequest{ExternalRequest::TrustTable{command, {begin, end}}});
    }
    if (refusal) {
        ExternalRequest::EmacsTable request;
        if (!result->edits.empty()) {
            request.partial = *result;
            request.formula = refusal->formula();
        }
        auto b = scratch(context);
        const auto line = tblfmLine(context);
        if (line) {
            b->setPoint(b->lineStart(b->point()));
            while (b->point() > 0 && !Tables::isTableLine(std::u16string(b->slice(b->lineStart(b->point()), b->lineEnd(b->point())))))
                b->setPoint(b->lineStart(b->point() - 1));
        }
        const std::int64_t begin = Tables::tableBegin(*b);
        const std::int64_t end = Tables::tableEnd(*b);
        request.table = {begin, std::max(begin, end)};
        request.point = context.caret();
        request.form = form;
        request.reason = utf8ToUtf16(refusal->reason());
        const std::u16string formulas = line ? *line : Tables::firstTblfm(b->text(), end).value_or(u"");
        request.lisp = formulas.find(u"'(") != std::u16string::npos;
        return CommandStep::external(ExternalRequest{request});
    }
    if (message) {
        const bool unchanged = result->edits.empty() && result->selection && result->selection->size() == 1 &&
                               result->selection->front() == TextRange{context.caret(), context.caret()};
        if (unchanged) return CommandStep::failed(*message);
        EditResult changed = *result;
        changed.effects.insert(changed.effects.begin(), Effect::message(*message));
        return CommandStep::commit(std::move(changed));
    }
    return step;
}

std::optional<CommandStep> TableRecalculate::inRowsOfLargeTable(const EditContext& context,
                                                                const std::function<void(EmacsBuffer&)>& body) {
    const auto table = KeyContext::enclosing(context, SyntaxKind::table);
    if (!table) return std::nullopt;
    const auto row = table->childContaining(context.caret());
    if (!row || row->kind() != SyntaxKind::tableRow || row->offset() == table->offset()) return std::nullopt;
    // A row marked "#" in its first field is recalculated, which reads the
    // whole table.
    const std::u16string line = row->green()->text();
    size_t at = line.find_first_not_of(u" \t");
    if (at != std::u16string::npos && line[at] == u'|') {
        at = line.find_first_not_of(u' ', at + 1);
        if (at != std::u16string::npos && line[at] == u'#') return std::nullopt;
    }
    return commitInRows(context, *table, body);
}

void TableRecalculate::recalculate(EmacsBuffer& b, bool all) {
    const std::int64_t start = b.lineStart(b.point());
    const std::u16string line(b.slice(start, b.lineEnd(start)));
    if (auto formula = Tables::tblfmLine(b.text(), b.point())) {
        std::u16string_view text = std::u16string_view(*formula).substr(formula->find(u':') + 1);
        if (!text.empty() && text.back() == u'\r') text.remove_suffix(1);
        while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
        const std::u16string tblfm(text);
        const std::int64_t caret = b.point();
        std::int64_t at = start;
        while (true) {
            if (at == 0) throw EmacsBuffer::UserError(u"Not at a table");
            at = b.lineStart(at - 1);
            if (Tables::isTableLine(std::u16string(b.slice(at, b.lineEnd(at))))) break;
        }
        auto back = b.marker(caret, false);
        b.setPoint(b.lineEnd(at));
        try {
            Tables::tableRecalculate(b, true, tblfm, Tables::entryProperties());
        } catch (...) {
            b.setPoint(back->position);
            b.release(back);
            throw;
        }
        b.setPoint(back->position);
        b.release(back);
        return;
    }
    Tables::tableRecalculate(b, all, std::nullopt, Tables::entryProperties());
}

bool TableRecalculate::applies(const EditContext& context) const {
    return KeyContext::holds(u"table", context) || tblfmLine(context).has_value();
}

CommandStep TableRecalculate::run(const EditContext& context) const {
    const bool all = all_;
    const std::u16string form = tblfmLine(context) ? u"(org-table-calc-current-TBLFM)"
                                : all              ? u"(org-table-recalculate t)"
                                                   : u"(org-table-recalculate nil)";
    return recalculating(context, form, [all](EmacsBuffer& b) { recalculate(b, all); }, id());
}

bool TableIterate::applies(const EditContext& context) const { return KeyContext::holds(u"table", context); }

CommandStep TableIterate::run(const EditContext& context) const {
    std::u16string message;
    CommandStep step = TableRecalculate::recalculating(context, u"(org-table-iterate)", [&](EmacsBuffer& b) {
        Tables::requireTable(b);
        message = Tables::tableIterate(b, Tables::entryProperties());
    });
    if (const EditResult* result = step.editResult(); result && !message.empty()) {
        EditResult changed = *result;
        changed.effects.insert(changed.effects.begin(), Effect::message(message));
        return CommandStep::commit(std::move(changed));
    }
    return step;
}

bool TableEvalFormula::applies(const EditContext& context) const { return KeyContext::holds(u"table", context); }

CommandStep TableEvalFormula::run(const EditContext& context) const {
    const bool named = named_;
    if (auto answer = context.answer(u"formula"))
        return commitBuffer(context, [&](EmacsBuffer& b) { Tables::tableEvalFormula(b, *answer, named, true); });
    auto b = scratch(context);
    if (!Tables::atTable(*b)) return CommandStep::failed(u"Not at a table");
    const std::u16string column = decimalText(Tables::tableCurrentColumn(*b));
    const std::u16string key =
        named ? u"@" + decimalText(Tables::tableCurrentDataLine(*b)) + u"$" + column : u"$" + column;
    std::u16string initial;
    try {
        for (const auto& f : Tables::storedFormulas(Tables::firstTblfm(b->text(), Tables::tableEnd(*b)).value_or(u"")))
            if (f.lhs == key) {
                initial = f.rhs;
                break;
            }
    } catch (const std::exception&) {
    }
    Prompt prompt;
    prompt.key = u"formula";
    prompt.message = (named ? u"Field" : u"Column") + std::u16string(u" formula ") + key + u"=";
    prompt.initial = initial;
    prompt.requireMatch = true;
    return CommandStep::prompt(std::move(prompt));
}

// --- Sorting, transposing, import and export ---

bool SortTableLines::applies(const EditContext& context) const { return KeyContext::holds(u"table", context); }

FastSelection SortTableLines::selection() {
    FastSelection fast;
    fast.items = {FastSelection::option(U'a', u"alphabetic"),
                  FastSelection::option(U'n', u"numeric"),
                  FastSelection::option(U't', u"time"),
                  FastSelection::newline(),
                  FastSelection::option(U'A', u"alphabetic (reversed)"),
                  FastSelection::option(U'N', u"numeric (reversed)"),
                  FastSelection::option(U'T', u"time (reversed)")};
    return fast;
}

CommandStep SortTableLines::run(const EditContext& context) const {
    auto b = scratch(context);
    const auto columnAnswer = context.answer(u"column");
    if (Tables::tableCurrentColumn(*b) > 0 || columnAnswer) {
        if (auto sort = context.answer(u"sort"); sort && !sort->empty()) {
            const char16_t kind = sort->front();
            std::optional<std::int64_t> column;
            if (columnAnswer) {
                std::u16string_view t = *columnAnswer;
                while (!t.empty() && isWhiteSpaceScalar(t.front())) t.remove_prefix(1);
                while (!t.empty() && isWhiteSpaceScalar(t.back())) t.remove_suffix(1);
                if (!t.empty() && t[0] == u'+') t.remove_prefix(1);
                column = parseInt64(t);
            }
            return commitBuffer(context, [&](EmacsBuffer& buffer) { Tables::tableSortLines(buffer, kind, column); });
        }
        Prompt prompt;
        prompt.key = u"sort";
        prompt.message = u"Sort Table: [a]lphabetic, [n]umeric, [t]ime.  A/N/T means reversed:";
        prompt.requireMatch = true;
        prompt.fast = selection();
        return CommandStep::prompt(std::move(prompt));
    }
    Prompt prompt;
    prompt.key = u"column";
    prompt.message = u"Use column N for sorting:";
    prompt.requireMatch = true;
    return CommandStep::prompt(std::move(prompt));
}

bool TransposeTable::applies(const EditContext& context) const { return KeyContext::holds(u"table", context); }

CommandStep TransposeTable::run(const EditContext& context) const {
    return commitBuffer(context, [](EmacsBuffer& b) {
        Tables::requireTable(b);
        Tables::tableTranspose(b);
    });
}

CommandStep ImportTable::run(const EditContext& context) const {
    const std::u16string contents = contents_;
    return commitBuffer(context, [&](EmacsBuffer& b) {
        if (b.point() > 0 && b.unitAt(b.point() - 1) != u'\n') b.insert(u"\n");
        const std::int64_t start = b.point();
        b.insert(contents);
        Tables::tableConvertRegion(b, start, b.point());
    });
}

std::optional<std::u16string> ImportTable::exportText(const std::u16string& text, std::int64_t position,
                                                      std::u16string_view path) {
    EmacsBuffer b(text, std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(text.size())),
                  OrgSettings::defaults());
    if (!Tables::atTable(b)) return std::nullopt;
    Tables::tableAlign(b);
    const std::u16string lower = toLowerFull(path);
    const bool csv = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, u".csv") == 0;
    return Tables::tableExportText(b, csv) + u"\n";
}

} // namespace quivane
