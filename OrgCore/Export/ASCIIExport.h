#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OrgCore/Export/ExportDictionary.h"
#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/ExportSource.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The plain-text back-end: a document laid out for 72 columns in ASCII,
// Latin-1 or UTF-8. Like the LaTeX back-end it renders a fixed subset of Org
// and refuses everything else with `LaTeXExport::Unsupported`, whose reason
// names the construct; a refused export returns no text at all. The two
// read and refuse the settings alike (`LaTeXExport::readSettings`) and
// prepare code listings alike (`LaTeXRenderer::listing`).
namespace ASCIIExport {

enum class Charset { ascii, latin1, utf8 };

// "ascii", "latin1", "utf-8".
std::u16string_view rawValue(Charset charset);
std::optional<Charset> charsetFromRawValue(std::u16string_view raw);

// The export of one document; `author` and `language` stand in when the
// document has no AUTHOR or LANGUAGE keyword; `file` asks for a final line
// feed on a non-empty result.
std::u16string document(std::u16string_view text, const OrgSettings& settings,
                        const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now,
                        Charset charset, bool bodyOnly, std::u16string_view author, std::u16string_view language,
                        bool file);

} // namespace ASCIIExport

// Sets a member for the life of the value and puts the old value back, also
// when rendering throws.
template <typename T>
class ScopedValue {
public:
    ScopedValue(T& target, T value) : target_(target), saved_(std::move(target)) { target_ = std::move(value); }
    ~ScopedValue() { target_ = std::move(saved_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& target_;
    T saved_;
};

// The state of one plain-text export. Made per export and dropped afterwards.
// Its parts: the construction checks, title block, headlines, contents and
// footnotes in ASCIIExport.cpp, the element walk, lists, blocks, listings and
// tables in ASCIIElements.cpp, inline objects, links and link notes in
// ASCIIInline.cpp.
class ASCIIRenderer {
public:
    using Inline = LaTeXRenderer::Inline;
    using Affiliated = LaTeXRenderer::Affiliated;
    using Charset = ASCIIExport::Charset;

    enum class Justify { left, center, right };
    // The line width and justification handed down the element walk.
    struct Context {
        std::int64_t width = 72;
        Justify justify = Justify::left;
    };
    // A link met in the text: its path and description, and the line the
    // link list shows for it.
    struct Noted {
        std::u16string footprint;
        std::optional<std::u16string> note;
    };

    // A forced line break as the inline layer writes it; filling and the
    // entry turn it into a line end.
    static constexpr std::u16string_view hardNewline = u"\u0001\n";
    static constexpr std::int64_t textWidth = 72;

    ASCIIRenderer(OrgTree tree, std::u16string text, OrgSettings settings, const std::vector<std::u16string>& keywords,
                  std::u16string language, Charset charset);
    // What the construction reads over every green node of the tree: the
    // kinds present and whether a link without a path would be a radio link.
    // The entry gathers it in its own walk for the keywords, so that the
    // tree is walked once.
    struct Census {
        std::array<bool, 256> kinds{};
        bool radioLink = false;
        void count(const GreenNode& node);
    };
    ASCIIRenderer(OrgTree tree, std::u16string text, OrgSettings settings, const std::vector<std::u16string>& keywords,
                  std::u16string language, Charset charset, const Census* census);

    std::u16string body();
    // Puts the title block and the contents before the body.
    void documentTemplate(std::u16string& body, std::u16string_view author);
    std::u16string titleBlock(std::u16string_view author);
    std::u16string parsed(const std::vector<std::u16string>& values);
    std::u16string inlineString(std::u16string_view text);
    std::u16string translate(std::u16string_view text) const;

    // Headlines, contents and footnotes.
    std::int64_t level(const SyntaxNode& heading) const;
    // Appends the heading's export; false when the heading is not exported.
    bool headline(const SyntaxNode& section, std::u16string& out);
    void headlineContent(const SyntaxNode& section, HTMLRenderer::SectionExport outcome, std::int64_t level,
                         std::int64_t width, std::size_t remembered, std::u16string& out);
    std::u16string buildTitle(const SyntaxNode& heading, std::int64_t width, bool underline, bool notags, bool toc);
    const std::u16string& titleText(const SyntaxNode& heading);
    void section(const std::vector<SyntaxNode>& nodes, std::int64_t end, std::int64_t level, std::u16string& out);
    std::u16string tableOfContents(std::optional<std::int64_t> depth, std::int64_t width);
    std::u16string footnotes();
    std::u16string box(std::u16string_view text) const;
    std::int64_t blankLines(std::int64_t from, std::int64_t to) const;

    // Elements.
    using FirstParagraph = std::function<bool(const SyntaxNode&)>;
    using Written = std::function<void(const SyntaxNode&, const std::u16string&)>;
    std::u16string elements(const std::vector<SyntaxNode>& nodes, std::int64_t end, Context context,
                            const FirstParagraph& firstParagraph = nullptr, const Written& written = nullptr);
    std::optional<std::u16string> element(const SyntaxNode& node, const Affiliated& affiliated, Context context);
    std::u16string paragraph(const SyntaxNode& node, Context context, bool ignoreFirst, std::u16string_view prefix);
    std::u16string list(const SyntaxNode& node, Context context);
    std::optional<std::u16string> keyword(const SyntaxNode& node, Context context);
    bool hasContents(const std::vector<SyntaxNode>& children);
    static std::u16string justifyLines(std::u16string_view text, std::int64_t width, Justify justify, bool tabs);
    static std::u16string justifyBlock(std::u16string_view text, Context context);
    static std::u16string spaced(std::u16string_view text);

    // Blocks and listings.
    std::optional<std::u16string> block(const SyntaxNode& node, const Affiliated& affiliated, Context context);
    // The ":exports" value of a source block of the current source.
    std::u16string exportsOf(const SyntaxNode& block);
    static std::u16string exportsOf(const SyntaxNode& block, ExportSource& in);
    std::optional<std::u16string> blockContents(const std::vector<std::u16string>& lines, Context context);
    std::u16string verse(const std::vector<std::u16string>& lines);
    std::u16string formatCode(const std::vector<std::u16string>& lines);
    std::optional<std::int64_t> blockLoc(const std::vector<std::u16string>& lines, bool numbered);
    const std::vector<std::vector<std::u16string>>& exportedBlocks();
    // Whether a block is one of `exportedBlocks` as far as its place decides:
    // not below a section left out, not a source block's results, not a
    // source block exported as "none".
    bool countedBlock(const SyntaxNode& node);
    std::optional<std::u16string> buildCaption(const Affiliated& affiliated, std::u16string_view type,
                                               std::int64_t& counter, Context context);

    // Tables.
    std::u16string table(const SyntaxNode& node, const Affiliated& affiliated, Context context);

    // Inline objects and links.
    std::vector<Inline> inlineItems(const SyntaxNode& node, bool trimmed);
    std::u16string transcode(const std::vector<Inline>& items);
    void transcodeInto(std::u16string& out, const std::vector<Inline>& items);
    // The object written at the end of `out`; false where it writes nothing.
    bool objectInto(std::u16string& out, const SyntaxNode& node, const std::vector<Inline>& items);
    std::u16string link(const SyntaxNode& node, const std::vector<Inline>& items);
    std::u16string footnoteReference(const SyntaxNode& node);
    std::u16string plainText(std::u16string_view text) const;
    void appendPlainText(std::u16string& out, std::u16string_view text) const;
    std::u16string plainTextAndLinks(std::u16string_view text) const;
    void appendPlainTextAndLinks(std::u16string& out, std::u16string_view text) const;
    std::u16string inlineObjects(std::u16string_view text);
    std::u16string describeLinks(std::size_t from, std::int64_t width);
    // Display columns, wide characters counting two.
    static std::int64_t width(std::u16string_view text);
    // Some character is wide, or a zero-width or combining character.
    static bool wideOrCombining(std::u16string_view text);

    // Look-ups.
    bool excluded(const SyntaxNode& node) const;
    bool namedElement(std::u16string_view name) const;
    std::optional<std::pair<std::u16string, std::int64_t>> definition(std::u16string_view label) const;
    std::optional<HeadingInfo> resolveHeading(std::u16string_view type, std::u16string_view path) const;
    std::u16string describeHeading(const HeadingInfo& heading);
    bool target(std::u16string_view text) const;

    // Outlines and nested texts deeper than this are refused rather than
    // risking the stack.
    static constexpr int maxDepth = 200;

    OrgTree tree;
    std::u16string source;
    OrgSettings settings;
    ExportOptions options;
    std::map<std::u16string, std::vector<std::u16string>> keywords;
    std::u16string language;
    Charset charset;
    bool numbered = true;
    std::optional<std::int64_t> num;
    bool withTOC = true;
    std::optional<std::int64_t> toc;
    std::optional<std::unordered_set<std::int64_t>> selected;
    std::int64_t levelOffset = 0;
    std::shared_ptr<ExportSource> exportSource;
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> numbers;
    std::vector<std::pair<std::int64_t, std::int64_t>> exported;
    bool linksToNotes = true;
    std::optional<std::u16string> currentSource;
    std::unordered_map<std::int64_t, std::u16string> titles;
    bool isolatedTimestamps = false;
    std::int64_t tableCount = 0;
    std::int64_t listingCount = 0;
    std::vector<Noted> noted;
    bool noting = true;
    std::map<std::u16string, std::int64_t> footnoteNumbers;
    std::vector<std::pair<std::optional<std::u16string>, std::optional<std::u16string>>> footnoteOrder;
    bool inFootnote = false;

private:
    // The writers of the element kinds that `element` hands each element to.
    struct ElementHooks;
    // The writers of the object kinds that `objectInto` hands each object to.
    struct ObjectHooks;
    void collectHeadings();
    bool isFootnoteSection(const SyntaxNode& heading) const;
    std::int64_t headlineLevels() const;
    // The model of the whole document, made when first asked for: most
    // exports never need it.
    const DocumentModel& model() const { return documentSource_->model(); }
    std::optional<SyntaxNode> headingAt(std::int64_t start) const;
    const std::u16string& text() const { return currentSource ? *currentSource : source; }
    ExportDictionary::Encoding encoding() const;
    std::u16string withSource(const OrgTree& tree, std::u16string_view text, bool current,
                              const std::function<std::u16string()>& render);

    // The section number and the rendered title of each exported heading by
    // its place in `exported`. Headlines and the contents meet the headings
    // in that order, so they are found without a look-up by position; the
    // numbers point into `numbers`.
    std::vector<const std::vector<std::int64_t>*> exportedNumbers_;
    std::vector<std::optional<std::u16string>> exportedTitles_;
    std::size_t nextHeadline_ = 0;
    std::optional<std::unordered_map<std::int64_t, std::size_t>> exportedIndex_;
    // The place of an exported heading in `exported`, `hint` tried first.
    std::optional<std::size_t> exportedPlace(const SyntaxNode& heading, std::optional<std::size_t> hint);
    std::u16string buildTitle(const SyntaxNode& heading, std::int64_t width, bool underline, bool notags, bool toc,
                              std::optional<std::size_t> place);
    const std::u16string& titleText(const SyntaxNode& heading, std::optional<std::size_t> place);

    std::optional<std::vector<std::vector<std::u16string>>> exportedBlocks_;
    // The blocks of the document, in document order.
    std::vector<SyntaxNode> blocks_;
    // The source of the whole document, whatever `exportSource` is meanwhile.
    std::shared_ptr<ExportSource> documentSource_;
    // Look-up tables built on first use: one walk of the tree per export
    // rather than one per link or footnote.
    struct Lookups {
        std::unordered_map<std::u16string, SyntaxNode> definitions;  // the first definition of a label
        std::vector<std::vector<std::u16string>> targets;            // words of every target
        std::vector<std::vector<std::u16string>> names;              // words of every NAME keyword
    };
    const Lookups& lookups() const;
    // The heading nodes by start, made when a link first asks: the headlines
    // and the contents have the exported ones at hand.
    const std::unordered_map<std::int64_t, SyntaxNode>& headingNodes() const;
    mutable std::optional<std::unordered_map<std::int64_t, SyntaxNode>> headingNodes_;
    // The heading of each exported section and how it is exported, by its
    // place in `exported`.
    std::vector<SyntaxNode> exportedHeadings_;
    std::vector<HTMLRenderer::SectionExport> exportedOutcomes_;
    // One walk of the elements that may hold blocks, in document order;
    // `blocks` and `definitions`, when given, receive the blocks and the
    // footnote definitions met.
    Lookups gatherLookups(std::vector<SyntaxNode>* blocks, std::vector<SyntaxNode>* definitions) const;
    mutable std::optional<Lookups> lookups_;
    // The first exported heading (an index into the model) by the words of
    // its title, by CUSTOM_ID and by ID: made when a link first asks, since
    // most documents link to no heading.
    using HeadingKeys = ElementWalk::HeadingKeys;
    const HeadingKeys& headingKeys() const;
    mutable std::optional<HeadingKeys> headingKeys_;
    std::optional<Coderef::BlockStarts> blockStarts_;
    int depth_ = 0;

    struct Nesting {
        ASCIIRenderer& r;
        explicit Nesting(ASCIIRenderer& r);
        ~Nesting() { --r.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
    };
};

} // namespace quivane
