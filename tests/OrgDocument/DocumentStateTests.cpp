#include "OrgDocument/DocumentState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgDocument/DocumentTesting.h"

namespace quivane {
namespace {

using testing::bytes;
using Kind = DocumentState::EditError::Kind;
using Change = DocumentState::ExternalChange;

DocumentState make(std::string_view s) { return DocumentState(bytes(s), OrgSettings::defaults()); }

TextEdit edit(std::int64_t s, std::int64_t e, std::u16string r) { return TextEdit{{s, e}, std::move(r)}; }

// Everything that an operation must leave alone when it fails.
struct Snapshot {
    std::u16string text;
    std::int64_t revision;
    bool canUndo, canRedo;
    std::vector<std::uint8_t> source;
    std::u16string treeText;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snap(const DocumentState& d) {
    return {d.text(), d.revision(), d.canUndo(), d.canRedo(), d.mergeBase(), d.tree().green()->text()};
}

Kind failure(DocumentState& d, const std::vector<TextEdit>& edits, std::int64_t base) {
    try {
        d.apply(edits, base);
    } catch (const DocumentState::EditError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "the group was accepted";
    return Kind::readOnly;
}

TEST(DocumentState, FreshStateFromBytes) {
    auto d = make("\xEF\xBB\xBF* A\nbody\n");
    EXPECT_EQ(d.text(), u"* A\nbody\n");
    EXPECT_TRUE(d.hasBOM());
    EXPECT_EQ(d.revision(), 0);
    EXPECT_FALSE(d.isDirty());
    EXPECT_FALSE(d.canUndo());
    EXPECT_EQ(d.tree().green()->text(), d.text());
    EXPECT_EQ(d.encodedText(), bytes("\xEF\xBB\xBF* A\nbody\n"));
}

TEST(DocumentState, GroupsAreSortedAndInsertionsKeepTheirOrder) {
    auto d = make("0123456789");
    d.apply({edit(3, 3, u"A"), edit(3, 3, u"B")}, 0);
    EXPECT_EQ(d.text(), u"012AB3456789");
    ASSERT_EQ(d.undo(), (std::vector<TextEdit>{edit(3, 4, u""), edit(4, 5, u"")}));
    EXPECT_EQ(d.text(), u"0123456789");

    auto a = make("0123456789"), b = make("0123456789");
    a.apply({edit(8, 9, u"x"), edit(1, 2, u"yy")}, 0);
    b.apply({edit(1, 2, u"yy"), edit(8, 9, u"x")}, 0);
    EXPECT_EQ(a.text(), u"0yy234567x9");
    EXPECT_EQ(a.text(), b.text());
    // Touching edits pass, and so does an insertion listed before a replacement at its start.
    auto c = make("0123456789");
    c.apply({edit(0, 2, u"a"), edit(2, 4, u"b"), edit(5, 5, u"I"), edit(5, 8, u"R")}, 0);
    EXPECT_EQ(c.text(), u"ab4IR89");
    EXPECT_EQ(c.tree().green()->text(), c.text());
}

TEST(DocumentState, RefusedGroupsLeaveTheStateByteIdentical) {
    struct Case {
        const char* name;
        std::vector<TextEdit> edits;
        std::int64_t base; // relative to the state's revision
        Kind kind;
    } cases[] = {
        {"overlap", {edit(0, 3, u"a"), edit(2, 4, u"b")}, 0, Kind::overlappingEdits},
        {"insertion after replacement at its start", {edit(5, 8, u"R"), edit(5, 5, u"I")}, 0, Kind::overlappingEdits},
        {"stale", {edit(0, 0, u"x")}, -1, Kind::staleRevision},
        {"future", {edit(0, 0, u"x")}, 1, Kind::staleRevision},
        {"past the end", {edit(0, 1, u"ok"), edit(9, 11, u"x")}, 0, Kind::invalidRange},
        {"negative", {edit(-1, 0, u"x")}, 0, Kind::invalidRange},
        {"reversed", {edit(4, 2, u"x")}, 0, Kind::invalidRange},
    };
    for (const auto& c : cases) {
        auto d = make("0123456789");
        d.apply({edit(0, 1, u"Z")}, 0);
        d.undo();
        d.redo();
        const auto before = snap(d);
        EXPECT_EQ(failure(d, c.edits, d.revision() + c.base), c.kind) << c.name;
        EXPECT_EQ(snap(d), before) << c.name;
    }
}

TEST(DocumentState, ReadOnlyComesFirst) {
    auto d = make("ok \xFF\n");
    EXPECT_FALSE(d.isEditable());
    EXPECT_EQ(d.text(), u"ok \uFFFD\n");
    const auto before = snap(d);
    EXPECT_EQ(failure(d, {edit(0, 0, u"x")}, 0), Kind::readOnly);
    EXPECT_EQ(failure(d, {edit(0, 0, u"x")}, 7), Kind::readOnly);
    EXPECT_EQ(snap(d), before);
    EXPECT_THROW(d.encodedText(), DocumentState::EditError);
}

TEST(DocumentState, UndoRedoRestoreExactlyAndAdvanceTheRevision) {
    auto d = make("* A\nbody\n");
    EXPECT_FALSE(d.undo());
    EXPECT_EQ(d.revision(), 0);
    d.apply({edit(2, 3, u"Heading"), edit(4, 8, u"text\u00e9")}, 0);
    const std::u16string edited = d.text();
    EXPECT_EQ(edited, u"* Heading\ntext\u00e9\n");
    EXPECT_EQ(d.revision(), 1);
    d.undo();
    EXPECT_EQ(d.text(), u"* A\nbody\n");
    EXPECT_EQ(d.revision(), 2);
    EXPECT_FALSE(d.isDirty());
    EXPECT_TRUE(d.canRedo());
    d.redo();
    EXPECT_EQ(d.text(), edited);
    EXPECT_EQ(d.revision(), 3);
    d.undo();
    EXPECT_EQ(d.text(), u"* A\nbody\n");
    EXPECT_EQ(d.revision(), 4);
    EXPECT_EQ(d.tree().green()->text(), d.text());
    // A text changed and changed back encodes to the loaded bytes.
    EXPECT_EQ(d.encodedText(), bytes("* A\nbody\n"));
    // A new group empties the redo history; an empty group still counts.
    d.apply({}, 4);
    EXPECT_EQ(d.revision(), 5);
    EXPECT_TRUE(d.canUndo());
    EXPECT_FALSE(d.canRedo());
}

// The tree after every kind of change is the tree a whole parse gives.
TEST(DocumentState, TreeAlwaysMatchesAWholeParse) {
    auto d = make("#+TODO: NEXT | DONE\n* NEXT A :x:\nbody\n** B\n| a | b |\n#+begin_src sh\nls\n#+end_src\n");
    auto check = [&](const char* step) {
        const OrgTree whole = OrgParser::parse(d.text(), OrgSettings::defaults());
        EXPECT_TRUE(*d.tree().green() == *whole.green()) << step;
    };
    d.apply({edit(8, 12, u"WAIT"), edit(24, 26, u"* Promoted\n* "), edit(30, 30, u"| c |\n")}, 0);
    check("group");
    d.apply({edit(0, 0, u"#+TODO: A | B\n")}, 1);
    check("settings line");
    std::vector<TextEdit> many;
    for (std::int64_t i = 0; i < 40; ++i) many.push_back(edit(i, i, u"*"));
    d.apply(many, 2);
    check("many edits");
    d.undo();
    check("undo");
    d.undo();
    check("second undo");
    d.redo();
    check("redo");
}

// A change on disk is parsed again only around its lines: the tree must be
// what a whole parse of the new text gives, for a reload and for a merge,
// for one changed place and for several, for a line that changes the
// settings or opens a block, and past the number of places that are
// parsed one by one.
TEST(DocumentState, TheTreeAfterAChangeOnDiskMatchesAWholeParse) {
    const std::string start = "#+TODO: NEXT | DONE\n* NEXT A :x:\nbody\n** B\n| a | b |\n"
                              "#+begin_src sh\nls\n#+end_src\n* C\ntext\n";
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "* H" + std::to_string(i) + "\nline\n";
    std::string manyChanged = many;
    for (std::size_t at = 0; (at = manyChanged.find("line\n", at)) != std::string::npos; at += 6)
        manyChanged.replace(at, 4, "LINE");
    struct Case {
        const char* name;
        std::string before, disk;
        bool typedAtEnd = false; // where a dirty buffer's own line is, away from the disk's change
    } cases[] = {
        {"an append", start, start + "* appended\n"},
        {"a line in the middle", start,
         "#+TODO: NEXT | DONE\n* NEXT A :x:\nbody\n** B\n| a | c |\n"
         "#+begin_src sh\nls\n#+end_src\n* C\ntext\n"},
        {"two places", start,
         "#+TODO: NEXT | DONE\n* DONE A :x:\nbody\n** B\n| a | b |\n"
         "#+begin_src sh\nls\n#+end_src\n* C\ntext\nmore\n"},
        {"the settings", start, "#+TODO: A | B\n" + start.substr(20), true},
        {"a block opened", start, start + "#+begin_example\n* not a heading\n"},
        {"a block closed early", start,
         "#+TODO: NEXT | DONE\n* NEXT A :x:\nbody\n** B\n| a | b |\n"
         "#+begin_src sh\n#+end_src\nls\n#+end_src\n* C\ntext\n"},
        {"CR LF", "* a\r\nb\r\n", "* a\r\nb\r\n* c\r\n"},
        {"no final line feed", "* a\nb", "* a\nb\n* c"},
        {"many places", many, manyChanged},
    };
    for (const Case& c : cases) {
        for (const bool dirty : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dirty ? ", merged" : ", reloaded"));
            DocumentState d = make(c.before);
            std::u16string expected = make(c.disk).text();
            if (dirty) {
                const auto at = static_cast<std::int64_t>(c.typedAtEnd ? d.text().size() : 0);
                d.apply({edit(at, at, u"typed\n")}, d.revision());
                expected.insert(c.typedAtEnd ? expected.size() : 0, u"typed\n");
            }
            const Change change = d.diskChanged(bytes(c.disk));
            ASSERT_EQ(change.kind, dirty ? Change::Kind::merged : Change::Kind::reloaded);
            EXPECT_EQ(d.text(), expected);
            const OrgTree whole = OrgParser::parse(d.text(), OrgSettings::defaults());
            EXPECT_TRUE(*d.tree().green() == *whole.green());
        }
    }
}

TEST(DocumentState, NormalisationOnlyEditIsDirtyAndEncoded) {
    auto d = make("caf\xC3\xA9\n");
    d.apply({edit(3, 4, u"e\u0301")}, 0);
    EXPECT_TRUE(d.isDirty());
    EXPECT_EQ(d.encodedText(), bytes("cafe\xCC\x81\n"));
}

// Dirtiness follows the text, not the history: a text typed back to what
// was loaded (or last written) is clean, whatever edits led there.
TEST(DocumentState, DirtyExactlyWhenTheTextDiffersFromTheSource) {
    auto d = make("* A\nbody text\n** B\n\xF0\x9F\x98\x80 more\n");
    // The saved text, kept here whole to check the state's stretches.
    std::u16string saved = d.text();
    std::mt19937 rng(5);
    const std::u16string pieces[] = {u"", u"x", u"\n", u"* ", u"body", u"e\u0301", u"\U0001F600"};
    for (int k = 0; k < 400; ++k) {
        const auto size = static_cast<std::int64_t>(d.text().size());
        std::int64_t s = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(size + 1));
        std::int64_t e = std::min(size, s + static_cast<std::int64_t>(rng() % 3));
        std::u16string r = pieces[rng() % std::size(pieces)];
        if (rng() % 4 == 0) r = d.text().substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
        switch (rng() % 8) {
        case 0: d.undo(); break;
        case 1: d.redo(); break;
        case 2:
            if (rng() % 4 == 0) {
                d.didWrite(d.encodedText());
                saved = SourceText(d.encodedText()).text;
            }
            break;
        case 3:
            // A group of two edits, the second at the end of the text.
            d.apply({edit(s, e, r), edit(size, size, pieces[rng() % std::size(pieces)])}, d.revision());
            break;
        default: d.apply({edit(s, e, r)}, d.revision()); break;
        }
        ASSERT_EQ(d.savedText(), saved) << "step " << k;
        ASSERT_EQ(d.isDirty(), d.text() != saved) << "step " << k;
        ASSERT_TRUE(d.isSaved(bytes(saved))) << "step " << k;
        ASSERT_EQ(d.mergeBase(), bytes(saved)) << "step " << k;
    }
    // Typed and taken back, and a character replaced by itself.
    auto t = make("abc\n");
    t.apply({edit(1, 1, u"x")}, 0);
    EXPECT_TRUE(t.isDirty());
    t.apply({edit(1, 2, u"")}, 1);
    EXPECT_FALSE(t.isDirty());
    t.apply({edit(0, 1, u"a"), edit(3, 4, u"\n")}, 2);
    EXPECT_FALSE(t.isDirty());
    // A letter typed into a clean text and a unit taken away elsewhere (a
    // table cell's padding), in either order: the length is the loaded one
    // again, the text is not, and the text after the first edit stands
    // shifted against the saved one.
    const std::u16string row = u"| 1 | 2 |\n|   |   |\n";
    for (const auto& [first, second] : {std::pair{edit(12, 12, u"7"), edit(14, 15, u"")},
                                        std::pair{edit(11, 12, u""), edit(14, 14, u"7")}}) {
        auto m = make(utf16ToUtf8(row));
        m.apply({first}, 0);
        m.apply({second}, 1);
        EXPECT_TRUE(m.isDirty()) << utf16ToUtf8(m.text());
        EXPECT_EQ(m.savedText(), row);
        EXPECT_TRUE(m.isSaved(bytes(row)));
    }
}

// Texts compared afresh (bytes written that are not the text's) over
// several thousand units: a difference at either end of a block, or at
// either end of the text, is found, and typing it in makes the text clean.
TEST(DocumentState, DirtinessAfterAFreshComparisonFollowsEveryUnit) {
    std::string original;
    for (int k = 0; original.size() < 3 * 4096 + 100; ++k)
        original += "* Heading " + std::to_string(k) + "\nbody\n";
    for (const std::size_t at : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{8192},
                                 original.size() - 4097, original.size() - 1}) {
        SCOPED_TRACE(at);
        auto d = make(original);
        std::string written = original;
        written[at] = '#';
        d.didWrite(bytes(written));
        EXPECT_TRUE(d.isDirty());
        d.apply({edit(static_cast<std::int64_t>(at), static_cast<std::int64_t>(at) + 1, u"#")}, d.revision());
        EXPECT_FALSE(d.isDirty());
    }
}

