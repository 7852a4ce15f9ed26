#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Support/SharedUnits.h"
#include "OrgCore/Parser/Lines.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

namespace OrgParser {

// Turns any text into a lossless tree: the tokens of the result spell the
// text exactly. The text's in-buffer settings refine the defaults.
// A parse runs in steps: the lines are split and classified (Lines.h), each
// begin line finds its end by a binary search among the end lines, the
// in-buffer settings are applied (Settings.h), then the tree is built line by
// line, the outline in Parser.cpp and the elements in Elements.cpp. Every
// stretch of inline text goes through the inline scanner (Inline.h), and the
// rules that count characters count grapheme clusters (Characters.h).
OrgTree parse(std::u16string_view text, const OrgSettings& defaults);
// The same tree, its nodes pointing into `text` for their longer tokens'
// text instead of holding copies of it (see GreenBuilder::shareSource).
OrgTree parse(const SharedUnits& text, const OrgSettings& defaults);

} // namespace OrgParser

// The block parser. It borrows its text: the lines are views into it, so the
// text must outlive the parser and stay where it is. Every operation starts at
// line `i`, consumes whole lines and leaves `i` on the first line it did not
// consume; every node it opens it also closes.
class Parser {
public:
    // Classifies the lines with the defaults' flags, pairs begin and end
    // lines, then applies the text's in-buffer settings.
    Parser(std::u16string_view text, const OrgSettings& defaults);
    // The same line table with the given settings taken as they are (used to
    // re-parse a piece of a document with the document's settings).
    static Parser withSettings(std::u16string_view text, OrgSettings settings);
    // The same with settings shared, as a tree holds them (a reparse reads
    // its tree's without a copy).
    static Parser withSettings(std::u16string_view text, std::shared_ptr<const OrgSettings> settings);

    static BlockEnds matchEnds(const std::vector<ClassifiedLine>& info, const std::vector<RawLine>& lines);
    // The same from the marked lines among them (markedLines), which are all it reads.
    static BlockEnds matchEnds(const std::vector<ClassifiedLine>& info, const std::vector<RawLine>& lines,
                               const std::vector<MarkedLine>& marked);

    // Builds the tree. The top-level sections of a large text are parsed by
    // the process's workers at once, each reading its lines from this parser's table, and
    // put in order under the document: a section's parse reads no line past
    // the heading that ends it, so the tree is the one a single thread
    // makes. `workers` 0 lets the text's size choose how many (one below
    // half a megabyte); any other number asks for that many, as tests do.
    OrgTree run(unsigned workers = 0);
    // The same tree alone, for a caller that takes the settings itself.
    GreenNodePtr build(unsigned workers);

    // Outline.
    void parseSection(std::int64_t level);
    void headingLine(const RawLine& line);
    static std::optional<std::u16string_view> priorityCookie(std::u16string_view s);
    struct TagSplit {
        std::u16string_view title, gap, tags, trailing;
    };
    static TagSplit splitTags(std::u16string_view s);
    // A heading line's content split as its tokens are: the stars, the
    // TODO keyword and the priority cookie, each with the blanks after it
    // (all empty where the line has none), then the rest cut into title
    // and tags. The tree's heading and the agenda's quick reading both take
    // their parts from here.
    struct HeadingSplit {
        std::u16string_view stars, starsGap, todo, todoGap, priority, priorityGap;
        TagSplit rest;
    };
    HeadingSplit splitHeading(std::u16string_view content) const;
    // Whether a word is one of the settings' TODO keywords, compared under
    // canonical equivalence.
    bool isTodoKeyword(std::u16string_view word) const;
    // Whether line l opens a property drawer: a drawer named PROPERTIES in
    // any letter case that has its end.
    bool isPropertiesBegin(std::int64_t l) const;
    // The run of blanks at the start of s that the parse makes a whitespace
    // token: the spaces and tabs, less the last when a joiner that follows
    // makes it part of another character.
    static std::u16string_view leadingBlanks(std::u16string_view s);
    static bool isTagString(std::u16string_view s);
    void propertyDrawer(std::int64_t end);
    void inlineTask(std::int64_t limit);

