#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/ExportSource.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The LaTeX back-end. It writes a fixed subset of Org and refuses everything
// outside it with a reason naming the construct, rather than writing an
// approximation the user would have to find and mend by hand.
namespace LaTeXExport {

// A refusal; what() is the reason alone (the export command puts its own
// "Can't export to LaTeX: " in front).
class Unsupported : public UserError {
public:
    explicit Unsupported(std::u16string reason);
    const std::u16string& reason() const { return reason_; }
    bool operator==(const Unsupported& other) const { return reason_ == other.reason_; }

private:
    std::u16string reason_;
};

struct DocumentClass {
    std::u16string header;
    // Per level from 1: the numbered and the starred command, "%s" for the title.
    std::vector<std::pair<std::u16string, std::u16string>> sections;
};
struct Package {
    std::u16string options;
    std::u16string name;
    std::vector<std::u16string> compilers; // empty: every compiler
};

const std::map<std::u16string, DocumentClass>& classes();
const std::vector<Package>& packages();
const std::vector<std::u16string>& compilers();

// The plain links of running text ("https://...", "file:a.org", "doi:..."):
// group 1 is the link type. Shared with the plain-text exporter so that both
// find the same links.
const Regex& plainLink();
// Every match of `plainLink` in the text, as its findAll gives them. Only the
// few places where a colon follows a link type are tried, so that text
// without links is not run through the pattern at every position.
std::vector<Regex::Match> plainLinks(std::u16string_view text);

// What the refusing back-ends (LaTeX, plain text) read alike of a
// document's settings, refusing those they cannot write by: an #+OPTIONS
// item of `fixed` set to another value than the one given, "num" or "toc"
// other than t, nil or a depth, "tex" other than t or nil, and a keyword of
// `refusedKeys`, in that order.
struct Depths {
    bool numbered = true;
    std::optional<std::int64_t> num;
    bool withTOC = true;
    std::optional<std::int64_t> toc;
};
Depths readSettings(const ExportOptions& options, const std::map<std::u16string, std::vector<std::u16string>>& keywords,
                    const std::vector<std::pair<std::u16string, std::u16string>>& fixed,
                    std::initializer_list<std::u16string_view> refusedKeys);

// Whether a text may spell an "UNNUMBERED" or "ALT_TITLE" property key, which
// neither back-end exports: a text without one needs no model to tell.
bool mayHoldNumberingProperties(std::u16string_view text);
// A heading's level from its stars token.
std::int64_t starCount(std::u16string_view stars);
// Digits alone, at least one.
inline bool allDigits(std::u16string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Every node from `root` on in document order, as green nodes: for the walks
// over a whole document that need kinds and texts but no positions, without
// a positioned view of each node.
template <typename F>
void forEachGreenNode(const GreenNode& root, F&& visit) {
    std::vector<const GreenNode*> stack{&root};
    while (!stack.empty()) {
        const GreenNode* node = stack.back();
        stack.pop_back();
        visit(*node);
        node->forEachChildFromEnd([&](const GreenNode::Child& child) {
            if (child.isNode()) stack.push_back(child.node);
            return true;
        });
    }
}

// The same with each node's offset in the text of `root`.
template <typename F>
void forEachGreenNodeAt(const GreenNode& root, F&& visit) {
    std::vector<std::pair<const GreenNode*, std::int64_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        const auto [node, offset] = stack.back();
        stack.pop_back();
        visit(*node, offset);
        std::int64_t end = offset + node->length();
        node->forEachChildFromEnd([&](const GreenNode::Child& child) {
            end -= child.length;
            if (child.isNode()) stack.emplace_back(child.node, end);
            return true;
        });
    }
}

// The white space TeX itself skips, and a text with it trimmed at both ends.
inline bool isLaTeXSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}
inline std::u16string_view trimLaTeXSpace(std::u16string_view s) {
    while (!s.empty() && isLaTeXSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isLaTeXSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The first character of a LaTeX source that pdflatex, with the default
// preamble's inputenc and fontenc, has no definition for (a zero-width
// space, an emoji, CJK or Cyrillic letters): such a document compiles with
// lualatex or xelatex. Nothing when pdflatex takes every character.
std::optional<char32_t> beyondPdflatex(std::u16string_view tex);

// The LaTeX source of one document, or only its body. `timeZone` is an IANA
// zone name for the "% Created" line; `file` asks for a final line feed.
std::u16string document(std::u16string_view text, const OrgSettings& settings,
                        const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now,
                        bool bodyOnly, std::u16string_view author, std::u16string_view language,
                        std::u16string_view timeZone, bool file);

// Includes and macros expanded; macro calls inside code, verbatim text,
// blocks, comments and export snippets stay as written.
std::u16string expanded(std::u16string_view text, const OrgSettings& settings,
                        const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now);
// The same, with the tree of the expanded text when expanding parsed the
// text anyway (to find its macro calls): reparsed where the expansion
// changed it, so that the caller need not parse the whole text again.
struct Expanded {
    std::u16string text;
    std::optional<OrgTree> tree;
};
Expanded expandedAndParsed(std::u16string_view text, const OrgSettings& settings,
                           const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now);
// The same, taking the text over instead of copying it.
Expanded expandedAndParsedOwned(std::u16string text, const OrgSettings& settings,
                                const std::optional<std::u16string>& path,
                                std::chrono::system_clock::time_point now);

} // namespace LaTeXExport

// The state of one LaTeX export. Made per export and dropped afterwards.
// Its parts: the template, the tables of classes, packages and languages and
// the construction checks in LaTeXExport.cpp, elements, sections and labels in
// LaTeXElements.cpp, inline objects, escaping and links in LaTeXInline.cpp,
// and tables, blocks, listings, lists, images and footnotes in
// LaTeXStructures.cpp. The plain-text exporter shares its static text helpers.
class LaTeXRenderer {
public:
    // One piece of running text: plain source text not yet escaped, or an
    // inline object with the items of its contents.
    using Inline = ExportInline;
    // The #+CAPTION, #+NAME, #+ATTR_LATEX and #+RESULTS lines above an element.
    using Affiliated = ExportAffiliated;

    LaTeXRenderer(OrgTree tree, std::u16string text, OrgSettings settings, const std::vector<std::u16string>& keywords,
                  std::u16string language);

    std::u16string body();
    // The document around `body`, in place.
    void wrapInTemplate(std::u16string& body, std::u16string_view author, std::chrono::system_clock::time_point now,
                        std::u16string_view timeZone);

    // Tables read by the template.
    static const std::map<std::u16string, std::u16string>& languageNames();
    static std::u16string capitalize(std::u16string_view text);

    // Labels.
    std::u16string reference(std::u16string_view key);
    std::optional<HeadingInfo> resolveHeading(std::u16string_view type, std::u16string_view path);
    const std::vector<HeadingInfo>& exportedHeadings();

    // Elements.
    std::u16string elements(const std::vector<SyntaxNode>& nodes, std::int64_t end);
    // The same, written at the end of `out`.
    void appendElements(const std::vector<SyntaxNode>& nodes, std::int64_t end, std::u16string& out);
    std::optional<std::u16string> element(const SyntaxNode& node, const Affiliated& affiliated,
                                          const std::optional<SyntaxNode>& previous, std::int64_t previousBlank);
    std::int64_t blankLines(std::int64_t from, std::int64_t to) const;
    static std::u16string cleanLineBreaks(std::u16string_view text);
    std::u16string paragraph(const SyntaxNode& node, const Affiliated& affiliated, bool ignoreFirst);
    std::optional<std::u16string> keyword(const SyntaxNode& node);
    static std::u16string drawerName(const SyntaxNode& node);
    static std::u16string blockType(const SyntaxNode& node);
    static std::u16string blockType(const GreenNode& node);
    static bool isResults(const SyntaxNode& node);
    // Whether the element at `index` among its parent's element children
    // holds results: the affiliated keywords right above it name results and
    // a source block comes before them. `at(i)` is the i-th child.
    template <typename At>
    static bool holdsResults(std::size_t index, const At& at);
    static const Regex& resultsKeyword();
    // The kind of the node before this one among its parent's children,
    // spaces and tabs after that node passed over; nothing after a token.
    static std::optional<SyntaxKind> previousSiblingKind(const SyntaxNode& node);
    static bool excluded(const SyntaxNode& node, const LaTeXRenderer& renderer);
    // Whether the section under `heading` is not exported in full, which
    // leaves out everything below the heading.
    bool leftOutBelow(const SyntaxNode& heading) const;
    std::u16string inlineString(std::u16string_view text);

    // Sections.
    // A section written at the end of `out`; false when it is left out.
    bool section(const SyntaxNode& section, std::u16string& out);
    // Puts the headline of a section in front of its contents, which `out`
    // holds from `contentsStart` on.
    void headline(const SyntaxNode& heading, const SyntaxNode& section, std::int64_t preBlank, std::u16string& out,
                  std::size_t contentsStart);
    // The starts of the exported sections right below `parent`.
    const std::vector<std::int64_t>& exportedSiblings(const SyntaxNode& parent);

    // Running text.
    std::vector<Inline> inlineItems(const SyntaxNode& node, bool trimmed);
    static std::vector<Inline> merge(std::vector<Inline> items);
    std::u16string transcode(const std::vector<Inline>& items);
    // The same, written at the end of `out`.
    void appendTranscoded(const std::vector<Inline>& items, std::u16string& out);
    // The object at `items[i]` written at the end of `out`, with the
    // mathematics right after it when it is mathematics.
    ElementWalk::InlineWritten appendObjectRun(const std::vector<Inline>& items, std::size_t i,
                                               std::u16string& out);
    static void refusePlainLinksIntoObjects(const std::vector<Inline>& items);
    static bool startsWithLaTeXSnippet(const std::optional<SyntaxNode>& node);
    // The object written at the end of `out`; false (and nothing written)
    // where it writes nothing.
    bool appendObject(const SyntaxNode& node, const std::vector<Inline>& children, std::u16string& out);
    std::optional<std::u16string> mathValue(const SyntaxNode& node) const;
    std::optional<std::u16string> timestamp(std::u16string_view text);

    // Text helpers, shared with the plain-text exporter.
    static std::u16string normalize(std::u16string_view text);
    // The same on the string itself: sections hold the whole output at the
    // top, and a copy at each level of the outline would move it again.
    static void normalizeInPlace(std::u16string& text);
    // The same on the part of `text` from `from` on.
    static void normalizeTail(std::u16string& text, std::size_t from);
    static std::int64_t width(std::u16string_view text);
    static std::vector<std::u16string> words(std::u16string_view text);
    static std::vector<Inline> normalizeIndentation(const std::vector<Inline>& items, bool ignoreFirst);
    // The same, taking the items over: most runs of text need no change.
    static std::vector<Inline> normalizeIndentation(std::vector<Inline>&& items, bool ignoreFirst);
    static std::u16string dedent(std::u16string_view text, bool atStart, std::int64_t by);
    static std::u16string removeIndentation(std::u16string_view text);

    // Escaping.
    std::u16string plainText(std::u16string_view text) const;
    void appendPlainText(std::u16string_view text, std::u16string& out) const;
    std::u16string plainTextAndLinks(std::u16string_view text);
    void appendPlainTextAndLinks(std::u16string_view text, std::u16string& out);
    static std::u16string texLogos(std::u16string_view text);
    static std::u16string protect(std::u16string_view text);
    static std::u16string texttt(std::u16string_view text);
    static void appendTexttt(std::u16string_view text, std::u16string& out);

    // Captions, labels and floats.
    std::u16string captionLabel(const Affiliated& affiliated, std::u16string_view type, std::u16string_view prefix,
                                bool srcBlock);
    std::u16string wrapLabel(const Affiliated& affiliated, std::u16string_view text);
    static std::u16string decorate(std::u16string_view table, const Affiliated& affiliated,
                                   std::u16string_view caption, bool above);

    // Tables.
    std::u16string table(const SyntaxNode& node, const Affiliated& affiliated);
    // Whether rows, as their cells' texts with blanks trimmed, hold alignment
    // cookies or special columns.
    static bool hasSpecialRows(const std::vector<std::vector<std::u16string>>& rows);
    static const Regex& numberPattern();
    // Whether a text starts as a match of `numberPattern` can: most cells of
    // words fail here without the pattern.
    static bool mayBeNumber(std::u16string_view text);

    // Blocks and listings.
    std::optional<std::u16string> block(const SyntaxNode& node, const Affiliated& affiliated);
    // The ":exports" value of a source block of `in`, nothing where no
    // header argument or begin line sets one.
    static std::optional<std::u16string> exportsOf(const SyntaxNode& block, ExportSource& in);
    static std::optional<std::u16string> exportsOf(const GreenNode& block, std::int64_t offset, ExportSource& in);
    std::optional<std::u16string> blockContents(std::u16string_view text);
    std::u16string blocks(std::u16string_view text);
    bool hasContents(const std::vector<SyntaxNode>& nodes);
    std::u16string verse(const std::vector<std::u16string>& lines);
    std::u16string formatCode(const std::vector<std::u16string>& lines);
    // What LaTeX and plain text both do to a listing's code: take the
    // indentation off unless the begin line keeps it ("-i"), expand the tabs
    // that then still indent a source block's lines where `expandTabs` says
    // (plain text), and lay the lines out (ElementWalk::listingText),
    // numbered from `start` + 1.
    static std::u16string listing(const std::vector<std::u16string>& lines, const Coderef::Block& block,
                                  std::optional<std::int64_t> start, bool expandTabs);
    // Refuses verbatim text that would close its environment early.
    static std::u16string verbatimSafe(std::u16string text, std::u16string_view environment);
    std::optional<std::int64_t> blockLoc(const std::vector<std::u16string>& lines, bool numbered);
    const std::vector<std::vector<std::u16string>>& exportedBlocks();
    // The same made anew; only those with numbered lines when `numberedOnly`.
    std::vector<std::vector<std::u16string>> exportedBlockLines(bool numberedOnly);

    // Lists.
    std::u16string list(const SyntaxNode& node, const Affiliated& affiliated, std::int64_t orderedDepth);
    std::u16string item(const SyntaxNode& node, bool ordered, std::int64_t depth);
    static bool isOrderedBullet(const SyntaxNode& item);

    // Links, images and footnotes.
    static std::pair<std::u16string, std::u16string> linkTarget(const SyntaxNode& node);
    std::optional<std::u16string> link(const SyntaxNode& node, const std::vector<Inline>& children);
    std::optional<std::u16string> target(std::u16string_view path);
    std::optional<std::u16string> namedElement(std::u16string_view path);
    static std::u16string fileURI(std::u16string_view path);
    static bool isImage(const SyntaxNode& node);
    // The same test for a link without a description whose target is known.
    static bool isImageTarget(std::u16string_view type, std::u16string_view path);
    static std::optional<SyntaxNode> soleImage(const std::vector<Inline>& items);
    std::u16string inlineImage(const SyntaxNode& link, const Affiliated& affiliated, bool alone);
    std::u16string footnote(const SyntaxNode& node);
    std::u16string footnoteBody(std::u16string_view text);

    // Nested texts (blocks in blocks, lists in lists, sections in sections)
    // deeper than this are refused rather than risking the stack.
    static constexpr int maxDepth = 200;

    // Read by the tests and the template.
    OrgTree tree;
    std::u16string source;
    OrgSettings settings;
    ExportOptions options;
    std::map<std::u16string, std::vector<std::u16string>> keywords;
    std::u16string language;
    std::u16string className;
    std::optional<std::int64_t> num;
    bool numbered = true;
    std::optional<std::int64_t> toc;
    bool withTOC = true;
    bool timeStampFile = true;
    // Set once the body includes an SVG picture, which needs the svg package.
    bool includesSVG = false;
    std::optional<std::unordered_set<std::int64_t>> selected;
    std::int64_t levelOffset = 0;
    std::shared_ptr<ExportSource> exportSource;
    std::unordered_map<std::u16string, std::u16string> references;
    std::unordered_set<std::u16string> usedReferences;
    std::optional<std::u16string> currentSource;
    std::optional<Affiliated> currentAffiliated;
    bool inVerse = false;
    bool inTitle = false;
    bool inDescription = false;
    std::map<std::u16string, std::int64_t> footnoteReferences;
    std::unordered_set<std::u16string> footnotesSeen;
    std::map<std::u16string, std::u16string> definitions;
    bool inFootnote = false;

private:
    // The writers of the element kinds that `element` hands each element to.
    struct ElementHooks;
    // The writers of the object kinds that `appendObject` hands each object to.
    struct ObjectHooks;
    // What the template puts before the body.
    std::u16string templateHead(std::u16string_view author, std::chrono::system_clock::time_point now,
                                std::u16string_view timeZone);
    // The passes of `plainText` after escaping, on one escaped piece.
    void finishPlainText(std::u16string& piece, bool logos, bool dots, bool brackets) const;
    // A footnote definition of the tree at its offset, with the next child
    // node of its parent (null for none).
    struct FootnoteDefinition {
        const GreenNode* node;
        std::int64_t offset;
        const GreenNode* next;
        std::int64_t nextOffset;
    };
    // `refs`: every footnote reference of the tree, at its offset; `found`:
    // the definitions, in document order.
    void countFootnotes(const std::vector<std::pair<std::int64_t, const GreenNode*>>& refs,
                        const std::vector<FootnoteDefinition>& found);
    std::u16string preamble(std::u16string_view compiler) const;
    std::u16string parsed(const std::vector<std::u16string>& values);
    std::optional<std::u16string> keywordValues(std::u16string_view key);
    const std::u16string& text() const { return currentSource ? *currentSource : source; }
    // Renders with `text` (parsed as `tree`) as the current source, then puts
    // the previous source back, also when rendering throws.
    template <typename F>
    std::u16string withSource(const OrgTree& tree, std::u16string_view text, F&& render) {
        struct Restore {
            LaTeXRenderer& r;
            std::shared_ptr<ExportSource> saved;
            std::optional<std::u16string> savedSource;
            ~Restore() {
                r.exportSource = std::move(saved);
                r.currentSource = std::move(savedSource);
            }
        } restore{*this, exportSource, currentSource};
        exportSource = std::make_shared<ExportSource>(tree, std::u16string(text), true);
        currentSource = std::u16string(text);
        return render();
    }
    // The source of the whole document, whatever `exportSource` is meanwhile.
    std::shared_ptr<ExportSource> documentSource_;
    // The model of the whole document, made when first asked for: most
    // exports need none.
    const DocumentModel& model() const { return documentSource_->model(); }
    // Whether the text may hold an UNNUMBERED or ALT_TITLE property, which
    // only the model's headings tell for certain.
    bool mayHoldNumberingProperties_ = true;
    std::optional<std::vector<HeadingInfo>> exportedHeadings_;
    // The model's first heading at each offset, for the model it was made of:
    // a document has thousands of headings, each looked up once.
    const HeadingInfo* modelHeading(std::int64_t start);
    const DocumentModel* headingIndexOf_ = nullptr;
    std::unordered_map<std::int64_t, std::size_t> headingIndex_;
    using HeadingKeys = ElementWalk::HeadingKeys;
    std::optional<HeadingKeys> headingKeys_;
    std::optional<std::vector<std::vector<std::u16string>>> exportedBlocks_;
    std::optional<Coderef::BlockStarts> blockStarts_;
    // The exported sections below each parent (its green node and offset).
    std::map<std::pair<const GreenNode*, std::int64_t>, std::vector<std::int64_t>> siblingStarts_;
    int depth_ = 0;

public:
    // Counts one level of nesting for the life of the value.
    struct Nesting {
        LaTeXRenderer& r;
        explicit Nesting(LaTeXRenderer& r);
        ~Nesting() { --r.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
    };
};

template <typename At>
bool LaTeXRenderer::holdsResults(std::size_t index, const At& at) {
    return ElementWalk::holdsResults(index, at);
}

} // namespace quivane