// The text as one string is made from the chunks when asked for: asked for
// after each edit, after a few, or after many, it is the text a plain string
// would hold, over a text of many chunks with CR LF line ends and pairs of
// surrogates that chunk edges cut; a copy of the state taken between two
// questions goes its own way, and so does the original.
TEST(DocumentState, TheTextAsOneStringCatchesUpWithTheEditsWhenAskedFor) {
    std::string original;
    for (int k = 0; original.size() < 40'000; ++k)
        original += "* Heading " + std::to_string(k) + "\r\nbody \xC3\xA9 text\n";
    const std::u16string pieces[] = {u"", u"x", u"\n", u"\r\n", u"* ", u"\U0001F600", std::u16string(5000, u'w')};
    for (const int every : {1, 7, 600}) {
        SCOPED_TRACE(every);
        auto d = make(original);
        std::u16string model = d.text();
        const std::u16string saved = model;
        std::optional<DocumentState> copy;
        std::u16string copyModel;
        std::mt19937 rng(11);
        for (int k = 0; k < 1200; ++k) {
            const auto size = static_cast<std::int64_t>(model.size());
            const auto s = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(size + 1));
            const std::int64_t e = std::min(size, s + static_cast<std::int64_t>(rng() % 4));
            const std::u16string& r = pieces[rng() % (k % 50 == 0 ? std::size(pieces) : std::size(pieces) - 1)];
            d.apply({edit(s, e, r)}, d.revision());
            model.replace(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s), r);
            ASSERT_EQ(d.size(), model.size());
            ASSERT_EQ(d.isDirty(), model != saved) << "step " << k;
            if (k == 500) {
                copy = d;
                copyModel = model;
            }
            if (copy && k % 3 == 0) {
                copy->apply({edit(0, 1, u"")}, copy->revision());
                copyModel.erase(0, 1);
            }
            if (k % every == 0) {
                ASSERT_EQ(d.text(), model) << "step " << k;
            }
        }
        EXPECT_EQ(d.text(), model);
        EXPECT_EQ(*d.sharedText(), model);
        EXPECT_EQ(d.content().flat(), model);
        EXPECT_EQ(copy->text(), copyModel);
        EXPECT_EQ(d.tree().green()->text(), model);
        while (d.undo()) {}
        EXPECT_EQ(d.text(), saved);
        EXPECT_FALSE(d.isDirty());
    }
}

