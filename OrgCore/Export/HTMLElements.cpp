#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportDictionary.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/GridTable.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

namespace {
// Removes the white space at both ends of what was appended after `mark`.
template <typename Trim> void trimFrom(std::u16string& out, std::size_t mark, Trim trim) {
    const std::u16string_view added = std::u16string_view(out).substr(mark);
    const auto kept = trim(added);
    const auto lead = static_cast<std::size_t>(kept.data() - added.data());
    out.resize(mark + lead + kept.size());
    if (lead) out.erase(mark, lead);
}
} // namespace

std::u16string HTMLRenderer::element(const SyntaxNode& node) {
    std::u16string out;
    element(node, out);
    return out;
}

// The HTML writers of the element kinds, each appending to `out`.
struct HTMLRenderer::ElementHooks : ElementWalk::ElementKinds<HTMLRenderer::ElementHooks, void> {
    HTMLRenderer& r;
    std::u16string& out;
    ElementHooks(HTMLRenderer& renderer, std::u16string& output) : r(renderer), out(output) {}

    void contents(const SyntaxNode& node) { r.elementsOf(node, out); }
    void section(const SyntaxNode& node) {
        const auto s = ElementWalk::sectionOutcome(node, r.options, r.selected);
        switch (s.outcome) {
        case HTMLRenderer::SectionExport::full: r.elementsOf(node, out); return;
        case HTMLRenderer::SectionExport::archived: r.heading(*s.heading, out); return;
        case HTMLRenderer::SectionExport::skipped: return;
        }
    }
    void heading(const SyntaxNode& node) { r.heading(node, out); }
    void paragraph(const SyntaxNode& node) { r.paragraph(node, out); }
    void list(const SyntaxNode& node) { r.list(node, out); }
    void table(const SyntaxNode& node) { r.table(node, out); }
    void gridTable(const SyntaxNode& node) { out += r.gridTable(node); }
    void horizontalRule(const SyntaxNode&) { out += u"<hr>\n"sv; }
    void block(const SyntaxNode& node) { r.block(node, out); }
    void dynamicBlock(const SyntaxNode& node) {
        const auto text = node.text();
        auto lines = ExportText::splitLines(text);
        if (lines.size() < 3) return;
        std::vector<std::u16string_view> inner(lines.begin() + 1, lines.end() - 2);
        out += r.blocks(join(inner, u"\n"));
    }
    void keyword(const SyntaxNode& node) {
        static const Regex bibliography(uR"re(^[ \t]*#\+print_bibliography:)re", Regex::caseInsensitive);
        if (!r.citations) return;
        const auto text = node.text();
        if (!bibliography.matchAt(text, 0)) return;
        for (const auto& entry : r.citations->bibliography) out += u"<p>" + r.render(entry) + u"</p>\n";
    }
    void fixedWidth(const SyntaxNode& node) { out += r.fixedWidth(node); }
    void latexEnvironment(const SyntaxNode& node) {
        if (!r.options.tex) return;
        r.hasMath = true;
        appendEscaped(out, trimLineEnds(node.text()));
        out += u"\n"sv;
    }
    void inlineTask(const SyntaxNode& node) { out += r.inlineTask(node); }
    // Drawers, planning lines and the rest write nothing in HTML.
    void other(const SyntaxNode&) {}
};

void HTMLRenderer::elementsOf(const SyntaxNode& node, std::u16string& out, std::size_t first, std::size_t last) {
    // Children are read from the green node. Those with nothing to render are
    // passed over, a heading is rendered with this node as its section, and
    // any other child gets a view of its own at its offset: nothing below
    // asks a view for its parent but a heading.
    static constexpr auto& writes = ElementWalk::ownKinds<ElementHooks>;
    std::optional<std::vector<SyntaxNode>> views; // made only for a heading after affiliated keywords
    std::size_t index = 0;
    std::int64_t at = node.offset();
    std::size_t position = 0;
    for (const auto c : node.green()->children()) {
        const auto start = at;
        at += c.length;
        if (position >= last) break;
        const bool outside = position++ < first;
        if (!c.isNode()) continue;
        const auto k = index++;
        if (outside) continue;
        // An affiliated keyword is read for the element below it; with none
        // pending, a kind the hooks leave to `other` writes nothing.
        if (affiliated.empty() && !writes[static_cast<std::size_t>(c.kind)] && c.kind != SyntaxKind::affiliatedKeyword)
            continue;
        if (c.kind == SyntaxKind::heading) {
            if (affiliated.empty()) {
                heading(*c.node, node.green().get(), out);
            } else {
                if (!views) views = node.children();
                element(views->at(k), out);
            }
            continue;
        }
        element(SyntaxNode(GreenNodePtr(c.node), start), out);
    }
}

