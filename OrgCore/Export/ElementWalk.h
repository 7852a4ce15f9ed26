#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Semantic/HeadingInfo.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

// The walk over the export tree that every back-end shares, with the
// back-end's writers hooked into it:
// - `ElementWalk::dispatch` is the one switch over the kinds of element; a
//   back-end's `ElementKinds` writers (HTML, ODT, Markdown, LaTeX, plain
//   text) name the kinds it writes, the rest fall to its `other`;
//   `ownKinds` reads from the hooks which kinds those are, for a child loop
//   that passes over the others (HTML's).
// - `ElementWalk::write` walks a run of sibling elements for the back-ends
//   that refuse what they cannot write (LaTeX, plain text): affiliated
//   keywords, source blocks exported as "none" and their results, comments
//   and the blank lines between elements; `looseElement` does the same for
//   one element of the back-ends that write what they can (HTML, ODT,
//   Markdown), which differ only in how they take "#+RESULTS[hash]:"
//   (`HashedResults`).
// - Sections: `sectionOutcome` (exported in full, archived or left out) and
//   `sectionParts` (own elements and sub-sections); headlines:
//   `headlineParts`; drawers: `drawerContents`; footnote texts: `topLevel`.
// - Inline objects: `ElementWalk::dispatchObject` is the one switch over
//   the kinds of object, with each back-end's `ObjectKinds` writers
//   (`AppendingObjectKinds` for those that append into an output).
// - Running text: `inlineItems` gathers it, `transcode` writes it;
//   `eachInline` walks it straight from the tree (HTML, ODT, Markdown,
//   heading text); the literal text of verbatim and code: `eachUnmarked`;
//   export snippets: `snippetFor`.
// - Code listings laid out as text, numbered and labelled: `listingText`
//   (LaTeXRenderer::listing prepares the code for it).
// - Links to headings: `HeadingKeys` keys the exported headings.

class ExportSource;

// One piece of running text as the inline walk gathers it: plain source
// text not yet escaped, or an inline object with the items of its contents.
struct ExportInline {
    enum class Kind { text, object };
    Kind kind = Kind::text;
    std::u16string text;
    std::optional<SyntaxNode> node;
    std::vector<ExportInline> children;

    static ExportInline makeText(std::u16string t) {
        return ExportInline{Kind::text, std::move(t), std::nullopt, {}};
    }
    static ExportInline makeObject(SyntaxNode n, std::vector<ExportInline> c) {
        return ExportInline{Kind::object, {}, std::move(n), std::move(c)};
    }
    bool isText() const { return kind == Kind::text; }
    SyntaxKind objectKind() const { return node ? node->kind() : SyntaxKind::text; }
};

// The #+CAPTION, #+NAME, #+ATTR_<back-end> and #+RESULTS lines above an
// element, as the walk over a run of elements hands them to the writer.
struct ExportAffiliated {
    std::vector<std::u16string> caption;
    std::optional<std::u16string> name;
    std::vector<std::u16string> attr;
    std::optional<std::u16string> results;

    // Absent; present without a value (inner nullopt); present with one.
    using Attribute = std::optional<std::optional<std::u16string>>;
    static std::optional<std::u16string> value(std::u16string_view raw);
    Attribute attribute(std::u16string_view key) const;
};

// A back-end's part in the walk over a run of sibling elements (a section's
// contents, a drawer's, a block's body). The walk does what every back-end
// that refuses what it cannot write shares: it gathers the affiliated
// keywords, leaves out source blocks exported as "none" and the results of
// the blocks before them, keeps comments out while holding the blank lines
// around them, and separates the elements by the blank lines of the source.
// The writer renders each element and says how the source's blank lines
// are counted.
class ElementWriter {
  public:
    // The affiliated "#+ATTR_" keyword this back-end reads ("ATTR_LATEX").
    std::u16string_view attributeKey;
    // Whether keyword lines are trimmed of every Unicode space (else only of
    // the white space TeX skips).
    bool unicodeTrim = true;
    // Whether a named #+RESULTS line above an element without a source block
    // names the element.
    bool resultsName = false;

