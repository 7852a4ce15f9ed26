/*
 * Walks the elements of a syntax tree and appends their OpenDocument XML to one output string.
 * `appendElement` is the gate: it drops absorbed elements and those a numbering pass can do
 * without, then dispatches the rest to `ElementHooks`. Containers such as drawers and quotes come
 * back through `blocks`, which parses their text as a tree of its own and swaps `base`, `depth`
 * and the source for that time. Paragraphs and keywords are written here as well, and `frames`
 * records the open lists, which `close` and `reopening` must treat alike for the tags to balance.
 */
#include <algorithm>
#include <charconv>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

std::u16string ODTRenderer::element(const SyntaxNode& node) {
    std::u16string out;
    appendElement(out, node);
    return out;
}

// The ODT writers of the element kinds, each appending to `out`.
struct ODTRenderer::ElementHooks : ElementWalk::ElementKinds<ODTRenderer::ElementHooks, void> {
    // Both are references, and a fresh set of hooks is made for each element, so the hooks hold
    // nothing from one element to the next.
    ODTRenderer& r;
    std::u16string& out;
    ElementHooks(ODTRenderer& renderer, std::u16string& output) : r(renderer), out(output) {}

    void contents(const SyntaxNode& node) {
        for (const auto& c : node.children())
            r.appendElement(out, c);
    }
    void section(const SyntaxNode& node) {
        // A section without a heading writes just its children. Full and archived ones share a
        // writer and differ in its last argument.
        const auto s = ElementWalk::sectionOutcome(node, r.options, r.selected);
        if (!s.heading) return contents(node);
        switch (s.outcome) {
        case HTMLRenderer::SectionExport::full: r.section(out, node, *s.heading, true); return;
        case HTMLRenderer::SectionExport::archived: r.section(out, node, *s.heading, false); return;
        case HTMLRenderer::SectionExport::skipped: return;
        }
    }
    void drawer(const SyntaxNode& node) {
        const auto contents = r.inner(node);
        if (!contents) return;
        // `node.offset()` counts from the start of the text last parsed; adding `base` and the
        // offset of the contents gives the place in the document.
        out += r.blocks(contents->text, node.offset() + r.base + contents->offset);
    }
    void dynamicBlock(const SyntaxNode& node) { drawer(node); }
    void paragraph(const SyntaxNode& node) { r.appendParagraph(out, node, u"", std::nullopt); }
    void list(const SyntaxNode& node) { out += r.list(node); }
    void table(const SyntaxNode& node) {
        if (r.withTables) out += r.table(node);
    }
    void block(const SyntaxNode& node) { out += r.block(node); }
    void keyword(const SyntaxNode& node) { out += r.keyword(node); }
    void fixedWidth(const SyntaxNode& node) {
        const auto text = node.text();
        std::vector<std::u16string> lines;
        for (auto l : splitLines(trimLineEnds(text))) {
            // "  : a" gives "a": the indentation goes first, then the colon with at most one
            // space, so further spaces stay as part of the text. A lone ":" gives an empty line.
            std::size_t i = 0;
            while (i < l.size() && (l[i] == u' ' || l[i] == u'\t'))
                ++i;
            l = l.substr(i);
            // A CR of a CR LF line end stays out of the line.
            if (l.ends_with(u'\r')) l.remove_suffix(1);
            if (l.starts_with(u": "))
                l = l.substr(2);
            else if (l.starts_with(u":"))
                l = l.substr(1);
            lines.emplace_back(l);
        }
        out += r.verbatimLines(lines, u"OrgSrcBlockLastLine", u"OrgSrcBlock");
    }
    void horizontalRule(const SyntaxNode&) {
        out += u"\n<text:p text:style-name=\"Horizontal_20_Line\"></text:p>"sv;
    }
    void latexEnvironment(const SyntaxNode& node) {
        if (!r.options.tex) return;
        const auto text = node.text();
        const auto split = splitLines(trimLineEnds(text));
        std::vector<std::u16string> lines;
        for (const auto l : HTMLRenderer::dedent(split))
            lines.emplace_back(l.ends_with(u'\r') ? l.substr(0, l.size() - 1) : l);
        // The closing line feed was trimmed off before the split. The empty line put back for it
        // becomes a paragraph of its own, though `verbatimLines` leaves it out of its count.
        if (text.ends_with(u'\n')) lines.emplace_back();
        out += r.verbatimLines(lines, u"OrgSrcBlockLastLine", u"OrgSrcBlock");
    }
    void inlineTask(const SyntaxNode&) { r.fail(u"ODT export doesn't support inline tasks"); }
    void gridTable(const SyntaxNode& node) {
        // Outside a list a grid table writes nothing. Inside one, the open lists are still closed
        // and opened again, with nothing in between.
        if (r.frames.empty() || !r.withTables) return;
        out += u'\n';
        out += r.reopening(std::nullopt, node);
    }
    // Headings are written by their sections; planning lines and the rest
    // write nothing.
    void other(const SyntaxNode&) {}
};