// Where a chunk edge falls inside a surrogate pair or between the CR and
// the LF of a line break, the bytes written, the saved check and the tree
// read across it: the text of 4,094 units is held as two chunks of 2,047.
TEST(DocumentState, AChunkEdgeInsideAPairOrALineBreakReadsAsOneText) {
    struct Case {
        const char* name;
        std::string atEdge; // takes units 2,046 and 2,047
    };
    const Case cases[] = {{"a surrogate pair", "\xF0\x9F\x98\x80"}, {"CR LF", "\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string original = "* A\r\n" + std::string(2046 - 5, 'a') + c.atEdge;
        original += std::string(4094 - 2048 - 2, 'b') + "\r\n";
        const auto d0 = make(original);
        ASSERT_EQ(d0.size(), 4094u);
        std::size_t edge = 0;
        d0.content().chunkAt(2047, edge);
        ASSERT_EQ(edge, 2047u);
        auto d = d0;
        EXPECT_EQ(d.encodedText(), bytes(original));
        EXPECT_TRUE(d.isSaved(bytes(original)));
        EXPECT_EQ(d.tree().green()->text(), d.text());
        // Typing just before the edge and taking it back leaves the same bytes.
        d.apply({edit(2040, 2040, u"xy")}, d.revision());
        d.apply({edit(2052, 2053, u"")}, d.revision());
        EXPECT_TRUE(d.isDirty());
        EXPECT_EQ(d.tree().green()->text(), d.text());
        while (d.undo()) {}
        EXPECT_FALSE(d.isDirty());
        EXPECT_EQ(d.encodedText(), bytes(original));
        EXPECT_EQ(d.mergeBase(), bytes(original));
    }
}

// A reader's snapshot never changes, though the state edits its own text in place.
TEST(DocumentState, SnapshotsStayWhileTheStateEditsInPlace) {
    auto d = make("one two\n");
    const auto snapshot = d.sharedText();
    d.apply({edit(3, 3, u" and")}, 0);
    EXPECT_EQ(*snapshot, u"one two\n");
    EXPECT_EQ(d.text(), u"one and two\n");
    const auto second = d.sharedText();
    auto copy = d;
    copy.apply({edit(0, 3, u"1")}, 1);
    d.apply({edit(0, 0, u">")}, 1);
    EXPECT_EQ(*second, u"one and two\n");
    EXPECT_EQ(copy.text(), u"1 and two\n");
    EXPECT_EQ(d.text(), u">one and two\n");
    // Readers of one version share one string; once they let go the state
    // holds none, and an edit never hands out the old one.
    const auto third = d.sharedText();
    EXPECT_EQ(d.sharedText(), third);
    d.apply({edit(1, 1, u"x")}, 2);
    EXPECT_NE(d.sharedText(), third);
    EXPECT_EQ(*d.sharedText(), u">xone and two\n");
}

// The string the state makes of its chunks is held by its readers alone:
// asked for on a text of many chunks, edited meanwhile and let go, nothing
// of it stays. A command's context made before an edit reads the text of
// its own version, made only when first read, on whichever thread. Before
// the first edit the string is the text as read, which the chunks point
// into: handed out as it is, not copied.
TEST(DocumentState, TheTextAsOneStringLivesOnlyWhileAReaderHoldsIt) {
    std::string original;
    for (int k = 0; original.size() < 60'000; ++k) original += "* Heading " + std::to_string(k) + "\nbody\n";
    auto d = make(original);
    std::size_t at = 0;
    EXPECT_EQ(d.sharedText()->data(), d.content().chunkAt(0, at).data());
    const auto end = static_cast<std::int64_t>(d.size());
    d.apply({edit(end, end, u"\n")}, d.revision());
    std::weak_ptr<const std::u16string> made;
    {
        const auto text = d.sharedText();
        made = text;
        EXPECT_EQ(text->size(), d.size());
        d.apply({edit(10, 10, u"x")}, d.revision());
        EXPECT_EQ(text->substr(0, 12), u"* Heading 0\n");
    }
    EXPECT_TRUE(made.expired());
    const std::u16string before = d.text();
    const EditContext context = d.context({TextRange{0, 0}}, Instant{}, CalendarContext::utc(), {}, {},
                                          EditingOptions::org());
    d.apply({edit(0, 5, u"")}, d.revision());
    EXPECT_EQ(context.length(), static_cast<std::int64_t>(before.size()));
    std::u16string read;
    std::thread([&] { read = context.text(); }).join();
    EXPECT_EQ(read, before);
    EXPECT_EQ(d.text(), before.substr(5));
}

// A key asks where the caret's line starts at every press: the context finds
// it in the chunks, in a line far longer than a chunk, at the text's ends and
// next to a line feed (after CR LF too) just where the whole text has it.
TEST(DocumentState, AContextFindsWhereALineStartsAsTheWholeTextTellsIt) {
    auto d = make("* Heading\r\n" + std::string(20000, 'a') + "\n\nlast");
    d.apply({edit(600, 600, u"b\nc")}, d.revision());
    const std::u16string text = d.text();
    const EditContext context = d.context({TextRange{0, 0}}, Instant{}, CalendarContext::utc(), {}, {},
                                          EditingOptions::org());
    const auto n = static_cast<std::int64_t>(text.size());
    for (const std::int64_t at : {std::int64_t{0}, std::int64_t{1}, std::int64_t{10}, std::int64_t{11},
                                  std::int64_t{601}, std::int64_t{602}, std::int64_t{603}, std::int64_t{15000},
                                  n - 7, n - 6, n - 5, n - 4, n}) {
        const std::size_t feed = at == 0 ? std::u16string::npos : text.rfind(u'\n', static_cast<std::size_t>(at - 1));
        const std::int64_t start = feed == std::u16string::npos ? 0 : static_cast<std::int64_t>(feed) + 1;
        EXPECT_EQ(context.lineStart(at), start) << at;
        const EditContext::Line line = context.line(at);
        EXPECT_EQ(line.start, start) << at;
        const std::size_t end = text.find(u'\n', static_cast<std::size_t>(at));
        EXPECT_EQ(line.units, text.substr(static_cast<std::size_t>(start),
                                          end == std::u16string::npos ? std::u16string::npos
                                                                      : end + 1 - static_cast<std::size_t>(start)))
            << at;
    }
    EXPECT_EQ(context.lineStart(-3), 0);
    EXPECT_EQ(context.lineStart(n + 3), n - 4);
}

// A count over a huge stretch reads the chunks where they lie: the runs a
// context hands over join into the stretch the whole text holds, across
// chunks and edits, clamped at the text's ends, and stop when told; the
// whole text is never made for them.
TEST(DocumentState, AContextHandsAStretchInRunsOfItsChunks) {
    auto d = make("* Heading\r\n" + std::string(300000, 'a') + "\nlast\n");
    d.apply({edit(600, 600, u"b\nc")}, d.revision());
    d.apply({edit(200000, 200010, u"")}, d.revision());
    const std::u16string text = d.text();
    const EditContext context = d.context({TextRange{0, 0}}, Instant{}, CalendarContext::utc(), {}, {},
                                          EditingOptions::org());
    const auto n = static_cast<std::int64_t>(text.size());
    struct Case {
        std::int64_t from, to;
    } cases[] = {{0, n}, {599, 605}, {5, 250000}, {n - 3, n + 9}, {-4, 2}, {70, 70}, {n, n}};
    for (const auto& c : cases) {
        std::u16string joined;
        int runs = 0;
        context.eachRun(c.from, c.to, [&](std::u16string_view run) {
            EXPECT_FALSE(run.empty());
            joined += run;
            return ++runs > 0;
        });
        const std::int64_t from = std::clamp<std::int64_t>(c.from, 0, n), to = std::clamp<std::int64_t>(c.to, from, n);
        EXPECT_EQ(joined, text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)))
            << c.from << ".." << c.to;
    }
    int runs = 0;
    context.eachRun(0, n, [&](std::u16string_view) { return ++runs < 2; });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(context.madeText(), nullptr);
}