    // The ":exports" value of a source block of the current text, "code"
    // where none is given.
    virtual std::u16string exportsOf(const SyntaxNode& block) = 0;
    // The blank lines between the element and the next one at `next`.
    virtual std::int64_t blankLinesAfter(const SyntaxNode& node, std::int64_t next) = 0;
    // The element's text; nothing where it writes nothing. `previous` is the
    // last element not passed over, `pending` the blank lines written after it.
    virtual std::optional<std::u16string> render(const SyntaxNode& node, const ExportAffiliated& affiliated,
                                                 const std::optional<SyntaxNode>& previous,
                                                 std::int64_t pending) = 0;
    // Called with a rendered element's text before the walk normalises it.
    virtual void rendered(const SyntaxNode&, const std::u16string&) {}
    // Called with a written element's text, normalised and followed by its
    // blank lines, before it joins the output.
    virtual void finish(const SyntaxNode&, std::u16string&) {}
    // Whether an element that writes nothing is passed over as if it were
    // not there, its blank lines included.
    virtual bool transparent(const SyntaxNode& node) = 0;
    // Throws the back-end's refusal.
    [[noreturn]] virtual void refuse(std::u16string reason) = 0;

    virtual ~ElementWriter() = default;
};

namespace ElementWalk {

// The run `nodes`, which ends at `end`, written at the end of `out`.
void write(const std::vector<SyntaxNode>& nodes, std::int64_t end, ElementWriter& writer,
           std::u16string& out);

// ---- The one switch over element kinds

// A back-end's writers for the kinds of element, one hook a kind, handed to
// `dispatch`. Every kind a back-end does not write falls to its `other`, so
// that a new kind of element is added to `dispatch` and to the back-ends
// that write it, and no back-end keeps a switch of its own. `Result` is what
// the back-end's hooks give back (nothing where they append to an output).
template <typename Derived, typename Result> class ElementKinds {
  public:
    using HookResult = Result;
    // The document and its zeroth section: runs of elements.
    Result contents(const SyntaxNode& n) { return self().other(n); }
    Result section(const SyntaxNode& n) { return self().other(n); }
    Result heading(const SyntaxNode& n) { return self().other(n); }
    Result paragraph(const SyntaxNode& n) { return self().other(n); }
    Result list(const SyntaxNode& n) { return self().other(n); }
    Result table(const SyntaxNode& n) { return self().other(n); }
    // A table.el table.
    Result gridTable(const SyntaxNode& n) { return self().other(n); }
    Result block(const SyntaxNode& n) { return self().other(n); }
    Result dynamicBlock(const SyntaxNode& n) { return self().other(n); }
    Result drawer(const SyntaxNode& n) { return self().other(n); }
    Result keyword(const SyntaxNode& n) { return self().other(n); }
    Result fixedWidth(const SyntaxNode& n) { return self().other(n); }
    Result horizontalRule(const SyntaxNode& n) { return self().other(n); }
    Result latexEnvironment(const SyntaxNode& n) { return self().other(n); }
    Result inlineTask(const SyntaxNode& n) { return self().other(n); }
    // Planning lines, property drawers and their lines, clock lines and
    // footnote definitions: the elements no back-end writes where they stand.
    Result passedOver(const SyntaxNode& n) { return self().other(n); }

  private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

// The element `node` handed to the hook of its kind.
template <typename Node, typename Writer> constexpr decltype(auto) dispatch(const Node& node, Writer& w) {
    switch (node.kind()) {
    case SyntaxKind::document:
    case SyntaxKind::zerothSection: return w.contents(node);
    case SyntaxKind::section: return w.section(node);
    case SyntaxKind::heading: return w.heading(node);
    case SyntaxKind::paragraph: return w.paragraph(node);
    case SyntaxKind::plainList: return w.list(node);
    case SyntaxKind::table: return w.table(node);
    case SyntaxKind::tableEl: return w.gridTable(node);
    case SyntaxKind::block: return w.block(node);
    case SyntaxKind::dynamicBlock: return w.dynamicBlock(node);
    case SyntaxKind::drawer: return w.drawer(node);
    case SyntaxKind::keyword: return w.keyword(node);
    case SyntaxKind::fixedWidth: return w.fixedWidth(node);
    case SyntaxKind::horizontalRule: return w.horizontalRule(node);
    case SyntaxKind::latexEnvironment: return w.latexEnvironment(node);
    case SyntaxKind::inlineTask: return w.inlineTask(node);
    case SyntaxKind::planning:
    case SyntaxKind::propertyDrawer:
    case SyntaxKind::nodeProperty:
    case SyntaxKind::clock:
    case SyntaxKind::footnoteDefinition: return w.passedOver(node);
    default: return w.other(node);
    }
}

namespace detail {
// A kind standing for an element, for asking `dispatch` at compile time
// where it sends the kind.
struct KindOnly {
    SyntaxKind k;
    constexpr SyntaxKind kind() const { return k; }
};
// For each hook: whether `Hooks` writes it itself rather than leave it to
// fall to `other`.
template <typename Hooks> struct OwnHooks {
    using Base = ElementKinds<Hooks, typename Hooks::HookResult>;
    template <typename Own, typename Inherited> static constexpr bool own = !std::is_same_v<Own, Inherited>;
    constexpr bool contents(const KindOnly&) { return own<decltype(&Hooks::contents), decltype(&Base::contents)>; }
    constexpr bool section(const KindOnly&) { return own<decltype(&Hooks::section), decltype(&Base::section)>; }
    constexpr bool heading(const KindOnly&) { return own<decltype(&Hooks::heading), decltype(&Base::heading)>; }
    constexpr bool paragraph(const KindOnly&) { return own<decltype(&Hooks::paragraph), decltype(&Base::paragraph)>; }
    constexpr bool list(const KindOnly&) { return own<decltype(&Hooks::list), decltype(&Base::list)>; }
    constexpr bool table(const KindOnly&) { return own<decltype(&Hooks::table), decltype(&Base::table)>; }
    constexpr bool gridTable(const KindOnly&) { return own<decltype(&Hooks::gridTable), decltype(&Base::gridTable)>; }
    constexpr bool block(const KindOnly&) { return own<decltype(&Hooks::block), decltype(&Base::block)>; }
    constexpr bool dynamicBlock(const KindOnly&) {
        return own<decltype(&Hooks::dynamicBlock), decltype(&Base::dynamicBlock)>;
    }
    constexpr bool drawer(const KindOnly&) { return own<decltype(&Hooks::drawer), decltype(&Base::drawer)>; }
    constexpr bool keyword(const KindOnly&) { return own<decltype(&Hooks::keyword), decltype(&Base::keyword)>; }
    constexpr bool fixedWidth(const KindOnly&) { return own<decltype(&Hooks::fixedWidth), decltype(&Base::fixedWidth)>; }
    constexpr bool horizontalRule(const KindOnly&) {
        return own<decltype(&Hooks::horizontalRule), decltype(&Base::horizontalRule)>;
    }
    constexpr bool latexEnvironment(const KindOnly&) {
        return own<decltype(&Hooks::latexEnvironment), decltype(&Base::latexEnvironment)>;
    }
    constexpr bool inlineTask(const KindOnly&) { return own<decltype(&Hooks::inlineTask), decltype(&Base::inlineTask)>; }
    constexpr bool passedOver(const KindOnly&) { return own<decltype(&Hooks::passedOver), decltype(&Base::passedOver)>; }
    constexpr bool other(const KindOnly&) { return false; }
};
} // namespace detail

// The kinds of element `dispatch` hands to a hook that `Hooks` writes
// itself, by kind: the others go to its `other`, and a back-end whose
// `other` writes nothing may pass over them without a look. Read from the
// hooks and `dispatch` at compile time, so that it follows both.
template <typename Hooks>
inline constexpr std::array<bool, 256> ownKinds = [] {
    std::array<bool, 256> kinds{};
    detail::OwnHooks<Hooks> probe;
    for (std::size_t k = 0; k < kinds.size(); ++k)
        kinds[k] = dispatch(detail::KindOnly{static_cast<SyntaxKind>(k)}, probe);
    return kinds;
}();

// ---- The one switch over object kinds

// A back-end's writers for the kinds of inline object, one hook a kind,
// handed to `dispatchObject` as `ElementKinds` is to `dispatch`: a kind a
// back-end does not write falls to its `other` (most write the object's
// contents there, the back-ends that refuse what they cannot write refuse
// it). `Node` is what the back-end reads an object from (a positioned view,
// or HTML's green node), `Result` what its hooks give back.
template <typename Derived, typename Node, typename Result> class ObjectKinds {
  public:
    Result bold(const Node& n) { return self().other(n); }
    Result italic(const Node& n) { return self().other(n); }
    Result underline(const Node& n) { return self().other(n); }
    Result strikeThrough(const Node& n) { return self().other(n); }
    Result verbatim(const Node& n) { return self().other(n); }
    Result code(const Node& n) { return self().other(n); }
    Result link(const Node& n) { return self().other(n); }
    // A link's description, handed to the hooks by the back-ends that walk
    // a link's gathered contents.
    Result linkDescription(const Node& n) { return self().other(n); }
    Result timestamp(const Node& n) { return self().other(n); }
    Result footnoteReference(const Node& n) { return self().other(n); }
    Result statisticsCookie(const Node& n) { return self().other(n); }
    Result target(const Node& n) { return self().other(n); }
    Result radioTarget(const Node& n) { return self().other(n); }
    Result macro(const Node& n) { return self().other(n); }
    Result inlineSourceBlock(const Node& n) { return self().other(n); }
    Result inlineBabelCall(const Node& n) { return self().other(n); }
    Result latexFragment(const Node& n) { return self().other(n); }
    Result lineBreak(const Node& n) { return self().other(n); }
    Result superscript(const Node& n) { return self().other(n); }
    Result subscript(const Node& n) { return self().other(n); }
    Result entity(const Node& n) { return self().other(n); }
    Result citation(const Node& n) { return self().other(n); }
    Result exportSnippet(const Node& n) { return self().other(n); }

  private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

// The base of the object hooks that append into an output and say whether
// they wrote anything (LaTeX, plain text).
template <typename Derived, typename Node> class AppendingObjectKinds : public ObjectKinds<Derived, Node, bool> {
  public:
    explicit AppendingObjectKinds(std::u16string& output) : out(output) {}

  protected:
    std::u16string& out;
    // Appends `text` where there is one; whether there was.
    bool put(const std::optional<std::u16string>& text) {
        if (!text) return false;
        out += *text;
        return true;
    }
};

// The object `node` handed to the hook of its kind.
template <typename Node, typename Writer> decltype(auto) dispatchObject(const Node& node, Writer& w) {
    switch (node.kind()) {
    case SyntaxKind::bold: return w.bold(node);
    case SyntaxKind::italic: return w.italic(node);
    case SyntaxKind::underline: return w.underline(node);
    case SyntaxKind::strikeThrough: return w.strikeThrough(node);
    case SyntaxKind::verbatim: return w.verbatim(node);
    case SyntaxKind::code: return w.code(node);
    case SyntaxKind::link: return w.link(node);
    case SyntaxKind::linkDescription: return w.linkDescription(node);
    case SyntaxKind::timestamp: return w.timestamp(node);
    case SyntaxKind::footnoteReference: return w.footnoteReference(node);
    case SyntaxKind::statisticsCookie: return w.statisticsCookie(node);
    case SyntaxKind::target: return w.target(node);
    case SyntaxKind::radioTarget: return w.radioTarget(node);
    case SyntaxKind::macro: return w.macro(node);
    case SyntaxKind::inlineSourceBlock: return w.inlineSourceBlock(node);
    case SyntaxKind::inlineBabelCall: return w.inlineBabelCall(node);
    case SyntaxKind::latexFragment: return w.latexFragment(node);
    case SyntaxKind::lineBreak: return w.lineBreak(node);
    case SyntaxKind::superscript: return w.superscript(node);
    case SyntaxKind::subscript: return w.subscript(node);
    case SyntaxKind::entity: return w.entity(node);
    case SyntaxKind::citation: return w.citation(node);
    case SyntaxKind::exportSnippet: return w.exportSnippet(node);
    default: return w.other(node);
    }
}

// ---- Drawers and what is passed over

// A drawer's name as its first line writes it (":LOGBOOK:" is "LOGBOOK").
std::u16string drawerName(const SyntaxNode& drawer);
// Whether a drawer is a LOGBOOK drawer, which no back-end writes.
bool isLogbook(const SyntaxNode& drawer);
// Whether the back-ends that refuse what they cannot write pass over an
// element as if it were not there, its blank lines included: planning and
// clock lines, property and LOGBOOK drawers, and LaTeX environments where
// the options leave LaTeX out.
bool transparent(const SyntaxNode& node, const ExportOptions& options);
// A drawer's elements where it writes something: none for a LOGBOOK drawer
// or one in which `hasContents(elements)` finds nothing to write.
template <typename HasContents>
std::optional<std::vector<SyntaxNode>> drawerContents(const SyntaxNode& drawer, HasContents&& hasContents) {
    if (isLogbook(drawer)) return std::nullopt;
    auto children = drawer.children();
    if (!hasContents(children)) return std::nullopt;
    return children;
}

// ---- Sections

// How a section is exported: its heading (none for a section without one,
// which is exported in full) and what of it is written.
struct SectionOutcome {
    std::optional<SyntaxNode> heading;
    HTMLRenderer::SectionExport outcome = HTMLRenderer::SectionExport::full;
};
SectionOutcome sectionOutcome(const SyntaxNode& section, const ExportOptions& options,
                              const std::optional<std::unordered_set<std::int64_t>>& selected);

// A section's children below its heading: its own elements, its
// sub-sections, where its own elements end (the first sub-section or the
// section's end) and where the first child below the heading starts.
struct SectionParts {
    std::vector<SyntaxNode> own;
    std::vector<SyntaxNode> subsections;
    std::int64_t ownEnd = 0;
    std::optional<std::int64_t> bodyStart;
};
SectionParts sectionParts(const SyntaxNode& section);

// What follows a line break ("\\" at a line end) up to the next text: written as it
// stands, or with the blanks that indent the next line dropped.
enum class AfterLineBreak { asWritten, blanksDropped };

// The running text of a node (a paragraph, a title, a cell): its tokens as
// texts, adjacent texts merged and empty ones dropped, markup tokens left
// out, and its objects with their contents gathered alike. Scripts that the
// options leave as text stay text. `trimmed` takes the blanks off both
// ends and keeps line breaks as their source text.
std::vector<ExportInline> inlineItems(const SyntaxNode& node, bool trimmed, ExportOptions::Scripts scripts,
                                      AfterLineBreak afterLineBreak);

// A block read into its parts: its lines, the word after "#+begin_" as
// written and in lower case, the rest of the begin line, and the lines
// between the begin and end lines with their comma escapes taken off.
struct BlockParts {
    std::vector<std::u16string> lines;
    std::u16string word;
    std::u16string type;
    std::u16string parameters;
    std::vector<std::u16string> body;
};
// None for a block without lines or a begin line.
std::optional<BlockParts> blockParts(const SyntaxNode& block);

// The choice the back-ends that write code blocks' results make before each
// element: an element under a #+RESULTS line (`underResults`) is written only
// when the block or call before it asked for its results, and a block or
// call line exported as "results" or "none" is not written itself. Keeps the
// last ":exports" value in `lastExports` and tells `source` where the element
// starts. Whether the element is written.
bool admitted(const SyntaxNode& node, bool underResults, std::u16string& lastExports, ExportSource* source);

// ---- The walk of the back-ends that write what they can

// Reads an affiliated keyword line ("#+KEY: value") into `affiliated` by
// its key in upper case.
void readKeyword(const SyntaxNode& node, std::map<std::u16string, std::u16string>& affiliated);

// How a back-end that writes what it can takes a "#+RESULTS[hash]:" line,
// which the parser reads as a keyword of its own: as a keyword, handed to
// its writer like any other (HTML, ODT), or as the #+RESULTS line above the
// element below it (Markdown), so that results the block does not ask for
// are left out however they were stamped.
enum class HashedResults { keyword, affiliated };

// Whether a line, trimmed of blanks, begins with "#+RESULTS" in any case.
bool isResultsLine(const SyntaxNode& node);

// Reads a "#+RESULTS[hash]:" keyword line into `affiliated` as its RESULTS
// key, with the text after the colon; whether `node` is one.
bool readHashedResults(const SyntaxNode& node, std::map<std::u16string, std::u16string>& affiliated);

// The walk over one element of the back-ends that leave out what they cannot
// write (HTML, ODT, Markdown): an affiliated keyword goes into `affiliated`
// for the element below it; an element under a #+RESULTS line or exported
// as results or none is passed over (`admitted`); any other is handed to
// `write`. The element's keywords are dropped once it is done.
template <typename Write>
void looseElement(const SyntaxNode& node, std::map<std::u16string, std::u16string>& affiliated,
                  std::u16string& lastExports, ExportSource* source, Write&& write,
                  HashedResults hashed = HashedResults::keyword) {
    if (node.kind() == SyntaxKind::affiliatedKeyword) {
        readKeyword(node, affiliated);
        // Markdown knows a results line by its start alone, so that one whose
        // value the keyword's reading can't take (a form feed in it) still
        // keeps out results the block does not ask for.
        if (hashed == HashedResults::affiliated && isResultsLine(node)) affiliated.try_emplace(u"RESULTS");
        return;
    }
    if (hashed == HashedResults::affiliated && node.kind() == SyntaxKind::keyword &&
        readHashedResults(node, affiliated))
        return;
    struct Clear {
        std::map<std::u16string, std::u16string>& keys;
        ~Clear() { keys.clear(); }
    } clear{affiliated};
    const bool underResults = !affiliated.empty() && affiliated.count(u"RESULTS") > 0;
    if (!admitted(node, underResults, lastExports, source)) return;
    write();
}

// The values of a document's "#+KEY: value" setup lines by key in upper
// case, in the order written ("" for a line without a value).
std::map<std::u16string, std::vector<std::u16string>> keywordValues(const std::vector<std::u16string>& lines);

// The construct among the kinds present (`present[kind]`) that the
// back-ends which refuse what they cannot write never write, as the reason
// they give; none when there is none.
std::optional<std::u16string> unwritableKind(const std::array<bool, 256>& present);
// The depth rule of #+OPTIONS "num" and "toc": absent or "t" on without a
// depth, "nil" off, a decimal integer on with that depth; none for any
// other value, which those back-ends refuse.
std::optional<std::pair<bool, std::optional<std::int64_t>>> depthOption(const ExportOptions& options,
                                                                        const std::u16string& key);

// The lines of a fixed-width element without their colons, each ended by a
// line feed but the last.
std::u16string fixedWidthText(const SyntaxNode& node);

// A code listing's lines `code` as the back-ends that write it as text lay
// it out (LaTeX, plain text), each ended by a line feed: numbered from
// `start` + 1 where the switches number them (the numbers right-aligned,
// then two spaces), and where labels are kept, each label written "(label)"
// in one column, six past the longest line. None where the numbers would
// run past the 64-bit range.
std::optional<std::u16string> listingText(std::u16string_view code, const Coderef::Switches& switches,
                                           std::optional<std::int64_t> start);

// ---- Objects

// The contents of an export snippet written for `backend` ("latex"), its
// tokens but the markers; none for a snippet for another back-end. Its
// "@@backend:" is compared as written, or in any case where `caseless`
// (ODT, the plain-text heading text).
std::optional<std::u16string> snippetFor(const GreenNode& snippet, std::u16string_view backend,
                                         bool caseless = false);
// The text a macro call that stands for a code block's results expands to;
// none where it expands to nothing here.
std::optional<std::u16string> macroText(const SyntaxNode& macro, ExportSource& source);
// The text of a link to the code reference `label`: its description (or
// the line's number alone) with "(label)" or "%s" standing for the number;
// none when no exported block holds the label.
std::optional<std::u16string> coderefText(std::u16string_view label,
                                          const std::optional<std::u16string>& description,
                                          const std::vector<std::vector<std::u16string>>& blocks);
// A timestamp's repeater and warning as written after its date (" +1w -2d").
std::u16string timestampSuffix(const Timestamp& timestamp);
// An entity's name: its text without the backslash and any "{}".
std::u16string entityName(std::u16string_view raw);

// ---- Sections

// A heading's own parts, read once from its green children as views; the
// first of each kind counts.
struct HeadlineParts {
    std::optional<std::u16string_view> stars, todo, priority, tags;
    const GreenNode* title = nullptr;
};
HeadlineParts headlineParts(const GreenNode& heading);
// A heading's level from its stars token.
std::int64_t starCount(std::u16string_view stars);
// What a level of the tree's outline is moved by so that its highest
// exported headings come out at level 1 (0 without any).
std::int64_t levelOffset(const OrgTree& tree, const ExportOptions& options,
                         const std::optional<std::unordered_set<std::int64_t>>& selected);

// The exported headings (by their index) under the keys a link to a heading
// names them by: the words of the title in upper case joined by line feeds,
// statistics cookies left out; the CUSTOM_ID and ID properties. The first
// heading added under a key keeps it.
struct HeadingKeys {
    std::unordered_map<std::u16string, std::size_t> byTitle, byCustomID, byID;
    void add(std::size_t index, std::u16string_view title, std::span<const Property> properties);
};

// The elements of a parsed text at its top: those of its zeroth section,
// then its sections.
std::vector<SyntaxNode> topLevel(const OrgTree& tree);

// The running text of a verse block's body `text`, whose top-level elements
// `paragraphs` are all paragraphs: the text before, between and after them
// kept as it stands, each paragraph's items gathered by `gather`.
template <typename Gather>
std::vector<ExportInline> verseItems(std::u16string_view text, const std::vector<SyntaxNode>& paragraphs,
                                     Gather&& gather) {
    std::vector<ExportInline> items;
    items.push_back(ExportInline::makeText(
        std::u16string(text.substr(0, static_cast<std::size_t>(paragraphs.front().range().start)))));
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        auto more = gather(paragraphs[i]);
        items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        const std::int64_t to =
            i + 1 < paragraphs.size() ? paragraphs[i + 1].range().start : std::int64_t(text.size());
        const std::int64_t from = paragraphs[i].range().end;
        if (to > from)
            items.push_back(ExportInline::makeText(std::u16string(
                text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)))));
    }
    return items;
}