// Elements are written straight into the text of the element around them:
// sections nest, and a section handed up as a piece of its own would be
// copied again at every level.
void ODTRenderer::appendElement(std::u16string& out, const SyntaxNode& node) {
    // Inside `blocks` offsets start again from 0, so an unrelated element could have the same
    // number as an absorbed one; hence the test at the outermost level only.
    if (depth == 0 && absorbed.count(node.offset())) return;
    ElementWalk::looseElement(node, affiliated, lastExports, source.get(), [&] {
        switch (node.kind()) {
        case SyntaxKind::drawer:
        case SyntaxKind::dynamicBlock:
        case SyntaxKind::plainList:
        case SyntaxKind::table:
        case SyntaxKind::block:
        case SyntaxKind::fixedWidth:
        case SyntaxKind::latexEnvironment:
            // These kinds are skipped whole, and the return leaves just this lambda. Sections
            // aren't listed, so their children are judged one at a time, and paragraphs make the
            // same test in `appendParagraph`.
            if (passesBy(node)) return;
            break;
        default:
            break;
        }
        ElementHooks kinds(*this, out);
        ElementWalk::dispatch(node, kinds);
    });
}

std::u16string ODTRenderer::verbatimLines(const std::vector<std::u16string>& lines,
                                          std::u16string_view lastStyle, std::u16string_view style) const {
    auto m = static_cast<std::int64_t>(lines.size());
    if (lines.size() > 1 && lines.front().empty()) --m; // the joined lines begin with a line feed
    if (lines.size() > 1 && lines.back().empty()) --m;  // and end with one
    std::u16string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = escapeBlanks(lines[i]);
        // With "a", "b" and an empty line `m` is 2, so the last two paragraphs get `lastStyle`.
        // With two empty lines `m` is 0 and neither does.
        const bool last = m >= 1 && static_cast<std::int64_t>(i) >= m - 1;
        out += u"\n<text:p text:style-name=\""sv;
        out += last ? lastStyle : style;
        out += u"\">" + line + u"</text:p>";
    }
    return out;
}

std::u16string ODTRenderer::blocks(std::u16string_view text, std::int64_t at) {
    // Blocks of distinct names nest without end in the source: past the
    // bound of the other back-ends the export is refused instead of running
    // out of stack.
    if (depth >= HTMLExport::maxNesting) {
        fail(u"Nesting too deep to export");
        return u"";
    }
    const auto tree = OrgParser::parse(text, settings);
    const auto savedBase = base;
    // From here `node.offset() + base` is a document position again: for a body starting at 114, a
    // paragraph at 20 in it lies at 134. `base` and `depth` must be put back afterwards, or later
    // siblings of the block would be misplaced.
    base = at;
    ++depth;
    std::u16string out;
    {
        // Tree and text are handed over together, because `passesBy` compares a node's tree with
        // the source's before it cuts the node out of that text.
        SourceScope scope(*this, std::make_shared<ExportSource>(tree, std::u16string(text), false));
        for (const auto& child : tree.root().children())
            appendElement(out, child);
    }
    --depth;
    base = savedBase;
    return out;
}

// Neighbouring pieces of text are gathered in `pending` and written as one run, so
// `appendPlainText` sees them whole. The run is flushed before each object to keep the order. Text
// written between two objects clears `afterFootnote`; with none between them the flag stays as the
// first object left it.
std::u16string ODTRenderer::inlineContent(const SyntaxNode& node) {
    afterFootnote = false;
    std::u16string out, pending;
    bool afterBreak = false;
    const auto flush = [&] {
        if (pending.empty()) return;
        afterFootnote = false;
        appendPlainText(out, pending);
        pending.clear();
    };
    // The numbering render keeps no text, only what objects hold.
    const bool sketch = sketching();
    ElementWalk::eachInline(
        node, false,
        [&](std::u16string_view text) {
            if (sketch) return;
            // The line break object stands for the end of its line, so the line end that follows
            // it is left out, be it LF or CR LF.
            if (afterBreak && pending.empty() && text.starts_with(u'\n'))
                pending += text.substr(1);
            else if (afterBreak && pending.empty() && text.starts_with(u"\r\n"))
                pending += text.substr(2);
            else
                pending += text;
        },
        [&](const SyntaxNode& child) {
            flush();
            out += object(child);
            afterBreak = child.kind() == SyntaxKind::lineBreak;
        });
    flush();
    return out;
}

