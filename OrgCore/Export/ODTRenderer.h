#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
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
#include "OrgCore/Export/ExportSource.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/HeadingInfo.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

class Regex;

namespace ODTExport {
// The one error of the ODT export: an option it refuses, a construct it
// cannot write or a picture it cannot read, said in one sentence.
class Failure : public UserError {
  public:
    explicit Failure(const std::u16string& message);
    const std::u16string& message() const { return message_; }
    bool operator==(const Failure& other) const { return message_ == other.message_; }

  private:
    std::u16string message_;
};
} // namespace ODTExport

// Turns one parsed Org document into the body of an OpenDocument content.xml
// and gathers what the other package parts need: automatic table styles,
// pictures, the numbering depth and the first construct it could not write.
// One renderer serves one export. Positions ("keys") are UTF-16 offsets into
// the exported document text; `base` is added to offsets inside texts that
// are parsed again on their own, so keys stay document offsets.
// Its parts: state and assembly in ODTRenderer.cpp, the collection pass,
// numbering and targets in ODTStructure.cpp, sections, headlines and contents
// in ODTSections.cpp, element dispatch in ODTElements.cpp, inline objects and
// escaping in ODTInline.cpp, then ODTLists, ODTTables, ODTBlocks, ODTImages
// (the picture sizes read from PNG, GIF, JPEG and SVG headers), ODTLinks and
// ODTFootnotes (footnotes and citations).
class ODTRenderer {
  public:
    struct Heading {
        std::int64_t key = 0;
        std::int64_t level = 1;
        std::vector<std::int64_t> ancestors;
        // The heading's facts, held by the renderer's own heading table.
        const HeadingInfo* info = nullptr;
        std::optional<SyntaxNode> node;
        std::int64_t relative = 1;
        std::optional<std::vector<std::int64_t>> number;
        bool lowLevel = false;
        std::u16string reference;
        // The UNNUMBERED value it has or inherits, read once by the
        // collection pass.
        std::optional<std::u16string> unnumbered;
    };
    struct Label {
        std::u16string category;
        std::u16string variable;
        std::u16string sequence;
        std::optional<std::u16string> reference;
    };
    enum class Container { quote, center };
    struct Frame {
        std::u16string style;
        bool heading = false;
        bool header = false;
    };
    enum class FootnotePass { body, definitions };
    struct Target {
        std::vector<std::u16string> words;
        std::int64_t key = 0;
        std::u16string reference;
    };
    struct Name {
        std::vector<std::u16string> words;
        std::int64_t key = 0;
    };
    struct Enumerable {
        std::int64_t key = 0;
        std::u16string category;
        std::vector<std::int64_t> ancestors;
    };
    struct Definition {
        std::u16string text;
        std::int64_t base = 0;
        bool isInline = false;
    };
    struct Image {
        std::u16string name;
        std::vector<std::uint8_t> data;
    };
    struct TableStyle {
        std::u16string name;
        std::u16string width;
    };
    struct ReferenceMet {
        std::u16string id;
        std::int64_t key = 0;
    };
    struct InlineDefinition {
        std::u16string text;
        std::int64_t base = 0;
    };
    struct Waiting {
        std::optional<std::u16string> label;
        std::optional<InlineDefinition> inlineDefinition;
    };
    struct ParagraphStyles {
        std::u16string plain = u"Text_20_body";
        std::u16string centred = u"OrgCenter";
        std::u16string quoted = u"Quotations";
    };

    ODTRenderer(OrgSettings settings, ExportOptions options, std::u16string directory);

    static constexpr std::int64_t all = std::numeric_limits<std::int64_t>::max();

