/*
 * Turns Org source into Markdown. The static entry point normalises line ends, expands includes
 * and then macros, reads the options, and hands the text to one renderer, whose tree walk sends
 * elements and inline objects through two hook structs that call back into it. That renderer
 * carries state between steps: footnote numbers, note texts, citations, code block starts, the
 * current source and a recursion depth. Nested Org text, such as a quote body or a note, is parsed
 * again and rendered under the same state. Preparation therefore has to finish before rendering
 * starts, and the notes are written out last.
 */
#include "OrgCore/Export/MarkdownExport.h"

#include <algorithm>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Export/MarkdownText.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

using namespace ExportText;

namespace {

// Besides LF and CR this counts vertical tab, form feed, next line, and the Unicode line and
// paragraph separators, so the trimming below removes those too.
bool isLineBreakChar(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Returns a view into the caller's storage, so the string behind the argument has to outlive the
// result. Spaces and tabs at the ends stay.
std::u16string_view trimLineBreaks(std::u16string_view s) {
    while (!s.empty() && isLineBreakChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && isLineBreakChar(s.back())) s.remove_suffix(1);
    return s;
}

// Strips blanks and line breaks in any mixture from both ends. Like trimLineBreaks it gives back a
// view, and text made only of such characters gives an empty one.
std::u16string_view trimAll(std::u16string_view s) {
    while (!s.empty() && (isBlank(s.front()) || isLineBreakChar(s.front()))) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || isLineBreakChar(s.back()))) s.remove_suffix(1);
    return s;
}

// The width counts digits only and the sign goes in front afterwards, so pad(7, 2) gives "07" and
// pad(-5, 4) gives "-0005". Longer numbers are not cut.
std::u16string pad(std::int64_t v, int width) {
    std::u16string digits = decimal(v < 0 ? -v : v);
    while (std::int64_t(digits.size()) < width) digits.insert(digits.begin(), u'0');
    return (v < 0 ? u"-" : u"") + digits;
}

using SourceSwap = ScopedSource<MarkdownRenderer>;

} // namespace

// Runs the whole export and returns text ending in exactly one line feed; an empty result is just
// that line feed. With bodyOnly the title heading is left out, while the rest is unchanged.
std::u16string MarkdownExport::document(std::u16string_view source, const OrgSettings& settings,
                                        const std::optional<std::u16string>& path,
                                        std::chrono::system_clock::time_point now, bool bodyOnly) {
    // CR LF files read as their LF form, so no CR reaches the Markdown.
    const std::u16string decoded = ExportPreprocess::decodedLineEnds(std::u16string(source));
    const std::u16string_view text = decoded;
    // Without a path there is no base folder to give to the include and citation steps.
    const std::optional<std::u16string> base = path ? std::optional<std::u16string>(folderOf(*path)) : std::nullopt;
    IncludeBudget budget;
    // Includes come before macros, so macro calls inside an included file are expanded as well.
    // The options, title and citations are then read from the expanded text too.
    std::u16string expandedText = ExportPreprocess::includes(std::u16string(text), base, 0, std::nullopt, &budget);
    expandedText = ExportPreprocess::macros(std::move(expandedText), path, now, settings.setupKeywords);
    // The setup keywords are put directly before the document with no separator, so a non-empty
    // value has to end in a line break to keep the document's first line apart.
    const auto options = ExportOptions::parse(settings.setupKeywords + expandedText, ExportOptions::org());
    MarkdownRenderer renderer(settings, options);
    std::u16string out;
    // The title is rendered before the citation processor exists. While this flag is set a
    // citation gives nothing; without it the raw citation text would land in the heading.
    renderer.inTitle = true;
    if (options.title && !bodyOnly)
        if (const auto title = HTMLExport::metadata(expandedText, settings).title)
            out = u"# " + renderer.inlineString(*title) + u"\n\n";
    renderer.inTitle = false;
    // Made after the title and before the body, because the citation and keyword hooks look here
    // while the body is rendered.
    renderer.citations = CiteProcessor::make(expandedText, base);
    std::u16string body = expandedText;
    if (renderer.citations) body = renderer.citations->inliningNotes(CiteProcessor::removingNocite(expandedText));
    out += renderer.document(body);
    // Rendered blocks end in a blank line. Trimming here and adding one line feed at the end gives
    // the same ending whatever came last.
    std::u16string result(trimLineBreaks(out));
    std::u16string spaces(2, u' ');
    // Hard breaks travel as a placeholder character until now. Two real spaces written at the end
    // of a paragraph line would have been stripped by the trimming in paragraphLines.
    replaceAll(result, std::u16string(1, MarkdownRenderer::hardBreak), spaces);
    return result + u"\n";
}

MarkdownRenderer::MarkdownRenderer(OrgSettings settings_, ExportOptions options_)
    : settings(std::move(settings_)), options(std::move(options_)) {}