// A file's text is held once: the saved text is the current text but for
// the stretches an edit changed, however far apart the edits are.
TEST(DocumentState, TheSavedTextIsKeptAsTheStretchesThatDiffer) {
    std::string original;
    for (int k = 0; original.size() < 40000; ++k)
        original += "* Heading " + std::to_string(k) + "\nbody\n";
    auto d = make(original);
    // The form kept of the saved file holds no memory of its text either: a
    // large file's would stay beside the chunks until the next save.
    const auto formText = [&] { return static_cast<const SourceText*>(d.savedVersion().get())->text.capacity(); };
    EXPECT_LT(formText(), 16u);
    d.apply({edit(5, 5, u"x")}, 0);
    d.apply({edit(30000, 30004, u"")}, 1);
    d.apply({edit(100, 100, u"y"), edit(20000, 20001, u"zz")}, 2);
    const std::u16string text = d.text();
    EXPECT_EQ(d.savedText(), SourceText(bytes(original)).text);
    EXPECT_LT(d.savedUnitsKept(), 10u);
    EXPECT_TRUE(d.isSaved(bytes(original)));
    EXPECT_EQ(d.mergeBase(), bytes(original));
    EXPECT_TRUE(d.isDirty());

    // Written: nothing is kept; read again, nothing either.
    d.didWrite(d.encodedText(), d.text());
    EXPECT_FALSE(d.isDirty());
    EXPECT_EQ(d.savedUnitsKept(), 0u);
    EXPECT_LT(formText(), 16u);
    EXPECT_EQ(d.diskChanged(bytes("* B\n")).kind, Change::Kind::reloaded);
    EXPECT_EQ(d.savedUnitsKept(), 0u);
    const auto copy = d;
    d.apply({edit(0, 1, u"-")}, d.revision());
    EXPECT_EQ(d.text(), u"- B\n");
    EXPECT_EQ(d.savedText(), u"* B\n");
    EXPECT_EQ(copy.text(), u"* B\n");
    EXPECT_TRUE(d.isDirty());
    EXPECT_FALSE(copy.isDirty());

    // A source held elsewhere keeps its text past the state's edits.
    const auto source = std::make_shared<const SourceText>(bytes("* A\n"));
    DocumentState shared(source, OrgSettings::defaults());
    shared.apply({edit(0, 0, u"x")}, 0);
    EXPECT_EQ(source->text, u"* A\n");
    EXPECT_EQ(shared.text(), u"x* A\n");
    EXPECT_EQ(shared.savedText(), u"* A\n");
}

