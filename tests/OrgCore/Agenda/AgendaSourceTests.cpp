#include <gtest/gtest.h>

#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Agenda/AgendaQuickRead.h"
#include "OrgCore/Agenda/AgendaScan.h"
#include "OrgCore/Agenda/Archive.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

using Tag = AgendaSource::Tag;
using Kind = AgendaSource::Progress::Kind;

AgendaSource scan(std::u16string text, std::u16string path = u"/notes/work.org") {
    return AgendaSource(std::move(path), testing::fixtureText(text), OrgSettings::defaults());
}

const char16_t* fixture =
    u"#+FILETAGS: :office:\n"
    u"#+CATEGORY: Job\n"
    u"<2024-01-01 Mon> before any heading\n"
    u"* TODO [#A] Project :proj:\n"
    u":PROPERTIES:\n"
    u":CATEGORY: Alpha\n"
    u":CATEGORY+: Beta\n"
    u":OWNER: ann\n"
    u":END:\n"
    u"Meeting <2024-01-10 Wed 10:00> and [2024-01-09 Tue].\n"
    u"** NEXT Child :proj:home:\n"
    u"SCHEDULED: <2024-01-12 Fri> DEADLINE: <2024-01-15 Mon -3d> CLOSED: [2024-01-11 Thu]\n"
    u"*** Grandchild\n"
    u":PROPERTIES:\n"
    u":CATEGORY: Inner\n"
    u":END:\n"
    u"**** Leaf\n"
    u"Range <2024-02-01 Thu>--<2024-02-03 Sat>\n"
    u"%%(diary-anniversary 3 15 2000) Birthday %d%s\n"
    u"* DONE Habit\n"
    u"SCHEDULED: <2024-01-10 Wed .+2d/4d>\n"
    u":PROPERTIES:\n"
    u":STYLE: habit\n"
    u":END:\n"
    u"- State \"DONE\"       from \"TODO\"       [2024-01-09 Tue 08:00]\n"
    u"- State \"DONE\"       from \"TODO\"       [2024-01-06 Sat 08:00]\n"
    u"CLOCK: [2024-01-09 Tue 09:00]--[2024-01-09 Tue 10:30] =>  1:30\n"
    u"- a note on the clock\n"
    u"* COMMENT Hidden\n"
    u"<2024-03-01 Fri>\n"
    u"** Below comment\n"
    u"<2024-03-02 Sat>\n";

TEST(AgendaSource, HeadingFacts) {
    const auto s = scan(fixture);
    ASSERT_EQ(s.headings.size(), 7u);
    const auto& project = s.headings[0];
    EXPECT_EQ(project.title, u"Project");
    EXPECT_EQ(project.todo, u"TODO");
    EXPECT_EQ(project.priority, u"A");
    EXPECT_EQ(project.line, u"* TODO [#A] Project :proj:");
    EXPECT_EQ(project.head, u"TODO [#A] Project :proj:");
    EXPECT_EQ(project.properties.at(u"CATEGORY"), u"Alpha Beta");
    // The own CATEGORY line that is not additive names the category.
    EXPECT_EQ(project.category, u"Alpha");
    EXPECT_EQ(project.tags, (std::vector<Tag>{{u"office", true}, {u"proj", false}}));
    EXPECT_EQ(project.firstActive, u"<2024-01-10 Wed 10:00>");
    EXPECT_EQ(project.firstInactive, u"[2024-01-09 Tue]");

    const auto& child = s.headings[1];
    EXPECT_EQ(child.category, u"Alpha");
    // An inherited tag that the heading carries itself stays once, as its own.
    EXPECT_EQ(child.tags, (std::vector<Tag>{{u"office", true}, {u"proj", false}, {u"home", false}}));
    ASSERT_TRUE(child.scheduled);
    EXPECT_EQ(child.scheduled->raw, u"2024-01-12 Fri");
    EXPECT_EQ(s.text()->substr(size_t(child.scheduled->offset), 5), u"<2024");
    EXPECT_EQ(child.deadline->raw, u"2024-01-15 Mon -3d");
    EXPECT_EQ(child.planning.at(u"CLOSED"), u"[2024-01-11 Thu]");
    EXPECT_EQ(child.planning.at(u"SCHEDULED"), u"<2024-01-12 Fri>");
    EXPECT_FALSE(child.firstActive); // planning stamps are not the entry's own

    // The nearest ancestor's category wins over an outer one.
    EXPECT_EQ(s.headings[2].category, u"Inner");
    EXPECT_EQ(s.headings[3].category, u"Inner");

    const auto& habit = s.headings[4];
    EXPECT_TRUE(habit.isHabit);
    ASSERT_TRUE(habit.habit);
    EXPECT_EQ(habit.habit->scheduled, Days::absolute(2024, 1, 10));
    EXPECT_EQ(habit.habit->deadlineRepeatDays, 4);
    EXPECT_EQ(habit.habit->doneDates, (std::vector<std::int64_t>{Days::absolute(2024, 1, 6), Days::absolute(2024, 1, 9)}));
    EXPECT_EQ(habit.category, u"Job");

    EXPECT_TRUE(s.headings[5].skipped);
    EXPECT_TRUE(s.headings[6].skipped);
    EXPECT_FALSE(s.headings[3].skipped);
    EXPECT_EQ(s.keywords, (std::vector<std::u16string>{u"TODO", u"DONE"}));
    EXPECT_EQ(s.firstDone.at(u"TODO"), u"DONE");
}

