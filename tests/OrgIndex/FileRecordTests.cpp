/*
 * Checks what a FileRecord takes from an org file: fingerprints, settings version, file-level
 * values and one row for each heading. Most tests feed bytes to the constructor, directly or
 * through `record`, and compare the rows with literals. Others build the record from a parsed tree
 * and require it to equal the one read from the bytes that tree would be written as. Positions are
 * counted in UTF-16 units, while sizes and hashes refer to the UTF-8 bytes, so the two must not be
 * mixed outside ASCII text.
 */
#include <gtest/gtest.h>
#include <span>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgIndex/FileRecord.h"
#include "tests/OrgIndex/IndexTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Replaces the default sequences altogether, so an empty list really means no keywords.
OrgSettings withSequences(std::vector<TodoSequence> sequences) {
    OrgSettings org = OrgSettings::defaults();
    org.todoSequences = std::move(sequences);
    return org;
}

// Fills in the keyword names only and leaves every other keyword field empty.
TodoSequence sequence(std::vector<std::u16string> active, std::vector<std::u16string> done) {
    TodoSequence s;
    for (auto& name : active)
        s.active.push_back({name, {}, {}, {}});
    for (auto& name : done)
        s.done.push_back({name, {}, {}, {}});
    return s;
}

// Turns the first match into a UTF-16 offset by converting the text before it. The needle must
// occur: otherwise `find` returns npos, `substr` keeps the whole text, and the result is the
// text's length.
std::int64_t offsetOf(std::string_view text, std::string_view needle) {
    return static_cast<std::int64_t>(utf8ToUtf16(text.substr(0, text.find(needle))).size());
}

} // namespace

TEST(IndexSettings, VersionHashesTheTodoSequences) {
    // The numbers are pinned exactly, so any change to the hash shows up here. The value for no
    // sequences returns in the setup file tests, multiplied by 1,000,000.
    EXPECT_EQ(IndexSettings::with(withSequences({})).version, 656038);
    EXPECT_EQ(IndexSettings::with(withSequences({sequence({u"TODO"}, {u"DONE"})})).version, 407040);
    // Fast keys and the sequence's kind do not enter; the order of keywords does.
    auto keyed = sequence({u"TODO"}, {u"DONE"});
    keyed.active[0].fastKey = u"t";
    keyed.kind = TodoSequence::Kind::type;
    EXPECT_EQ(IndexSettings::with(withSequences({keyed})).version, 407040);
    // The same two words with their sides swapped must give another version, since they change
    // which headings count as done.
    EXPECT_NE(IndexSettings::with(withSequences({sequence({u"DONE"}, {u"TODO"})})).version, 407040);
    const auto settings = IndexSettings::with(withSequences({}));
    EXPECT_EQ(settings.semantic, SemanticSettings::defaults());
}