// Gathers what references need from the whole tree, then renders. Definitions, block starts and
// selected sections must be in place first, since a footnote reference usually stands before its
// definition.
std::u16string MarkdownRenderer::document(std::u16string_view text) {
    const auto tree = OrgParser::parse(text, settings);
    documentTree = tree;
    blockStarts = Coderef::BlockStarts(Coderef::blocks(tree));
    // Matches only the definition form with its closing bracket and the blanks after it, so what
    // follows the match is the note's text.
    static const Regex marker(u"^\\[fn:([^\\]]+)\\][ \\t]*");
    for (const auto& n : tree.root().descendants()) {
        if (n.kind() != SyntaxKind::footnoteDefinition) continue;
        const auto raw = n.text();
        // For "[fn:1] Some text" the key is "1" and the value "Some text". A label defined twice
        // keeps the last text, because the assignment overwrites.
        if (const auto m = marker.matchAt(raw, 0))
            definitions[std::u16string(m->group(raw, 1))] = std::u16string(trimAll(std::u16string_view(raw).substr(static_cast<std::size_t>(m->end()))));
    }
    selected = HTMLRenderer::selection(tree, options.selectTags);
    std::u16string body;
    {
        // The surrounding braces end the swap's lifetime as soon as the body is rendered. The
        // notes need no source by then, since their text was rendered at the first reference.
        SourceSwap swap(*this, std::make_shared<ExportSource>(tree, std::u16string(text), true));
        body = blocks(tree.root(), u"");
    }
    // The body already ends in a blank line when it has content, so the notes start apart from the
    // last block. They stand in the vector in number order, including any that the title added.
    if (!notes.empty()) {
        std::vector<std::u16string> lines;
        for (const auto& [n, t] : notes) lines.push_back(u"[^" + decimal(n) + u"]: " + t);
        body += join(lines, u"\n") + u"\n";
    }
    return body;
}

// Renders only the first paragraph found and drops whatever follows it. Text without a paragraph,
// or met at the depth limit, comes back unchanged and unescaped.
std::u16string MarkdownRenderer::inlineString(std::u16string_view text) {
    const auto tree = OrgParser::parse(text, settings);
    for (const auto& n : tree.root().descendants())
        if (n.kind() == SyntaxKind::paragraph) {
            // The depth count is shared with sections, lists and reparsed blocks, so mixed nesting
            // is bounded as a whole and not for each kind separately.
            if (depth_ >= maxDepth) return std::u16string(text);
            ++depth_;
            SourceSwap swap(*this, std::make_shared<ExportSource>(tree, std::u16string(text), true));
            std::u16string out(trimAll(inlineContent(n)));
            --depth_;
            return out;
        }
    return std::u16string(text);
}

// Parses a fragment as a document of its own and renders it without indent, so a caller that needs
// a prefix has to add it to the finished lines. At the depth limit the Org text is returned as it
// is.
std::u16string MarkdownRenderer::blocks(std::u16string_view text) {
    if (depth_ >= maxDepth) return std::u16string(text);
    const auto tree = OrgParser::parse(text, settings);
    ++depth_;
    SourceSwap swap(*this, std::make_shared<ExportSource>(tree, std::u16string(text), true));
    auto out = blocks(tree.root(), u"");
    --depth_;
    return out;
}

// ---- Block elements

std::u16string MarkdownRenderer::blocks(const SyntaxNode& node, std::u16string_view indent) {
    // Puts a blank line between children and another after the last, or gives an empty string when
    // nothing was written. Callers that embed the result trim that trailing blank line.
    std::vector<std::u16string> parts;
    for (const auto& child : node.children())
        ElementWalk::looseElement(
            child, affiliated, lastExports, source.get(),
            [&] {
                auto rendered = element(child, indent);
                // An empty rendering, such as that of a drawer, is dropped here; joined in, it
                // would leave extra blank lines.
                if (!rendered.empty()) parts.push_back(std::move(rendered));
            },
            ElementWalk::HashedResults::affiliated);
    if (parts.empty()) return u"";
    return join(parts, u"\n\n") + u"\n\n";
}

std::u16string MarkdownRenderer::paragraphLines(const SyntaxNode& node, std::u16string_view separator) {
    // The lines below are views into this string, so it has to stay alive until they have been
    // copied.
    const auto text = inlineContent(node);
    std::vector<std::u16string> lines;
    // Each line is trimmed before lineStart sees it, because a character that opens a Markdown
    // block matters only at the start. The separator carries the line break and the indent of
    // later lines; the caller places the first line itself.
    for (const auto line : splitLines(trimAll(text)))
        lines.push_back(MarkdownText::lineStart(trimBlanks(line)));
    return join(lines, separator);
}

// The Markdown writers of the element kinds, each giving the element's text
// at the indent of its place.
struct MarkdownRenderer::ElementHooks : ElementWalk::ElementKinds<MarkdownRenderer::ElementHooks, std::u16string> {
    // The renderer and the indent are borrowed, not owned. That holds because element() builds the
    // hooks on the stack and uses them for one dispatch only.
    MarkdownRenderer& r;
    std::u16string_view indent;
    ElementHooks(MarkdownRenderer& renderer, std::u16string_view at) : r(renderer), indent(at) {}