TEST(AgendaSource, CollectedLines) {
    const auto s = scan(fixture);
    // The stamp before the first heading and those of skipped headings are
    // left out; the range's two ends are a block, not stamps.
    ASSERT_EQ(s.stamps.size(), 1u);
    EXPECT_EQ(s.stamps[0].heading, 0);
    EXPECT_EQ(s.stamps[0].rest, u"<2024-01-10 Wed 10:00> and [2024-01-09 Tue].");
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.blocks[0].start, u"2024-02-01 Thu");
    EXPECT_EQ(s.blocks[0].end, u"2024-02-03 Sat");
    EXPECT_EQ(s.blocks[0].heading, 3);
    ASSERT_EQ(s.sexps.size(), 1u);
    EXPECT_EQ(s.sexps[0].entry, u"Birthday %d%s");
    EXPECT_EQ(s.sexps[0].sexp.description(), u"(diary-anniversary 3 15 2000)");

    ASSERT_EQ(s.progress.size(), 4u);
    EXPECT_EQ(s.progress[0].kind, Kind::closed);
    EXPECT_EQ(s.progress[0].date, u"2024-01-11");
    EXPECT_EQ(s.progress[1].kind, Kind::state);
    EXPECT_EQ(s.progress[1].state, u"DONE");
    EXPECT_EQ(s.progress[3].kind, Kind::clock);
    EXPECT_EQ(s.progress[3].timestamp, u"CLOCK: [2024-01-09 Tue 09:00-10:30]");
    EXPECT_EQ(s.progress[3].clocked, u"1:30");
    EXPECT_EQ(s.progress[3].note, u"a note on the clock");
    EXPECT_EQ(s.progress[0].clocked, u"-");
}

TEST(AgendaSource, NotesUnderLogLinesInEitherLineEnd) {
    const std::u16string lf = u"* DONE Task\n"
                              u"- State \"DONE\"       from \"TODO\"       [2024-01-09 Tue 08:00] \\\n"
                              u"  Finally done\n"
                              u"CLOCK: [2024-01-09 Tue 09:00]--[2024-01-09 Tue 10:30] =>  1:30\n"
                              u"- on the clock\n";
    std::u16string crlf;
    for (char16_t c : lf) {
        if (c == u'\n') crlf += u'\r';
        crlf += c;
    }
    for (const auto& text : {lf, crlf}) {
        const auto s = scan(text);
        ASSERT_EQ(s.progress.size(), 2u);
        EXPECT_EQ(s.progress[0].note, u"Finally done");
        EXPECT_EQ(s.progress[1].note, u"on the clock");
        EXPECT_EQ(s.progress[1].timestamp, u"CLOCK: [2024-01-09 Tue 09:00-10:30]");
    }
}

