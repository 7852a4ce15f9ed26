/*
 * Pins down how Denote turns titles, keywords and signatures into file names, reads the parts
 * back, and reads, writes and rewrites front matter. Most tests pass strings, with fixtureText
 * putting notes into the line ends of the run and resultText applied to rewritten text before
 * comparison. The last group renames real files in a temporary folder, with a NoteWriter passed in
 * so that a failing write can be simulated. There, a refused or failed rename must leave the notes
 * as they were.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

using Strings = std::vector<std::u16string>;
using testing::fixtureText;
using testing::resultText;

// Builds the instant from UTC fields, so expected values don't depend on the time zone of the
// machine.
Instant at(int y, unsigned m, unsigned d, int h, int min, int s = 0) {
    using namespace std::chrono;
    return Instant(sys_days(year(y) / month(m) / day(d)).time_since_epoch() + hours(h) + minutes(min) + seconds(s));
}

TEST(Denote, TitleKeywordAndSignatureForms) {
    struct Case {
        const char16_t* text;
        const char16_t* slug;
        const char16_t* keyword;
        const char16_t* signature;
    };
    const Case cases[] = {
        {u"  Hello, World!  ", u"hello-world", u"helloworld", u"hello=world"},
        {u"a_b-c d", u"a-b-c-d", u"abcd", u"a=bc=d"},
        {u"--x--", u"x", u"x", u"x"},
        {u"a = b", u"a-b", u"ab", u"a=b"},
        {u"\u00DCn\u00EFcode Title", u"\u00FCn\u00EFcode-title", u"\u00FCn\u00EFcodetitle", u"\u00FCn\u00EFcode=title"},
        {u"Version 2.0", u"version-20", u"version20", u"version=20"},
        {u"\u201CQuoted\u201D \u00BFqu\u00E9?", u"quoted-\u00BFqu\u00E9", u"quoted\u00BFqu\u00E9", u"quoted=\u00BFqu\u00E9"},
        {u"!! ?? ..", u"", u"", u""},
        {u"Foo Bar", u"foo-bar", u"foobar", u"foo=bar"},
        {u"a+b", u"ab", u"ab", u"ab"},
        {u"my_tag-x", u"my-tag-x", u"mytagx", u"my=tagx"},
        {u"1a 2", u"1a-2", u"1a2", u"1a=2"},
        {u"1-a", u"1-a", u"1a", u"1a"},
        {u"==x==", u"x", u"x", u"x"},
        {u"a_b=c", u"a-bc", u"abc", u"a=b=c"},
        {u"A.B", u"ab", u"ab", u"ab"},
        {u"\u0130stanbul", u"i\u0307stanbul", u"i\u0307stanbul", u"i\u0307stanbul"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        EXPECT_EQ(Denote::slug(c.text), c.slug);
        EXPECT_EQ(Denote::keyword(c.text), c.keyword);
        EXPECT_EQ(Denote::signature(c.text), c.signature);
    }
    // Pins the size of the punctuation set, because adding or removing a character changes the
    // names made from existing titles.
    EXPECT_EQ(Denote::punctuation().size(), 31u);
    // "B" and "b" become the same keyword and are kept once; "!!" is reduced to nothing and
    // dropped like the empty string.
    EXPECT_EQ(Denote::keywords({u"B", u"a", u"b", u"", u"!!"}), (Strings{u"a", u"b"}));
    // The order is by code point. Comparing UTF-16 units would put the emoji first, since its
    // leading surrogate D83D is below FF41.
    EXPECT_EQ(Denote::keywords({u"\U0001F600", u"\uFF41"}), (Strings{u"\uFF41", u"\U0001F600"}));
}

TEST(Denote, BuildingAndReadingNames) {
    EXPECT_EQ(Denote::fileName(u"20240301T101500", std::nullopt, u"My Note", {u"a", u"b"}, u"org"),
              u"20240301T101500--my-note__a_b.org");
    EXPECT_EQ(Denote::fileName(u"20240301T101500", u"1a", u"My Note", {u"a", u"b"}, u"org"),
              u"20240301T101500==1a--my-note__a_b.org");
    // An empty signature and a title with nothing left after cleaning add no marker, so no bare
    // "==" or "--" appears.
    EXPECT_EQ(Denote::fileName(u"20240301T101500", u"", u"!!", {}, u"org"), u"20240301T101500.org");
    // The dot is written even when the extension is empty.
    EXPECT_EQ(Denote::fileName(u"20240301T101500", std::nullopt, u"x", {}, u""), u"20240301T101500--x.");

    struct Case {
        const char16_t* path;
        Denote::Name name;
    };
    // Parts are found by their markers, not their order, so keywords may stand before the title
    // and the identifier may follow "@@". A repeated title marker counts from its last use:
    // "--a--b" gives "b". An identifier with a letter straight after it isn't accepted, and the
    // extension starts at the last dot, which keeps "2.0" in the title.
    const Case cases[] = {
        {u"/n/20240301T101500==1a--my-note__a_b.org",
         {u"20240301T101500", u"1a", u"my-note", {u"a", u"b"}, u"org"}},
        {u"20240301T101500--a--b.org", {u"20240301T101500", std::nullopt, u"b", {}, u"org"}},
        {u"README", {std::nullopt, std::nullopt, std::nullopt, {}, u""}},
        {u"note--x@@20240301T101500.org", {u"20240301T101500", std::nullopt, u"x", {}, u"org"}},
        {u"20240301T101500x.org", {std::nullopt, std::nullopt, std::nullopt, {}, u"org"}},
        {u"20240301T101500--release-2.0-notes.org",
         {u"20240301T101500", std::nullopt, u"release-2.0-notes", {}, u"org"}},
        {u"20240301T101500__b__a_c--t==s.md", {u"20240301T101500", u"s", u"t", {u"a", u"c"}, u"md"}},
        {u"20240301T101500__a__.org", {u"20240301T101500", std::nullopt, std::nullopt, {u"a"}, u"org"}},
        {u"20240301T101500--\u00FCber.txt", {u"20240301T101500", std::nullopt, u"\u00FCber", {}, u"txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Denote::name(c.path), c.name) << utf16ToUtf8(c.path);

    // Building then reading gives the parts back.
    const auto name = Denote::fileName(u"20240301T101500", Denote::signature(u"2b"), u"Caf\u00E9 \u65E5\u672C",
                                       Denote::keywords({u"Zeta", u"alpha"}), u"org");
    // Accented and Japanese letters survive the slug, and the keywords come back sorted, as
    // Denote::keywords put them.
    EXPECT_EQ(Denote::name(name),
              (Denote::Name{u"20240301T101500", u"2b", u"caf\u00E9-\u65E5\u672C", {u"alpha", u"zeta"}, u"org"}));
}

TEST(Denote, IdentifiersFindingAndLinkTargets) {
    const auto berlin = *CalendarContext::inZone(u"Europe/Berlin");
    // The identifier holds local time: 08:15 UTC on 1 March is 09:15 in Berlin, one hour ahead in
    // winter.
    EXPECT_EQ(Denote::identifier(at(2024, 3, 1, 8, 15), berlin), u"20240301T091500");
    EXPECT_EQ(Denote::identifier(at(2024, 3, 1, 9, 15, 7), CalendarContext::utc()), u"20240301T091507");
    // After "@@" the identifier runs up to the dot and need not look like a date. In the next case
    // the first "@@" has nothing before the dot, so the second one supplies "abc".
    EXPECT_EQ(Denote::identifier(u"n@@--x.org"), u"--x");
    EXPECT_EQ(Denote::identifier(u"n@@.org@@abc"), u"abc");

    const Strings both{u"/n/20240301T101500--a.md", u"/n/20240301T101500--a.org"};
    // The org note wins over the Markdown one in either listing order; the other format is
    // returned when it is the sole match.
    EXPECT_EQ(Denote::file(u"20240301T101500", both), u"/n/20240301T101500--a.org");
    EXPECT_EQ(Denote::file(u"20240301T101500", Strings(both.rbegin(), both.rend())), u"/n/20240301T101500--a.org");
    EXPECT_EQ(Denote::file(u"20240301T101500", {both[0]}), both[0]);
    // One digit short finds nothing, so identifiers match whole and not as prefixes.
    EXPECT_EQ(Denote::file(u"20240301T10150", both), std::nullopt);
    EXPECT_EQ(Denote::file(u"20240301T101500", {u"/n/20240301T101500--a.ORG", u"/n/20240301T101500--b.txt"}),
              u"/n/20240301T101500--a.ORG");

    EXPECT_EQ(Denote::split(u"20240301T101500::#intro"), (Denote::Target{u"20240301T101500", u"#intro"}));
    // An empty search part and a missing one stay distinct: "::" at the end gives an empty string,
    // no "::" gives nullopt.
    EXPECT_EQ(Denote::split(u"20240301T101500::"), (Denote::Target{u"20240301T101500", u""}));
    EXPECT_EQ(Denote::split(u"20240301T101500"), (Denote::Target{u"20240301T101500", std::nullopt}));
    EXPECT_EQ(Denote::query(u"query-contents:foo"), (Denote::Query{true, u"foo"}));
    EXPECT_EQ(Denote::query(u"query-filenames:a.*"), (Denote::Query{false, u"a.*"}));
    // The query prefix is matched with its case, unlike the front matter keywords below.
    EXPECT_EQ(Denote::query(u"Query-contents:foo"), std::nullopt);
}

TEST(DenoteFrontMatter, Reading) {
    auto matter = Denote::frontMatter(
        fixtureText(u"#+TITLE:   My Note  \n#+filetags: :a: b:\n#+identifier:\n#+signature:\n"));
    EXPECT_EQ(matter.title, u"My Note");
    // Tags are split at the colons and not trimmed, so the space before "b" stays.
    EXPECT_EQ(matter.keywords, (Strings{u"a", u" b"}));
    // The empty identifier line reads as no identifier, while the empty signature line reads as an
    // empty signature.
    EXPECT_EQ(matter.identifier, std::nullopt);
    EXPECT_EQ(matter.signature, u"");

    matter = Denote::frontMatter(fixtureText(u"  #+title:My Note\n#+filetags:\n"));
    EXPECT_EQ(matter.title, u"My Note");
    // An empty filetags line means an empty list; without the line there is no list at all.
    EXPECT_EQ(matter.keywords, Strings{});
    EXPECT_FALSE(Denote::frontMatter(fixtureText(u"#+title: x\n")).keywords);

    // Forty lines before the title put it past the part of the note that is read as front matter.
    // The date search further down has no such limit at this length: it finds its line after
    // eighty others.
    std::u16string late;
    for (int i = 0; i < 40; ++i)
        late += u"line\n";
    EXPECT_EQ(Denote::frontMatter(fixtureText(late + u"#+title: Late\n")).title, std::nullopt);

    const auto utc = CalendarContext::utc();
    EXPECT_EQ(Denote::date(u"#+date: [2024-03-01 Fri 09:15]", utc), at(2024, 3, 1, 9, 15));
    // Angle brackets work like square ones, and a missing time means midnight. A date without
    // brackets isn't read.
    EXPECT_EQ(Denote::date(u"#+DATE: <2024-03-01 Fri>", utc), at(2024, 3, 1, 0, 0));
    EXPECT_EQ(Denote::date(u"#+date: 2024-03-01", utc), std::nullopt);
    EXPECT_EQ(Denote::date(late + late + u"  #+date: [2024-03-01 9:05]", utc), at(2024, 3, 1, 9, 5));
    // Lenient, as the calendar reads dates: the 30th of February rolls over.
    EXPECT_EQ(Denote::date(u"#+date: [2024-02-30]", utc), at(2024, 3, 1, 0, 0));
}

TEST(DenoteFrontMatter, WritingAndRewriting) {
    const auto utc = CalendarContext::utc();
    const auto when = at(2024, 3, 1, 9, 15);
    // An empty signature writes no line. The blank line at the end parts the front matter from the
    // body.
    EXPECT_EQ(Denote::frontMatter(u"My Note", when, {u"a", u"b"}, u"20240301T091500", u"", utc),
              u"#+title:      My Note\n"
              u"#+date:       [2024-03-01 Fri 09:15]\n"
              u"#+filetags:   :a:b:\n"
              u"#+identifier: 20240301T091500\n\n");
    // The filetags line is written even with no keywords, and then ends in the padding spaces.
    EXPECT_EQ(Denote::frontMatter(u"T", when, {}, u"id", u"1a", utc),
              u"#+title:      T\n#+date:       [2024-03-01 Fri 09:15]\n#+filetags:   \n#+identifier: id\n"
              u"#+signature:  1a\n\n");

    struct Case {
        const char* name;
        const char16_t* text;
        const char16_t* signature;
        std::optional<Instant> date;
        const char16_t* expected;
    };
    // Existing lines are replaced where they stand, and missing ones are put beside their
    // neighbours in the fixed order. Without a date, a note with no front matter gets the current
    // time passed in, but a note that has some keeps its date line or gets none. In the last case
    // title and filetags therefore land before the old identifier line, and no date is added.
    const Case cases[] = {
        {"no front matter: a new one dated now in front", u"Body\n", u"", std::nullopt,
         u"#+title:      New\n#+date:       [2024-05-06 Mon 07:08]\n#+filetags:   :k:\n"
         u"#+identifier: 20240301T091500\n\nBody\n"},
        {"only a title: the others below it in order", u"#+TITLE: Old\nBody", u"s", when,
         u"#+title:      New\n#+date:       [2024-03-01 Fri 09:15]\n#+filetags:   :k:\n"
         u"#+identifier: 20240301T091500\n#+signature:  s\nBody"},
        {"an empty signature removes its line, no date keeps the old one",
         u"#+title: Old\n#+date: [2020-01-01]\n#+signature: x\n#+filetags: :o:\n#+other: y\nBody", u"",
         std::nullopt,
         u"#+title:      New\n#+date: [2020-01-01]\n#+filetags:   :k:\n#+identifier: 20240301T091500\n"
         u"#+other: y\nBody"},
        {"a missing title goes before the first later line", u"Intro\n#+identifier: 1\nBody", u"", std::nullopt,
         u"Intro\n#+title:      New\n#+filetags:   :k:\n#+identifier: 20240301T091500\nBody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            resultText(Denote::rewritingFrontMatter(fixtureText(c.text), u"New", {u"k"}, c.signature, c.date,
                                                    u"20240301T091500", at(2024, 5, 6, 7, 8), utc)),
            c.expected);
    }
}

TEST(DenoteFrontMatter, RenamingFromTheFrontMatter) {
    // The folder stays, and tags keep their front matter order with the repeat dropped, giving
    // "b_a"; Denote::keywords would have sorted them.
    EXPECT_EQ(Denote::renamed(u"folder/20240301T091500--old.org",
                              fixtureText(u"#+title: New Title\n#+filetags: :b:a:b:\n")),
              u"folder/20240301T091500--new-title__b_a.org");
    // The front matter decides: with no signature line there, the old "9" goes. A name without an
    // extension gets ".org".
    EXPECT_EQ(Denote::renamed(u"/n/20240301T091500==9--old", fixtureText(u"#+title: T\n")),
              u"/n/20240301T091500--t.org");
    // The file name has no identifier, so the one in the front matter is used. With no title there
    // either, the new name has no title part.
    EXPECT_EQ(Denote::renamed(u"/n/x.org", fixtureText(u"#+identifier: 20200101T000000\n#+signature: 1 a\n")),
              u"/n/20200101T000000==1=a.org");
    EXPECT_EQ(Denote::renamed(u"/n/20240301T091500--old.org", fixtureText(u"no front matter")), std::nullopt);
    // Neither the name nor the front matter holds an identifier, so no new name can be built.
    EXPECT_EQ(Denote::renamed(u"/n/plain.org", fixtureText(u"#+title: T\n")), std::nullopt);
    // An identifier that names a path would move the note out of its folder.
    for (const char16_t* id : {u"../../evil", u"sub/dir", u"/etc/cron.d/x", u".."}) {
        const std::u16string text = u"#+title: T\n#+identifier: " + std::u16string(id) + u"\n";
        // Caught by hand rather than with EXPECT_THROW because the message must quote the
        // identifier. ADD_FAILURE lets the loop go on to the remaining ones.
        try {
            Denote::renamed(u"/n/20240301T091500--t.org", fixtureText(text));
            ADD_FAILURE() << "expected a RenameError for " << utf16ToUtf8(id);
        } catch (const Denote::RenameError& error) {
            EXPECT_EQ(error.what(), "Cannot rename the note: its identifier \"" + utf16ToUtf8(id) +
                                        "\" is not a plain name.");
        }
    }
}

// The line ends are spelled out here instead of coming from fixtureText, so CRLF is covered
// whichever line ends the run uses.
TEST(DenoteFrontMatter, CRLFNotesReadAndRewriteLikeLFOnes) {
    const auto matter =
        Denote::frontMatter(u"#+title: My Note\r\n#+filetags: :a:b:\r\n#+signature: 1a\r\n\r\nBody\r\n");
    // A carriage return left on the line would end up in the title, and through it in the file
    // name.
    EXPECT_EQ(matter.title, u"My Note");
    EXPECT_EQ(matter.keywords, (Strings{u"a", u"b"}));
    EXPECT_EQ(matter.signature, u"1a");
    EXPECT_EQ(Denote::renamed(u"/n/20240301T091500--old.org", u"#+title: My Note\r\n#+filetags: :a:\r\n"),
              u"/n/20240301T091500--my-note__a.org");
    const auto utc = CalendarContext::utc();
    const auto when = at(2024, 3, 1, 9, 15);
    // The added lines must take the note's own line ends, otherwise the result would mix both
    // kinds. Removing the signature line takes its carriage return with it.
    EXPECT_EQ(Denote::rewritingFrontMatter(u"#+title: Old\r\n#+signature: x\r\nBody\r\n", u"New", {u"k"}, u"",
                                           when, u"20240301T091500", when, utc),
              u"#+title:      New\r\n#+date:       [2024-03-01 Fri 09:15]\r\n#+filetags:   :k:\r\n"
              u"#+identifier: 20240301T091500\r\nBody\r\n");
    EXPECT_EQ(Denote::rewritingFrontMatter(u"Body\r\n", u"New", {}, u"", when, u"1", when, utc),
              u"#+title:      New\r\n#+date:       [2024-03-01 Fri 09:15]\r\n#+filetags:   \r\n#+identifier: "
              u"1\r\n\r\n"
              u"Body\r\n");
}

// Gives each test its own folder under the temporary directory, removed afterwards. Unlike
// fixtureText, write stores the text exactly as given, so read can be compared with it directly.
class DenoteRename : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("quivane-denote-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::u16string path(const char* name) const { return utf8ToUtf16((dir / name).string()); }
    void write(const char* name, const std::string& text) const { std::ofstream(dir / name) << text; }
    std::string read(const char* name) const {
        std::ifstream in(dir / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir;
};

// A plain writer that stores UTF-8 and replaces what the file held. renameNote gets it as an
// argument, which lets a test put a throwing one in its place.
Denote::NoteWriter writer() {
    return [](const std::u16string& p, const std::u16string& text) { std::ofstream(utf16ToUtf8(p)) << utf16ToUtf8(text); };
}

TEST_F(DenoteRename, MovesTheNoteAndWritesItsText) {
    write("20240301T091500--old.org", "#+title: Old\n");
    Denote::renameNote(path("20240301T091500--old.org"), path("20240301T091500--new.org"), u"#+title: New\n", writer());
    EXPECT_FALSE(std::filesystem::exists(dir / "20240301T091500--old.org"));
    EXPECT_EQ(read("20240301T091500--new.org"), "#+title: New\n");
}

TEST_F(DenoteRename, NeverReplacesAnotherNote) {
    write("a.org", "A");
    write("b.org", "B");
    try {
        Denote::renameNote(path("a.org"), path("b.org"), u"changed", writer());
        // FAIL leaves the test at once, since the checks after it mean little if the rename went
        // through.
        FAIL() << "expected a RenameError";
    } catch (const Denote::RenameError& error) {
        // Two C strings need EXPECT_STREQ; EXPECT_EQ would compare their addresses.
        EXPECT_STREQ(error.what(), "Cannot rename the note: a file named \"b.org\" already exists.");
    }
    // Both texts are read back: the refusal has to come before the writer touches either note.
    EXPECT_EQ(read("a.org"), "A");
    EXPECT_EQ(read("b.org"), "B");
}

TEST_F(DenoteRename, TheNewNameStaysInTheNotesFolder) {
    write("a.org", "A");
    // The subfolder really exists, so the refusal can't come from a missing folder.
    std::filesystem::create_directories(dir / "sub");
    // Covers a folder below, one above, a climb through the subfolder, the parent itself and an
    // absolute path elsewhere.
    const std::u16string outside[] = {path("sub/b.org"), path("../b.org"), path("sub/../../b.org"),
                                      path(".."), u"/tmp/b.org"};
    for (const auto& to : outside) {
        try {
            Denote::renameNote(path("a.org"), to, u"changed", writer());
            ADD_FAILURE() << "expected a RenameError for " << utf16ToUtf8(to);
        } catch (const Denote::RenameError& error) {
            EXPECT_EQ(error.what(),
                      "Cannot rename the note: \"" + utf16ToUtf8(to) + "\" is not in the note's folder.");
        }
    }
    EXPECT_EQ(read("a.org"), "A");
    EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "b.org"));
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "b.org"));
    // A name of the same folder, however it is written, is fine.
    Denote::renameNote(path("a.org"), path("sub/../b.org"), std::nullopt, writer());
    EXPECT_EQ(read("b.org"), "A");
}

TEST_F(DenoteRename, AFailedWriteKeepsTheOldName) {
    write("a.org", "A");
    const Denote::NoteWriter failing = [](const std::u16string&, const std::u16string&) {
        throw std::runtime_error("disk full");
    };
    // The writer's runtime_error must surface as a RenameError, with the old name and text in
    // place and nothing left under the new name.
    EXPECT_THROW(Denote::renameNote(path("a.org"), path("b.org"), u"new", failing), Denote::RenameError);
    EXPECT_EQ(read("a.org"), "A");
    EXPECT_FALSE(std::filesystem::exists(dir / "b.org"));
    // A source that doesn't exist ends in the same error type, so callers have one exception to
    // catch.
    EXPECT_THROW(Denote::renameNote(path("missing.org"), path("c.org"), std::nullopt, writer()), Denote::RenameError);
}

} // namespace
} // namespace quivane