    // The trailing blank line is cut, since the enclosing blocks call adds its own separator.
    std::u16string contents(const SyntaxNode& node) { return std::u16string(trimLineBreaks(r.blocks(node, indent))); }
    // A skipped section gives an empty string, which blocks leaves out, and an archived one keeps
    // its heading but loses its contents. Past the depth limit the section appears as Org source.
    std::u16string section(const SyntaxNode& node) {
        const auto s = ElementWalk::sectionOutcome(node, r.options, r.selected);
        if (s.outcome == HTMLRenderer::SectionExport::skipped) return u"";
        if (s.outcome == HTMLRenderer::SectionExport::archived) return heading(*s.heading);
        if (r.depth_ >= maxDepth) return node.text();
        ++r.depth_;
        auto out = std::u16string(trimLineBreaks(r.blocks(node, indent)));
        --r.depth_;
        return out;
    }
    std::u16string heading(const SyntaxNode& node) {
        const auto read = ElementWalk::headlineParts(*node.green());
        const std::int64_t level = read.stars ? graphemeCount(*read.stars) : 1;
        std::vector<std::u16string> parts;
        const auto& todo = read.todo;
        const auto& priority = read.priority;
        const auto& tags = read.tags;
        if (r.options.todo && todo && !todo->empty()) parts.emplace_back(*todo);
        if (r.options.priority && priority && !priority->empty()) parts.emplace_back(*priority);
        if (const auto title = node.firstChild(SyntaxKind::title)) {
            std::u16string t(trimBlanks(r.inlineContent(*title)));
            if (!t.empty()) parts.push_back(std::move(t));
        }
        if (r.options.tags && tags) {
            std::vector<std::u16string> pieces;
            std::u16string current;
            // The added colon flushes the last tag, so the loop needs no extra step after it.
            // Empty pieces from leading or doubled colons are skipped: ":a:b:" gives just a and b.
            for (const char16_t c : std::u16string(*tags) + u":") {
                if (c == u':') {
                    if (!current.empty()) pieces.push_back(u"`" + current + u"`");
                    current.clear();
                } else {
                    current += c;
                }
            }
            if (!pieces.empty()) parts.push_back(join(pieces, u" "));
        }
        std::u16string content = join(parts, u" ");
        // A run of "#" ending the line would be read as the heading's
        // closing sequence and dropped.
        if (!content.empty() && content.back() == u'#') {
            // Finds where the closing run starts. "Notes ##" gives 6, after a space, and becomes
            // "Notes \##"; "C#" gives 1, after a letter, and stays; a heading of "#" alone gives 0
            // and is escaped.
            std::size_t run = content.find_last_not_of(u'#');
            run = run == std::u16string::npos ? 0 : run + 1;
            if (run == 0 || content[run - 1] == u' ') content.insert(run, 1, u'\\');
        }
        // Headings sit one level below their Org level because the document title uses the single
        // "#". Markdown has six levels, so level 5 and deeper all get six signs.
        return std::u16string(static_cast<std::size_t>(std::min<std::int64_t>(level + 1, 6)), u'#') + u" " +
               content;
    }
    std::u16string paragraph(const SyntaxNode& node) {
        return std::u16string(indent) + r.paragraphLines(node, u"\n" + std::u16string(indent));
    }
    std::u16string list(const SyntaxNode& node) { return r.list(node, indent); }
    std::u16string table(const SyntaxNode& node) { return r.table(node, indent); }
    std::u16string block(const SyntaxNode& node) { return r.block(node, indent); }
    // Keywords write nothing except print_bibliography, and that one only when a citation
    // processor exists. The entries are separated by blank lines so that each is a paragraph.
    std::u16string keyword(const SyntaxNode& node) {
        static const Regex print(u"^[ \\t]*#\\+print_bibliography:", Regex::caseInsensitive);
        if (!r.citations || !print.matchAt(node.text(), 0)) return u"";
        std::vector<std::u16string> entries;
        for (const auto& e : r.citations->bibliography) entries.push_back(std::u16string(indent) + r.render(e));
        return join(entries, u"\n\n");
    }
    std::u16string fixedWidth(const SyntaxNode& node) {
        std::vector<std::u16string> lines;
        const auto raw = node.text();
        for (const auto piece : splitLines(raw)) {
            if (piece.empty()) continue;
            // Leading blanks, the colon and at most one space after it are removed, so further
            // spaces stay as part of the text: ":   x" keeps two of its three. A lone ":" gives an
            // empty line.
            std::size_t i = 0;
            while (i < piece.size() && (piece[i] == u' ' || piece[i] == u'\t')) ++i;
            auto rest = piece.substr(i);
            if (rest.rfind(u": ", 0) == 0) rest.remove_prefix(2);
            else if (rest.rfind(u":", 0) == 0) rest.remove_prefix(1);
            lines.emplace_back(rest);
        }
        return fence(lines, u"", indent);
    }
    std::u16string horizontalRule(const SyntaxNode&) { return std::u16string(indent) + u"---"; }
    // A grid table is shown as written inside a fence, since pipe syntax can't hold its layout.
    // Lines with a table formula keyword are left out, in whatever letter case they are written.
    std::u16string gridTable(const SyntaxNode& node) {
        std::vector<std::u16string> lines;
        const auto raw = node.text();
        for (const auto piece : splitLines(raw))
            if (!piece.empty() && toLowerFull(piece).find(u"#+tblfm") == std::u16string::npos) lines.emplace_back(piece);
        return fence(lines, u"", indent);
    }
    // Drawers, planning lines and the rest have no Markdown form.
    std::u16string other(const SyntaxNode&) { return u""; }
};

std::u16string MarkdownRenderer::element(const SyntaxNode& node, std::u16string_view indent) {
    ElementHooks kinds(*this, indent);
    return ElementWalk::dispatch(node, kinds);
}