TEST(AgendaSource, PlanningLineShapes) {
    // No blank after the word, the first of two deadlines, and a closing
    // stamp whose brackets differ.
    const auto s = scan(u"* A\nSCHEDULED:<2024-01-12 Fri 10:00 +1w> DEADLINE: <2024-01-15 Mon> "
                        u"DEADLINE: <2024-01-20 Sat> CLOSED: [2024-01-11 Thu 10:00>\n");
    ASSERT_EQ(s.headings.size(), 1u);
    const auto& h = s.headings[0];
    ASSERT_TRUE(h.scheduled && h.deadline);
    EXPECT_EQ(h.scheduled->raw, u"2024-01-12 Fri 10:00 +1w");
    EXPECT_EQ(s.text()->substr(size_t(h.scheduled->offset), 11), u"<2024-01-12");
    EXPECT_EQ(h.deadline->raw, u"2024-01-15 Mon");
    EXPECT_EQ(h.planning, (SmallMap<std::u16string, std::u16string>{{u"SCHEDULED", u"<2024-01-12 Fri 10:00 +1w>"},
                                                                    {u"DEADLINE", u"<2024-01-15 Mon>"},
                                                                    {u"CLOSED", u"[2024-01-11 Thu 10:00>"}}));
}

TEST(AgendaSource, LogLineShapes) {
    // A CLOSED or CLOCK word only after a non-word character, any number of
    // blanks before the stamp, a state change only to a known keyword, two
    // records on one line, the time range of a clock and its duration.
    const auto s = scan(u"* TODO Task\n"
                        u"XCLOCK: [2024-01-08 Mon 09:00]\n"
                        u"(CLOCK: [2024-01-09 Tue 09:00]\n"
                        u"CLOCK:   [2024-01-09 Tue 9:05]--[2024-01-09 Tue 10:30] =>  1:25\n"
                        u"CLOCK: [2024-01-10 Wed 09:00]\n"
                        u"Text.\n"
                        u"- State \"WAIT\"  from \"TODO\" [2024-01-11 Thu 08:00]\n"
                        u"-   State \"DONE\"   x [2024-01-12 Fri]\n"
                        u"CLOSED: [2024-01-13 Sat 08:00] CLOCK: [2024-01-14 Sun]\n"
                        u"CLOSED: [2024-1-15]\n");
    struct Expected {
        Kind kind;
        const char16_t* date;
        const char16_t* timestamp;
        const char16_t* clocked;
    } expected[] = {
        {Kind::clock, u"2024-01-09", u"CLOCK: [2024-01-09 Tue 09:00]", u"-"},
        {Kind::clock, u"2024-01-09", u"CLOCK:   [2024-01-09 Tue 9:05-10:30]", u"1:25"},
        {Kind::clock, u"2024-01-10", u"CLOCK: [2024-01-10 Wed 09:00]", u"-"},
        {Kind::state, u"2024-01-12", u"-   State \"DONE\"   x [2024-01-12 Fri]", u"-"},
        {Kind::closed, u"2024-01-13", u"CLOSED: [2024-01-13 Sat 08:00]", u"-"},
        {Kind::clock, u"2024-01-14", u"CLOCK: [2024-01-14 Sun]", u"-"},
    };
    ASSERT_EQ(s.progress.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& p = s.progress[i];
        EXPECT_EQ(p.kind, expected[i].kind) << i;
        EXPECT_EQ(p.date, expected[i].date) << i;
        EXPECT_EQ(p.timestamp, expected[i].timestamp) << i;
        EXPECT_EQ(p.clocked, expected[i].clocked) << i;
        EXPECT_EQ(p.state, p.kind == Kind::state ? std::optional<std::u16string>(u"DONE") : std::nullopt) << i;
    }
}

