/*
 * Renders Org syntax nodes as plain text, using Unicode characters for boxes, bullets and rules.
 * elements() walks a run of siblings and hands each to element(), which picks a renderer by node
 * kind; lists, drawers and dynamic blocks come back into elements() for their children, while
 * blocks reparse their body through nested(). The available width travels down the calls and
 * shrinks where content is indented. The source text travels with it, because node ranges are
 * offsets into that text and blank lines between siblings are counted from it. A renderer that
 * gives nullopt or an empty string leaves no trace in the output.
 */
#include "OrgCore/Export/ASCIIText.h"

#include <algorithm>
#include <charconv>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;

namespace {

// Copies each line into its own string, so the result outlives the argument; block() passes a
// temporary here.
std::vector<std::u16string> allLines(std::u16string_view text) {
    std::vector<std::u16string> out;
    for (const auto l : splitLines(text)) out.emplace_back(l);
    return out;
}

// Widths that only widen a column are capped, so that a cookie cannot make
// rule lines of a billion characters.
constexpr std::int64_t widestCookie = 1000;

// Counts one level of recursion for as long as it lives. The destructor undoes the count on every
// way out, early returns and exceptions included, and copying is deleted because a second
// destructor would count down twice.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(++d) {}
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

} // namespace

// ---- Runs of elements

std::u16string ASCIIText::elements(const std::vector<SyntaxNode>& nodes, std::int64_t end, std::u16string_view source,
                                   std::int64_t width, std::optional<SyntaxKind>* firstWritten) const {
    std::u16string out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto rendered = element(nodes[i], source, width);
        // A node that renders to nothing also loses the blank lines after it, so dropped nodes do
        // not leave gaps.
        if (!rendered || rendered->empty()) continue;
        // Records only the first node with visible text; the caller must pass in an empty
        // optional. list() uses the answer to decide whether the body may start on the bullet's
        // line.
        if (firstWritten && !*firstWritten && hasNonSpace(*rendered)) *firstWritten = nodes[i].kind();
        // The gap runs to the next sibling in the source, even one that will be dropped, or to the
        // end of the container after the last node.
        const std::int64_t to = i + 1 < nodes.size() ? nodes[i + 1].range().start : end;
        out += normalized(*rendered);
        out.append(static_cast<std::size_t>(blankLines(source, nodes[i].range().end, to)), u'\n');
    }
    return out;
}

std::optional<std::u16string> ASCIIText::element(const SyntaxNode& node, std::u16string_view source,
                                                 std::int64_t width) const {
    // depth_ belongs to the object and changes even in this const method, so one instance serves
    // one thread at a time. Bodies reparsed by nested() come back through here and count towards
    // the same limit.
    DepthGuard guard(depth_);
    // Past the limit the node's raw source text is written instead, which ends the recursion
    // without losing content.
    if (depth_ > maxDepth) return node.text();
    switch (node.kind()) {
    case SyntaxKind::paragraph: return paragraph(node, width);
    case SyntaxKind::plainList: return list(node, source, width);
    case SyntaxKind::table: return table(node);
    case SyntaxKind::block: return block(node, width);
    case SyntaxKind::drawer: {
        static const Regex name(u"^[ \\t]*:([\\w-]+):");
        const auto raw = node.text();
        // A logbook is dropped whatever its letter case; other drawers are replaced by their
        // rendered contents.
        if (const auto m = name.search(raw); m && toUpperFull(m->group(raw, 1)) == u"LOGBOOK") return std::nullopt;
        return elements(node.children(), node.range().end, source, width);
    }
    case SyntaxKind::dynamicBlock: return elements(node.children(), node.range().end, source, width);
    case SyntaxKind::keyword: {
        static const Regex ascii(u"(?i)^[ \\t]*#\\+ASCII:[ \\t]*(.*?)[ \\t]*\\n?$");
        const auto raw = node.text();
        // The match has to cover the whole node. "#+ASCII: hello" gives "hello", and any other
        // keyword produces nothing.
        if (const auto m = ascii.matchAt(raw, 0); m && m->end() == std::int64_t(raw.size()))
            return std::u16string(m->group(raw, 1));
        return std::nullopt;
    }
    case SyntaxKind::fixedWidth: {
        return box(removeIndentation(ElementWalk::fixedWidthText(node)));
    }
    case SyntaxKind::horizontalRule: return repeated(u"\u2015", width);
    // With the tex option on, the environment is copied as source text, sharing the code below:
    // outer line ends go, then the common indentation.
    case SyntaxKind::latexEnvironment:
        if (!options.tex) return std::nullopt;
        [[fallthrough]];
    case SyntaxKind::tableEl: {
        std::u16string_view raw;
        const std::u16string text = node.text();
        raw = text;
        while (!raw.empty() && (raw.front() == u'\n' || raw.front() == u'\r')) raw.remove_prefix(1);
        while (!raw.empty() && (raw.back() == u'\n' || raw.back() == u'\r')) raw.remove_suffix(1);
        return removeIndentation(raw);
    }
    default: return std::nullopt;
    }
}