// Writes one entry per item and numbers ordered items by their place in the list, so bullets "b)"
// and "c)" in the first two items become "1." and "2.". At the depth limit the Org text of the
// list is kept.
std::u16string MarkdownRenderer::list(const SyntaxNode& node, std::u16string_view indent) {
    if (depth_ >= maxDepth) return std::u16string(indent) + node.text();
    ++depth_;
    std::vector<std::u16string> lines;
    std::int64_t number = 0;
    for (const auto& item : node.children()) {
        if (item.kind() != SyntaxKind::item) continue;
        ++number;
        std::u16string bullet = u"-";
        std::optional<std::u16string> box;
        for (const auto& t : item.tokens()) {
            if (t.kind == SyntaxKind::bullet && bullet == u"-") bullet = std::u16string(trimBlanks(t.text));
            else if (t.kind == SyntaxKind::checkbox && !box) box = t.text;
        }
        // A bullet that starts with an ASCII digit or letter makes the item ordered; the others,
        // such as "+", are written as "-".
        const bool ordered = !bullet.empty() && ((bullet[0] >= u'0' && bullet[0] <= u'9') ||
                                                 (bullet[0] >= u'a' && bullet[0] <= u'z') ||
                                                 (bullet[0] >= u'A' && bullet[0] <= u'Z'));
        std::u16string markerText = ordered ? decimal(number) + u"." : u"-";
        // Later lines must line up with the text after the marker to stay in the item: "10." needs
        // four spaces and "-" two. This is measured before the checkbox is added, because the
        // checkbox is part of the item's text.
        const std::u16string continuation =
            std::u16string(indent) + std::u16string(ordered ? markerText.size() + 1 : 2, u' ');
        // Markdown task items know two states, so a partly done "[-]" is written as open.
        if (box) markerText += (*box == u"[X]" || *box == u"[x]") ? u" [x]" : u" [ ]";
        std::optional<std::u16string> tag;
        std::vector<SyntaxNode> children;
        for (const auto& c : item.children()) {
            if (c.kind() == SyntaxKind::itemTag) tag = u"**" + std::u16string(trimBlanks(inlineContent(c))) + u"**: ";
            else children.push_back(c);
        }
        std::vector<std::u16string> parts;
        for (std::size_t i = 0; i < children.size(); ++i) {
            // A leading paragraph shares the marker's line, so it goes through paragraphLines
            // without an indent on its first line. Later children are rendered as elements at the
            // continuation indent.
            if (i == 0 && children[i].kind() == SyntaxKind::paragraph)
                parts.push_back(tag.value_or(u"") + paragraphLines(children[i], u"\n" + continuation));
            else
                parts.push_back(element(children[i], continuation));
        }
        // Covers an item whose tag has no paragraph behind it. The tag then becomes the first
        // part, without its trailing space.
        if (tag && (parts.empty() || parts.front().rfind(*tag, 0) != 0))
            parts.insert(parts.begin(), std::u16string(trimBlanks(*tag)));
        // Trimming takes the indent off a first child that was rendered as an element, since the
        // marker already stands in that place.
        std::u16string body = parts.empty() ? u"" : std::u16string(trimBlanks(parts.front()));
        for (std::size_t i = 1; i < parts.size(); ++i) body += u"\n" + parts[i];
        lines.push_back(std::u16string(indent) + markerText + u" " + body);
    }
    --depth_;
    return join(lines, u"\n");
}

// Writes a pipe table at the given indent. Rows without cells are rules and are not copied; a
// table with nothing but rules gives an empty string.
std::u16string MarkdownRenderer::table(const SyntaxNode& node, std::u16string_view indent) {
    std::vector<std::vector<std::u16string>> rows;
    std::optional<bool> header;
    for (const auto& row : node.children()) {
        if (row.kind() != SyntaxKind::tableRow) continue;
        std::vector<std::u16string> cells;
        bool hasCells = false;
        for (const auto& c : row.children()) {
            if (c.kind() != SyntaxKind::tableCell) continue;
            hasCells = true;
            std::u16string t(trimBlanks(inlineContent(c)));
            // Done after the cell is rendered, so bars inside code spans and links are escaped
            // too. An unescaped bar would start a new cell.
            replaceAll(t, u"|", u"\\|");
            cells.push_back(std::move(t));
        }
        // The first rule after a row settles the question once: one row above it makes that row
        // the header, two or more mean there is none. Rules before the first row are ignored.
        if (hasCells) rows.push_back(std::move(cells));
        else if (!rows.empty() && !header) header = rows.size() == 1;
    }
    if (rows.empty()) return u"";
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    // Short rows get empty cells up to the widest row, so that every line has as many columns as
    // the delimiter line.
    for (auto& r : rows) r.resize(width);
    auto line = [&](const std::vector<std::u16string>& cells) {
        return std::u16string(indent) + u"| " + join(cells, u" | ") + u" |";
    };
    std::vector<std::u16string> out;
    const bool hasHeader = header.value_or(false);
    // A pipe table can't do without a header line. When the Org table has none, a row of empty
    // cells is written, so the first data row stays in the body.
    out.push_back(line(hasHeader ? rows.front() : std::vector<std::u16string>(width)));
    out.push_back(std::u16string(indent) + u"|" + join(std::vector<std::u16string>(width, u"---"), u"|") + u"|");
    for (std::size_t i = hasHeader ? 1 : 0; i < rows.size(); ++i) out.push_back(line(rows[i]));
    return join(out, u"\n");
}