// True when an element can be left out of a light footnote pass because nothing in it could matter
// to the numbering. The markers are looked for as bare substrings, so a chance match merely costs
// a rendering, while a marker missing from the lists could lose a note. Affiliated keywords rule
// skipping out, since their text isn't part of what is searched.
bool ODTRenderer::passesBy(const SyntaxNode& node) const {
    if (!footnotePass || !lightNumbering || !affiliated.empty()) return false;
    // A node of the tree being rendered is read in place from its text; any
    // other is copied out of its green node.
    std::u16string copied;
    std::u16string_view text;
    if (source) {
        auto root = node;
        while (auto up = root.parent())
            root = std::move(*up);
        const auto whole = source->text();
        // Offsets fit the source's text only when the node hangs in that very tree, from a root at
        // 0, and ends within the text.
        if (root.green().get() == source->tree().green().get() && root.offset() == 0 &&
            static_cast<std::size_t>(node.range().end) <= whole.size() && node.offset() >= 0)
            text = whole.substr(static_cast<std::size_t>(node.offset()),
                                static_cast<std::size_t>(node.range().end - node.offset()));
        else
            text = copied = node.text();
    } else {
        text = copied = node.text();
    }
    // A link may write a heading's title, a macro another element's text,
    // inline code decides what a later results macro shows, and a plain file
    // link may read a picture: anything with one of them is rendered.
    for (const auto marker : {u"[fn:", u"{{{", u"src_", u"call_"})
        if (containsCaseless(text, marker)) return false;
    // When links can't bring in notes, the dearer exclusion of anything with a link isn't needed.
    if (linksRenderNoNotes) return true;
    for (const auto marker : {u"[[", u"file:"})
        if (containsCaseless(text, marker)) return false;
    return true;
}

std::u16string ODTRenderer::paragraph(const SyntaxNode& node, std::u16string_view prefix,
                                      std::optional<std::u16string> style) {
    std::u16string out;
    appendParagraph(out, node, prefix, style);
    return out;
}

void ODTRenderer::appendParagraph(std::u16string& out, const SyntaxNode& node, std::u16string_view prefix,
                                  const std::optional<std::u16string>& style) {
    // Leaving here is harmless, as none of the image fields has been set yet.
    if (passesBy(node)) return;
    standalone = soleImage(node).has_value();
    // The image fields below describe this paragraph to the objects rendered by `inlineContent`,
    // so they must be set before that call. They are cleared at the end, or an image in a later
    // text would take over this caption.
    imageKey = node.offset() + base;
    imageCaptioned = affiliated.count(u"CAPTION") || affiliated.count(u"NAME");
    const auto caption = affiliated.find(u"CAPTION");
    imageCaption = caption == affiliated.end() ? std::nullopt : std::optional(caption->second);
    const auto attributes = affiliated.find(u"ATTR_ODT");
    imageAttributes = attributes == affiliated.end() ? std::nullopt : std::optional(attributes->second);

    auto text = inlineContent(node);
    if (preserveBreaks) {
        static const Regex explicitBreak(uR"re(\\\\[ \t]*\r?\n$)re");
        const auto source = node.text();
        // With breaks preserved, the line feed that ends the paragraph may leave a break as its
        // last output. It is removed unless the source ends in a break written out as two
        // backslashes.
        if (source.ends_with(u'\n') && !explicitBreak.contains(source)) {
            const auto trimmed = trimSpace(text);
            if (trimmed.ends_with(u"<text:line-break/>")) {
                // `trimmed` is a view into `text`, so the distance between their pointers gives
                // the index. White space after the removed break is trimmed off further down.
                const auto end = static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size();
                text.erase(end - std::u16string_view(u"<text:line-break/>").size(),
                           std::u16string_view(u"<text:line-break/>").size());
            }
        }
    }
    // The style is read after the content: a footnote in it sets styles of
    // its own for its definition and puts these back.
    std::u16string_view name = style ? std::u16string_view(*style) : paragraphStyles.plain;
    // Inside a centred or quoted block the container's style wins, even over a style the caller
    // passed.
    if (container == Container::center)
        name = paragraphStyles.centred;
    else if (container == Container::quote)
        name = paragraphStyles.quoted;
    out += u"\n<text:p text:style-name=\""sv;
    out += name;
    out += u"\">"sv;
    out += prefix;
    out += trimSpace(text);
    out += u"</text:p>"sv;
    imageKey.reset();
    imageCaptioned = false;
    imageCaption.reset();
    imageAttributes.reset();
    standalone = false;
}

// The same wrapper for text that is already rendered. It neither trims nor touches the image
// fields, and `style` yields to the container as above.
std::u16string ODTRenderer::paragraphText(std::u16string_view text, std::u16string_view prefix,
                                          std::u16string_view style) const {
    std::u16string_view name = style;
    if (container == Container::center)
        name = paragraphStyles.centred;
    else if (container == Container::quote)
        name = paragraphStyles.quoted;
    std::u16string out = u"\n<text:p text:style-name=\"";
    out += name;
    out += u"\">"sv;
    out += prefix;
    out += text;
    out += u"</text:p>"sv;
    return out;
}