std::u16string ASCIIText::paragraph(const SyntaxNode& node, std::int64_t width) const {
    // Blank lines inside the inline text are reduced to one line end before filling: "a", two
    // blank lines, "b" becomes "a", "b" on adjacent lines.
    static const Regex blankRun(u"\\n[ \\t]*\\n(?:[ \\t]*\\n)*");
    return fill(blankRun.replaceAll(inlineText(node, isolatedTimestamps(node)), u"\n"), width);
}

std::optional<std::u16string> ASCIIText::block(const SyntaxNode& node, std::int64_t width) const {
    static const Regex begin(u"^[ \\t]*#\\+(?i:begin)_(\\S+)[ \\t]*(.*)$");
    static const Regex comma(u"^([ \\t]*),([,*]|#\\+)");
    auto lines = allLines(node.text());
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return std::nullopt;
    const auto m = begin.matchAt(lines.front(), 0);
    if (!m) return std::nullopt;
    const std::u16string kind = toLowerFull(m->group(lines.front(), 1));
    const std::u16string parameters(m->group(lines.front(), 2));
    std::vector<std::u16string> bodyLines;
    // The first and last lines are the block's delimiters and are skipped. One protecting comma is
    // taken off each line, so ",* x" becomes "* x" and ",,* x" becomes ",* x".
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) bodyLines.push_back(comma.replaceAll(lines[i], u"$1$2"));
    const std::u16string body = removeIndentation(join(bodyLines, u"\n"));

    if (kind == u"src" || kind == u"example") return body.empty() ? std::u16string() : box(body);
    // Six columns go to the left indent and six stay free on the right: at width 72 the text is
    // filled to 60.
    if (kind == u"quote") return indent(nested(body, width - 12), 6);
    if (kind == u"verse") {
        // Verse keeps its own line breaks, so its paragraphs skip fill() and take no account of
        // width. They are gathered from any depth of the reparsed body.
        const auto tree = OrgParser::parse(body, OrgSettings::defaults());
        std::vector<std::u16string> paragraphs;
        for (const auto& n : tree.root().descendants())
            if (n.kind() == SyntaxKind::paragraph) {
                // The line end after a forced break is already in the text.
                auto text = inlineText(n, false);
                text.erase(std::remove(text.begin(), text.end(), hardNewline), text.end());
                while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
                paragraphs.push_back(std::move(text));
            }
        return indent(join(paragraphs, u"\n\n"), 6);
    }
    if (kind == u"export") {
        // Export text meant for this format is passed through unfilled; for other formats the
        // block vanishes.
        if (toLowerFull(parameters).rfind(u"ascii", 0) == 0) return body;
        return std::nullopt;
    }
    if (kind == u"comment") return std::nullopt;
    // Any other block name is treated as a plain container whose body is Org text.
    return nested(body, width);
}

// Parses the text afresh, so node offsets count from its own start. That is why text itself, not
// the outer document, goes to elements() as the source.
std::u16string ASCIIText::nested(std::u16string_view text, std::int64_t width) const {
    const auto tree = OrgParser::parse(text, OrgSettings::defaults());
    std::vector<SyntaxNode> nodes;
    for (const auto& c : tree.root().children()) {
        // element() has no case for this section and would drop it with all its content, so its
        // children are lifted into the run.
        if (c.kind() == SyntaxKind::zerothSection)
            for (const auto& g : c.children()) nodes.push_back(g);
        else
            nodes.push_back(c);
    }
    return elements(nodes, std::int64_t(text.size()), text, width);
}

std::u16string ASCIIText::box(std::u16string_view text) {
    static const Regex finalLineEnd(u"\\n[ \\t]*\\z");
    std::u16string_view body = text;
    // Cuts just the last line end and the blanks after it; blank lines within the body keep their
    // bar.
    if (const auto m = finalLineEnd.search(body)) body = body.substr(0, static_cast<std::size_t>(m->start()));
    std::vector<std::u16string> lines;
    for (const auto l : splitLines(body)) lines.push_back(u"\u2502 " + std::u16string(l));
    return u"\u250C\u2500\u2500\u2500\u2500\n" + join(lines, u"\n") + u"\n\u2514\u2500\u2500\u2500\u2500";
}

// ---- Lists

