#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OrgCore/Export/CiteProcessor.h"
#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportSource.h"
#include "OrgCore/Export/HTMLCodeStyle.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

class DocumentModel;

class Regex;

// All state of one HTML export: heading numbers and ids, the table of
// contents, footnotes, figures, citations and the text being rendered. One
// renderer serves one export and is dropped afterwards.
// Its parts: the document structure, table of contents and footnotes in
// HTMLStructure.cpp, elements in HTMLElements.cpp, blocks in HTMLBlocks.cpp
// and inline objects in HTMLInline.cpp.
//
// A large document's top-level sections are rendered in runs on a few
// threads (HTMLRuns.cpp), each run by a renderer of its own into a buffer of
// its own, and the buffers are joined in order. What a section hands on to
// the next (footnote numbers in order of first reference, heading ids and
// their suffixes, section and figure numbers) is not known to a run: it
// writes a placeholder for each such piece and keeps what the piece needs,
// and the pieces are made in document order, by this renderer and as the
// one-thread walk makes them, when the runs are joined. A run is joined as
// soon as it and the runs before it are rendered, by whichever thread is
// free to: its pieces are made, then it is copied into the page, each step
// taken by one thread at a time and the two overlapping, while the other
// threads render on. Whatever else a run
// might inherit from the sections before it (pending affiliated keywords,
// the last block's exports value, a numbered listing's first line number)
// is checked once the runs are done, and a document that would have passed
// any of it on, or that holds radio targets or citations, is walked again
// on one thread: the page is always the one the one-thread walk writes.
// Before the walk, as many threads find the footnote definitions and the
// numbered listings of such a document, in parts of its top-level elements
// joined in order; a run's headings find the letters of their slugs, and
// the join only the suffix that keeps each id unique.
class HTMLRenderer {
public:
    enum class SectionExport { full, archived, skipped };
    struct FootnoteContent {
        enum class Kind { definition, inlineText };
        Kind kind = Kind::definition;
        std::u16string text;
    };
    struct TocEntry {
        std::int64_t level = 0;
        std::u16string id;
        std::u16string html;
    };

    HTMLRenderer(OrgSettings settings, ExportOptions options);

    OrgSettings settings;
    ExportOptions options;
    std::optional<std::unordered_set<std::int64_t>> selected;
    std::vector<std::int64_t> numbers;
    std::vector<TocEntry> tocEntries;
    std::u16string language = u"en";
    bool hasMath = false;
    std::map<std::u16string, std::int64_t> footnoteNumbers;
    std::vector<std::pair<std::u16string, FootnoteContent>> footnoteOrder;
    std::map<std::u16string, std::u16string> definitions;
    std::int64_t anonymous = 0;
    std::int64_t figures = 0;
    std::unordered_set<std::u16string> ids;
    std::optional<CiteProcessor> citations;
    bool inTitle = false;
    std::optional<HTMLCodeStyle> codeStyle;
    std::optional<OrgTree> documentTree;
    // Keyed by a block's whole text: hashed, since long keys share long prefixes.
    std::unordered_map<std::u16string, std::vector<std::optional<std::int64_t>>> blockLocs;
    std::shared_ptr<ExportSource> source;
    std::map<std::u16string, std::u16string> affiliated;
    std::u16string lastExports = u"code";
    // A preview of a file the user did not necessarily write: no raw HTML
    // from the document, no event-handler attributes, no script links.
    bool confined = false;
    // Headings of other files that id: links name, and the exported file's
    // folder, from which their pages are reached.
    std::function<std::optional<ExportPolicy::LinkedHeading>(std::u16string_view id)> headingWithID;
    std::optional<std::u16string> directory;
    // Threads the document's sections are rendered by: 0 lets the text's
    // size choose (one below half a megabyte), any other number asks for
    // that many, as tests do.
    unsigned workers = 0;
    // The runs the last document's elements were rendered in; 1 when they
    // were walked on one thread.
    std::size_t runsRendered = 0;

    // Page-level entries.
    std::u16string document(std::u16string_view text);
    std::u16string render(const CiteProcessor::Pieces& pieces);

