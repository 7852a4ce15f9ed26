/*
 * Writes the elements and sections of a parsed Org document as LaTeX. A run of nodes goes through
 * ElementWalk::write with a LaTeXElementWriter, whose render() leads to element(), and that
 * dispatches on the node's kind to a function of ElementHooks. Sections are written contents
 * first, and the headline is inserted in front of them afterwards. The renderer keeps the labels
 * given out and several indexes built on first use, so the order of calls can matter for labels.
 * Forms that are not supported here are refused by throwing Unsupported, which ends the rendering
 * under way.
 */
#include <algorithm>
#include <climits>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;
using LaTeXExport::trimLaTeXSpace;
using LaTeXExport::Unsupported;

namespace {


// The LaTeX back-end also passes over footnote definitions where they stand:
// their text goes into the footnotes.
bool isTransparent(const SyntaxNode& node, const ExportOptions& options) {
    return node.kind() == SyntaxKind::footnoteDefinition || ElementWalk::transparent(node, options);
}

// The title of the section that holds the footnote definitions, compared
// without making the text of every other title.
bool isFootnotesTitle(const GreenNode& title) { return title.length() == 9 && title.text() == u"Footnotes"; }
bool isFootnotesTitle(const SyntaxNode& title) { return isFootnotesTitle(*title.green()); }

} // namespace

// ---- Small helpers

std::u16string LaTeXRenderer::drawerName(const SyntaxNode& node) { return ElementWalk::drawerName(node); }

std::u16string LaTeXRenderer::blockType(const SyntaxNode& node) { return blockType(*node.green()); }

std::u16string LaTeXRenderer::blockType(const GreenNode& node) {
    return ElementWalk::blockType(node);
}

const Regex& LaTeXRenderer::resultsKeyword() {
    return ElementWalk::resultsKeyword();
}

bool LaTeXRenderer::isResults(const SyntaxNode& node) {
    return ElementWalk::isResults(node);
}

// Gives the kind of the node directly before this one, or nullopt when text or nothing comes
// before it. In *a* /b/ the blank between does not count, so asking for the second gives the kind
// of the first. In *a* x /b/ the letter does count, and the answer is nullopt.
std::optional<SyntaxKind> LaTeXRenderer::previousSiblingKind(const SyntaxNode& node) {
    const auto parent = node.parent();
    if (!parent) return std::nullopt;
    // What came last before the node: nothing, a token, or a node (which
    // spaces and tabs right after it leave in place). Read over the green
    // children, without a view of each.
    enum class Last { none, token, node } last = Last::none;
    SyntaxKind lastKind = SyntaxKind::text;
    auto onlyBlanks = [](std::u16string_view t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
    };
    const TextRange range = node.range();
    std::int64_t at = parent->offset();
    for (const auto c : parent->green()->children()) {
        const std::int64_t start = at;
        at += c.length;
        if (c.isNode()) {
            // Positions are summed up from the parent's offset and the children's lengths, and the
            // node is recognised by its start, end and kind together.
            if (start == range.start && at == range.end && c.kind == node.kind()) {
                if (last == Last::node) return lastKind;
                return std::nullopt;
            }
            last = Last::node;
            lastKind = c.kind;
        } else if (!onlyBlanks(c.text) || last != Last::node) {
            last = Last::token;
        }
    }
    return std::nullopt;
}

// Looks at the node itself and then at its ancestors up to the root: one section that is not
// exported in full is enough to leave out what stands under it.
bool LaTeXRenderer::excluded(const SyntaxNode& node, const LaTeXRenderer& renderer) {
    std::optional<SyntaxNode> current = node;
    while (current) {
        if (current->kind() == SyntaxKind::section) {
            if (const auto heading = current->firstChild(SyntaxKind::heading))
                if (renderer.leftOutBelow(*heading)) return true;
        }
        current = current->parent();
    }
    return false;
}

// A section exported with its headline alone counts here too, since nothing below that headline is
// written.
bool LaTeXRenderer::leftOutBelow(const SyntaxNode& heading) const {
    return HTMLRenderer::sectionExport(heading, options, selected) != HTMLRenderer::SectionExport::full;
}