// Reads the block from its raw lines: the first gives type and parameters, the last is dropped as
// the end line, and what lies between is the body. The type is lowercased, so its letter case
// doesn't matter.
std::u16string MarkdownRenderer::block(const SyntaxNode& node, std::u16string_view indent) {
    static const Regex begin(u"^[ \\t]*#\\+(?i:begin)_(\\S+)[ \\t]*(.*)$");
    static const Regex comma(u"^([ \\t]*),([,*]|#\\+)");
    const auto lines = linesOf(node.text());
    if (lines.empty()) return u"";
    const auto m = begin.matchAt(lines.front(), 0);
    if (!m) return u"";
    const auto type = toLowerFull(m->group(lines.front(), 1));
    const std::u16string parameters(m->group(lines.front(), 2));
    std::vector<std::u16string> body;
    // Takes off one protecting comma per line: ",* x" becomes "* x" and ",,*" becomes ",*".
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) body.push_back(comma.replaceAll(lines[i], u"$1$2"));
    // Finds the smallest indent in spaces over the lines that aren't blank. Indents of 4 and 6
    // give 4, leaving 0 and 2; a line indented by a tab counts as 0, and then nothing is removed.
    std::optional<std::size_t> common;
    for (const auto& l : body) {
        if (!std::any_of(l.begin(), l.end(), [](char16_t c) { return !isSpace(c); })) continue;
        std::size_t n = 0;
        while (n < l.size() && l[n] == u' ') ++n;
        common = common ? std::min(*common, n) : n;
    }
    for (auto& l : body) {
        // A blank line may be shorter than the common indent, so it loses only the spaces it has.
        std::size_t n = 0;
        while (n < l.size() && n < common.value_or(0) && l[n] == u' ') ++n;
        l.erase(0, n);
    }
    if (type == u"src") {
        const auto words = ExportText::words(parameters);
        return fence(code(lines, body), words.empty() ? u"" : words.front(), indent);
    }
    if (type == u"example") return fence(code(lines, body), u"", indent);
    if (type == u"quote") {
        // The quoted text is Org and may hold lists or further blocks, so it is rendered in full
        // before the prefix goes on. Empty lines get a bare ">", because a line without one would
        // split the quote.
        const auto rendered = blocks(std::u16string_view(join(body, u"\n")));
        std::vector<std::u16string> out;
        for (const auto l : splitLines(trimLineBreaks(rendered)))
            out.push_back(std::u16string(indent) + (l.empty() ? u">" : u"> " + std::u16string(l)));
        return join(out, u"\n");
    }
    if (type == u"verse") {
        std::vector<std::u16string> out;
        // Each line is rendered alone, so markup can't run across lines. The two spaces added last
        // are Markdown's hard break and keep the verse's line ends.
        for (const auto& l : body)
            out.push_back(std::u16string(indent) + MarkdownText::lineStart(inlineString(l)) + u"  ");
        return join(out, u"\n");
    }
    if (type == u"export") {
        const auto lower = toLowerFull(parameters);
        // These are prefix tests, so text after the backend name doesn't matter. HTML passes as
        // well because Markdown accepts it inline, and the body is neither parsed nor escaped.
        if (lower.rfind(u"markdown", 0) == 0 || lower.rfind(u"md", 0) == 0 || lower.rfind(u"html", 0) == 0)
            return join(body, u"\n");
        return u"";
    }
    if (type == u"comment") return u"";
    // Other block types lose their wrapper and keep their rendered contents.
    const auto rendered = blocks(std::u16string_view(join(body, u"\n")));
    return std::u16string(trimLineBreaks(rendered));
}

// Turns a block body into listing lines with optional numbers and labels. It takes the full lines
// as well, because the switches are on the begin line and the block's start number is looked up by
// them.
std::vector<std::u16string> MarkdownRenderer::code(const std::vector<std::u16string>& lines,
                                                   const std::vector<std::u16string>& body) {
    const auto parsed = Coderef::block(lines);
    const bool numbered = parsed && parsed->switches.numberLines.has_value();
    // When the block can't be parsed for switches, labels are shown, the default label format
    // applies and no numbers are written.
    const bool labels = parsed ? parsed->switches.retainLabels : true;
    const std::u16string format = parsed ? parsed->switches.labelFormat : std::u16string(Coderef::defaultFormat);
    const auto unravelled = Coderef::unravel(body, format);
    std::optional<std::int64_t> start;
    // The starts were worked out over the whole document before rendering. A block with no entry
    // there is written without numbers, even if its switches ask for them.
    if (const auto kept = blockStarts.take(lines)) start = *kept;
    std::vector<std::u16string> out;
    const auto& codeLines = unravelled.code;
    // The last number is taken as the widest and shorter ones are padded on the left. If it has
    // two characters, the number 9 is written as " 9" and the code columns line up.
    const std::size_t width =
        start && !codeLines.empty() ? Coderef::lineNumber(*start, codeLines.size() - 1).size() : 0;
    for (std::size_t i = 0; i < codeLines.size(); ++i) {
        std::u16string line;
        if (numbered && start) {
            const auto n = Coderef::lineNumber(*start, i);
            line = std::u16string(width > n.size() ? width - n.size() : 0, u' ') + n + u"  ";
        }
        line += codeLines[i];
        if (labels)
            if (const auto it = unravelled.refs.find(std::int64_t(i) + 1); it != unravelled.refs.end())
                line += u" (" + it->second + u")";
        out.push_back(std::move(line));
    }
    return out;
}