TEST(AgendaSource, FileLevelRules) {
    // Later #+CATEGORY wins, earlier #+ARCHIVE wins; the file tag ARCHIVE
    // skips everything.
    auto s = scan(u"#+CATEGORY: one\n#+CATEGORY: two\n#+ARCHIVE: a.org::\n#+ARCHIVE: b.org::\n* H\n<2024-01-01 Mon>\n");
    EXPECT_EQ(s.headings[0].category, u"two");
    EXPECT_EQ(s.archiveKeyword, u"a.org::");
    EXPECT_EQ(s.stamps.size(), 1u);

    s = scan(u"#+FILETAGS: :ARCHIVE:\n* H\n<2024-01-01 Mon>\n");
    EXPECT_TRUE(s.headings[0].skipped);
    EXPECT_TRUE(s.stamps.empty());

    // Without a keyword, the file name gives the category.
    s = scan(u"* H\n", u"/x/y/plans.2024.org");
    EXPECT_EQ(s.headings[0].category, u"plans.2024");

    // A stamp in a property value counts; one in a quote block does not; a
    // range in a source block is no block; COMMENTED glued is not a comment.
    s = scan(u"* COMMENTED\n:PROPERTIES:\n:WHEN: <2024-05-01 Wed>\n:END:\n#+begin_quote\n<2024-05-02 Thu>\n#+end_quote\n"
             u"#+begin_src sh\n<2024-05-03 Fri>--<2024-05-04 Sat>\n#+end_src\n# <2024-05-05 Sun>--<2024-05-06 Mon>\n");
    EXPECT_FALSE(s.headings[0].skipped);
    ASSERT_EQ(s.stamps.size(), 1u);
    EXPECT_EQ(s.stamps[0].rest, u"<2024-05-01 Wed>");
    EXPECT_TRUE(s.blocks.empty());

    // A file without headings keeps only its file-level facts.
    s = scan(u"#+TODO: A B | C\n<2024-01-01 Mon>\n%%(diary-date 1 1 t) x\n");
    EXPECT_TRUE(s.headings.empty());
    EXPECT_TRUE(s.stamps.empty());
    EXPECT_TRUE(s.sexps.empty());
    EXPECT_EQ(s.keywords, (std::vector<std::u16string>{u"A", u"B", u"C"}));
}

TEST(AgendaSource, Blocking) {
    const auto check = [](std::u16string_view, const OrgSettings&, std::int64_t) { return std::pair{true, true}; };
    const AgendaSource s(u"/n/a.org", u"* TODO A\n* TODO B\n:PROPERTIES:\n:NOBLOCKING: t\n:END:\n* DONE C\n",
                         OrgSettings::defaults(), check);
    EXPECT_TRUE(s.headings[0].blockedByCheckboxes);
    EXPECT_TRUE(s.headings[0].blockedByHierarchy);
    EXPECT_FALSE(s.headings[1].blockedByHierarchy);
    EXPECT_FALSE(s.headings[2].blockedByHierarchy);
}

TEST(AgendaSource, ArchiveLocations) {
    EXPECT_EQ(Archive::archiveFile(u"%s_archive::", u"/n/work.org"), u"/n/work.org_archive");
    EXPECT_EQ(Archive::archiveFile(u"::* Archived", u"/n/work.org"), u"/n/work.org");
    EXPECT_EQ(Archive::archiveFile(u"archive/%s::* From %s", u"/n/work.org"), u"/n/archive/work.org");
    EXPECT_EQ(Archive::archiveFile(u"../old.org::", u"/n/sub/a.org"), u"/n/old.org");
    EXPECT_EQ(Archive::archiveFile(u"notes.org", u"/n/a.org"), std::nullopt);

    const auto s = scan(u"#+ARCHIVE: ::* Old\n* A\n:PROPERTIES:\n:ARCHIVE: done.org::\n:END:\n* B\n:PROPERTIES:\n"
                        u":ARCHIVE: done.org::* X\n:END:\n",
                        u"/n/a.org");
    // The same-file location is dropped; two properties naming one file give it twice.
    EXPECT_EQ(s.archiveFiles(u"%s_archive::"), (std::vector<std::u16string>{u"/n/done.org", u"/n/done.org"}));

    const auto all = Archive::allArchiveFiles(u"#+ARCHIVE: ::* Old\n* A\n:PROPERTIES:\n:ARCHIVE: done.org::\n:END:\n", u"/n/a.org",
                                              std::nullopt, [](const std::u16string& p) { return p != u"/n/gone.org"; });
    EXPECT_EQ(all, (std::vector<std::u16string>{u"/n/a.org", u"/n/done.org"}));
}