// The model follows the edits, and a copy of the state keeps its own.
TEST(DocumentState, ModelFollowsTheTree) {
    auto d = make("* A\ntext\n* B :t:\n** C\n");
    EXPECT_EQ(d.model().headings.size(), 3u);
    auto copy = d;
    d.apply({edit(4, 4, u"* New\n")}, 0);
    d.apply({edit(0, 0, u"#+FILETAGS: :f:\n")}, 1);
    const DocumentModel fresh(d.tree());
    EXPECT_EQ(d.model().headings, fresh.headings);
    EXPECT_EQ(d.model().fileTags, std::vector<std::u16string>{u"f"});
    d.undo();
    EXPECT_EQ(d.model().headings, DocumentModel(d.tree()).headings);
    EXPECT_TRUE(d.model().fileTags.empty());
    EXPECT_EQ(copy.model().headings.size(), 3u);
}

// A model made on another thread of the tree as it was read is taken when
// the state has none; edits made meanwhile are read into it by their
// sections, to what a fresh model of the current tree holds.
TEST(DocumentState, AModelMadeAsideIsTakenOnceAndBroughtUpToDate) {
    auto d = make("* A\ntext\n* B :t:\n** C\n");
    const OrgTree read = d.tree();
    d.apply({edit(4, 4, u"* New\n")}, 0);
    d.apply({edit(0, 0, u"#+FILETAGS: :f:\n")}, 1);
    EXPECT_EQ(d.currentModel(), nullptr);
    EXPECT_TRUE(d.adoptModel(std::make_shared<DocumentModel>(read), read));
    const DocumentModel fresh(d.tree());
    EXPECT_EQ(d.model().headings, fresh.headings);
    EXPECT_EQ(d.model().fileTags, fresh.fileTags);
    // The state now has a model: another one made aside is not taken.
    EXPECT_FALSE(d.adoptModel(std::make_shared<DocumentModel>(read), read));
    EXPECT_NE(d.currentModel(), nullptr);
    EXPECT_EQ(d.model().headings, fresh.headings);

    // Taken for the current tree, it is the model handed out.
    auto e = make("* A\n** B\n");
    auto made = std::make_shared<DocumentModel>(e.tree());
    const DocumentModel* taken = made.get();
    EXPECT_TRUE(e.adoptModel(std::move(made), e.tree()));
    EXPECT_EQ(e.currentModel().get(), taken);
    EXPECT_EQ(&e.model(), taken);
}