void HTMLRenderer::element(const SyntaxNode& node, std::u16string& out) {
    ElementWalk::looseElement(node, affiliated, lastExports, source.get(), [&] {
        ElementHooks kinds(*this, out);
        ElementWalk::dispatch(node, kinds);
    });
}

void HTMLRenderer::paragraph(const SyntaxNode& node, std::u16string& out) {
    if (affiliated.empty() || (!affiliated.count(u"CAPTION") && !affiliated.count(u"ATTR_HTML"))) {
        out += u"<p>"sv;
        const auto mark = out.size();
        inlineHTML(node, out);
        trimFrom(out, mark, trimSpace);
        out += u"</p>\n"sv;
        return;
    }
    const std::u16string content(trimSpace(inlineHTML(node)));
    if (const auto image = soleImage(node)) {
        std::u16string figure = u"<figure>\n" + *image + u"\n";
        if (const auto caption = affiliated.find(u"CAPTION"); caption != affiliated.end()) {
            std::u16string number;
            if (deferred_) defer({Deferred::Kind::figure, {}}, number);
            else number = decimal(++figures);
            auto label = ExportDictionary::translate(u"Figure %d:", language, ExportDictionary::Encoding::html);
            replaceAll(label, u"%d", number);
            const auto captionText = caption->second;
            figure += u"<figcaption>" + label + u" " + inlineString(captionText) + u"</figcaption>\n";
        }
        out += figure;
        out += u"</figure>\n"sv;
        return;
    }
    out += u"<p>"sv;
    out += content;
    out += u"</p>\n"sv;
}

std::optional<std::u16string> HTMLRenderer::soleImage(const SyntaxNode& node) {
    const auto children = node.children();
    if (children.size() != 1 || children[0].kind() != SyntaxKind::link) return std::nullopt;
    for (const auto& t : ownTokens(node))
        if (!trimSpace(t.text).empty()) return std::nullopt;
    auto html = link(children[0]);
    if (html.rfind(u"<img", 0) != 0) return std::nullopt;
    return html;
}

std::u16string HTMLRenderer::firstLine(const GreenNode& node) {
    std::u16string out;
    for (const auto c : node.children()) {
        const auto before = out.size();
        if (c.isNode()) c.node->write(out);
        else out += c.text;
        if (const auto end = out.find(u'\n', before); end != std::u16string::npos) {
            out.resize(end);
            break;
        }
    }
    return out;
}

std::vector<GreenNode::Child> HTMLRenderer::ownTokens(const SyntaxNode& node) {
    std::vector<GreenNode::Child> out;
    for (const auto c : node.green()->children())
        if (!c.isNode()) out.push_back(c);
    return out;
}

bool HTMLRenderer::isOrdered(const SyntaxNode& item) {
    for (const auto t : item.green()->children())
        if (!t.isNode() && t.kind == SyntaxKind::bullet) {
            if (t.text.empty()) return false;
            const char32_t c = scalarAt(t.text, 0);
            return isLetterScalar(c) || isNumberScalar(c);
        }
    return false;
}

void HTMLRenderer::list(const SyntaxNode& plainList, std::u16string& out) {
    std::vector<SyntaxNode> run;
    // The kind of the run so far, read once per item.
    bool runOrdered = false;
    for (const auto& child : plainList.children()) {
        if (child.kind() != SyntaxKind::item) continue;
        const bool ordered = isOrdered(child);
        if (!run.empty() && ordered != runOrdered) {
            list(run, out);
            run.clear();
        }
        run.push_back(child);
        runOrdered = ordered;
    }
    list(run, out);
}