std::int64_t LaTeXRenderer::blankLines(std::int64_t from, std::int64_t to) const {
    return ElementWalk::blankLines(text(), from, to);
}

std::u16string LaTeXRenderer::cleanLineBreaks(std::u16string_view text) {
    static const Regex breaks(u"(\\\\end\\{[A-Za-z0-9*]+\\}|^)[ \\t]*\\\\\\\\[ \\t]*$", Regex::multiline);
    // Every match holds a line break, two backslashes; most texts have none.
    if (text.find(u"\\\\") == std::u16string_view::npos) return std::u16string(text);
    return breaks.replaceAll(text, u"$1");
}

// Parses the string as a small document of its own and transcodes the first paragraph in it. A
// string that holds no paragraph is written as plain text instead.
std::u16string LaTeXRenderer::inlineString(std::u16string_view text) {
    const auto parsedTree = OrgParser::parse(text, settings);
    std::optional<SyntaxNode> paragraphNode;
    for (const auto& n : parsedTree.root().descendants())
        if (n.kind() == SyntaxKind::paragraph) {
            paragraphNode = n;
            break;
        }
    if (!paragraphNode) return plainText(text);
    // The nodes' offsets point into this text and not into the document, so the transcoding has to
    // run inside withSource. The trimmed result is copied into a string of its own before the
    // transcoded one is gone.
    return withSource(parsedTree, text, [&] {
        return std::u16string(trimLaTeXSpace(transcode(inlineItems(*paragraphNode, false))));
    });
}

// ---- Walking a run of elements

std::u16string LaTeXRenderer::elements(const std::vector<SyntaxNode>& nodes, std::int64_t end) {
    std::u16string out;
    appendElements(nodes, end, out);
    return out;
}

namespace {

// The LaTeX side of the walk over a run of elements.
class LaTeXElementWriter final : public ElementWriter {
  public:
    explicit LaTeXElementWriter(LaTeXRenderer& renderer) : r_(renderer) {
        attributeKey = u"ATTR_LATEX";
        resultsName = true;
    }
    std::u16string exportsOf(const SyntaxNode& block) override {
        // A block that says nothing of its exports counts as code.
        return LaTeXRenderer::exportsOf(block, *r_.exportSource).value_or(u"code");
    }
    std::int64_t blankLinesAfter(const SyntaxNode& node, std::int64_t next) override {
        return r_.blankLines(node.range().start, next);
    }
    std::optional<std::u16string> render(const SyntaxNode& node, const ExportAffiliated& affiliated,
                                         const std::optional<SyntaxNode>& previous,
                                         std::int64_t pending) override {
        return r_.element(node, affiliated, previous, pending);
    }
    void finish(const SyntaxNode& node, std::u16string& piece) override {
        // Paragraphs alone are cleaned: in a verbatim text a line of two backslashes is content
        // and has to stay.
        if (node.kind() == SyntaxKind::paragraph && piece.find(u"\\\\") != std::u16string::npos)
            piece = LaTeXRenderer::cleanLineBreaks(piece);
    }
    bool transparent(const SyntaxNode& node) override { return isTransparent(node, r_.options); }
    [[noreturn]] void refuse(std::u16string reason) override { throw Unsupported(std::move(reason)); }

  private:
    LaTeXRenderer& r_;
};

} // namespace

void LaTeXRenderer::appendElements(const std::vector<SyntaxNode>& nodes, std::int64_t end,
                                   std::u16string& out) {
    LaTeXElementWriter writer(*this);
    ElementWalk::write(nodes, end, writer, out);
}

bool LaTeXRenderer::hasContents(const std::vector<SyntaxNode>& nodes) {
    LaTeXElementWriter writer(*this);
    // Uses the same kind of writer as appendElements(), so that nodes are judged by the rules they
    // would be written by.
    return ElementWalk::hasContents(nodes, writer);
}