    const OrgSettings settings;
    const ExportOptions options;
    const std::u16string directory; // folder of relative pictures and file links
    std::u16string language = u"en";
    std::optional<CiteProcessor> citations;
    bool inTitle = false;
    std::optional<std::u16string> author;
    bool dated = false;
    std::optional<ODTExport::Failure> failure;
    std::vector<Image> images;
    std::optional<std::int64_t> numbered = all;
    bool preserveBreaks = false;
    bool withFootnotes = true;
    bool withTables = true;
    bool withEntities = true;
    std::optional<bool> drawers;
    std::map<std::int64_t, Heading> headings;
    std::vector<std::int64_t> headingOrder;
    std::vector<Target> targets;
    std::vector<Name> names;
    std::map<std::int64_t, Label> labels;
    std::vector<Enumerable> enumerables;
    std::int64_t references = 0;
    std::optional<std::unordered_set<std::int64_t>> selected;
    std::optional<OrgTree> documentTree;
    std::unordered_map<std::u16string, std::vector<std::optional<std::int64_t>>> blockLocs;
    std::map<std::u16string, Definition> definitions;
    std::int64_t base = 0;
    std::int64_t depth = 0;
    std::set<std::int64_t> absorbed;
    std::shared_ptr<ExportSource> source;
    bool tocEntry = false;
    std::map<std::u16string, std::u16string> affiliated;
    std::u16string lastExports = u"code";
    std::optional<Container> container;
    ParagraphStyles paragraphStyles;
    bool standalone = false;
    std::vector<std::int64_t> headingStack;
    std::vector<Frame> frames;
    std::int64_t sections = 0;
    std::vector<TableStyle> tableStyles;
    std::int64_t tableCount = 0;
    std::int64_t frameCount = 0;
    std::optional<std::int64_t> imageKey;
    bool imageCaptioned = false;
    std::optional<std::u16string> imageCaption;
    std::optional<std::u16string> imageAttributes;
    bool verse = false;
    bool afterFootnote = false;
    std::map<std::u16string, std::int64_t> footnoteNumbers;
    std::map<std::u16string, std::int64_t> firstReferences;
    std::optional<FootnotePass> footnotePass;
    // Whether the hidden numbering render passes by the pieces that cannot
    // render a footnote reference; off, it renders everything.
    bool lightNumbering = true;
    // Set for the hidden render when no heading line or keyword line holds a
    // footnote reference: a link then renders none that its paragraph does
    // not hold itself.
    bool linksRenderNoNotes = false;
    std::vector<ReferenceMet> referencesMet;
    std::set<std::u16string> labelsSeen;
    std::vector<Waiting> definitionsWaiting;

    struct Inner {
        std::u16string text;
        std::int64_t offset = 0;
    };

    // Document assembly.
    std::u16string document(std::u16string_view text);
    // The same body appended to `utf8` as UTF-8, encoded piece by piece as
    // it is written: the body of a large document is never held whole as
    // UTF-16.
    void document(std::u16string_view text, std::vector<std::uint8_t>& utf8);
    std::u16string inlineString(std::u16string_view text);
    std::u16string automaticStyles() const;
    std::u16string toc(std::int64_t depth, std::optional<std::int64_t> scope, bool local, bool templateTitle);

    // Records the first unsupported construct; later ones change nothing.
    void fail(std::u16string message);

    // Text helpers shared by every part of the renderer.
    static std::u16string escape(std::u16string_view text, bool quotes);
    static void escapeInto(std::u16string& out, std::u16string_view text, bool quotes);
    static std::u16string encodeSpaces(std::u16string_view escaped);
    // The text escaped with quotes, each space and tab an element of its own.
    static std::u16string escapeBlanks(std::u16string_view text);
    static std::u16string target(std::u16string_view text, std::u16string_view name);
    static std::vector<std::u16string> words(std::u16string_view text);
    static std::u16string bookmark(std::int64_t n);
    std::u16string span(std::u16string_view style, std::u16string_view text) const;

    // Elements.
    std::u16string element(const SyntaxNode& node);
    void appendElement(std::u16string& out, const SyntaxNode& node);
    std::u16string blocks(std::u16string_view text, std::int64_t base);
    std::u16string inlineContent(const SyntaxNode& node);
    std::u16string paragraph(const SyntaxNode& node, std::u16string_view prefix,
                             std::optional<std::u16string> style);
    void appendParagraph(std::u16string& out, const SyntaxNode& node, std::u16string_view prefix,
                         const std::optional<std::u16string>& style);
    std::u16string paragraphText(std::u16string_view text, std::u16string_view prefix,
                                 std::u16string_view style) const;
    std::u16string keyword(const SyntaxNode& node);
    std::u16string close(std::u16string_view content, std::optional<std::int64_t> start);
    std::u16string reopening(const std::optional<std::u16string>& content, const SyntaxNode& node);

    // Inline objects.
    std::u16string object(const SyntaxNode& node);
    std::u16string plainText(std::u16string_view text);
    std::u16string plain(std::u16string_view text) const;
    // The same appended to `out`.
    void appendPlainText(std::u16string& out, std::u16string_view text);
    void appendPlain(std::u16string& out, std::u16string_view text) const;
    std::u16string inlineString(std::u16string_view text, bool verse);