TEST(AgendaSource, Habits) {
    const auto s = scan(u"* TODO Run\nSCHEDULED: <2024-01-10 Wed +1d>\n:PROPERTIES:\n:STYLE: habit\n:END:\n"
                        u"* DONE Old\nSCHEDULED: <2024-01-10 Wed +1d>\n:PROPERTIES:\n:STYLE: habit\n:END:\n");
    ASSERT_EQ(s.habits().size(), 1u);
    EXPECT_EQ(s.habits()[0].title, u"Run");
    EXPECT_TRUE(s.headings[1].habit); // filled, though done
}

// A tree reparsed around an edit, given its earlier version that names no
// setup file, says what a walk of all its text says: in a few sections and
// in hundreds (a root that holds its sections in groups), the name typed
// into a section, made by joining two lines across a removed heading,
// finished by its last letter, or not there at all.
TEST(AgendaSource, ANameOfASetupFileIsFoundInTheSectionsAnEditChanged) {
    struct Case {
        const char* name;
        std::u16string before; // the edited stretch, in the middle of the text
        std::u16string after;
    };
    const Case cases[] = {
        {"typed into a section", u"Body of the middle.\n", u"#+SETUPFILE: other.org\n"},
        {"joined across a heading", u"#+SETUP\n* Gone\nFILE: x.org\n", u"#+SETUPFILE: x.org\n"},
        {"finished by its last letter", u"#+setupfile x\n", u"#+setupfile: x\n"},
        {"a plain edit", u"Body of the middle.\n", u"Body of the middle, longer.\n* New\n"},
        {"the name split from its colon", u"#+SETUPFILE x\n", u"#+SETUPFILE\n* x\n: x\n"},
    };
    for (const int sections : {3, 400}) {
        for (const Case& c : cases) {
            std::u16string text;
            for (int i = 0; i < sections; ++i) {
                text += u"* Section " + utf8ToUtf16(std::to_string(i)) + u"\n";
                text += i == sections / 2 ? c.before : u"Text.\n";
            }
            const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
            ASSERT_FALSE(AgendaSource::namesSetupFile(*tree.green())) << c.name;
            const auto at = std::int64_t(text.find(c.before));
            const TextEdit edit{{at, at + std::int64_t(c.before.size())}, c.after};
            const OrgTree next = OrgParser::reparse(tree, text, edit, OrgSettings::defaults());
            EXPECT_EQ(AgendaSource::namesSetupFile(*next.green(), tree.green().get()),
                      AgendaSource::namesSetupFile(*next.green()))
                << c.name << " in " << sections << " sections";
            EXPECT_EQ(AgendaSource::namesSetupFile(*next.green()),
                      edit.apply(text).find(u"#+SETUPFILE:") != std::u16string::npos ||
                          edit.apply(text).find(u"#+setupfile:") != std::u16string::npos)
                << c.name;
        }
    }
}