// The LaTeX writers of the element kinds, each giving the element's text or
// nothing; a kind LaTeX has no form for is refused.
struct LaTeXRenderer::ElementHooks
    : ElementWalk::ElementKinds<LaTeXRenderer::ElementHooks, std::optional<std::u16string>> {
    using Text = std::optional<std::u16string>;
    // The fields below refer to the caller's arguments, so a hooks object serves one element and
    // must not outlive the call to element().
    LaTeXRenderer& r;
    const Affiliated& affiliated;
    const std::optional<SyntaxNode>& previous;
    std::int64_t previousBlank;

    Text paragraph(const SyntaxNode& node) { return r.paragraph(node, affiliated, false); }
    Text list(const SyntaxNode& node) { return r.list(node, affiliated, 0); }
    Text table(const SyntaxNode& node) { return r.table(node, affiliated); }
    Text block(const SyntaxNode& node) { return r.block(node, affiliated); }
    Text keyword(const SyntaxNode& node) { return r.keyword(node); }
    Text drawer(const SyntaxNode& node) {
        const auto children =
            ElementWalk::drawerContents(node, [&](const auto& nodes) { return r.hasContents(nodes); });
        if (!children) return std::nullopt;
        return r.wrapLabel(affiliated, normalize(r.elements(*children, node.range().end)));
    }
    Text dynamicBlock(const SyntaxNode& node) {
        const auto raw = node.text();
        auto pieces = splitLines(raw);
        if (pieces.size() < 3) return std::nullopt;
        // The first piece and the last two are cut off. Three pieces are the least for which this
        // range is valid, and it is then empty. The pieces are views into raw, which has to live
        // until they are joined.
        std::vector<std::u16string_view> inner(pieces.begin() + 1, pieces.end() - 2);
        const auto contents = r.blockContents(join(inner, u"\n"));
        if (!contents) return std::nullopt;
        return r.wrapLabel(affiliated, normalize(*contents));
    }
    Text fixedWidth(const SyntaxNode& node) {
        // Takes off the colon and at most one space, so deeper indentation survives this step: a
        // colon, three spaces and b leave two spaces and b. A line with a lone colon becomes an
        // empty line and is kept, while pieces that were empty before are skipped.
        static const Regex colon(u"^[ \\t]*: ?");
        std::vector<std::u16string> lines;
        const auto raw = node.text();
        for (const auto piece : splitLines(raw)) {
            if (piece.empty()) continue;
            std::u16string line(piece);
            if (const auto m = colon.matchAt(line, 0)) line.erase(0, static_cast<std::size_t>(m->end()));
            lines.push_back(std::move(line));
        }
        return r.wrapLabel(affiliated, u"\\begin{verbatim}\n" +
                                           verbatimSafe(removeIndentation(join(lines, u"\n")), u"verbatim") +
                                           u"\n\\end{verbatim}");
    }
    Text horizontalRule(const SyntaxNode&) {
        const auto w = affiliated.attribute(u"width");
        const auto t = affiliated.attribute(u"thickness");
        // An attribute may be missing or given without a value, hence the two tests on each. Both
        // cases fall back to the full text width and to 0.5pt.
        const std::u16string rule = u"\\noindent\\rule{" + ((w && *w) ? **w : u"\\textwidth") + u"}{" +
                                    ((t && *t) ? **t : u"0.5pt") + u"}";
        auto wrapped = r.wrapLabel(affiliated, rule);
        // With no blank line before it, the rule would join the end of the preceding paragraph;
        // the extra line end sets it apart.
        if (previous && previousBlank == 0) wrapped = u"\n" + wrapped;
        return wrapped;
    }
    Text latexEnvironment(const SyntaxNode& node) {
        // With the tex option off the environment is passed over. This test comes first, so a
        // named or captioned one is then not refused either.
        if (!r.options.tex) return std::nullopt;
        if (affiliated.name || !affiliated.caption.empty())
            throw Unsupported(u"Named or captioned LaTeX environments");
        std::u16string raw = node.text();
        while (!raw.empty() && raw.back() == u'\n')
            raw.pop_back();
        return removeIndentation(raw) + u"\n";
    }
    Text passedOver(const SyntaxNode&) { return std::nullopt; }
    [[noreturn]] Text other(const SyntaxNode& node) {
        const auto name = rawValue(node.kind());
        throw Unsupported(std::u16string(name.begin(), name.end()));
    }
};