// The fence is one backtick longer than the longest run that opens a line, and at least three. A
// line starting with three backticks gives a fence of four, so it can't close the block early.
std::u16string MarkdownRenderer::fence(const std::vector<std::u16string>& lines, std::u16string_view language,
                                       std::u16string_view indent) {
    std::size_t longest = 0;
    for (const auto& l : lines) {
        std::size_t n = 0;
        while (n < l.size() && l[n] == u'`') ++n;
        longest = std::max(longest, n);
    }
    const std::u16string f(std::max<std::size_t>(longest + 1, 3), u'`');
    std::vector<std::u16string> out{std::u16string(indent) + f + std::u16string(language)};
    // Each code line gets the indent too, which keeps the whole fence inside a list item.
    for (const auto& l : lines) out.push_back(std::u16string(indent) + l);
    out.push_back(std::u16string(indent) + f);
    return join(out, u"\n");
}

// ---- Inline

std::u16string MarkdownRenderer::inlineContent(const SyntaxNode& node) {
    std::u16string out;
    // A list counter's token stays in the text.
    ElementWalk::eachInline(
        node, true,
        [&](std::u16string_view text) {
            // A counter, not a flag, so that leaving an inner literal doesn't switch escaping back
            // on for an outer one.
            if (literal_ > 0)
                out += text;
            else
                out += MarkdownText::plain(text);
        },
        [&](const SyntaxNode& object) { out += this->object(object); });
    return out;
}

std::u16string MarkdownRenderer::code(std::u16string_view text) {
    // Text holding a backtick needs a longer delimiter: "a`b" becomes "`` a`b ``". The spaces keep
    // a backtick at either end from joining the delimiter, and Markdown readers drop them.
    if (text.find(u'`') != std::u16string_view::npos) return u"`` " + std::u16string(text) + u" ``";
    return u"`" + std::u16string(text) + u"`";
}