void HTMLRenderer::list(const std::vector<SyntaxNode>& items, std::u16string& out) {
    if (items.empty()) return;
    if (!isOrdered(items[0]) && items[0].firstChild(SyntaxKind::itemTag)) {
        out += u"<dl>\n"sv;
        for (const auto& item : items) {
            const auto [term, body] = descriptionParts(item);
            out += u"<dt>" + term + u"</dt>\n<dd>" + body + u"</dd>\n";
        }
        out += u"</dl>\n"sv;
        return;
    }
    const std::u16string_view tag = isOrdered(items[0]) ? u"ol" : u"ul";
    out += u"<"sv;
    out += tag;
    out += u">\n"sv;
    for (const auto& item : items) listItem(item, out);
    out += u"</"sv;
    out += tag;
    out += u">\n"sv;
}

void HTMLRenderer::listItem(const SyntaxNode& item, std::u16string& out) {
    // Fixed markup but for a counter's value: no string is made per item.
    std::u16string_view open = u"<li>";
    std::u16string_view marker;
    std::u16string counted;
    std::optional<std::u16string_view> checkbox;
    // One pass over the item's green children: its tokens, how many
    // paragraphs it holds and whether anything else needs a positioned view.
    std::size_t paragraphs = 0;
    bool others = false;
    for (const auto t : item.green()->children()) {
        if (t.isNode()) {
            if (t.kind == SyntaxKind::paragraph) ++paragraphs;
            else if (t.kind != SyntaxKind::itemTag) others = true;
            continue;
        }
        if (t.kind == SyntaxKind::counter && isOrdered(item)) {
            static const Regex value(uR"re(([0-9]+|[A-Za-z])\])re");
            if (const auto m = value.search(t.text)) {
                counted = u"<li value=\"" + std::u16string(m->group(t.text, 1)) + u"\">";
                open = counted;
            }
        }
        if (t.kind == SyntaxKind::checkbox) checkbox = t.text;
    }
    if (checkbox) {
        if (*checkbox == u"[X]" || *checkbox == u"[x]") {
            open = u"<li class=\"on\">";
            marker = u"<code>[X]</code> ";
        } else if (*checkbox == u"[-]") {
            open = u"<li class=\"trans\">";
            marker = u"<code>[-]</code> ";
        } else {
            open = u"<li class=\"off\">";
            marker = u"<code>[&nbsp;]</code> ";
        }
    }
    out += open;
    out += marker;
    const auto paragraph = [&](const GreenNode& p) {
        if (paragraphs > 1) out += u"<p>"sv;
        const auto mark = out.size();
        inlineHTML(p, out);
        trimFrom(out, mark, trimSpace);
        if (paragraphs > 1) out += u"</p>\n"sv;
        affiliated.clear();
    };
    if (others) {
        for (const auto& child : item.children()) {
            if (child.kind() == SyntaxKind::itemTag) continue;
            if (child.kind() == SyntaxKind::paragraph) paragraph(*child.green());
            else element(child, out);
        }
    } else {
        for (const auto c : item.green()->children())
            if (c.isNode() && c.kind == SyntaxKind::paragraph) paragraph(*c.node);
    }
    out += u"</li>\n"sv;
}

std::pair<std::u16string, std::u16string> HTMLRenderer::descriptionParts(const SyntaxNode& item) {
    std::u16string term = u"(no term)";
    if (const auto tag = item.firstChild(SyntaxKind::itemTag)) term = std::u16string(trimSpace(inlineHTML(*tag)));
    for (const auto& t : ownTokens(item))
        if (t.kind == SyntaxKind::checkbox) {
            const std::u16string box = t.text == u"[ ]" ? u"[&nbsp;]" : asciiUpper(t.text);
            term = u"<code>" + box + u"</code> " + term;
        }
    std::u16string body;
    bool first = true;
    for (const auto& child : item.children()) {
        if (child.kind() == SyntaxKind::itemTag) continue;
        if (first && child.kind() == SyntaxKind::paragraph) body += trimSpace(inlineHTML(child));
        else body += element(child);
        first = false;
    }
    return {term, std::u16string(trimSpace(body))};
}