    // The collection pass, sections and headings.
    void collect(const OrgTree& tree);
    std::optional<std::u16string> unnumberedValue(const Heading& heading) const;
    std::optional<Inner> inner(const SyntaxNode& node) const;
    void numberFootnotes(std::u16string_view text);
    void section(std::u16string& out, const SyntaxNode& node, const SyntaxNode& heading, bool contents);
    struct HeadlineParts {
        std::optional<std::u16string> todo;
        std::optional<std::u16string> priority;
        std::u16string title;
        std::vector<std::u16string> tags;
    };
    HeadlineParts headlineParts(const SyntaxNode& heading);
    std::u16string headline(const SyntaxNode& heading);
    std::u16string tagsSpan(const std::vector<std::u16string>& tags) const;

    // Parts written elsewhere in the renderer.
    std::u16string list(const SyntaxNode& node);
    std::u16string closeItem(const SyntaxNode& item, std::u16string_view prefix,
                             std::optional<std::u16string> start);
    static std::u16string checkbox(const SyntaxNode& item);
    std::u16string table(const SyntaxNode& node);
    std::u16string block(const SyntaxNode& node);
    struct BlockParts {
        std::u16string type;
        std::u16string parameters;
        std::vector<std::u16string> lines;
        Inner body;
    };
    static BlockParts blockParts(const SyntaxNode& node);
    static std::vector<std::u16string> dedent(const std::vector<std::u16string>& lines);
    // `block` is what Coderef::block reads from `lines`.
    std::u16string numberedLines(const std::vector<std::u16string>& lines,
                                 const std::vector<std::u16string>& code, bool fontified,
                                 const std::optional<Coderef::Block>& block);
    std::u16string link(const SyntaxNode& node);
    static std::optional<std::u16string> linkPath(const SyntaxNode& node);
    std::u16string external(std::u16string_view url, const std::optional<std::u16string>& description,
                            bool picture);
    struct Destination {
        enum class Kind { heading, target, element };
        Kind kind = Kind::heading;
        Heading heading;
        std::u16string target;
        std::int64_t element = 0;
    };
    std::optional<Destination> resolve(std::u16string_view path) const;
    std::u16string toHeading(const Heading& heading, const std::optional<std::u16string>& description,
                             const std::optional<std::u16string>& customID);
    std::vector<std::u16string> titleWords(const Heading& heading) const;
    std::u16string footnote(const SyntaxNode& node);
    std::optional<std::u16string> definition(const std::optional<std::u16string>& label,
                                             const std::optional<InlineDefinition>& inlineText);
    std::u16string inlineDefinition(std::u16string_view text, std::int64_t base);
    std::u16string render(const CiteProcessor::Pieces& pieces);
    std::optional<SyntaxNode> soleImage(const SyntaxNode& paragraph) const;
    static std::optional<std::u16string> describedImage(const SyntaxNode& description);
    // The picture path of a link path: "file:" and any "::" search dropped.
    static std::optional<std::u16string> picturePath(std::u16string_view path);
    std::u16string image(std::u16string_view path);
    std::optional<std::u16string> label(std::int64_t key, const std::optional<std::u16string>& caption);
    static std::map<std::u16string, std::u16string> attributes(std::u16string_view text);
    static std::optional<double> attributeNumber(std::u16string_view name,
                                                 const std::map<std::u16string, std::u16string>& attributes);
    // A picture's pixel width and height read from its header, for PNG, GIF,
    // JPEG and SVG with plain lengths; none for anything else.
    static std::optional<std::pair<double, double>> pixelSize(const std::string& bytes);

    // The first paragraph of a tree in document order.
    static std::optional<SyntaxNode> firstParagraph(const OrgTree& tree);
    static const Regex& keywordPattern();