    // Structure.
    std::u16string inlineString(std::u16string_view s);
    void heading(const SyntaxNode& node, std::u16string& out);
    // A heading of the section (if any) whose property drawer may give its id.
    void heading(const GreenNode& node, const GreenNode* section, std::u16string& out);
    std::u16string slug(std::u16string_view title);
    // The two steps of `slug`: the letters and digits of a title, then the
    // first id made of them that no heading has taken.
    static std::u16string slugBase(std::u16string_view title);
    std::u16string uniqueSlug(std::u16string base);
    static std::u16string slugOnly(std::u16string_view text);
    std::u16string tableOfContents();
    static std::optional<std::unordered_set<std::int64_t>> selection(const OrgTree& tree,
                                                                     const std::vector<std::u16string>& tags);
    // The same from a model of the tree its caller already has.
    static std::optional<std::unordered_set<std::int64_t>> selection(const DocumentModel& model,
                                                                     const std::vector<std::u16string>& tags);
    // Whether any of the tags may stand in a heading's tag list of `text`;
    // when none does, no heading can be selected and no selection is needed.
    static bool mayCarryTag(std::u16string_view text, const std::vector<std::u16string>& tags);
    static SectionExport sectionExport(const SyntaxNode& heading, const ExportOptions& options,
                                       const std::optional<std::unordered_set<std::int64_t>>& selected);

    // Footnote definitions and the first line numbers of numbered listings,
    // found by one walk; a large document's in parts, on the threads that
    // render its sections.
    void collectBlocksAndDefinitions(const OrgTree& tree);
    // A footnote reference's mark, appended to `out`.
    void footnote(std::u16string_view text, std::u16string& out);
    std::u16string footnoteSection();

    // Elements. The writing forms append to one output text; the others
    // return a piece of their own for callers that edit it.
    std::u16string element(const SyntaxNode& node);
    void element(const SyntaxNode& node, std::u16string& out);
    void paragraph(const SyntaxNode& node, std::u16string& out);
    std::optional<std::u16string> soleImage(const SyntaxNode& node);
    void list(const SyntaxNode& plainList, std::u16string& out);
    void list(const std::vector<SyntaxNode>& items, std::u16string& out);
    void listItem(const SyntaxNode& item, std::u16string& out);
    std::pair<std::u16string, std::u16string> descriptionParts(const SyntaxNode& item);
    static bool isOrdered(const SyntaxNode& item);
    // A node's own tokens as views into its green node, without copying text.
    static std::vector<GreenNode::Child> ownTokens(const SyntaxNode& node);
    // A node's text up to its first line end, without the rest.
    static std::u16string firstLine(const GreenNode& node);
    void table(const SyntaxNode& node, std::u16string& out);
    std::u16string gridTable(const SyntaxNode& node);

    // Blocks.
    struct Listing {
        std::u16string code; // the lines joined by line feeds, labels taken out
        std::optional<std::int64_t> loc;
        Coderef::Switches switches;
        std::map<std::int64_t, std::u16string> refs;
    };
    void block(const SyntaxNode& node, std::u16string& out);
    std::u16string blocks(std::u16string_view text);
    // `text` is the block's text without its final line end, the key of its
    // first line number.
    Listing code(std::u16string_view text, std::u16string_view beginLine, const std::vector<std::u16string_view>& bodyLines);
    static std::vector<std::u16string_view> dedent(const std::vector<std::u16string_view>& lines);
    static std::vector<std::u16string> splitLines(std::u16string_view html);
    static std::vector<std::pair<std::u16string, std::u16string>> parseAttributes(std::u16string_view text);