std::u16string ASCIIText::list(const SyntaxNode& node, std::u16string_view source, std::int64_t width) const {
    std::vector<SyntaxNode> items;
    for (const auto& c : node.children())
        if (c.kind() == SyntaxKind::item) items.push_back(c);
    if (items.empty()) return u"";

    auto firstToken = [](const SyntaxNode& item, SyntaxKind kind) -> std::optional<std::u16string> {
        for (const auto& t : item.tokens())
            if (t.kind == kind) return t.text;
        return std::nullopt;
    };
    auto bulletOf = [&](const SyntaxNode& item) {
        return std::u16string(trimBlanks(firstToken(item, SyntaxKind::bullet).value_or(u"-")));
    };
    // The first item decides the kind for the whole list. A tag makes it descriptive, and a bullet
    // starting with a letter or digit, such as "1." or "a)", makes it ordered.
    enum class Kind { descriptive, ordered, unordered };
    Kind kind = Kind::unordered;
    if (items.front().firstChild(SyntaxKind::itemTag)) {
        kind = Kind::descriptive;
    } else {
        const auto bullet = bulletOf(items.front());
        if (!bullet.empty()) {
            const char32_t c = scalarAt(bullet, 0);
            if (isLetterScalar(c) || isNumberScalar(c)) kind = Kind::ordered;
        }
    }

    static const Regex alphanumeric(u"[0-9A-Za-z]+");
    std::int64_t n = 0;
    std::u16string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const std::u16string bullet = bulletOf(item);
        std::u16string mark;
        if (const auto box = firstToken(item, SyntaxKind::checkbox)) {
            if (*box == u"[X]" || *box == u"[x]") mark = u"\u2611 ";
            else if (*box == u"[ ]") mark = u"\u2610 ";
            else if (*box == u"[-]") mark = u"\u2612 ";
        }
        std::u16string head;
        std::int64_t indentation = 6;
        if (kind == Kind::descriptive) {
            const auto tag = item.firstChild(SyntaxKind::itemTag);
            head = mark + (tag ? std::u16string(trimBlanks(inlineText(*tag, false))) : u"");
        } else {
            if (kind == Kind::ordered) {
                std::optional<std::int64_t> counter;
                if (const auto c = firstToken(item, SyntaxKind::counter)) {
                    std::u16string_view v = *c;
                    auto strip = [](char16_t ch) { return ch == u'[' || ch == u'@' || ch == u']' || ch == u' '; };
                    while (!v.empty() && strip(v.front())) v.remove_prefix(1);
                    while (!v.empty() && strip(v.back())) v.remove_suffix(1);
                    counter = readInteger(v);
                }
                // A counter sets the number and later items go on from it: three items with "[@5]"
                // on the second come out as 1, 5, 6. A counter that readInteger() cannot read is
                // ignored.
                n = counter ? *counter : n + 1;
                // Only the letters and digits of the bullet are replaced, so its punctuation
                // stays: the second item written "1)" becomes "2)".
                head = alphanumeric.replaceAll(bullet, decimal(n)) + u" ";
            } else if (bullet == u"-") {
                head = u"\u2022 ";
            } else if (bullet == u"+") {
                head = u"\u2043 ";
            } else if (bullet == u"*") {
                head = u"\u2023 ";
            } else {
                head = bullet + u" ";
            }
            // Body lines align under the text after the bullet, so "10. " indents by 4 and "9. "
            // by 3.
            indentation = displayWidth(head);
        }
        // The checkbox also takes room on the first line, so its width comes off the body although
        // later lines are not indented by it.
        const std::int64_t bodyWidth =
            kind == Kind::descriptive ? width - 6 : width - indentation - displayWidth(mark);
        std::vector<SyntaxNode> children;
        for (const auto& c : item.children())
            if (c.kind() != SyntaxKind::itemTag) children.push_back(c);
        std::optional<SyntaxKind> first;
        const std::u16string body =
            indent(elements(children, item.range().end, source, bodyWidth, &first), indentation);
        const std::u16string line = kind == Kind::descriptive ? head : head + mark;
        std::u16string text;
        // A paragraph starts on the bullet's line, and trimming removes the indent that its first
        // line got above. A nested list, table or box starts on the next line instead, since
        // trimming would shift its first row out of line with the rest.
        if (kind != Kind::descriptive && hasNonSpace(body) && first == SyntaxKind::paragraph)
            text = line + std::u16string(trimSpace(body));
        else
            text = line + u"\n" + body;
        out += normalized(text);
        // The parser keeps the blank lines after an item inside it; count
        // them from the end of its contents.
        const std::int64_t from = children.empty() ? item.range().end : children.back().range().end;
        // After the last item the span is empty; blank lines behind the whole list are left to the
        // elements() call that wrote it.
        const std::int64_t to = i + 1 < items.size() ? items[i + 1].range().start : from;
        out.append(static_cast<std::size_t>(blankLines(source, from, to)), u'\n');
    }
    return out;
}