// A text read a part at a time on several threads, down to a top-level
// child a part, finds a name where a walk of all of it does: in the first,
// a middle or the last section, at a section's end where the next part
// begins, in the stretch an edit changed, or nowhere.
TEST(AgendaSource, ANameOfASetupFileIsFoundWhicheverPartItLiesIn) {
    struct Case {
        const char* name;
        int section; // where the name goes; -1: nowhere
        std::u16string line;
    };
    const Case cases[] = {
        {"in the first section", 0, u"#+SETUPFILE: a.org\n"},
        {"in a middle one", 20, u"#+setupfile: a.org\n"},
        {"in the last", 39, u"#+SetupFile: a.org\n"},
        {"at the end of a section's text", 12, u"Text then #+setupfile:"},
        {"nowhere", -1, u"#+SETUPFILE a.org\n"},
    };
    for (const Case& c : cases) {
        std::u16string text;
        for (int i = 0; i < 40; ++i) {
            text += u"* Section " + utf8ToUtf16(std::to_string(i)) + u"\nText.\n";
            if (i == c.section) text += c.line;
        }
        const bool named = c.section >= 0;
        const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        // Without the name, the same text edited in its middle section.
        std::u16string plain;
        for (int i = 0; i < 40; ++i)
            plain += u"* Section " + utf8ToUtf16(std::to_string(i)) + u"\nText.\n";
        const OrgTree before = OrgParser::parse(plain, OrgSettings::defaults());
        for (const std::size_t stretch : {std::size_t{1}, std::size_t{40}, AgendaSource::setupScanStretch}) {
            EXPECT_EQ(AgendaSource::namesSetupFile(*tree.green(), stretch), named)
                << c.name << ", parts of " << stretch;
            EXPECT_EQ(AgendaSource::namesSetupFile(*tree.green(), before.green().get(), stretch), named)
                << c.name << " since a version without it, parts of " << stretch;
        }
    }
}

// The keywords-only walk, which skips the inline objects, finds the
// category and archive keywords the whole walk finds, over the whole file
// and over any stretch of its top-level sections.
TEST(AgendaSource, TheKeywordWalkFindsWhatTheWholeWalkFinds) {
    const std::vector<std::u16string> fixtures = {
        u"#+CATEGORY: Top\n#+ARCHIVE: top.org::\n* Heading #+CATEGORY: Title\nText\n#+CATEGORY: Body\n",
        u"* A\n:PROPERTIES:\n:CATEGORY: Prop\n:END:\n:NOTES:\n#+CATEGORY: Drawer\n:END:\n"
        u"* B\n- item\n  #+category: InItem\n  more\n* C\n| #+CATEGORY: Cell |\n#+ARCHIVE: after-table::\n",
        u"* D\n#+BEGIN_SRC org\n#+CATEGORY: InBlock\n#+END_SRC\n"
        u"#+BEGIN_QUOTE\n#+CATEGORY: Quoted\n#+END_QUOTE\n[fn:1] Note\n#+CATEGORY: AfterNote\n"
        u"* E\nA paragraph line\n#+CATEGORY: Breaks\ngoes on <2024-01-01 Mon>\n"
        u"#+BEGIN: clocktable\n#+CATEGORY: Dynamic\n#+END:\n#+ARCHIVE: second::\n",
        u"Nothing to find <2024-01-01 Mon>\n* F\nSCHEDULED: <2024-01-02 Tue>\n",
    };
    for (const std::u16string& raw : fixtures) {
        const std::u16string text = testing::fixtureText(raw);
        SCOPED_TRACE(utf16ToUtf8(text));
        const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        const GreenNode& root = *tree.green();
        std::vector<std::int64_t> starts = {0};
        std::int64_t at = 0;
        for (const auto& child : root.children())
            starts.push_back(at += child.length);
        for (std::size_t a = 0; a < starts.size(); ++a)
            for (std::size_t b = a; b < starts.size(); ++b) {
                const AgendaWalked whole = agenda_scan::walk(root, starts[a], starts[b]);
                const AgendaWalked keywords = agenda_scan::walkKeywords(root, starts[a], starts[b]);
                EXPECT_EQ(keywords.category, whole.category) << a << ".." << b;
                EXPECT_EQ(keywords.archive, whole.archive) << a << ".." << b;
            }
        EXPECT_EQ(agenda_scan::walkKeywords(root).category, agenda_scan::walk(root).category);
    }
}

} // namespace
} // namespace quivane
