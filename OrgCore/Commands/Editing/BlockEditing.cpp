#include "OrgCore/Commands/Editing/BlockEditing.h"

#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Syntax/Wrappers.h"
#include "OrgCore/Tables/TableText.h"

namespace quivane {
namespace {

// "^" as the buffer reads it: at the start of the text or after a line feed
// only (ICU's own multi-line "^" also fires after a lone CR or U+2028).
constexpr std::u16string_view lineStart = u"(?:(?<=\n)|(?<![\\s\\S]))";

const Regex& escapePattern() {
    static const Regex pattern(std::u16string(lineStart) + u"([ \\t]*)(,*(?:\\*|#\\+))");
    return pattern;
}

const Regex& unescapePattern() {
    static const Regex pattern(std::u16string(lineStart) + u"([ \\t]*),(,*(?:\\*|#\\+))");
    return pattern;
}

const Regex& beginPattern() {
    static const Regex pattern(u"^[ \\t]*#\\+begin_(src|example|export)(?:[ \\t]+([^ \\t\\r\\n]+))?",
                               Regex::caseInsensitive);
    return pattern;
}

std::int64_t lineStartOf(std::u16string_view text, std::int64_t offset) {
    const auto lf = offset > 0 ? text.rfind(u'\n', size_t(offset - 1)) : std::u16string_view::npos;
    return lf == std::u16string_view::npos ? 0 : std::int64_t(lf) + 1;
}

// The end of the line holding `offset`, after its line feed.
std::int64_t lineEndAfter(std::u16string_view text, std::int64_t offset) {
    const auto lf = text.find(u'\n', size_t(offset));
    return lf == std::u16string_view::npos ? std::int64_t(text.size()) : std::int64_t(lf) + 1;
}

std::u16string lower(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return out;
}

bool usesCRLF(std::u16string_view text) {
    const auto lf = text.find(u'\n');
    return lf != std::u16string_view::npos && lf > 0 && text[lf - 1] == u'\r';
}

// Lines written into a CR LF document end in CR LF, whatever the editor gave.
std::u16string withLineEndsOf(std::u16string_view document, std::u16string text) {
    if (!usesCRLF(document)) return text;
    std::u16string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out.push_back(u'\r');
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

std::u16string BlockEdit::title() const {
    if (kind == u"formulas") return u"Editing table formulas";
    if (kind == u"field") return u"Editing field " + coordinate.value_or(u"");
    std::u16string out = u"Editing ";
    if (language) out += *language + u" ";
    return out + kind + u" block";
}

std::u16string BlockEdit::escape(std::u16string_view text) {
    return escapePattern().replaceAll(text, u"$1,$2");
}

std::u16string BlockEdit::unescape(std::u16string_view text) {
    return unescapePattern().replaceAll(text, u"$1$2");
}

std::u16string BlockEdit::lines(std::u16string_view content) const {
    if (content.empty()) return {};
    std::u16string out = escape(content);
    if (out.back() != u'\n') out += u"\n";
    return out;
}

std::optional<BlockEdit> BlockEdit::at(std::int64_t offset, std::u16string_view text, const OrgTree& tree) {
    // The innermost block on the path of nodes holding the offset.
    std::optional<SyntaxNode> block;
    SyntaxNode current = tree.root();
    for (;;) {
        std::optional<SyntaxNode> next;
        for (const auto& element : current.elements()) {
            const auto* node = std::get_if<SyntaxNode>(&element);
            const TextRange range = node ? node->range() : std::get<SyntaxToken>(element).range;
            if (range.end <= offset) continue;
            if (node && range.start <= offset) next = *node;
            break;
        }
        if (!next) break;
        current = *next;
        if (current.kind() == SyntaxKind::block) block = current;
    }
    if (!block) return std::nullopt;

    const std::int64_t beginStart = lineStartOf(text, block->range().start);
    const std::int64_t beginEnd = lineEndAfter(text, beginStart);
    const std::u16string_view beginLine = text.substr(size_t(beginStart), size_t(beginEnd - beginStart));
    const auto match = beginPattern().matchAt(beginLine, 0);
    if (!match) return std::nullopt;
    const auto wrapper = Wrappers::starting(beginStart, tree);
    if (!wrapper || wrapper->closeLine < beginEnd) return std::nullopt;

    BlockEdit edit;
    edit.range = {beginEnd, wrapper->closeLine};
    edit.original = std::u16string(text.substr(size_t(beginEnd), size_t(wrapper->closeLine - beginEnd)));
    edit.content = unescape(edit.original);
    edit.kind = lower(match->group(beginLine, 1));
    if (edit.kind == u"src" && match->matched(2)) edit.language = std::u16string(match->group(beginLine, 2));
    return edit;
}

namespace {

// Whether the caret is on a row of a table of the tree whose first lines
// hold two data lines: the formula editor opens on such a table whatever
// its other rows hold. Read a line at a time from the table's start, so
// that in a table of a million rows a C-c reads a few lines.
bool onRowOfTableWithData(const EditContext& context) {
    const auto table = KeyContext::enclosing(context, SyntaxKind::table);
    if (!table) return false;
    const auto row = table->childContaining(context.caret());
    if (!row || row->kind() != SyntaxKind::tableRow) return false;
    int data = 0;
    for (std::int64_t at = table->offset(); at < table->range().end && data < 2;) {
        const EditContext::Line line = context.line(at);
        if (line.units.empty()) break;
        std::u16string_view units = line.units;
        if (units.back() == u'\n') units.remove_suffix(1);
        if (!units.empty() && units.back() == u'\r') units.remove_suffix(1);
        if (!Tables::isTableLine(units)) break;
        if (!Tables::isHline(units)) ++data;
        at = line.start + static_cast<std::int64_t>(line.units.size());
    }
    return data >= 2;
}

} // namespace

bool EditSpecial::applies(const EditContext& context) const {
    // Asked at every C-c: the tree and the caret's line tell first whether a
    // block or a table's formulas may be here, so that the whole text of a
    // large file is read only where they may.
    if (!KeyContext::enclosing(context, SyntaxKind::block)) {
        static const Regex tblfm(u"^[ \\t]*#\\+TBLFM:", Regex::caseInsensitive);
        const EditContext::Line line = context.line(context.caret());
        std::u16string_view caretLine = line.units;
        if (!caretLine.empty() && caretLine.back() == u'\n') caretLine.remove_suffix(1);
        if (!Tables::isTableLine(caretLine) && !tblfm.matchAt(caretLine, 0)) return false;
        if (Tables::isTableLine(caretLine) && onRowOfTableWithData(context)) return true;
    }
    return BlockEdit::at(context.caret(), context.text(), context.tree()).has_value() ||
           BlockEdit::formulas(context.caret(), context.text()).has_value();
}

CommandStep EditSpecial::run(const EditContext& context) const {
    auto edit = BlockEdit::at(context.caret(), context.text(), context.tree());
    if (!edit) edit = BlockEdit::formulas(context.caret(), context.text());
    if (!edit) return CommandStep::failed(u"No special environment to edit here");
    return CommandStep::external(
        {ExternalRequest::EditBlock{std::make_shared<const BlockEdit>(std::move(*edit))}});
}

CommandStep ReplaceBlockLines::run(const EditContext& context) const {
    const std::u16string& text = context.text();
    const TextRange range = edit_.range;
    const bool unchanged =
        range.start >= 0 && range.start <= range.end && range.end <= std::int64_t(text.size()) &&
        std::u16string_view(text).substr(size_t(range.start), size_t(range.length())) == edit_.original;
    EditResult result;
    result.baseRevision = context.revision();
    if (!unchanged) {
        // Nothing is written, and the user's work goes where it can be pasted
        // from: the side editor may already be gone.
        result.effects.push_back(Effect::copy(content_));
        result.effects.push_back(Effect::message(
            u"The block changed while you edited it; its edit wasn't saved. Your text is on the clipboard."));
        return CommandStep::commit(std::move(result));
    }
    if (edit_.kind == u"formulas") return edit_.installFormulas(content_, context);
    if (edit_.kind == u"field") return edit_.installField(content_, context);
    result.edits.push_back(TextEdit{range, withLineEndsOf(text, edit_.lines(content_))});
    return CommandStep::commit(std::move(result));
}

} // namespace quivane
