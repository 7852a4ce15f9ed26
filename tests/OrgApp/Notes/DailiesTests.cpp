#include <sys/stat.h>

#include "NotesTesting.h"
#include "OrgApp/Notes/Dailies.h"

namespace quivane::testing {
namespace {

using DailiesTest = NotesTest;

TEST_F(DailiesTest, TodayIsWrittenOnceWithItsHeadAndOpenedAtItsEnd) {
    run(u"app.dailies.today");
    const std::string text = read(u"daily/2025-03-05.org");
    EXPECT_EQ(text, ":PROPERTIES:\n:ID:       id-1\n:END:\n#+title: 2025-03-05\n");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(path(u"daily/2025-03-05.org"), std::int64_t(text.size())));
    EXPECT_EQ(refreshes, 1);

    struct stat before {};
    ::stat(utf16ToUtf8(path(u"daily/2025-03-05.org")).c_str(), &before);
    run(u"app.dailies.today");
    struct stat after {};
    ::stat(utf16ToUtf8(path(u"daily/2025-03-05.org")).c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(ids, 1);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DailiesTest, TemplatesPlaceNotesInFoldersAndHeadsEndInALineFeed) {
    settings.set("dailiesFile", std::u16string(u"%<%Y>/%<%m-%d>.org"));
    settings.set("dailiesHead", std::u16string(u"#+title: %<%A %-e %B>"));
    run(u"app.dailies.today");
    EXPECT_EQ(read(u"daily/2025/03-05.org"),
              ":PROPERTIES:\n:ID:       id-1\n:END:\n#+title: Wednesday 5 March\n");
    const std::optional<Dailies> dailies = Dailies::configured(roots, settings);
    ASSERT_TRUE(dailies);
    EXPECT_EQ(dailies->files(), std::vector<std::u16string>{path(u"daily/2025/03-05.org")});
}

TEST_F(DailiesTest, PlaceholdersExpand) {
    struct Case {
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {u"%<%Y-%m-%d>.org", u"2025-03-05.org"},
        {u"a%<>b", u"ab"},
        {u"%<%Y", u"%<%Y"},
        {u"%<%H>:%<%M> %<%a>", u"09:30 Wed"},
        {u"%<" + std::u16string(300, u'x') + u">", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dailies::expandTime(c.text, now), c.expected) << utf16ToUtf8(c.text);
    }
}

TEST_F(DailiesTest, NoFolderWithoutARoot) {
    roots.clear();
    run(u"app.dailies.today");
    run(u"app.dailies.next");
    EXPECT_EQ(messages,
              (std::vector<std::u16string>{u"No folder for daily notes", u"No folder for daily notes"}));
}

TEST_F(DailiesTest, DateQuestionKeepsTheTypedTimeElseTheTimeOfNow) {
    run(u"app.dailies.date");
    EXPECT_EQ(asked().message, u"Find daily-note: ");
    EXPECT_TRUE(asked().date.has_value());
    EXPECT_TRUE(asked().requireMatch);
    answer(u"2025-03-07");
    EXPECT_TRUE(exists(u"daily/2025-03-07.org"));

    const CalendarContext utc = CalendarContext::utc();
    EXPECT_EQ(RoamActions::date(u"2025-03-05 10:30", now + std::chrono::seconds(17), utc),
              at(2025, 3, 5, 10, 30));
    EXPECT_EQ(RoamActions::date(u"2025-03-01", now + std::chrono::seconds(17), utc),
              at(2025, 3, 1, 9, 30, 17));
    // A typed time that the clock change skips is the next time that exists.
    EXPECT_EQ(RoamActions::date(u"2024-03-31 02:30", now, *CalendarContext::inZone(u"Europe/Berlin")),
              at(2024, 3, 31, 1, 0));

    // A cancelled date question writes nothing.
    run(u"app.dailies.date");
    answer(std::nullopt);
    EXPECT_EQ(listing(u"daily"), std::vector<std::string>{"2025-03-07.org"});
}

TEST_F(DailiesTest, FilesAreTheVisibleOrgNotesInNameOrder) {
    for (const char16_t* name :
         {u"daily/2025-03-05.org", u"daily/2025-03-01.org", u"daily/2025-03-03.org", u"daily/.x.org",
          u"daily/#y.org", u"daily/z.org~", u"daily/W.ORG", u"daily/.git/a.org", u"daily/notes.txt"}) {
        write(name);
    }
    const Dailies dailies = *Dailies::configured(roots, settings);
    const std::vector<std::u16string> files = dailies.files();
    EXPECT_EQ(files,
              (std::vector<std::u16string>{path(u"daily/2025-03-01.org"), path(u"daily/2025-03-03.org"),
                                           path(u"daily/2025-03-05.org")}));
    // Steps stop at the ends; the ends themselves refuse.
    EXPECT_EQ(dailies.neighbor(files[0], 5), files[2]);
    EXPECT_EQ(dailies.neighbor(files[2], -1), files[1]);
    const struct {
        std::u16string of;
        std::int64_t step;
        std::u16string message;
    } failures[] = {
        {files[2], 1, u"Already at newest note"},
        {files[0], -1, u"Already at oldest note"},
        {path(u"other.org"), 1, u"Not in a daily-note"},
        {path(u"daily"), 1, u"Not in a daily-note"},
        {path(u"daily/2025-03-09.org"), 1, u"Can't find current note file - have you saved it yet?"},
    };
    for (const auto& failure : failures) {
        try {
            dailies.neighbor(failure.of, failure.step);
            ADD_FAILURE() << utf16ToUtf8(failure.of);
        } catch (const NoteFailure& error) {
            EXPECT_EQ(error.description(), failure.message);
        }
    }

    session->focused = files[2];
    run(u"app.dailies.next");
    EXPECT_EQ(lastMessage(), u"Already at newest note");
    run(u"app.dailies.previous");
    EXPECT_EQ(opened.back(), std::make_pair(files[1], std::int64_t(0)));
    session->focused = path(u"other.org");
    run(u"app.dailies.next");
    EXPECT_EQ(lastMessage(), u"Not in a daily-note");
    session->focused.reset();
    run(u"app.dailies.previous");
    EXPECT_EQ(lastMessage(), u"Not in a daily-note");
}

TEST_F(DailiesTest, ALinkedFolderIsTheFolderItNames) {
    write(u"real/2025-03-01.org");
    write(u"real/2025-03-02.org");
    std::filesystem::create_symlink(utf16ToUtf8(path(u"real")), utf16ToUtf8(path(u"daily")));
    const Dailies dailies = *Dailies::configured(roots, settings);
    EXPECT_EQ(dailies.neighbor(path(u"real/2025-03-01.org"), 1), path(u"daily/2025-03-02.org"));
    EXPECT_EQ(dailies.neighbor(path(u"daily/2025-03-02.org"), -1), path(u"daily/2025-03-01.org"));
}

TEST_F(DailiesTest, CaptureAsksTheTemplatesQuestionsBeforeWriting) {
    settings.set("dailiesEntry", std::u16string(u"* %^{Mood}"));
    run(u"app.dailies.capture-yesterday");
    EXPECT_EQ(asked().message, u"Mood: ");
    EXPECT_TRUE(asked().choices.empty());
    EXPECT_FALSE(asked().requireMatch);
    answer(std::nullopt);
    EXPECT_FALSE(exists(u"daily"));

    run(u"app.dailies.capture-yesterday");
    answer(u"calm");
    const std::u16string note = path(u"daily/2025-03-04.org");
    ASSERT_TRUE(session->buffers.contains(note));
    EXPECT_EQ(session->buffers[note], u":PROPERTIES:\n:ID:       id-1\n:END:\n#+title: 2025-03-04\n* calm\n");
    EXPECT_EQ(opened.back().first, note);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(DailiesTest, CaptureWithoutQuestionsFilesAtOnceAndPutsTheCaretAtTheMark) {
    run(u"app.dailies.capture-today");
    ASSERT_TRUE(prompts.empty());
    const std::u16string note = path(u"daily/2025-03-05.org");
    const std::u16string text = session->buffers[note];
    EXPECT_EQ(text, u":PROPERTIES:\n:ID:       id-1\n:END:\n#+title: 2025-03-05\n* \n");
    EXPECT_EQ(opened.back(), std::make_pair(note, std::int64_t(text.size() - 1)));
}

TEST_F(DailiesTest, DenoteJournalNotesCoverTheirInterval) {
    settings.set("notesPackage", std::u16string(u"denote"));
    run(u"app.dailies.today");
    const std::u16string name = u"20250305T093000--wednesday-5-march-2025-0930__journal.org";
    EXPECT_EQ(listing(u"journal"), std::vector<std::string>{utf16ToUtf8(name)});
    EXPECT_EQ(read(u"journal/" + name).substr(0, 43), "#+title:      Wednesday 5 March 2025 09:30\n");

    // Later the same day the same note; the next day a new one.
    now = at(2025, 3, 5, 22, 0);
    run(u"app.dailies.today");
    EXPECT_EQ(listing(u"journal").size(), 1u);

    Dailies::Journal journal{u"journal", u"%F", u"weekly"};
    const CalendarContext utc = CalendarContext::utc();
    // 2025-03-05 is a Wednesday: its week runs from Monday 3 to Sunday 9.
    EXPECT_TRUE(journal.covers(u"20250303T235959", now, utc));
    EXPECT_TRUE(journal.covers(u"20250309T000000", now, utc));
    EXPECT_FALSE(journal.covers(u"20250302T120000", now, utc));
    EXPECT_FALSE(journal.covers(u"20250310T120000", now, utc));
    journal.interval = u"monthly";
    EXPECT_TRUE(journal.covers(u"20250331T120000", now, utc));
    journal.interval = u"yearly";
    EXPECT_TRUE(journal.covers(u"20251231T120000", now, utc));
    journal.interval = u"fortnightly";
    EXPECT_FALSE(journal.covers(u"20250304T120000", now, utc));
}

TEST_F(DailiesTest, JournalFilesNeedTheKeyword) {
    settings.set("notesPackage", std::u16string(u"denote"));
    write(u"journal/20250305T080000--plain.org");
    write(u"journal/20250305T070000--b__journal.org");
    write(u"journal/20250305T060000--c__journal.org");
    const Dailies dailies = *Dailies::configured(roots, settings);
    EXPECT_EQ(dailies.files().size(), 2u);
    EXPECT_EQ(dailies.path(now, CalendarContext::utc()), path(u"journal/20250305T060000--c__journal.org"));
}

TEST_F(DailiesTest, CaptureIntoACRLFNoteAddsCRLFLines) {
    write(u"daily/2025-03-05.org", "#+title: 2025-03-05\r\n* First\r\n");
    settings.set("dailiesEntry", std::u16string(u"* %^{What}"));
    run(u"app.dailies.capture-today");
    answer(u"Second");
    EXPECT_EQ(session->buffers[path(u"daily/2025-03-05.org")],
              u"#+title: 2025-03-05\r\n* First\r\n* Second\r\n");
    EXPECT_EQ(refreshes, 0);
}

} // namespace
} // namespace quivane::testing