std::optional<std::u16string> LaTeXRenderer::element(const SyntaxNode& node, const Affiliated& affiliated,
                                                     const std::optional<SyntaxNode>& previous,
                                                     std::int64_t previousBlank) {
    // The empty braces initialise the base class, which comes first in this aggregate; the other
    // values follow the order of the fields.
    ElementHooks kinds{{}, *this, affiliated, previous, previousBlank};
    return ElementWalk::dispatch(node, kinds);
}

namespace {
// Blank lines inside a paragraph's text become one line end; most paragraphs
// have none, and are left as they are without the pattern.
std::u16string joinedBlankLines(std::u16string text) {
    static const Regex blankRun(u"\\n(?:[ \\t]*\\n)+");
    for (std::size_t at = text.find(u'\n'); at != std::u16string::npos; at = text.find(u'\n', at + 1)) {
        std::size_t next = at + 1;
        while (next < text.size() && (text[next] == u' ' || text[next] == u'\t')) ++next;
        // One blank line found is enough to run the pattern over the whole text: a, a line of two
        // spaces and b become a and b on adjacent lines. Left in, a blank line would end the
        // paragraph in LaTeX.
        if (next < text.size() && text[next] == u'\n') return blankRun.replaceAll(text, u"\n");
    }
    return text;
}
} // namespace

std::u16string LaTeXRenderer::paragraph(const SyntaxNode& node, const Affiliated& affiliated, bool ignoreFirst) {
    const auto items = normalizeIndentation(inlineItems(node, false), ignoreFirst);
    // A paragraph that is one image and nothing else hands its caption and attributes to the
    // image, so this has to come before the test that refuses captions.
    if (const auto image = soleImage(items)) return inlineImage(*image, affiliated, true);
    const bool hasImage = std::any_of(items.begin(), items.end(), [&](const Inline& i) {
        return !i.isText() && i.objectKind() == SyntaxKind::link && isImage(*i.node);
    });
    if (hasImage) {
        // The affiliated data is set on the renderer just while the items are transcoded. The
        // destructor clears it even when Unsupported is thrown, so it does not reach a later
        // paragraph.
        struct Reset {
            LaTeXRenderer& r;
            ~Reset() { r.currentAffiliated.reset(); }
        } reset{*this};
        currentAffiliated = affiliated;
        return joinedBlankLines(transcode(items));
    }
    if (!affiliated.caption.empty()) throw Unsupported(u"Captioned paragraphs");
    // LaTeX runs a little longer than its source: room for that saves the
    // growing of the string.
    std::u16string out;
    out.reserve(static_cast<std::size_t>(node.green()->length()) * 5 / 4 + 16);
    appendTranscoded(items, out);
    return joinedBlankLines(std::move(out));
}