// What a back-end's object writer did with the object it was handed.
struct InlineWritten {
    bool wrote;        // false: the object writes nothing here
    std::size_t taken; // the items written: the object's and any after it that it took along
};

// The items written in order: `object(items, i)` writes the
// object at `items[i]` and says what it did, `text(view)` writes a plain
// text escaped as the back-end needs. The blanks at the start of a text
// after an object that writes nothing go when the object stood at the start
// or after blanks, so that no double space is left; after any other object
// the leading blanks of a text become spaces.
template <typename Object, typename Text>
void transcode(const std::vector<ExportInline>& items, Object&& object, Text&& text) {
    const auto isSpaceTab = [](char16_t c) { return c == u' ' || c == u'\t'; };
    bool strip = false, afterObject = false;
    for (std::size_t i = 0; i < items.size();) {
        const auto& item = items[i];
        if (!item.isText()) {
            const InlineWritten written = object(items, i);
            if (written.wrote) {
                strip = false;
            } else if (i == 0) {
                strip = true;
            } else {
                const auto& prev = items[i - 1];
                strip =
                    prev.isText() && !prev.text.empty() &&
                    (isSpaceTab(prev.text.back()) || prev.text.back() == u'\n' || prev.text.back() == u'\r');
            }
            afterObject = true;
            i += written.taken > 0 ? written.taken : 1;
            continue;
        }
        const std::u16string_view t = item.text;
        std::size_t blanks = 0;
        while (blanks < t.size() && isSpaceTab(t[blanks]))
            ++blanks;
        if (strip) {
            text(t.substr(blanks));
        } else if (afterObject && t.substr(0, blanks).find(u'\t') != std::u16string_view::npos) {
            // Only a tab among the blanks changes the text.
            text(std::u16string(blanks, u' ') + std::u16string(t.substr(blanks)));
        } else {
            text(t);
        }
        strip = afterObject = false;
        ++i;
    }
}