// ---- Tables

std::u16string ASCIIText::table(const SyntaxNode& node) const {
    static const Regex cookie(u"^<[lrc]?[0-9]*>$");
    // Accepts forms such as "12%", "1e5", "0x1F", "<5", "12:30", "nan" and "-inf"; a cell like "5
    // kg" is text.
    static const Regex number(u"^([><]?[-+^.0-9]*[0-9][-+^.0-9eEdDx()%:]*|[-+]?0[xX][0-9a-fA-F.]+|"
                              u"[-+]?[0-9]+#[0-9a-zA-Z.]+|nan|[-+u]?inf)$");
    struct Row {
        // A row counts as a rule until a cell is found in it.
        bool rule = true;
        bool cookies = false;
        std::vector<std::u16string> cells;
    };
    std::vector<Row> rows;
    for (const auto& r : node.children()) {
        if (r.kind() != SyntaxKind::tableRow) continue;
        Row row;
        for (const auto& c : r.children())
            if (c.kind() == SyntaxKind::tableCell) {
                row.rule = false;
                row.cells.emplace_back(trimBlanks(inlineText(c, false)));
            }
        if (!row.rule) {
            bool any = false, all = true;
            for (const auto& c : row.cells) {
                if (c.empty()) continue;
                any = true;
                if (!cookie.matchesWhole(c)) all = false;
            }
            // Empty cells do not decide, but a row with nothing except empty cells is ordinary
            // data, not a cookie row.
            row.cookies = any && all;
        }
        rows.push_back(std::move(row));
    }
    std::size_t columns = 0;
    std::optional<std::size_t> firstData, lastData;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].rule) continue;
        if (!firstData) firstData = i;
        lastData = i;
        columns = std::max(columns, rows[i].cells.size());
    }
    if (!firstData) return u"";
    // Short rows get empty cells up to the full column count; the loops below index every column
    // without checking.
    for (auto& row : rows)
        if (!row.rule) row.cells.resize(columns);

    std::vector<std::int64_t> widths(columns, 0);
    for (const auto& row : rows)
        if (!row.rule)
            for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], displayWidth(row.cells[c]));
    for (const auto& row : rows) {
        if (!row.cookies) continue;
        for (std::size_t c = 0; c < columns; ++c) {
            std::u16string digits;
            for (const char16_t ch : row.cells[c])
                if (ch >= u'0' && ch <= u'9') digits += ch;
            // A cookie sets a minimum, never a maximum: "<r12>" widens a column of 8 to 12, while
            // "<3>" leaves it at 8. A value above widestCookie is ignored rather than cut down to
            // it.
            if (const auto v = readInteger(digits); v && *v <= widestCookie) widths[c] = std::max(widths[c], *v);
        }
    }
    std::vector<bool> numeric(columns, false);
    for (std::size_t c = 0; c < columns; ++c) {
        std::int64_t filled = 0, numbers = 0;
        for (const auto& row : rows) {
            if (row.rule || row.cookies || row.cells[c].empty()) continue;
            ++filled;
            if (number.matchesWhole(row.cells[c])) ++numbers;
        }
        // Half the filled cells being numbers is enough for right alignment, and heading cells
        // count as filled. "Price", "3", "4" gives 2 of 3 and aligns right; 1 of 3 does not.
        numeric[c] = filled > 0 && 2 * numbers >= filled;
    }
    auto rule = [&](std::u16string_view glyph) {
        std::u16string out;
        // The extra 2 covers the space printed on each side of a cell, so widths 3 and 5 give a
        // line of 5 + 7 = 12.
        for (const auto w : widths) out += repeated(glyph, w + 2);
        return out + u"\n";
    };
    std::u16string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (row.rule || row.cookies) continue;
        if (i == *firstData) out += rule(u"\u2501");
        else if (i > 0 && rows[i - 1].rule) out += rule(u"\u2500");
        for (std::size_t c = 0; c < columns; ++c) {
            // Padding is measured in display columns, not code units, so wide characters still
            // line up. The lower bound of 0 keeps a negative difference from becoming a huge
            // unsigned length.
            const std::u16string pad(static_cast<std::size_t>(std::max<std::int64_t>(
                                         0, widths[c] - displayWidth(row.cells[c]))),
                                     u' ');
            out += u" " + (numeric[c] ? pad + row.cells[c] : row.cells[c] + pad) + u" ";
        }
        out += u"\n";
        if (i == *lastData) out += rule(u"\u2501");
    }
    return out;
}

} // namespace quivane