std::optional<std::u16string> LaTeXRenderer::keyword(const SyntaxNode& node) {
    // The lazy group leaves trailing blanks out of the value, so #+TOC: tables with blanks after
    // it gives tables. A keyword with nothing after its colon leaves group 2 unmatched and gets an
    // empty value.
    static const Regex line(u"^[ \\t]*#\\+([^:\\s]+):(?:[ \\t]+(.*?))?[ \\t]*$");
    std::u16string raw = node.text();
    while (!raw.empty() && (raw.back() == u'\n' || raw.back() == u'\r')) raw.pop_back();
    while (!raw.empty() && (raw.front() == u'\n' || raw.front() == u'\r')) raw.erase(0, 1);
    const auto m = line.matchAt(raw, 0);
    if (!m || m->end() != std::int64_t(raw.size())) return std::nullopt;
    const auto key = toUpperFull(m->group(raw, 1));
    const std::u16string value = m->matched(2) ? std::u16string(m->group(raw, 2)) : u"";
    // Goes out as written, with no escaping, since the value is LaTeX already. The key was put in
    // upper case above, so #+latex: works too.
    if (key == u"LATEX") return value;
    if (key == u"INDEX") return u"\\index{" + value + u"}";
    if (key != u"TOC") return std::nullopt;
    static const Regex local(u"\\blocal\\b", Regex::caseInsensitive);
    static const Regex headlines(u"\\bheadlines\\b", Regex::caseInsensitive);
    static const Regex tables(u"\\btables\\b", Regex::caseInsensitive);
    static const Regex listings(u"\\blistings\\b", Regex::caseInsensitive);
    static const Regex number(u"\\b([0-9]+)\\b");
    // Tested ahead of the others, so "headlines 2 local" is refused and does not turn into a table
    // of the whole document.
    if (local.contains(value)) throw Unsupported(u"#+TOC: local");
    if (headlines.contains(value)) {
        std::u16string out;
        // "headlines 2" sets tocdepth to 2 in front of the table; without a number the depth stays
        // as it was.
        if (const auto n = number.search(value)) out = u"\\setcounter{tocdepth}{" + std::u16string(n->group(value, 1)) + u"}\n";
        return out + u"\\tableofcontents";
    }
    if (tables.contains(value)) return u"\\listoftables";
    if (listings.contains(value)) return u"\\lstlistoflistings";
    return std::nullopt;
}

// ---- Sections

bool LaTeXRenderer::section(const SyntaxNode& sec, std::u16string& out) {
    Nesting nesting(*this);
    const auto chosen = ElementWalk::sectionOutcome(sec, options, selected);
    // False tells that nothing was added, as for a section without a heading, the footnotes
    // section or one that is skipped. exportedSiblings() has to leave out the same sections, or a
    // list made of headlines would lose its \begin or its \end.
    if (!chosen.heading) return false;
    const SyntaxNode& heading = *chosen.heading;
    if (const auto title = heading.firstChild(SyntaxKind::title); title && isFootnotesTitle(*title))
        return false;
    if (chosen.outcome == HTMLRenderer::SectionExport::skipped) return false;
    const auto parts = ElementWalk::sectionParts(sec);
    // The contents go straight into the output, and the headline in front
    // of them once they are written: it is made after them, as it names
    // labels after the ones of its contents.
    const std::size_t start = out.size();
    if (chosen.outcome == HTMLRenderer::SectionExport::full) {
        appendElements(parts.own, parts.ownEnd, out);
        // out already holds the text of earlier sections, so start is passed along to mark where
        // this one begins.
        normalizeTail(out, start);
        for (const auto& s : parts.subsections) section(s, out);
        normalizeTail(out, start);
    }
    const std::int64_t preBlank = parts.bodyStart ? blankLines(heading.range().start, *parts.bodyStart) : 0;
    headline(heading, sec, preBlank, out, start);
    normalizeTail(out, start);
    return true;
}

// Finds the model's heading that starts at this offset, or null. The index is built on first use
// and again when model() gives a different object, told by its address. The pointer returned leads
// into that model and lasts no longer than it.
const HeadingInfo* LaTeXRenderer::modelHeading(std::int64_t start) {
    const DocumentModel& m = model();
    if (headingIndexOf_ != &m) {
        headingIndex_.clear();
        for (std::size_t i = 0; i < m.headings.size(); ++i) headingIndex_.emplace(m.headings[i].headingRange.start, i);
        headingIndexOf_ = &m;
    }
    const auto it = headingIndex_.find(start);
    return it == headingIndex_.end() ? nullptr : &m.headings[it->second];
}