TEST(FileRecord, Fingerprints) {
    EXPECT_EQ(FileRecord::contentHash(bytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(FileRecord::contentHash(bytes("abd")), FileRecord::contentHash(bytes("abc")));
    EXPECT_EQ(FileRecord::unreadHash(20, 30.5), "unread:20:30.5");
    EXPECT_EQ(FileRecord::unreadHash(20, 30), "unread:20:30.0");
    // The time is written with just the digits needed to read the same double back, so the tail
    // `89` disappears. Whole numbers keep `.0`, and large ones are written out in full, without an
    // exponent.
    EXPECT_EQ(FileRecord::unreadHash(0, 1734480000.123456789), "unread:0:1734480000.1234567");
    EXPECT_EQ(FileRecord::unreadHash(7, 0.1), "unread:7:0.1");
    EXPECT_EQ(FileRecord::unreadHash(7, 1e22), "unread:7:10000000000000000000000.0");
}

TEST(FileRecord, SettingsVersionTakesTheSetupFileBranchOnTheMarker) {
    const auto& s = settings();
    // The keyword text in the last argument is ignored here, because the file's own text has no
    // SETUPFILE line.
    EXPECT_EQ(FileRecord::settingsVersionFor(s, u"* a\n", u"#+TODO: A | B\n"), s.version);
    // No such file: the keyword text is empty, which adds 656,038,000,000.
    const auto text = u8"#+SETUPFILE: /nonexistent/setup.org\n* a\n";
    // The cast is needed where a `u8` literal has type `char8_t`, which does not convert to a view
    // of `char`.
    EXPECT_EQ(FileRecord::settingsVersionFor(s, utf8ToUtf16(reinterpret_cast<const char*>(text)), u""),
              s.version + 656'038'000'000);
    // This variant is given the file's path and finds the keyword text itself, yet must agree with
    // the call above, which was handed an empty one.
    EXPECT_EQ(
        FileRecord::settingsVersionForBytes(s, bytes("#+SETUPFILE: /nonexistent/setup.org\n"), "/w/a.org"),
        s.version + 656'038'000'000);
    EXPECT_EQ(FileRecord::settingsVersionForBytes(s, bytes("* a\n"), "/w/a.org"), s.version);
}

TEST(FileRecord, SetupFilesChangeTheVersionAndTheParse) {
    TempDir dir;
    dir.write("setup.org", "#+TODO: WAIT | GONE\n");
    const std::string text = "#+SETUPFILE: setup.org\n* WAIT Thing\n";
    // The setup file is named without a folder, so it has to be found beside `a.org`. WAIT is
    // defined only there, and its heading gets a keyword only if the setup file reaches the
    // parser.
    const auto path = dir.write("a.org", text);
    const FileRecord rec(path, dir.str(), FileKind::org, bytes(text), 1, settings());
    ASSERT_EQ(rec.headings.size(), 1u);
    EXPECT_EQ(rec.headings[0].todo, u"WAIT");
    EXPECT_EQ(rec.settingsVersion, FileRecord::settingsVersionForBytes(settings(), bytes(text), path));
    // The hash of the keyword text is scaled by 1,000,000 before it is added, so any value other
    // than zero moves the version at least that far.
    EXPECT_GE(rec.settingsVersion, settings().version + 1'000'000);
    // This is the version for an empty keyword text; differing from it shows that the setup file's
    // content was used.
    EXPECT_NE(rec.settingsVersion, settings().version + 656'038'000'000);
}

TEST(FileRecord, RowsOfAFixture) {
    const std::string text =
        "#+TITLE: Alpha\n"
        "#+title:  Beta  \n"
        "#+PROPERTY: ID  abc \t\n"
        "#+PROPERTY: OWNER file\n"
        "Before [[file:notes.org]] and [[My Heading]].\n"
        "* TODO [#A] Project :work:ARCHIVE:\n"
        "SCHEDULED: <2024-03-05 Tue 10:00-11:30 .+2d/4d> DEADLINE: <2024-03-08 Fri --1w>\n"
        ":PROPERTIES:\n"
        ":ID: p1\n"
        ":Effort: 1:00\n"
        ":END:\n"
        ":LOGBOOK:\n"
        "CLOCK: [2024-03-04 Mon 09:00]--[2024-03-04 Mon 10:30] =>  1:30\n"
        "CLOCK: [2024-03-04 Mon 11:00]\n"
        ":END:\n"
        "Body [[id:x1]] <2024-03-06 Wed +1w -3d> [2024-03-07 Thu].\n"
        "** DONE Child :home:\n"
        "Child body.\n"
        "*** Leaf\n"
        "* Second\n";
    const auto rec = record("/w/a.org", text);
    EXPECT_EQ(rec.path, "/w/a.org");
    EXPECT_EQ(rec.root, "/w");
    EXPECT_EQ(rec.size, static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(rec.hash, FileRecord::contentHash(bytes(text)));
    EXPECT_EQ(rec.settingsVersion, settings().version);
    // Repeated title lines are trimmed and joined with one space, whatever the case of the
    // keyword.
    EXPECT_EQ(rec.title, u"Alpha Beta");
    EXPECT_EQ(rec.fileID, u"abc");
    // The preamble is the raw text before the first heading, keyword lines included.
    EXPECT_EQ(rec.preamble, utf8ToUtf16(text.substr(0, text.find("* TODO"))));
    // Links before the first heading belong to the file; the `id:x1` link further down goes to its
    // heading instead.
    EXPECT_EQ(rec.links, (std::vector<LinkRow>{{u"file", u"file:notes.org"}, {u"fuzzy", u"My Heading"}}));
    ASSERT_EQ(rec.headings.size(), 4u);

    const auto& top = rec.headings[0];
    EXPECT_EQ(top.ordinal, 0);
    EXPECT_EQ(top.parent, std::nullopt);
    EXPECT_EQ(top.start, offsetOf(text, "* TODO"));
    // A heading ends where its subtree ends, so Project runs past Child and Leaf up to Second.
    EXPECT_EQ(top.end, offsetOf(text, "* Second"));
    EXPECT_EQ(top.level, 1);
    EXPECT_EQ(top.todo, u"TODO");
    EXPECT_FALSE(top.isDone);
    EXPECT_EQ(top.priority, u"A");
    EXPECT_EQ(top.title, u"Project");
    EXPECT_EQ(top.outlinePath, std::vector<std::u16string>{u"Project"});
    EXPECT_EQ(top.orgID, u"p1");
    EXPECT_TRUE(top.archived);
    // The flag tells whether a tag is inherited; Child below carries the same two tags with the
    // flag set, before its own.
    EXPECT_EQ(top.tags, (std::vector<TagRow>{{u"work", false}, {u"ARCHIVE", false}}));
    // Own properties first; the file's OWNER and ID are not inherited by default.
    EXPECT_EQ(top.properties, (std::vector<PropertyRow>{{u"ID", u"p1", false}, {u"EFFORT", u"1:00", false}}));
    // Planning dates come first, then those in the body in text order. Clock times are kept out of
    // this list. The repeater and the warning period are stored apart, and the `/4d` part stays
    // with the repeater.
    EXPECT_EQ(top.timestamps,
              (std::vector<TimestampRow>{
                  {TimestampRow::Kind::scheduled, u"2024-03-05T10:00", u"2024-03-05T11:30", u".+2d/4d", {}},
                  {TimestampRow::Kind::deadline, u"2024-03-08", {}, {}, u"--1w"},
                  {TimestampRow::Kind::active, u"2024-03-06", {}, u"+1w", u"-3d"},
                  {TimestampRow::Kind::inactive, u"2024-03-07", {}, {}, {}},
              }));
    // From 09:00 to 10:30 makes 90 minutes. A clock still running has neither an end nor a
    // duration.
    EXPECT_EQ(top.clocks, (std::vector<ClockRow>{{u"2024-03-04T09:00", u"2024-03-04T10:30", 90},
                                                 {u"2024-03-04T11:00", {}, {}}}));
    EXPECT_EQ(top.links, (std::vector<LinkRow>{{u"id", u"id:x1"}}));
    // The body runs from the end of the heading line to the child's heading line.
    const auto bodyStart = text.find("SCHEDULED:");
    // Planning line and drawers are part of the body, unlike the text of child headings.
    EXPECT_EQ(top.body, utf8ToUtf16(text.substr(bodyStart, text.find("** DONE") - bodyStart)));

    const auto& child = rec.headings[1];
    // A parent is given as the ordinal of its heading, here Project at 0.
    EXPECT_EQ(child.parent, 0);
    EXPECT_TRUE(child.isDone);
    EXPECT_EQ(child.outlinePath, (std::vector<std::u16string>{u"Project", u"Child"}));
    EXPECT_TRUE(child.archived); // inherits ARCHIVE
    EXPECT_EQ(child.tags, (std::vector<TagRow>{{u"work", true}, {u"ARCHIVE", true}, {u"home", false}}));
    EXPECT_EQ(child.body, u"Child body.\n");
    EXPECT_EQ(child.end, offsetOf(text, "* Second"));

    const auto& leaf = rec.headings[2];
    EXPECT_EQ(leaf.parent, 1);
    EXPECT_EQ(leaf.outlinePath, (std::vector<std::u16string>{u"Project", u"Child", u"Leaf"}));
    // No line lies between Leaf and Second, so the body is empty text.
    EXPECT_EQ(leaf.body, u"");

    const auto& second = rec.headings[3];
    EXPECT_EQ(second.ordinal, 3);
    EXPECT_EQ(second.parent, std::nullopt);
    EXPECT_FALSE(second.archived);
    // A byte count can stand in for the UTF-16 offset only because the fixture is pure ASCII.
    EXPECT_EQ(second.end, static_cast<std::int64_t>(text.size()));
}

TEST(FileRecord, FileLevelValues) {
    struct Case {
        const char* text;
        std::optional<std::u16string> title;
        std::optional<std::u16string> fileID;
    };
    // An empty title line gives an empty title, which differs from having none, while a blank ID
    // counts as none. Lines after the first heading are not read. Three titles with an empty
    // middle one join as `One`, nothing and `Two`, hence the two spaces. A lone carriage return
    // ends the value.
    const Case cases[] = {
        {"", {}, {}},
        {"#+title:\n", u"", {}},
        {"#+PROPERTY: ID \t \n", {}, {}},
        {"* h\n#+TITLE: Late\n", {}, {}},
        {"  #+Title:\tSpaced\t \n", u"Spaced", {}},
        {"#+title: One \r\n#+TITLE:\r\n#+title: Two\r\n", u"One  Two", {}},
        {"#+title: Cut\rshort\n", u"Cut", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto rec = record("/w/x.org", c.text);
        EXPECT_EQ(rec.title, c.title);
        EXPECT_EQ(rec.fileID, c.fileID);
    }
    const auto empty = record("/w/x.org", "");
    EXPECT_TRUE(empty.headings.empty());
    EXPECT_TRUE(empty.links.empty());
    EXPECT_TRUE(empty.preamble.empty());
}

TEST(FileRecord, ATitleOfMegabytesIsRead) {
    // Blanks inside a title line cost a backtracking match their square.
    const std::string blanks(4'000'000, ' ');
    // With 4,000,000 blanks, a match of quadratic cost would need some 16 trillion steps, so the
    // test would in effect hang. The blank after `b` is trimmed, but those inside must survive.
    const auto rec = record("/w/x.org", "#+title: a" + blanks + "b \n* Heading\n");
    EXPECT_EQ(rec.title, u"a" + std::u16string(blanks.size(), u' ') + u"b");
    ASSERT_EQ(rec.headings.size(), 1u);
}

TEST(FileRecord, LinkTypes) {
    struct Case {
        std::u16string_view target;
        std::u16string_view type;
    };
    // The type is whatever precedes the colon, in lower case, also beyond ASCII. Letters and
    // hyphens are accepted; a digit, a blank, a plus or an empty prefix turns the whole target
    // into a fuzzy link.
    const Case cases[] = {
        {u"file:notes.org", u"file"},
        {u"My Heading", u"fuzzy"},
        {u"custom-id:x", u"custom-id"},
        {u"Custom-ID:x", u"custom-id"},
        {u"ID:1234", u"id"},
        {u"x2y:z", u"fuzzy"},
        {u":x", u"fuzzy"},
        {u"a b:c", u"fuzzy"},
        {u"a+b:c", u"fuzzy"},
        {u"Über:x", u"über"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileRecord::linkType(c.target), c.type) << utf16ToUtf8(c.target);
}

TEST(FileRecord, TimestampTexts) {
    // An hour without a minute is not a time, so only the date is written.
    EXPECT_EQ(FileRecord::format(Timestamp::Point{2024, 3, 5, 9, std::nullopt}), u"2024-03-05");
    EXPECT_EQ(FileRecord::format(Timestamp::Point{2024, 3, 5, 9, 5}), u"2024-03-05T09:05");
    EXPECT_EQ(FileRecord::format(Timestamp::Interval{12, Timestamp::Unit::hour}), u"12h");
    EXPECT_EQ(FileRecord::format(Timestamp::Interval{1, Timestamp::Unit::month}), u"1m");
}

TEST(FileRecord, ConflictAndUnreadFilesHaveNoRows) {
    const std::string text = "#+TITLE: T\n* A\n";
    // A conflict copy still gets its hash, size and settings version, so a change to it can be
    // noticed, but none of its text is turned into rows.
    const auto conflict = record("/w/a.sync-conflict-1.org", text, FileKind::conflict);
    EXPECT_EQ(conflict.hash, FileRecord::contentHash(bytes(text)));
    // The first line takes 11 bytes and the second 4, line ends included.
    EXPECT_EQ(conflict.size, 15);
    EXPECT_EQ(conflict.settingsVersion, settings().version);
    EXPECT_TRUE(conflict.headings.empty());
    EXPECT_FALSE(conflict.title);
    EXPECT_TRUE(conflict.preamble.empty());

    // No content is passed in, so the hash is put together from the size and the modification
    // time.
    const auto unread = FileRecord::unread("/w/p.png", "/w", 20, 30.5, settings());
    EXPECT_EQ(unread.kind, FileKind::other);
    EXPECT_EQ(unread.hash, "unread:20:30.5");
    EXPECT_EQ(unread.settingsVersion, settings().version);
    EXPECT_TRUE(unread.headings.empty());
}

// Only the upper-case tag archives a heading. Neither the heading that carries the lower-case tag
// nor its child is marked.
TEST(FileRecord, LowerCaseArchiveTagMarksNothing) {
    const auto rec = record("/w/a.org", "* A :archive:\n** B\n");
    ASSERT_EQ(rec.headings.size(), 2u);
    EXPECT_FALSE(rec.headings[0].archived);
    EXPECT_FALSE(rec.headings[1].archived);
}

TEST(FileRecord, InvalidUtf8IsIndexedAsDecoded) {
    const std::string text = "* Caf\xff\n";
    const auto rec = record("/w/a.org", text);
    ASSERT_EQ(rec.headings.size(), 1u);
    // The stray byte is decoded as U+FFFD for the rows, while the hash still covers the bytes as
    // they stand on disk.
    EXPECT_EQ(rec.headings[0].title, u"Caf\uFFFD");
    EXPECT_EQ(rec.hash, FileRecord::contentHash(bytes(text)));
}

TEST(FileRecord, InheritedPropertiesAreMarked) {
    IndexSettings s = settings();
    // Under the default settings OWNER would not reach any heading.
    s.semantic.propertyInheritance = SemanticSettings::PropertyInheritance::all();
    const std::string text = "#+PROPERTY: OWNER file\n* A\n:PROPERTIES:\n:COLOR: red\n:END:\n** B\n";
    const FileRecord rec("/w/a.org", "/w", FileKind::org, bytes(text), 1, s);
    ASSERT_EQ(rec.headings.size(), 2u);
    // B has no drawer, so both rows are inherited. The file's properties come before those of the
    // ancestor.
    EXPECT_EQ(rec.headings[1].properties,
              (std::vector<PropertyRow>{{u"OWNER", u"file", true}, {u"COLOR", u"red", true}}));
}

TEST(FileRecord, PropertyRowsResolveAsTheModelResolvesEachKey) {
    // Additive values across the layers, keys that differ in case,
    // inheritance on and off; then a drawer of many thousand properties.
    const auto text = [](int count) {
        std::string drawer;
        for (int i = 0; i < count; ++i)
            drawer += ":P" + std::to_string(i) + ": v" + std::to_string(i) + "\n";
        return "#+PROPERTY: VAR a\n#+PROPERTY: CATEGORY top\n* A\n:PROPERTIES:\n:VAR+: b\n:ID: one\n:color: "
               "red\n:END:\n** B\n:PROPERTIES:\n:VAR+: c\n" +
               drawer + ":p7: again\n:Color+: blue\n:END:\n*** C\n";
    };
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        IndexSettings s = settings();
        if (all) s.semantic.propertyInheritance = SemanticSettings::PropertyInheritance::all();
        // The expected rows are built by searching a list of seen keys, which is quadratic. Twelve
        // properties keep that cheap and still include the repeated P7.
        const std::string small = text(12);
        const FileRecord rec("/w/a.org", "/w", FileKind::org, bytes(small), 1, s);
        // The model resolves keys one at a time and so serves as an independent check on the rows,
        // which the record builds in bulk.
        const DocumentModel model(OrgParser::parse(utf8ToUtf16(small), s.org), s.semantic);
        ASSERT_EQ(rec.headings.size(), 3u);
        for (std::int64_t h = 0; h < 3; ++h) {
            // Each key met in the heading's own drawer, then in the layers it
            // inherits from, resolved on its own.
            std::vector<PropertyRow> expected;
            std::vector<std::u16string> seen;
            // The flag is false for the heading's own drawer, so a key that is never inherited,
            // such as ID, still gets a row there.
            const auto add = [&](std::span<const Property> layer, bool onlyInherited) {
                for (const auto& property : layer) {
                    // Keys are compared in upper case, so `color` and `COLOR` make one row, placed
                    // where the key is first met.
                    const auto key = toUpperFull(property.key);
                    if ((onlyInherited && !model.inherits(key)) ||
                        std::find(seen.begin(), seen.end(), key) != seen.end())
                        continue;
                    seen.push_back(key);
                    const auto value = model.property(key, h);
                    // A failed assertion leaves only this lambda, and it compiles here because the
                    // lambda returns nothing.
                    ASSERT_TRUE(value);
                    // A row counts as inherited when its value comes from the file or from another
                    // heading.
                    const bool own =
                        value->source.kind == ValueSource::Kind::heading && value->source.headingIndex == h;
                    expected.push_back(PropertyRow{key, value->value, !own});
                }
            };
            // The layers go in the order the rows must have: own drawer, file, then ancestors.
            add(model.headings[static_cast<std::size_t>(h)].properties(), false);
            add(model.fileProperties, true);
            for (const auto ancestor : model.ancestors(h))
                add(model.headings[static_cast<std::size_t>(ancestor)].properties(), true);
            EXPECT_EQ(rec.headings[static_cast<std::size_t>(h)].properties, expected) << "heading " << h;
        }

        const int count = 20'000;
        const FileRecord big("/w/a.org", "/w", FileKind::org, bytes(text(count)), 1, s);
        ASSERT_EQ(big.headings.size(), 3u);
        const auto& rows = big.headings[1].properties;
        // The 20,000 numbered keys are joined by VAR, COLOR and CATEGORY. The second P7 adds no
        // row, and A's ID is left out even when everything else is inherited.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(count) + 3);
        // With inheritance on, the file's `a`, A's `b` and B's `c` are joined; with it off, only
        // B's own part remains.
        EXPECT_EQ(rows[0], (PropertyRow{u"VAR", all ? u"a b c" : u"c", false}));
        // VAR takes row 0 and P0 row 1, so P7 sits at row 8. The later value wins but keeps the
        // place of the first.
        EXPECT_EQ(rows[8], (PropertyRow{u"P7", u"again", false}));
        EXPECT_EQ(rows[count + 1], (PropertyRow{u"COLOR", all ? u"red blue" : u"blue", false}));
        // CATEGORY is inherited even when the inheritance setting is off.
        EXPECT_EQ(rows[count + 2], (PropertyRow{u"CATEGORY", u"top", true}));
    }
}

namespace {

// The record a tree of `text` makes, parsed and modelled as the index does.
FileRecord treeRecord(std::u16string_view text, bool hasBOM, FileKind kind = FileKind::org) {
    const OrgTree tree = OrgParser::parse(text, settings().org);
    const DocumentModel model(tree, settings().semantic);
    const auto made = FileRecord::treeBytes(*tree.green(), hasBOM);
    // A text that names a setup file cannot be recorded from its tree, so the fixtures used here
    // must not contain one.
    EXPECT_TRUE(made.fromTree());
    return FileRecord::ofTree("/w/a.org", "/w", kind, *tree.green(), model, made, 100, settings());
}

// Compares field by field first, so that a failure names the field at fault; the final comparison
// of whole records covers whatever is not listed.
void expectSameRecord(const FileRecord& made, const FileRecord& read) {
    EXPECT_EQ(made.size, read.size);
    EXPECT_EQ(made.hash, read.hash);
    EXPECT_EQ(made.settingsVersion, read.settingsVersion);
    EXPECT_EQ(made.preamble, read.preamble);
    EXPECT_EQ(made.title, read.title);
    EXPECT_EQ(made.fileID, read.fileID);
    EXPECT_EQ(made.links, read.links);
    // Must be fatal, because the loop uses the same index for both lists.
    ASSERT_EQ(made.headings.size(), read.headings.size());
    for (std::size_t i = 0; i < made.headings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made.headings[i].body, read.headings[i].body);
        EXPECT_EQ(made.headings[i], read.headings[i]);
    }
    EXPECT_EQ(made, read);
}

} // namespace

TEST(FileRecord, ATreesRecordEqualsTheRecordOfTheBytesItWasWrittenAs) {
    const std::string rich =
        "#+TITLE: Alpha\n"
        "#+PROPERTY: ID  abc\n"
        "Before [[file:notes.org]] and [[My Heading]].\n"
        "* TODO [#A] Project :work:ARCHIVE:\n"
        "SCHEDULED: <2024-03-05 Tue 10:00-11:30 .+2d/4d>\n"
        ":PROPERTIES:\n:ID: p1\n:Effort: 1:00\n:END:\n"
        ":LOGBOOK:\nCLOCK: [2024-03-04 Mon 09:00]--[2024-03-04 Mon 10:30] =>  1:30\n:END:\n"
        "Body [[id:x1]] <2024-03-06 Wed +1w -3d>.\n"
        "** DONE Child :home:\n"
        "Child body with [[https://example.org][a link]].\n"
        "*** Leaf\n"
        "* Second\n"
        "last line without an end";
    // The same text with every line feed preceded by a carriage return, which changes size, hash
    // and offsets together.
    std::string crlf;
    for (const char c : rich) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    struct Case {
        const char* name;
        std::string text;
        bool hasBOM = false;
    };
    // The cases vary what can set written bytes apart from the tree's text: line ends, a byte
    // order mark, no final line end, and characters outside the BMP. The first emoji, for example,
    // takes two UTF-16 units but four bytes.
    const std::vector<Case> cases = {
        {"rich", rich},
        {"crlf", crlf},
        {"bom", rich, true},
        {"bom and crlf", crlf, true},
        {"empty", ""},
        {"no heading",
         ":PROPERTIES:\n:ID: file-id\n:END:\n#+title: Only a preamble\nSee [[id:elsewhere]].\n"},
        {"headings only", "* A\n** B\n*** C\n* D"},
        {"beyond the BMP",
         "* \xF0\x9F\x98\x80 Smile :t\xC3\xA9:\nBody \xF0\x9F\x8C\xB1 grows [[file:\xF0\x9F\x8C\xB1.org]]\n"
         "** \xE2\x80\x94 Dash\n"},
        {"blocks and drawers", "* Code\n#+begin_src sh\n* not a heading\n#+end_src\n:DRAWER:\ntext\n:END:\n"
                               "| a | b |\n|---+---|\n** Sub\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark goes into the bytes only. The tree's text lacks it, and the flag has to make up
        // for its three bytes in size and hash.
        std::string file = c.hasBOM ? "\xEF\xBB\xBF" + c.text : c.text;
        const FileRecord read = record("/w/a.org", file);
        expectSameRecord(treeRecord(utf8ToUtf16(c.text), c.hasBOM), read);
        EXPECT_EQ(FileRecord::contentHash(utf8ToUtf16(c.text), c.hasBOM), read.hash);
    }
    // The tree and its model are full of headings here, but the conflict kind must still suppress
    // all rows.
    const FileRecord conflict = record("/w/a.org", rich, FileKind::conflict);
    expectSameRecord(treeRecord(utf8ToUtf16(rich), false, FileKind::conflict), conflict);
}

TEST(FileRecord, ATreeTellsWhenItsFileMustBeReadInstead) {
    const auto bytesOf = [](std::u16string_view text) {
        // The parsed tree is a temporary that lives until this statement ends, so its green node
        // is valid throughout the call.
        return FileRecord::treeBytes(*OrgParser::parse(text, settings().org).green(), false);
    };
    // `setupfil` is one letter short of the keyword, and `SETUP` is a different one, so neither
    // stops the tree from being used.
    EXPECT_TRUE(bytesOf(u"* A\n#+SETUP: no\n##+setupfil\n").fromTree());
    EXPECT_TRUE(bytesOf(u"* A\n#+SetupFile: x.setup\n").namesSetupFile);
    // The keyword is found in any case and on any line, even behind an extra `#`.
    EXPECT_TRUE(bytesOf(u"##+setupfile: x.setup\n").namesSetupFile);
    // At the start of a text U+FEFF encodes to the same three bytes as a byte order mark, so a
    // reader could not tell the two apart. Further on it is an ordinary character.
    EXPECT_TRUE(bytesOf(u"\uFEFF* A\n").startsWithFEFF);
    EXPECT_FALSE(bytesOf(u"* A\uFEFF\n").startsWithFEFF);
}

TEST(FileRecord, TheHashOfTextInStretchesKeepsPairsWhole) {
    // Nine UTF-16 units that encode to 14 bytes. Splits at 2 and 5 fall between the halves of a
    // surrogate pair.
    const std::u16string text = u"a\U0001F600b\U0001F331\u00E9\r\n";
    const std::string expected = FileRecord::contentHash(bytes(utf16ToUtf8(text)));
    // Running up to and including the length also tries an empty first and an empty second
    // stretch.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        ContentHasher hasher;
        // If this stretch ends in a high surrogate, the hasher has to hold it until the next call;
        // encoding it alone would change both the hash and the size.
        hasher.addText(std::u16string_view(text).substr(0, split));
        hasher.addText(std::u16string_view(text).substr(split));
        EXPECT_EQ(hasher.size(), static_cast<std::int64_t>(utf16ToUtf8(text).size()));
        EXPECT_EQ(hasher.finish(), expected) << split;
    }
}