// The Markdown writers of the object kinds, each giving back the object's
// text.
struct MarkdownRenderer::ObjectHooks
    : ElementWalk::ObjectKinds<MarkdownRenderer::ObjectHooks, SyntaxNode, std::u16string> {
    MarkdownRenderer& r;
    explicit ObjectHooks(MarkdownRenderer& renderer) : r(renderer) {}

    std::u16string bold(const SyntaxNode& node) { return u"**" + r.inlineContent(node) + u"**"; }
    std::u16string italic(const SyntaxNode& node) { return u"*" + r.inlineContent(node) + u"*"; }
    // Markdown has no underline of its own, so inline HTML is used.
    std::u16string underline(const SyntaxNode& node) { return u"<u>" + r.inlineContent(node) + u"</u>"; }
    std::u16string strikeThrough(const SyntaxNode& node) { return u"~~" + r.inlineContent(node) + u"~~"; }
    std::u16string literal(const SyntaxNode& node) {
        // A code span shows its text as it is: nothing in it is escaped.
        ++r.literal_;
        auto text = r.inlineContent(node);
        --r.literal_;
        return r.code(text);
    }
    std::u16string verbatim(const SyntaxNode& node) { return literal(node); }
    std::u16string code(const SyntaxNode& node) { return literal(node); }
    std::u16string link(const SyntaxNode& node) { return r.link(node); }
    // Writes a stamp as plain date and time: "<2024-03-05 Tue 9:30>" becomes "2024-03-05 09:30".
    // Text that doesn't scan as a stamp right to its end is returned raw.
    std::u16string timestamp(const SyntaxNode& node) {
        const auto raw = node.text();
        const auto scalars = toScalars(raw);
        const auto scanned = scanTimestamp(scalars, 0, std::int64_t(scalars.size()));
        if (!scanned || scanned->end != std::int64_t(scalars.size())) return raw;
        auto point = [](const Timestamp::Point& p) {
            std::u16string out = pad(p.year, 4) + u"-" + pad(p.month, 2) + u"-" + pad(p.day, 2);
            // A stamp without an hour stays a bare date, and a missing minute counts as 00.
            if (p.hour) out += u" " + pad(*p.hour, 2) + u":" + pad(p.minute.value_or(0), 2);
            return out;
        };
        std::u16string out = point(scanned->stamp.start);
        if (scanned->stamp.end) {
            auto end = *scanned->stamp.end;
            // The end is written as a full point after an en dash, with its date repeated even
            // when it equals the start's.
            out += u"\u2013" + point(end);
        }
        return out;
    }
    std::u16string footnoteReference(const SyntaxNode& node) { return r.footnote(node.text()); }
    // Results found for the macro are Org text and are rendered again as inline content. Any other
    // kind of answer, or no current source, gives nothing.
    std::u16string macro(const SyntaxNode& node) {
        if (!r.source) return u"";
        const auto m = r.source->resultsMacro(node);
        return m.kind == ExportSource::ResultsMacro::Kind::text ? r.inlineString(m.text) : u"";
    }
    std::u16string inlineSourceBlock(const SyntaxNode& node) {
        if (!r.source) return u"";
        const auto raw = node.text();
        // Without an exports value the default is results, so the code is hidden. "code" writes
        // only the code span, "both" writes it and marks the results as wanted, and other values
        // write nothing.
        const auto value = r.source->exports(*node.green(), r.source->element).value_or(u"results");
        r.source->inlineResults = value == u"results" || value == u"both";
        if (value != u"code" && value != u"both") return u"";
        static const Regex body(u"\\{(.*)\\}$");
        const auto m = body.search(raw);
        return m ? r.code(m->group(raw, 1)) : raw;
    }
    // Writes no text itself; it only records on the current source whether results are wanted. A
    // missing exports value clears that mark.
    std::u16string inlineBabelCall(const SyntaxNode& node) {
        if (r.source) r.source->inlineResults = r.source->exports(*node.green(), r.source->element) == u"results";
        return u"";
    }
    std::u16string lineBreak(const SyntaxNode&) { return std::u16string(1, hardBreak); }
    // The text starts with "_" or "^", which picks the tag: "_{i}" becomes "<sub>i</sub>". In
    // braces mode a script without braces stays as written, and with scripts off they all do.
    std::u16string script(const SyntaxNode& node) {
        const auto raw = node.text();
        if (raw.empty()) return raw;
        std::u16string script = raw.substr(1);
        const bool braced = script.size() >= 2 && script.front() == u'{' && script.back() == u'}';
        // Written as it stands, its "_" or "^" follows a word and opens nothing.
        const auto asWritten = [&] {
            return raw.substr(0, 1) + MarkdownText::plain(std::u16string_view(raw).substr(1));
        };
        if (r.options.scripts == ExportOptions::Scripts::off) return asWritten();
        if (r.options.scripts == ExportOptions::Scripts::braces && !braced) return asWritten();
        if (braced) script = script.substr(1, script.size() - 2);
        // The contents are escaped but not parsed, so Org markup inside a script shows as plain
        // characters.
        script = MarkdownText::plain(script);
        return raw[0] == u'_' ? u"<sub>" + script + u"</sub>" : u"<sup>" + script + u"</sup>";
    }
    std::u16string superscript(const SyntaxNode& node) { return script(node); }
    std::u16string subscript(const SyntaxNode& node) { return script(node); }
    // The backslash and an empty "{}" terminator are dropped for the lookup, so "\alpha{}" is
    // looked up as "alpha". An unknown name is written as it stood, backslash included.
    std::u16string entity(const SyntaxNode& node) {
        const auto raw = node.text();
        std::u16string name = raw.substr(1);
        replaceAll(name, u"{}", u"");
        if (const auto d = OrgEntities::displayFor(name)) return MarkdownText::plain(*d);
        return MarkdownText::plain(raw);
    }
    std::u16string radioTarget(const SyntaxNode& node) {
        const auto raw = node.text();
        // Three brackets are cut from each end: "<<<Term>>>" has 10 characters and leaves the 4 of
        // "Term". Below 6 characters the subtraction would wrap around, hence the test.
        return raw.size() >= 6 ? MarkdownText::plain(std::u16string_view(raw).substr(3, raw.size() - 6))
                               : u"";
    }
    std::u16string target(const SyntaxNode&) { return u""; }
    // Gives nothing in the title, the processor's pieces in the body, and the raw text when there
    // is no processor or it has no pieces for this citation.
    std::u16string citation(const SyntaxNode& node) {
        if (r.inTitle) return u"";
        const auto raw = node.text();
        if (r.citations)
            if (auto pieces = r.citations->next(raw)) return r.render(*pieces);
        return raw;
    }
    // Only snippets for the html backend are passed on, since Markdown can carry them; those for
    // other backends vanish.
    std::u16string exportSnippet(const SyntaxNode& node) {
        return ElementWalk::snippetFor(*node.green(), u"html").value_or(std::u16string());
    }
    // Any other object writes its contents.
    std::u16string other(const SyntaxNode& node) { return r.inlineContent(node); }
};

std::u16string MarkdownRenderer::object(const SyntaxNode& node) {
    ObjectHooks hooks(*this);
    return ElementWalk::dispatchObject(node, hooks);
}

// The three callbacks copy text unchanged, set it in emphasis, and render it as Org inline text.
// Because of the last one, markup inside a citation or bibliography entry is rendered as well.
std::u16string MarkdownRenderer::render(const CiteProcessor::Pieces& pieces) {
    return CiteProcessor::render(
        pieces, [](std::u16string_view s) { return std::u16string(s); },
        [](std::u16string_view s) { return u"*" + std::u16string(s) + u"*"; },
        [this](std::u16string_view s) { return inlineString(s); });
}