void LaTeXRenderer::headline(const SyntaxNode& heading, const SyntaxNode& sec, std::int64_t preBlank,
                             std::u16string& out, std::size_t contentsStart) {
    const auto parts = ElementWalk::headlineParts(*heading.green());
    const std::int64_t stars = parts.stars ? LaTeXExport::starCount(*parts.stars) : 1;
    const auto& todoKeyword = parts.todo;
    const auto& priorityCookie = parts.priority;
    const auto& tagsText = parts.tags;
    const std::int64_t level = stars + levelOffset;
    if (mayHoldNumberingProperties_)
        if (const auto* info = modelHeading(heading.range().start))
            for (const auto& p : info->properties()) {
            const auto key = toUpperFull(p.key);
            if (key == u"UNNUMBERED" || key == u"ALT_TITLE") throw Unsupported(u"UNNUMBERED and ALT_TITLE properties");
        }
    // Without a limit in num every level is numbered; with num = 2 a level 3 headline is not.
    const bool isNumbered = numbered && (!num || level <= *num);
    std::u16string titleText;
    if (const auto title = heading.firstChild(SyntaxKind::title)) {
        LaTeXExport::forEachGreenNode(*title->green(), [](const GreenNode& n) {
            if (n.kind() == SyntaxKind::footnoteReference) throw Unsupported(u"Footnotes in headings");
        });
        // The old value is put back rather than cleared, even when the transcoding throws, so that
        // a title met inside another leaves inTitle set for the outer one.
        struct Restore {
            LaTeXRenderer& r;
            bool saved;
            ~Restore() { r.inTitle = saved; }
        } restore{*this, inTitle};
        inTitle = true;
        titleText = std::u16string(trimLaTeXSpace(transcode(inlineItems(*title, false))));
    }
    std::u16string full;
    if (options.todo && todoKeyword) full += u"{\\bfseries\\sffamily " + plainText(*todoKeyword) + u"} ";
    static const Regex cookie(u"\\[#(.+)\\]");
    if (options.priority && priorityCookie)
        if (const auto m = cookie.search(*priorityCookie))
            full += u"\\framebox{\\#" + std::u16string(m->group(*priorityCookie, 1)) + u"} ";
    full += titleText;
    std::optional<std::u16string> shortTitle;
    // Copied before the tags are added: with a tags option other than t, the table of contents
    // gets the title without them. When no tags follow, the copy equals full and is not used.
    if (const auto it = options.items.find(u"tags"); it != options.items.end() && it->second != u"t") shortTitle = full;
    if (options.tags && tagsText) {
        std::vector<std::u16string> tags;
        std::u16string current;
        // ":work:home:" gives work and home; the empty pieces at the outer colons are dropped.
        for (const char16_t c : *tagsText) {
            if (c == u':') {
                if (!current.empty()) tags.push_back(protect(current));
                current.clear();
            } else {
                current += c;
            }
        }
        if (!current.empty()) tags.push_back(protect(current));
        if (!tags.empty()) full += u"\\hfill{}\\textsc{" + join(tags, u":") + u"}";
    }
    // The key is built from the heading's start offset, so another call to reference() with that
    // offset gets the same label.
    const std::u16string label =
        u"\\label{sec:" + reference(u"heading@" + decimal(heading.range().start)) + u"}\n";
    const std::u16string blank(static_cast<std::size_t>(std::max<std::int64_t>(preBlank, 0)), u'\n');
    const auto& sections = LaTeXExport::classes().at(className).sections;
    // A sectioning command is used when the options and the class both reach this level: with
    // headlineLevels 3, level 4 falls through to the list form below. Levels count from 1 and
    // sections from 0, so the lower bound on level protects the index.
    if (options.headlineLevels >= level && level >= 1 && std::int64_t(sections.size()) >= level) {
        std::u16string command = isNumbered ? sections[static_cast<std::size_t>(level - 1)].first
                                            : sections[static_cast<std::size_t>(level - 1)].second;
        // The numbered form alone gets the optional argument, as in \section[short]{...}; LaTeX's
        // own starred commands take none.
        if (isNumbered && shortTitle && *shortTitle != full) {
            const auto brace = command.find(u'{');
            if (brace != std::u16string::npos) {
                // The short title is inserted before %s is replaced, so a title holding \%s would
                // be taken for the placeholder. Titles with a percent sign are refused for that.
                if (shortTitle->find(u'%') != std::u16string::npos)
                    throw Unsupported(u"% in a heading with tags not in the table of contents");
                std::u16string s = *shortTitle;
                // A closing bracket would end the optional argument early, so both brackets become
                // parentheses.
                std::replace(s.begin(), s.end(), u'[', u'(');
                std::replace(s.begin(), s.end(), u']', u')');
                command.insert(brace, u"[" + s + u"]");
            }
        }
        replaceAll(command, u"%s", full);
        command += u'\n';
        command += label;
        command += blank;
        out.insert(contentsStart, command);
        return;
    }
    const std::u16string kind = isNumbered ? u"enumerate" : u"itemize";
    // A section with no parent is the only item of its list.
    const auto parent = sec.parent();
    const auto* siblings = parent ? &exportedSiblings(*parent) : nullptr;
    const auto at = sec.range().start;
    // The first exported sibling opens the list and the last one closes it. With siblings at 10,
    // 50 and 90, the one at 10 writes \begin, the one at 90 writes \end, and the one at 50 adds
    // just its \item.
    const bool opens = !siblings || (!siblings->empty() && siblings->front() == at);
    const bool closes = !siblings || (!siblings->empty() && siblings->back() == at);
    std::u16string item;
    if (opens) item += u"\\begin{" + kind + u"}\n";
    static const Regex bracket(u"^[ \\t]*\\[");
    item += u"\\item";
    // An opening bracket would be read as the optional argument of \item; \relax in between stops
    // that.
    if (bracket.matchAt(full, 0)) item += u"\\relax";
    item += u' ';
    item += full;
    item += u'\n';
    item += label;
    item += blank;
    out.insert(contentsStart, item);
    if (closes) {
        // Trims the end of the contents so that \end follows on the very next line. The bound at
        // contentsStart keeps the trimming out of earlier sections.
        while (out.size() > contentsStart &&
               (out.back() == u' ' || out.back() == u'\t' || out.back() == u'\n'))
            out.pop_back();
        out += u"\n\\end{" + kind + u"}";
    }
}