    // Token helpers.
    std::u16string_view whitespace(std::u16string_view s);
    void line(std::int64_t index);
    // Lines [from, to) as line() makes each, in one call: a block's body
    // or a run of comments is many lines of the same two or three tokens.
    void lineRun(std::int64_t from, std::int64_t to);
    void single(SyntaxKind kind);

    // Elements.
    void element(std::int64_t limit, std::optional<std::int64_t> floor);
    void paragraph(std::int64_t limit, std::optional<std::int64_t> floor);
    void list(std::int64_t limit, std::optional<std::int64_t> floor);
    void item(std::int64_t base, std::int64_t limit);
    void table(std::int64_t limit, std::optional<std::int64_t> floor);
    void tableRow();
    void footnoteDefinition(std::int64_t limit);
    void consecutive(SyntaxKind kind, std::int64_t limit, std::optional<std::int64_t> floor, LineClass::Kind matching);
    std::optional<std::int64_t> tableElEnd(std::int64_t limit, std::optional<std::int64_t> floor);
    static std::optional<std::u16string_view> counter(std::u16string_view s);
    static std::optional<std::u16string_view> checkbox(std::u16string_view s);
    struct DescriptionTag {
        std::u16string_view tag, separator;
    };
    static std::optional<DescriptionTag> descriptionTag(std::u16string_view s);
    // An item line's content split as its tokens are: the indentation, the
    // bullet, the counter, the checkbox and a description list's tag, each
    // part after the first with the blanks after it (all empty where the
    // line has none), then the rest, where the item's first paragraph
    // begins. The tree's item and the agenda's quick reading both take
    // their parts from here.
    struct ItemSplit {
        std::u16string_view indent, bullet, bulletGap, counter, counterGap, checkbox, checkboxGap;
        std::optional<DescriptionTag> tag;
        std::u16string_view tagGap, rest;
    };
    static ItemSplit splitItem(std::u16string_view content);

    // Every stretch of inline text (titles, paragraphs, cells, item tags,
    // footnote definitions, planning and clock lines) goes through here.
    void scanInline(std::u16string_view text);
    // The same for a stretch that runs from `from`, within line `first`'s
    // content, through the end of line `last`: plain text is cut at the line
    // table's line ends instead of searched for them.
    void scanInlineLines(const char16_t* from, std::int64_t first, std::int64_t last);
    // The same for a stretch inside one line's content, which holds no line
    // ending: its plain text is one token.
    void scanInlineInLine(std::u16string_view text);
    // A node of this kind holding such a stretch.
    void inlineInLineNode(SyntaxKind kind, std::u16string_view text);
    // The cells of a table row's content (after its indentation; no rule)
    // and the bars between them, each cell's text through the inline scan.
    void tableCells(std::u16string_view row);
    // Appends the row node of a row without indentation whose cells are all
    // plain text, each check made once for the row; false, with nothing
    // appended, for any other row.
    bool plainRow(std::u16string_view row, std::u16string_view ending);
    // Where the units that may be read with a row of the line table's text end.
    const char16_t* readableAfter(std::u16string_view row) const;
    // Text and line endings as plain tokens.
    void plainText(std::u16string_view text);
    // Lines first..last as plain tokens, the first from `from` on.
    void plainLines(const char16_t* from, std::int64_t first, std::int64_t last);

    // Whether a paragraph may run on over line `j`.
    bool paragraphContinues(std::int64_t j) const;

    std::vector<RawLine> lines;
    std::vector<ClassifiedLine> info;
    BlockEnds blockEnds;

private:
    // The marked lines of the parser's own table (markedLines).
    std::vector<MarkedLine> marked_;
    // The settings, shared with the trees this parser makes.
    std::shared_ptr<const OrgSettings> shared_;

public:
    // The settings the parse reads (those shared_ points to, which never
    // change for a parser).
    const OrgSettings& settings;
    const std::shared_ptr<const OrgSettings>& sharedSettings() const { return shared_; }
    GreenBuilder builder;
    std::int64_t i = 0;
    // Table rows that may be put into the tree as they are, keyed by the
    // row's whole line text, ending included.
    std::unordered_map<std::u16string, GreenNodePtr> reusableRows;