// The cases are tested in order and the first fit wins: no path, code reference, path between
// slashes, described link, image, autolink, and last a link that shows its own target.
std::u16string MarkdownRenderer::link(const SyntaxNode& node) {
    using MarkdownText::destination;
    const auto raw = node.text();
    const auto path = node.linkPath();
    if (!path) {
        if (!raw.empty() && (raw[0] == u'<' || raw.find(u':') != std::u16string::npos)) {
            std::u16string inner = raw;
            // The angle brackets come off first, because they are added back only when the target
            // may stand as an autolink. Otherwise the bare text serves as both label and
            // destination.
            if (inner.size() >= 2 && inner.front() == u'<' && inner.back() == u'>') inner = inner.substr(1, inner.size() - 2);
            if (MarkdownText::autolinkable(inner)) return u"<" + inner + u">";
            return u"[" + MarkdownText::plain(inner) + u"](" + destination(inner) + u")";
        }
        return MarkdownText::plain(raw);
    }
    const auto description = node.firstChild(SyntaxKind::linkDescription);
    if (path->size() >= 2 && path->front() == u'(' && path->back() == u')') {
        const auto label = path->substr(1, path->size() - 2);
        std::u16string reference = label;
        // Looks in the tree of the whole document, because the current source may be just a
        // reparsed fragment without the code block. In the title no tree is set yet, so the label
        // itself is shown.
        if (documentTree)
            if (auto r = Coderef::resolve(label, Coderef::blocks(*documentTree))) reference = *r;
        if (description) {
            std::u16string d = description->text();
            if (!d.empty()) {
                replaceAll(d, u"%s", reference);
                return MarkdownText::plain(d);
            }
        }
        return MarkdownText::plain(reference);
    }
    // The size test keeps a single "/" out, which would otherwise count as both the first and the
    // last character.
    if (path->size() >= 2 && path->front() == u'/' && path->back() == u'/')
        return description ? inlineContent(*description) : MarkdownText::plain(*path);
    std::u16string target = *path;
    // Drops the prefix and any search part, so "file:notes.org::*Top" leaves "notes.org", which
    // the step below turns into "notes.md".
    if (path->rfind(u"file:", 0) == 0) {
        target = path->substr(5);
        if (const auto cut = target.find(u"::"); cut != std::u16string::npos) target.erase(cut);
    }
    if (path->rfind(u"id:", 0) == 0) target = u"#" + path->substr(3);
    // Applies to paths without a colon and to file links, so a web address that ends in ".org"
    // keeps its ending. The length test guards the subtraction in substr.
    if ((path->find(u':') == std::u16string::npos || path->rfind(u"file:", 0) == 0) && target.size() >= 4 &&
        toLowerFull(std::u16string_view(target).substr(target.size() - 4)) == u".org")
        target = target.substr(0, target.size() - 4) + u".md";
    // Stands before the image test, so an image path with a description becomes an ordinary link
    // and is not embedded.
    if (description) return u"[" + inlineContent(*description) + u"](" + destination(target) + u")";
    static const std::vector<std::u16string_view> images = {u"png", u"jpg", u"jpeg", u"gif", u"svg",
                                                            u"webp", u"bmp", u"tif", u"tiff", u"avif"};
    // The extension after the last dot is compared in lowercase, so "Chart.PNG" is embedded too. A
    // target without a dot is never taken for an image.
    if (const auto dot = target.find_last_of(u'.'); dot != std::u16string::npos) {
        const auto ext = toLowerFull(std::u16string_view(target).substr(dot + 1));
        if (std::find(images.begin(), images.end(), ext) != images.end())
            return u"![](" + destination(target) + u")";
    }
    if (path->find(u"://") != std::u16string::npos && MarkdownText::autolinkable(target))
        return u"<" + target + u">";
    return u"[" + MarkdownText::plain(target) + u"](" + destination(target) + u")";
}

// Returns the numbered mark for a reference and stores its note on first use, so numbers follow
// the order of first references. Text that isn't a complete reference, or a label without a
// definition, comes back as written.
std::u16string MarkdownRenderer::footnote(std::u16string_view text) {
    // Group 1 is the label and may be empty; group 2 is the optional inline text, which may span
    // lines.
    static const Regex form(u"^\\[fn:([^:\\]]*)(?::(.*))?\\]$", Regex::dotAll);
    const auto m = form.matchAt(text, 0);
    if (!m || m->end() != std::int64_t(text.size())) return std::u16string(text);
    std::u16string label(m->group(text, 1));
    // Each unlabelled note gets its own generated label, so two of them never share a number.
    if (label.empty()) label = u"anonymous-" + decimal(++anonymous);
    // A repeated label reuses its number, and any inline text in the later reference is ignored.
    if (const auto it = numbers.find(label); it != numbers.end()) return u"[^" + decimal(it->second) + u"]";
    // Inline text takes precedence over a definition with the same label.
    std::u16string body;
    if (m->matched(2)) body = std::u16string(m->group(text, 2));
    else if (const auto it = definitions.find(label); it != definitions.end()) body = it->second;
    else return std::u16string(text);
    // The entry is reserved before its text is rendered, so that a footnote
    // referenced from inside this one's text gets a number of its own.
    const std::int64_t number = std::int64_t(notes.size()) + 1;
    numbers[label] = number;
    notes.emplace_back(number, u"");
    // inlineString keeps only the first paragraph, so a blank line would cut the note short.
    // Joining the lines keeps all the text and lets the note fit on one output line.
    std::replace(body.begin(), body.end(), u'\n', u' ');
    auto rendered = inlineString(body);
    // The entry is looked up again by index, because rendering may have added nested notes and
    // moved the vector's storage, which would leave an earlier reference dangling.
    notes[static_cast<std::size_t>(number - 1)].second = std::move(rendered);
    return u"[^" + decimal(number) + u"]";
}

} // namespace quivane