TEST(DocumentState, SetDefaultsMakesOlderCommandsStale) {
    auto d = make("* TODO A\n");
    d.setDefaults(OrgSettings::defaults());
    EXPECT_EQ(d.revision(), 1);
    EXPECT_EQ(failure(d, {edit(0, 0, u"x")}, 0), Kind::staleRevision);
}

TEST(DocumentState, RunAppliesACommitAndPassesOtherSteps) {
    auto d = make("* A\n");
    auto cmd = testing::insertAtCaret();
    const auto now = Instant{};
    auto step = d.run(cmd, {{2, 2}}, now, CalendarContext::utc(), {}, EditingOptions::org());
    EXPECT_TRUE(step.isPrompt());
    EXPECT_EQ(d.revision(), 0);
    step = d.run(cmd, {{2, 2}}, now, CalendarContext::utc(), {{u"what", u"Big "}}, EditingOptions::org());
    ASSERT_TRUE(step.isCommit());
    EXPECT_EQ(d.text(), u"* Big A\n");
    EXPECT_EQ(d.revision(), 1);

    // A commit computed against an older revision fails and changes nothing.
    testing::LambdaCommand stale([](const EditContext& c) {
        return CommandStep::commit(EditResult{c.revision() - 1, {TextEdit{{0, 0}, u"x"}}, {}, {}});
    });
    const auto before = snap(d);
    EXPECT_THROW(d.run(stale, {}, now, CalendarContext::utc(), {}, EditingOptions::org()), DocumentState::EditError);
    EXPECT_EQ(snap(d), before);
}