std::u16string ODTRenderer::keyword(const SyntaxNode& node) {
    const auto text = node.text();
    const auto t = trimSpace(text);
    const auto m = keywordPattern().matchAt(t, 0);
    if (!m) return u"";
    const auto key = asciiUpper(m->group(t, 1));
    const auto value = m->group(t, 2);
    // The value is written as raw XML, with no escaping and no paragraph around it.
    if (key == u"ODT") return std::u16string(value);
    if (key == u"TOC") {
        static const Regex headlines(uR"re(\bheadlines\b)re", Regex::caseInsensitive);
        static const Regex number(uR"re(\b([0-9]+)\b)re");
        static const Regex targetOption(uR"re(:target)re", Regex::caseInsensitive);
        static const Regex localWord(uR"re(\blocal\b)re", Regex::caseInsensitive);
        // Other kinds of contents list, such as "tables", write nothing.
        if (!headlines.contains(value)) return u"";
        std::int64_t tocDepth = options.headlineLevels;
        if (const auto n = number.search(value)) {
            const auto digits = utf16ToUtf8(n->group(value, 1));
            std::int64_t parsed = 0;
            // "headlines 2" gives a depth of 2. A number too large for the type fails to convert
            // and leaves the depth from the options.
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
            if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) tocDepth = parsed;
        }
        if (targetOption.contains(value)) {
            fail(u"ODT export doesn't support #+TOC with :target");
            return u"";
        }
        // A local list covers the innermost open heading; before the first heading there is none
        // to pass.
        if (localWord.contains(value))
            return toc(tocDepth, headingStack.empty() ? std::nullopt : std::optional(headingStack.back()),
                       true, false);
        return toc(tocDepth, std::nullopt, false, false);
    }
    if (key == u"PRINT_BIBLIOGRAPHY") {
        if (!citations) return u"";
        std::u16string out;
        for (const auto& entry : citations->bibliography)
            out += u"\n<text:p text:style-name=\"Text_20_body\">" + render(entry) + u"</text:p>";
        return out;
    }
    return u"";
}

// Takes off the innermost frame, so `frames` must not be empty and `content` must be complete. The
// tag opened is a list item, but when `reopening` ran within the content it ended that item and
// opened a list header, and then the header is what has to be closed.
std::u16string ODTRenderer::close(std::u16string_view content, std::optional<std::int64_t> start) {
    const auto frame = frames.back();
    frames.pop_back();
    std::u16string out = u"\n<text:list-item";
    if (start) out += u" text:start-value=\"" + decimal(*start) + u"\"";
    out += u">\n"sv;
    out += content;
    out += u"\n"sv;
    out += frame.header ? u"</text:list-header>"sv : u"</text:list-item>"sv;
    return out;
}

std::u16string ODTRenderer::reopening(const std::optional<std::u16string>& content, const SyntaxNode& node) {
    // A table directly in a section or an item can interrupt the lists. With any other parent,
    // such as the root of a block's own tree, it is refused while a frame that isn't a heading's
    // is open, because the markup around the block would be cut across.
    if (const auto parent = node.parent();
        parent && parent->kind() != SyntaxKind::section && parent->kind() != SyntaxKind::item &&
        std::any_of(frames.begin(), frames.end(), [](const Frame& f) { return !f.heading; })) {
        fail(u"ODT export doesn't support a table in a block inside a list");
        return u"";
    }
    std::vector<std::u16string> closers, openers;
    // Closing runs from the innermost list outwards and opening from the outermost inwards. With
    // two plain frames, both items and lists are closed, then the outer one opens with a list item
    // and the inner one with a list header, which carries no number of its own.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        closers.push_back(std::u16string(it->header ? u"</text:list-header>" : u"</text:list-item>") +
                          u"</text:list>");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool innermost = i + 1 == frames.size();
        openers.push_back(u"\n<text:list text:style-name=\"" + frames[i].style +
                          u"\" text:continue-numbering=\"true\">" +
                          (innermost || frames[i].header ? u"<text:list-header>" : u"<text:list-item>"));
    }
    // Set after the closers are built, since they need the old value: the first interruption ends
    // an item, the next one in the same item ends a header.
    if (!frames.empty()) frames.back().header = true;
    std::u16string wrapped;
    // Without content no section is written and the counter stays put, so section names are
    // numbered without gaps here.
    if (content) {
        ++sections;
        wrapped = u"\n<text:section text:style-name=\"OrgIndentedSection-Level-" +
                  decimal(static_cast<std::int64_t>(frames.size())) + u"\" text:name=\"Section" +
                  decimal(sections) + u"\">\n" + *content + u"\n</text:section>";
    }
    return join(closers, u"\n") + wrapped + join(openers, u"\n");
}

} // namespace quivane