const std::vector<std::int64_t>& LaTeXRenderer::exportedSiblings(const SyntaxNode& parent) {
    // Every section below the parent asks the same; the parent's sections
    // are read once.
    const std::pair<const GreenNode*, std::int64_t> key{parent.green().get(), parent.range().start};
    // The start offset is part of the key because the green node alone does not tell where in the
    // document it stands.
    if (const auto it = siblingStarts_.find(key); it != siblingStarts_.end()) return it->second;
    std::vector<std::int64_t>& out = siblingStarts_[key];
    // Read over the green children: a view is made of each heading alone.
    std::int64_t at = parent.offset();
    for (const auto c : parent.green()->children()) {
        const std::int64_t start = at;
        at += c.length;
        if (!c.isNode() || c.kind != SyntaxKind::section) continue;
        std::int64_t headingAt = start;
        const GreenNode* heading = nullptr;
        for (const auto h : c.node->children()) {
            if (h.isNode() && h.kind == SyntaxKind::heading) {
                heading = h.node;
                break;
            }
            headingAt += h.length;
        }
        if (!heading) continue;
        // The heading is wrapped as a node without a parent, so its offset has to be right by
        // itself; headingAt adds up what comes before it in the section.
        if (HTMLRenderer::sectionExport(SyntaxNode(GreenNodePtr(heading), headingAt), options, selected) ==
            HTMLRenderer::SectionExport::skipped)
            continue;
        bool footnotes = false;
        for (const auto t : heading->children())
            if (t.isNode() && t.kind == SyntaxKind::title) {
                footnotes = isFootnotesTitle(*t.node);
                break;
            }
        if (footnotes) continue;
        out.push_back(start);
    }
    return out;
}

// ---- Labels