    // List nesting beyond this depth is read as paragraphs, so that no input
    // can exhaust the call stack.
    static constexpr int maxListDepth = 100;

private:
    explicit Parser(std::shared_ptr<const OrgSettings> settings);
    // Splits and classifies the lines and pairs begin and end lines, then
    // scans the in-buffer settings; called while the parser is made, when
    // only the members declared before shared_ are (marked_ among them),
    // so it writes no other.
    std::shared_ptr<const OrgSettings> tableThenSettings(std::u16string_view text, const OrgSettings& defaults);
    void buildLineTable(std::u16string_view text, bool alphabetical);
    // Points the parse at the parser's own line table.
    void readOwnTable();
    // The top-level sections from line i on, by `workers` threads.
    void sections(unsigned workers);
    // A parser of lines [from, to) of this one, with its settings; it reads
    // this one's lines, so this one must outlive it.
    Parser slice(std::int64_t from, std::int64_t to) const;
    std::int64_t count() const { return lineCount_; }
    const LineClass& cls(std::int64_t l) const { return lineClasses_[l].cls; }
    std::int64_t indentOf(std::int64_t l) const { return lineClasses_[l].indent; }
    const RawLine& raw(std::int64_t l) const { return lineViews_[l]; }
    std::u16string_view restAfterIndent(std::int64_t l) const;
    // Any element but a blank line, which element() puts in itself.
    void nonBlankElement(std::int64_t limit, std::optional<std::int64_t> floor);
    void blockElement(SyntaxKind kind, std::int64_t end);
    void drawer(std::int64_t end);
    void tableEl(std::int64_t end, std::int64_t limit, std::optional<std::int64_t> floor);
    void tableFormulas(std::int64_t limit, std::optional<std::int64_t> floor);
    void takeTodoNames();
    // Whether a word is one of the names as it stands (isTodoKeyword without
    // the composed form).
    bool isTodoName(std::u16string_view word) const;
    // isTodoKeyword for a word of ASCII alone.
    bool isAsciiTodoKeyword(std::u16string_view word) const;
    // Scans a stretch whose first object candidate is at `first` (0 when the
    // document has radio targets, which any unit may begin).
    void runScanner(std::u16string_view text, std::size_t first);

    // The lines the parse reads: this parser's own table, or for a slice a
    // run of the table of the parser that made it, which outlives it (a
    // thread's copy of its lines was memory its arena kept after the parse).
    const RawLine* lineViews_ = nullptr;
    const ClassifiedLine* lineClasses_ = nullptr;
    std::int64_t lineCount_ = 0;
    // The TODO keywords, as written and composed. A handful are compared as
    // views (a look-up in the set made a string of every heading's first
    // word); the set serves a text that declares many.
    std::vector<std::u16string> todoNames_;
    TextSet manyTodoNames_;
    // The first units of those names: a word that begins with none of them
    // is no keyword, which spares the comparisons for most headings.
    std::array<bool, 128> todoFirstUnits_{};
    bool wideTodoFirst_ = false;
    // Bit n set for a name of n units (63 for any longer): an ASCII word is
    // a name only if it is one's length.
    std::uint64_t todoLengths_ = 0;
    // Made at the first stretch of inline text, with the settings' radio targets.
    std::unique_ptr<InlineScanner> scanner_;
    int listDepth_ = 0;
    // The last table.el walk: lines from `from` to `walkEnd` share its end.
    struct TableElWalk {
        std::int64_t from = -1, walkEnd = -1;
        std::optional<std::int64_t> floor;
    } tableElWalk_;
};

inline std::u16string_view Parser::leadingBlanks(std::u16string_view s) {
    // Blanks are counted by units: of a run of them, only the last can be
    // joined by what follows it into another character. Inline, as the
    // parts of every item and heading line are cut by it.
    // Most runs are none or a single blank (after the stars, a bullet, a
    // keyword): those are told by the first two units, before the loop,
    // which the compiler unrolls with a setup that cost more than the run.
    const auto blank = [&s](std::size_t at) { return s[at] == u' ' || s[at] == u'\t'; };
    if (s.empty() || !blank(0)) return s.substr(0, 0);
    std::size_t n = 1;
    if (n < s.size() && blank(n)) {
        ++n;
        while (n < s.size() && blank(n)) ++n;
    }
    if (n < s.size() && s[n] >= characters_detail::firstJoiner && clusterEnd(s, n - 1) != n) --n;
    return s.substr(0, n);
}

} // namespace quivane