  private:
    // The writers of the element kinds that `appendElement` hands each
    // element to.
    struct ElementHooks;
    // The writers of the inline objects that take more than a line.
    struct ObjectWriters;
    // The writers of the object kinds that `object` hands each object to.
    struct ObjectHooks;
    // The writers of the kinds of link: to a file, a code reference, an ID,
    // a place in the document, and a link written as plain text.
    struct LinkWriters;
    // The facts of the document's headings: the document model's list when
    // the text may hold an inline task (whose property drawer the model
    // gives to the heading around it), else read by the collection pass
    // itself from each heading line and the property drawer below it, which
    // is all the model would find there.
    struct HeadingFacts {
        std::vector<HeadingInfo> model; // in document order
        std::deque<HeadingInfo> read;
        bool fromModel = false;
        // The facts of the heading whose line starts at `start`, if any.
        const HeadingInfo* find(std::int64_t start) const;
    };
    std::shared_ptr<HeadingFacts> facts_;
    // Where a text may hold a footnote reference, with its label, and how
    // many labels there are; none when the text holds an inline or
    // anonymous note, which numbers each place on its own.
    struct Notes {
        struct Place {
            std::size_t at = 0;
            std::u16string_view label;
        };
        std::vector<Place> places;
        std::size_t labels = 0;
    };
    static std::optional<Notes> referenceLabels(std::u16string_view text);
    // The places of the text the hidden numbering render reads.
    std::optional<Notes> notes_;
    // Whether the hidden numbering render has met every label: the rest of
    // it can number nothing.
    bool allLabelsMet() const;
    // Whether the hidden numbering render would meet no label it has not met
    // in the document's text from `from` to `to`:
    // when links render no notes, a piece renders only the references
    // written in it, and those it has met change no number.
    bool meetsNoNewLabel(std::size_t from, std::size_t to);
    // The text being prepared, while the preparation runs.
    std::optional<std::u16string_view> preparedText_;
    // Link descriptions being rendered: what one renders decides whether a
    // link writes a heading's title instead, so it is rendered in full.
    std::int64_t descriptions_ = 0;
    // Whether the hidden numbering render may leave out the text it would
    // write: outside link descriptions, nothing it writes is read again, and
    // plain text and the objects written from their own text alone meet no
    // footnote reference and change no state.
    bool sketching() const { return footnotePass && lightNumbering && descriptions_ == 0; }
    // What Coderef::block reads from each listing's lines, by the lines'
    // text, kept from the preparation so that rendering reads none again.
    std::unordered_map<std::u16string, Coderef::Block> parsedBlocks_;
    std::optional<Coderef::Block> parsedBlock(const std::vector<std::u16string>& lines) const;
    // The hidden numbering render needs only the footnote references it
    // meets, in order: a piece that cannot render one is passed by there.
    bool passesBy(const SyntaxNode& node) const;
    // Whether no heading line or keyword line holds a footnote reference.
    static bool notesOnlyInBody(std::u16string_view text);
    // Whether the render itself meets the references in the order the hidden
    // render would number them, so that it can number them as it goes.
    bool numbersAsMet(std::u16string_view text) const;
    // The largest footnote number given, and the count of numbers it was
    // taken over.
    std::int64_t largestFootnote_ = 0;
    std::size_t largestOver_ = 0;
    // What an export knows before it writes anything: listing numbers,
    // footnote definitions, the selection and the collection pass.
    void prepare(const OrgTree& tree, std::u16string_view text);
    std::u16string body(const OrgTree& tree, std::u16string_view text,
                        std::vector<std::uint8_t>* utf8 = nullptr);
    // The document parsed, prepared and rendered: as UTF-8 into `utf8` when
    // it is given, else as the text returned.
    std::u16string parsedBody(std::u16string_view text, std::vector<std::uint8_t>* utf8);
    // `facts` is none for a text parsed again on its own, whose headings the
    // document model does not know.
    void collect(const GreenNode& node, std::int64_t offset, const std::vector<std::int64_t>& ancestors,
                 HeadingFacts* facts);
    // The dedicated and radio targets inside inline content, by a walk over
    // its green nodes; `offset` is the node's offset in the tree walked.
    void collectTargets(const GreenNode& node, std::int64_t offset);
    // The collection pass over a section at `start`: its heading's facts
    // and, unless it is archived, its contents.
    void collectSection(const GreenNode& section, std::int64_t start, const std::vector<std::int64_t>& ancestors,
                        HeadingFacts* facts);
    std::u16string verbatimLines(const std::vector<std::u16string>& lines, std::u16string_view lastStyle,
                                 std::u16string_view style) const;
    std::u16string script(std::u16string_view whole, char16_t marker, std::u16string_view argument) const;
    // Swaps `source` for a nested rendering and puts it back afterwards.
    using SourceScope = ScopedSource<ODTRenderer>;
};

} // namespace quivane