std::u16string LaTeXRenderer::reference(std::u16string_view key) {
    const std::u16string k(key);
    // A key asked for again gets its first label back, so a \label and the references to it agree.
    if (const auto it = references.find(k); it != references.end()) return it->second;
    std::uint32_t h = 2166136261u;
    const auto mix = [&h](unsigned char byte) {
        h ^= byte;
        h *= 16777619u;
    };
    // The hash is of the UTF-8 bytes; ASCII keys (most of them) are their own.
    if (std::all_of(key.begin(), key.end(), [](char16_t c) { return c < 0x80; }))
        for (const char16_t c : key) mix(static_cast<unsigned char>(c));
    else
        for (const unsigned char byte : utf16ToUtf8(key)) mix(byte);
    // Keeps 28 bits, which fill the seven hex digits that format() writes: 0xab becomes
    // org00000ab.
    h &= 0x0FFFFFFFu;
    auto format = [](std::uint32_t v) {
        static const char16_t digits[] = u"0123456789abcdef";
        std::u16string out = u"org";
        for (int shift = 24; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
        return out;
    };
    std::u16string label = format(h);
    // On a collision the next free number is taken, and the mask wraps orgfffffff round to
    // org0000000. Which of two colliding keys keeps the label of its own hash depends on which was
    // asked for first.
    while (usedReferences.count(label)) {
        h = (h + 1) & 0x0FFFFFFFu;
        label = format(h);
    }
    usedReferences.insert(label);
    references.emplace(k, label);
    return label;
}

// Built on first use and then kept, so the options and the selection have to be settled before the
// first call.
const std::vector<HeadingInfo>& LaTeXRenderer::exportedHeadings() {
    if (exportedHeadings_) return *exportedHeadings_;
    std::unordered_set<std::int64_t> starts;
    for (const auto& node : tree.root().descendants()) {
        if (node.kind() != SyntaxKind::heading) continue;
        // A heading counts when its headline is written, even if its contents are not, so its own
        // section is tested for skipped alone. The sections above it have to be exported in full,
        // which is why excluded() starts from the parent of its section.
        if (HTMLRenderer::sectionExport(node, options, selected) == HTMLRenderer::SectionExport::skipped) continue;
        const auto sec = node.parent();
        if (sec) {
            const auto above = sec->parent();
            if (above && excluded(*above, *this)) continue;
        }
        starts.insert(node.range().start);
    }
    std::vector<HeadingInfo> out;
    for (const auto& h : model().headings)
        if (starts.count(h.headingRange.start)) out.push_back(h);
    exportedHeadings_ = std::move(out);
    return *exportedHeadings_;
}

std::optional<HeadingInfo> LaTeXRenderer::resolveHeading(std::u16string_view type, std::u16string_view path) {
    const auto& headings = exportedHeadings();
    // One walk per export, not one per link: the first exported heading by
    // the words of its title (cookies left out), by CUSTOM_ID and by ID.
    if (!headingKeys_) {
        std::unordered_map<std::int64_t, std::u16string> titles;
        for (const auto& node : tree.root().descendants())
            if (node.kind() == SyntaxKind::heading) {
                const auto title = node.firstChild(SyntaxKind::title);
                titles.emplace(node.range().start, title ? title->text() : u"");
            }
        HeadingKeys keys;
        for (std::size_t i = 0; i < headings.size(); ++i) {
            const auto& h = headings[i];
            const auto it = titles.find(h.headingRange.start);
            keys.add(i, it == titles.end() ? u"" : it->second, h.properties());
        }
        // The tables hold positions in the list from exportedHeadings(), which stays as it is once
        // built; a change to that list would have to drop these keys too.
        headingKeys_ = std::move(keys);
    }
    const std::unordered_map<std::u16string, std::size_t>* table = &headingKeys_->byTitle;
    std::u16string key;
    if (type == u"custom-id" || type == u"id") {
        table = type == u"id" ? &headingKeys_->byID : &headingKeys_->byCustomID;
        key = path;
    } else {
        std::u16string_view search = path;
        if (!search.empty() && search.front() == u'*') search.remove_prefix(1);
        // Runs of blanks make no difference: "*My   title" loses its star and becomes My and title
        // with one line end between them.
        key = join(words(search), u"\n");
    }
    const auto it = table->find(key);
    if (it == table->end()) return std::nullopt;
    return headings[it->second];
}

} // namespace quivane