    // Inline objects.
    std::u16string inlineHTML(const SyntaxNode& node);
    void inlineHTML(const SyntaxNode& node, std::u16string& out);
    void inlineHTML(const GreenNode& node, std::u16string& out);
    void object(const GreenNode& node, std::u16string& out);
    std::u16string entities(std::u16string_view text);
    // LaTeX math (groups 1 to 4), entities (5, 6) and sub- and superscripts
    // (7, 8) in running text; compiled once and shared with the ODT renderer.
    static const Regex& textObjects();
    static std::u16string escape(std::u16string_view text);
    static void appendEscaped(std::u16string& out, std::u16string_view text);
    std::u16string link(const SyntaxNode& node);
    void link(const SyntaxNode& node, std::u16string& out);
    void timestamp(std::u16string_view text, std::u16string& out);

private:
    // A piece of a run's page that only the join can write, in the order the
    // one-thread walk makes them.
    struct Deferred {
        enum class Kind { footnote, headingId, customId, sectionNumber, figure };
        Kind kind;
        std::u16string text; // the reference, the slug of the title or the custom id
        std::int64_t level = 0;
        bool inLinkDescription = false;
    };
    // The pieces of the run being rendered; none outside a run.
    std::optional<std::vector<Deferred>> deferred_;
    // Keeps the piece and writes its placeholder.
    void defer(Deferred piece, std::u16string& out);
    // The piece as the one-thread walk would have written it at this point,
    // appended to `out`; a heading id unescaped. The piece's text may be
    // taken: only its kind is read afterwards.
    void resolve(Deferred&& piece, std::u16string& out);
    // `uniqueSlug`, appended to `out`.
    void appendUniqueSlug(std::u16string base, std::u16string& out);
    struct Run;
    // What the walk asks of the document's text alone: each is a scan of
    // the whole text, made by another thread while a large text is parsed.
    // Those only the walk in runs reads are left out for a text walked on
    // one thread.
    struct TextFacts {
        bool mayCarrySelectTags = false;
        // No radio target and no placeholder's mark.
        bool walkableInRuns = false;
        bool namesIds = false;
        bool setsHeaderArguments = false;
    };
    TextFacts textFacts(std::u16string_view text, bool inRuns) const;
    // The top-level elements rendered in runs on several threads and
    // joined into `out`; false, with nothing written, where the document
    // is walked on one thread instead.
    bool walkInRuns(const OrgTree& tree, std::u16string_view text, const TextFacts& facts, std::u16string& out);
    // The runs of a text walked on `threads`, sharing what every run reads
    // (the code's model, the id anchors, the lookup of other files'
    // headings under `lookups`); none where it makes fewer than two.
    std::vector<Run> runsFor(const OrgTree& tree, std::u16string_view text, const TextFacts& facts,
                             unsigned threads, std::mutex& lookups);
    struct Numbering;
    Numbering numbering() const;
    void restore(Numbering kept);
    // The threads a text of `units` is rendered by: `workers`, or as its size asks.
    unsigned threadsFor(std::size_t units) const;
    // Whether nothing in the text or the renderer keeps the walk to one thread.
    bool walkableInRuns(const TextFacts& facts) const;
    void renderRun(Run& run, const OrgTree& tree, std::u16string_view text) const;
    struct Joining;
    // Makes the run's pieces and takes its contents entries; false where
    // the run cannot be joined to those before it.
    bool resolveRun(Run& run, Joining& joining);
    // Appends the resolved run to `out` and lets its renderer go.
    static void copyRun(Run& run, std::u16string& out);
    // Renders the runs on the process's workers and joins each, in order,
    // into `out` as soon as it and those before it are ready; stops at the
    // first run that can't be joined (`joining` says which way).
    void renderAndJoin(std::vector<Run>& runs, const OrgTree& tree, std::u16string_view text, unsigned threads,
                       Joining& joining, std::u16string& out);
    static void appendSectionDigits(std::u16string& out, std::vector<std::int64_t>& numbers, std::int64_t level);
    // The writers of the element kinds that `element` hands each element to.
    struct ElementHooks;
    // The writers of the object kinds that `object` hands each object to.
    struct ObjectHooks;
    std::u16string listingContent(std::u16string highlighted, const Listing& listing);
    std::u16string scripts(std::u16string_view source, char16_t marker, std::u16string_view body);
    std::u16string fixedWidth(const SyntaxNode& node);
    std::u16string inlineTask(const SyntaxNode& node);
    // The elements among the node's children at positions [first, last).
    void elementsOf(const SyntaxNode& node, std::u16string& out, std::size_t first = 0,
                    std::size_t last = std::size_t(-1));
    // Swaps `source` for a nested rendering and puts it back afterwards.
    using SourceScope = ScopedSource<HTMLRenderer>;

    // Levels of block bodies being rendered, each a call of `blocks`.
    int nesting_ = 0;
    // Table-of-contents entries hold no links, anchors or footnote marks.
    bool linkFree_ = false;
    // Inside a link's description footnote marks carry no anchor of their own.
    bool inLinkDescription_ = false;
    // The document's source and example blocks in order (nodes of
    // `documentTree`), and their lines once a code reference asks for them.
    std::vector<const GreenNode*> listings_;
    std::optional<std::vector<std::vector<std::u16string>>> coderefBlocks_;
    const std::vector<std::vector<std::u16string>>& coderefBlocks();
    std::unordered_map<std::u16string, std::int64_t> nextSuffix_;
    // The anchor of each heading of `documentTree` that has an ID, by ID.
    std::optional<std::unordered_map<std::u16string, std::u16string>> idAnchors_;
    const std::unordered_map<std::u16string, std::u16string>& idAnchors();
    std::u16string idTarget(std::u16string_view id);
    // A heading's anchor from its title alone, as a link by title finds it.
    static std::u16string anchorOf(std::u16string_view title);
    // Whether a keyword is a done state, by keyword as written: a document
    // uses a handful of keywords on thousands of headings.
    std::vector<std::pair<std::u16string, bool>> doneKeywords_;
    // The buffer a heading's title source is written into, kept between headings.
    std::u16string titleScratch_;
    bool isDone(std::u16string_view keyword);
};

} // namespace quivane