void HTMLRenderer::table(const SyntaxNode& node, std::u16string& out) {
    // Row groups, each row as its cells, read from the green rows: cells
    // need no positioned views. The cells of all rows lie in one list, each
    // row and group marked by where it ends, rather than a list per row.
    std::vector<const GreenNode*> cells;
    std::vector<std::size_t> rowEnds;   // in `cells`
    std::vector<std::size_t> groupEnds; // in `rowEnds`; no group is empty
    for (const auto r : node.green()->children()) {
        if (!r.isNode() || r.kind != SyntaxKind::tableRow) continue;
        const auto& green = *r.node;
        const auto kids = green.children();
        const bool hasCell = std::any_of(kids.begin(), kids.end(), [](const GreenNode::Child& c) {
            return c.isNode() && c.kind == SyntaxKind::tableCell;
        });
        if (!hasCell && trimSpace(green.text()).substr(0, 2) == u"|-") {
            if (rowEnds.size() > (groupEnds.empty() ? 0 : groupEnds.back())) groupEnds.push_back(rowEnds.size());
            continue;
        }
        if (hasCell)
            for (const auto cell : kids)
                if (cell.isNode() && cell.kind == SyntaxKind::tableCell) cells.push_back(cell.node);
        rowEnds.push_back(cells.size());
    }
    if (rowEnds.size() > (groupEnds.empty() ? 0 : groupEnds.back())) groupEnds.push_back(rowEnds.size());
    out += u"<table>\n"sv;
    if (const auto caption = affiliated.find(u"CAPTION"); caption != affiliated.end()) {
        const auto text = caption->second;
        out += u"<caption>" + inlineString(text) + u"</caption>\n";
    }
    const auto n = groupEnds.size();
    for (std::size_t g = 0; g < n; ++g) {
        const bool header = n >= 2 && g == 0;
        if (header) out += u"<thead>\n"sv;
        else if (g == (n >= 2 ? 1u : 0u)) out += u"<tbody>\n"sv;
        for (std::size_t row = g ? groupEnds[g - 1] : 0; row < groupEnds[g]; ++row) {
            out += u"<tr>"sv;
            for (std::size_t c = row ? rowEnds[row - 1] : 0; c < rowEnds[row]; ++c) {
                const GreenNode* cell = cells[c];
                out += header ? u"<th>"sv : u"<td>"sv;
                const auto mark = out.size();
                inlineHTML(*cell, out);
                trimFrom(out, mark, trimBlanks);
                out += header ? u"</th>"sv : u"</td>"sv;
            }
            out += u"</tr>\n"sv;
        }
        if (header) out += u"</thead>\n"sv;
    }
    if (n >= 1) out += u"</tbody>\n"sv;
    out += u"</table>\n"sv;
}

std::u16string HTMLRenderer::gridTable(const SyntaxNode& node) {
    std::vector<std::u16string_view> kept;
    const auto whole = node.text();
    for (auto line : ExportText::splitLines(whole))
        if (asciiLower(line).find(u"#+tblfm") == std::u16string::npos) kept.push_back(line);
    const auto text = join(kept, u"\n");
    const auto cells = GridTable::cells(text);
    if (!cells) return u"<pre class=\"example\">" + escape(trimLineEnds(text)) + u"</pre>\n";
    std::map<std::int64_t, std::vector<const GridTable::Cell*>> rows;
    for (const auto& c : *cells) rows[c.row].push_back(&c);
    std::u16string out = u"<table class=\"table-el\">\n";
    for (const auto& [row, list] : rows) {
        out += u"<tr>"sv;
        for (const auto* c : list) {
            out += u"<td"sv;
            if (c->colspan >= 2) out += u" colspan=\"" + decimal(c->colspan) + u"\"";
            if (c->rowspan > 1) out += u" rowspan=\"" + decimal(c->rowspan) + u"\"";
            out += u">"sv;
            auto lines = c->lines;
            while (!lines.empty() && lines.back().empty()) lines.pop_back();
            std::vector<std::u16string> escaped;
            for (const auto& l : lines) escaped.push_back(escape(l));
            out += join(escaped, u"<br>") + u"</td>";
        }
        out += u"</tr>\n"sv;
    }
    return out + u"</table>\n";
}

} // namespace quivane