// The part of `text` from `from` on with the blanks and line ends at its end
// made one line end; an empty part stays empty.
void normalizeTail(std::u16string& text, std::size_t from);

// A block's type: the word after "#+begin_" in lower case ("src", "quote").
std::u16string blockType(const GreenNode& node);

// "#+RESULTS:" or "#+RESULTS[...]" at the start of a line.
const Regex& resultsKeyword();
// Whether the element at `index` among its parent's element children holds
// results: the affiliated keywords right above it name results and a source
// block comes before them. `at(i)` is the i-th child's green node.
template <typename At> bool holdsResults(std::size_t index, const At& at) {
    std::size_t first = index;
    while (first > 0 && at(first - 1).kind() == SyntaxKind::affiliatedKeyword)
        --first;
    if (first == index) return false;
    bool found = false;
    for (std::size_t i = index; i > first && !found; --i)
        found = resultsKeyword().matchAt(at(i - 1).text(), 0).has_value();
    if (!found || first == 0) return false;
    const GreenNode& before = at(first - 1);
    return before.kind() == SyntaxKind::block && blockType(before) == u"src";
}
// The same for a node of a tree, found among its parent's children.
bool isResults(const SyntaxNode& node);
// Whether a run of elements writes anything: not only elements the writer
// passes over, comments, source blocks exported as "none", results and
// affiliated keywords with nothing below them.
bool hasContents(const std::vector<SyntaxNode>& nodes, ElementWriter& writer);