TEST(DocumentState, DiskChangeOutcomes) {
    // unchanged: the loaded bytes, unsaved changes kept
    auto d = make("a\nb\n");
    d.apply({edit(0, 1, u"A")}, 0);
    EXPECT_EQ(d.diskChanged(bytes("a\nb\n")), Change::unchanged());
    EXPECT_EQ(d.text(), u"A\nb\n");

    // reloaded: clean document, new text
    auto r = make("a\nb\n");
    r.apply({edit(0, 1, u"A")}, 0);
    r.undo();
    EXPECT_EQ(r.diskChanged(bytes("a\nc\n")), Change::reloaded({edit(2, 4, u"c\n")}));
    EXPECT_EQ(r.text(), u"a\nc\n");
    EXPECT_EQ(r.revision(), 3);
    EXPECT_FALSE(r.canUndo());
    EXPECT_FALSE(r.canRedo());
    EXPECT_FALSE(r.isDirty());

    // reloaded without edits: only a byte-order mark was added
    auto bom = make("a\n");
    bom.apply({edit(0, 0, u"x")}, 0);
    bom.undo();
    EXPECT_EQ(bom.diskChanged(bytes("\xEF\xBB\xBF" "a\n")), Change::reloaded({}));
    EXPECT_EQ(bom.revision(), 2);
    EXPECT_TRUE(bom.hasBOM());
    EXPECT_FALSE(bom.canUndo());
    EXPECT_EQ(bom.encodedText(), bytes("\xEF\xBB\xBF" "a\n"));

    // merged: dirty document, change elsewhere
    auto m = make("1\n2\n3\n4\n5\n");
    m.apply({edit(2, 3, u"TWO")}, 0);
    EXPECT_EQ(m.diskChanged(bytes("1\n2\n3\nFOUR\n5\n")), Change::merged({edit(8, 10, u"FOUR\n")}));
    EXPECT_EQ(m.text(), u"1\nTWO\n3\nFOUR\n5\n");
    EXPECT_TRUE(m.isDirty());
    EXPECT_EQ(m.mergeBase(), bytes("1\n2\n3\nFOUR\n5\n"));
    EXPECT_EQ(m.tree().green()->text(), m.text());

    // conflict: nothing changes
    auto c = make("1\n2\n3\n");
    c.apply({edit(2, 3, u"X")}, 0);
    const auto before = snap(c);
    EXPECT_EQ(c.diskChanged(bytes("1\nY\n3\n")), Change::conflict({{u"2\n", u"X\n", u"Y\n"}}));
    EXPECT_EQ(snap(c), before);

    // conflict: dirty document whose file became invalid UTF-8
    EXPECT_EQ(c.diskChanged(bytes("1\n\xFF\n")), Change::conflict({{u"1\n2\n3\n", u"1\nX\n3\n", u"1\n\uFFFD\n"}}));
    EXPECT_EQ(snap(c), before);

    // a clean document reloads invalid bytes and becomes read-only
    auto inv = make("ok\n");
    inv.diskChanged(bytes("\xFF\n"));
    EXPECT_FALSE(inv.isEditable());
}

TEST(DocumentState, AVersionWithoutTheLinesOfTheLastWriteGivesThemBack) {
    // A line added at the end and written, at once or through a snapshot.
    const auto written = [](bool snapshotted) {
        auto d = make("1\n2\n3\n");
        d.apply({edit(6, 6, u"mine\n")}, 0);
        const auto out = d.encodedText();
        if (snapshotted) {
            const auto snapshot = d.snapshot();
            EXPECT_TRUE(d.didWrite(snapshot, DocumentState::writtenSource(out, u"1")));
        } else {
            d.didWrite(out, *d.sharedText());
        }
        return d;
    };
    const auto ours = bytes("1\n2\n3\nmine\n");
    for (const bool snapshotted : {false, true}) {
        SCOPED_TRACE(snapshotted ? "snapshot" : "at once");
        // Another program read the file before the write and wrote after it.
        auto d = written(snapshotted);
        Change change = d.diskChanged(bytes("ONE\n2\n3\n"));
        EXPECT_EQ(change.kind, Change::Kind::reloaded);
        EXPECT_EQ(change.lastWrite, ours);
        // Given back once: its next version is its own change only.
        EXPECT_EQ(d.diskChanged(bytes("ONE\n2\nTHREE\n")).lastWrite, std::nullopt);
        // One that read it after the write.
        auto seen = written(snapshotted);
        EXPECT_EQ(seen.diskChanged(bytes("ONE\n2\n3\nmine\n")).lastWrite, std::nullopt);
        // Unsaved edits since: the merge would take the line away as well.
        auto dirty = written(snapshotted);
        dirty.apply({edit(0, 1, u"X")}, dirty.revision());
        change = dirty.diskChanged(bytes("1\n2\nTHREE\n"));
        EXPECT_EQ(change.kind, Change::Kind::merged);
        EXPECT_EQ(dirty.text(), u"X\n2\nTHREE\n");
        EXPECT_EQ(change.lastWrite, ours);
        // The writer's version that the write swapped out was merged back;
        // its next one, still without our line, gives it back.
        auto raced = written(snapshotted);
        raced.mergeOverwritten(bytes("ONE\n2\n3\n"), bytes("1\n2\n3\n"));
        EXPECT_EQ(raced.diskChanged(bytes("ONE\n2\nTHREE\n")).lastWrite, ours);
    }
    // A change within a line is that line only; a write that only took
    // lines away wrote nothing to give back.
    auto middle = make("1\n2\n3\n");
    middle.apply({edit(2, 3, u"TWO")}, 0);
    middle.didWrite(middle.encodedText(), *middle.sharedText());
    auto other = middle;
    EXPECT_EQ(middle.diskChanged(bytes("1\nTWO\nTHREE\n")).lastWrite, std::nullopt);
    EXPECT_EQ(other.diskChanged(bytes("1\n2\n3\n")).lastWrite, bytes("1\nTWO\n3\n"));
    auto cut = make("1\n2\n3\n");
    cut.apply({edit(2, 4, u"")}, 0);
    cut.didWrite(cut.encodedText(), *cut.sharedText());
    EXPECT_EQ(cut.diskChanged(bytes("1\n2\n3\n")).lastWrite, std::nullopt);
}

TEST(DocumentState, MergeOverwrittenKeepsTheSource) {
    auto d = make("1\n2\n3\n");
    d.apply({edit(0, 1, u"ONE")}, 0);
    d.didWrite(bytes("ONE\n2\n3\n"));
    EXPECT_FALSE(d.isDirty());
    auto change = d.mergeOverwritten(bytes("1\n2\nTHREE\n"), bytes("1\n2\n3\n"));
    EXPECT_EQ(change, Change::merged({edit(6, 8, u"THREE\n")}));
    EXPECT_EQ(d.text(), u"ONE\n2\nTHREE\n");
    EXPECT_EQ(d.mergeBase(), bytes("ONE\n2\n3\n"));
    EXPECT_TRUE(d.isDirty());
    EXPECT_EQ(d.mergeOverwritten(bytes("\xFE"), bytes("1\n")).kind, Change::Kind::conflict);
}

// The lines, each ended with `end`.
std::string endingWith(std::string_view end, std::initializer_list<std::string_view> lines) {
    std::string out;
    for (const std::string_view line : lines)
        out.append(line).append(end);
    return out;
}

// Our save replaced a version with a line another program had just appended;
// the line was merged back into the buffer, and the file lacks it until the
// next save. The program appends again to the file as it finds it: its new
// line follows the one the file lost, and the user's edits elsewhere settle
// without asking, in either line ending. An edit of the line the writer
// changes still waits for the user.
TEST(DocumentState, AnAppenderWhoseLineOurSaveReplacedGoesOnWithoutAConflict) {
    for (const std::string_view end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end.size() == 1 ? "LF" : "CRLF");
        const auto text = [&](std::initializer_list<std::string_view> lines) {
            return endingWith(end, lines);
        };
        const auto raced = [&] {
            auto d = make(text({"* Notes", "top", "* Log", "one"}));
            const auto at = static_cast<std::int64_t>(std::string("* Notes").size() + end.size() + 3);
            d.apply({edit(at, at, u" mine")}, d.revision());
            d.didWrite(d.encodedText(), *d.sharedText());
            const Change back = d.mergeOverwritten(bytes(text({"* Notes", "top", "* Log", "one", "A1"})),
                                                   bytes(text({"* Notes", "top", "* Log", "one"})));
            EXPECT_EQ(back.kind, Change::Kind::merged);
            // Typed on meanwhile.
            d.apply({edit(at + 5, at + 5, u" more")}, d.revision());
            return d;
        };
        auto d = raced();
        Change change = d.diskChanged(bytes(text({"* Notes", "top mine", "* Log", "one", "A2"})));
        EXPECT_EQ(change.kind, Change::Kind::merged);
        EXPECT_EQ(utf16ToUtf8(d.text()), text({"* Notes", "top mine more", "* Log", "one", "A1", "A2"}));
        // And on again, the file still without A1.
        change = d.diskChanged(bytes(text({"* Notes", "top mine", "* Log", "one", "A2", "A3"})));
        EXPECT_EQ(change.kind, Change::Kind::merged);
        EXPECT_EQ(utf16ToUtf8(d.text()),
                  text({"* Notes", "top mine more", "* Log", "one", "A1", "A2", "A3"}));

        // The writer changes the line the user is editing: that waits.
        auto overlap = raced();
        const std::u16string before = overlap.text();
        change = overlap.diskChanged(bytes(text({"* Notes", "top theirs", "* Log", "one", "A2"})));
        EXPECT_EQ(change.kind, Change::Kind::conflict);
        EXPECT_EQ(overlap.text(), before);
    }
}

// Our save lost the lines a program had just appended to two sections, and
// they were merged back. The program then rewrites the last line of one
// section and appends below it (one hunk of the file), and appends to the
// other: each line put back stays before the program's new lines where it
// stood, in either line ending.
TEST(DocumentState, LinesPutBackStayBeforeLinesTheirWriterAppendsBelowALineItRewrote) {
    for (const std::string_view end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end.size() == 1 ? "LF" : "CRLF");
        const auto text = [&](std::initializer_list<std::string_view> lines) {
            return endingWith(end, lines);
        };
        auto d = make(text({"* Notes", "top", "* Log", "one", "* Later", "two"}));
        const auto at = static_cast<std::int64_t>(std::string("* Notes").size() + end.size() + 3);
        d.apply({edit(at, at, u" mine")}, d.revision());
        d.didWrite(d.encodedText(), *d.sharedText());
        ASSERT_EQ(d.mergeOverwritten(bytes(text({"* Notes", "top", "* Log", "one", "A1", "* Later", "two", "B1"})),
                                     bytes(text({"* Notes", "top", "* Log", "one", "* Later", "two"})))
                      .kind,
                  Change::Kind::merged);
        d.apply({edit(at + 5, at + 5, u" more")}, d.revision());
        const Change change = d.diskChanged(
            bytes(text({"* Notes", "top mine", "* Log", "one done", "A2", "* Later", "two", "B2"})));
        EXPECT_EQ(change.kind, Change::Kind::merged);
        EXPECT_EQ(utf16ToUtf8(d.text()),
                  text({"* Notes", "top mine more", "* Log", "one done", "A1", "A2", "* Later", "two", "B1", "B2"}));
    }
}

} // namespace
} // namespace quivane