// The blank lines of `text` between `from` and `to`: the lines of spaces and
// tabs just before the last line end of the range.
std::int64_t blankLines(std::u16string_view text, std::int64_t from, std::int64_t to);

// The Org tokens that are markup, never text: stars, keywords, priorities,
// tags, markers, bullets, boxes and counters.
constexpr bool isMarkupToken(SyntaxKind kind) {
    switch (kind) {
    case SyntaxKind::stars:
    case SyntaxKind::todoKeyword:
    case SyntaxKind::priority:
    case SyntaxKind::tags:
    case SyntaxKind::marker:
    case SyntaxKind::bullet:
    case SyntaxKind::checkbox:
    case SyntaxKind::counter:
        return true;
    default:
        return false;
    }
}

// An object's own tokens but its markers (a code's "~", a snippet's "@@"),
// each handed to `text(view)`: the literal text of verbatim, code and
// snippets. The views are into the green node.
template <typename Text> void eachUnmarked(const GreenNode& node, Text&& text) {
    for (const auto t : node.children())
        if (!t.isNode() && t.kind != SyntaxKind::marker) text(t.text);
}

// The running text of a node in order, for the back-ends that write it
// straight from the tree: each token that is text (not markup; a list
// counter's kept where `keepCounter` says) handed to `text(view)`, each
// object to `object(green, start)` with its start in the text, the node
// starting at `offset`. Read from the green node: tokens are views into
// it, and no positioned view is made for anything.
template <typename Text, typename Object>
void eachInline(const GreenNode& node, std::int64_t offset, bool keepCounter, Text&& text, Object&& object) {
    std::int64_t at = offset;
    for (const auto c : node.children()) {
        const std::int64_t start = at;
        at += c.length;
        if (c.isNode())
            object(*c.node, start);
        else if (!isMarkupToken(c.kind) || (keepCounter && c.kind == SyntaxKind::counter))
            text(c.text);
    }
}
// The same for a positioned view, each object handed to `object(view)` as a
// view of its own at its place: objects never ask for their parent.
template <typename Text, typename Object>
void eachInline(const SyntaxNode& node, bool keepCounter, Text&& text, Object&& object) {
    eachInline(*node.green(), node.offset(), keepCounter, text, [&](const GreenNode& green, std::int64_t start) {
        object(SyntaxNode(GreenNodePtr(&green), start));
    });
}

} // namespace ElementWalk
} // namespace quivane
