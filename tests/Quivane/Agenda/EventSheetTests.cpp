/*
 * Drives the event sheet through its widgets over a calendar tree in a temporary folder, then
 * checks the answer it hands back and the files it leaves. A test fills a Store, builds a Shown on
 * it, clicks or types, and reads Shown::done. The Store is declared first in each test, so the
 * sheet is gone before the folder below it is removed.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "OrgCore/Time/ISODate.h"
#include "Quivane/Agenda/EventSheet.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

struct Store {
    fs::path top, root;
    Store() {
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a string that
        // can be changed.
        std::string pattern = (fs::temp_directory_path() / "event-sheet-XXXXXX").string();
        top = ::mkdtemp(pattern.data());
        // The calendars sit one level below top. files() walks from top, so a file saved beside
        // Calendars would show up too.
        root = top / "Calendars";
        fs::create_directories(root);
    }
    ~Store() { fs::remove_all(top); }
    void collection(const std::string& id, const std::string& title) {
        fs::create_directories(root / id);
        std::ofstream(root / id / "displayname") << title << "\n";
    }
    // Builds a new reader on each call, so a check made after a save does not lean on what the
    // sheet's own reader holds.
    std::shared_ptr<const CalendarEvents> events() const {
        return std::make_shared<const CalendarEvents>(root, CalendarContext::utc());
    }
    // Every file below the top folder, relative to it.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(top))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), top).string());
        // Directory iteration has no fixed order; sorting lets a test compare with a literal list.
        std::sort(out.begin(), out.end());
        return out;
    }
};

struct Shown {
    // The outer optional is empty until the sheet has answered; the inner one is the answer, and
    // is empty after Escape. Test done before reading *done.
    std::optional<std::optional<std::u16string>> done;
    EventSheet* sheet = nullptr;
    Shown(const Store& store, AgendaView::EventRequest request) {
        testing::app();
        sheet = new EventSheet(std::move(request), store.events(),
                               [this](std::optional<std::u16string> m) { done = std::move(m); });
        sheet->show();
        // Showing a window queues events. They have to be handled before a test asks what is
        // visible or sends keys.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    ~Shown() { delete sheet; }
};

// Asks for a new event from 09:00 to 10:00 UTC. The empty last member is what makes it an
// addition: with an event there, as in the change test, the button says "Save" and not "Add".
AgendaView::EventRequest adding(std::u16string title) {
    const Instant start = *ISODate::parse("2024-03-04T09:00:00Z");
    return {QUuid::createUuid(),
            EventDraft{std::move(title), start, start + std::chrono::hours(1), false, u"", u""},
            std::nullopt};
}

TEST(EventSheet, AddsANewEventToTheChosenCalendar) {
    Store store;
    store.collection("work", "Work");
    Shown s(store, adding(u"Call Ann"));
    EXPECT_EQ(s.sheet->confirmButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(s.sheet->draft().calendarID, u"work");
    EXPECT_EQ(s.sheet->calendarPicker()->currentText(), QStringLiteral("Work"));
    EXPECT_TRUE(s.sheet->confirmButton()->isEnabled());
    QTest::mouseClick(s.sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(s.done);
    EXPECT_EQ(*s.done, u"Added to Work.");
    std::vector<std::string> files = store.files();
    // displayname was there before the click, so taking it out leaves just what the save wrote.
    // The file's own name is not fixed here, only its folder and ending.
    std::erase(files, std::string("Calendars/work/displayname"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].starts_with("Calendars/work/") && files[0].ends_with(".ics")) << files[0];
    const std::vector<AgendaEvent> saved = store.events()->events(
        *ISODate::parse("2024-03-04T00:00:00Z"), *ISODate::parse("2024-03-05T00:00:00Z"), {});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, u"Call Ann");
}

TEST(EventSheet, ABlankTitleOrNoCalendarCannotBeSaved) {
    Store store;
    {
        store.collection("work", "Work");
        // Space, tab, space is blank but not empty, so the button cannot go by the length alone.
        // One typed letter enables it.
        Shown s(store, adding(u" \t "));
        EXPECT_FALSE(s.sheet->confirmButton()->isEnabled());
        QTest::keyClicks(s.sheet->titleField(), QStringLiteral("x"));
        EXPECT_TRUE(s.sheet->confirmButton()->isEnabled());
        QTest::keyClick(s.sheet, Qt::Key_Escape);
        ASSERT_TRUE(s.done);
        EXPECT_EQ(*s.done, std::nullopt);
    }
    // The first sheet was destroyed with its block. The next one gets a new reader that finds no
    // collection, and its title is fine, so the disabled button comes from the missing calendar.
    fs::remove_all(store.root / "work");
    Shown s(store, adding(u"Call Ann"));
    EXPECT_EQ(s.sheet->problem(), u"No calendar can be changed.");
    EXPECT_TRUE(s.sheet->problemLabel()->isVisible());
    EXPECT_FALSE(s.sheet->confirmButton()->isEnabled());
}

// The UID "../x" taken as a file name would point out of the work folder. The change has to go
// back into evil.ics, where the event was found, and the file list shows that no second file
// appears.
TEST(EventSheet, ChangesAnEventWhateverItsUIDSays) {
    Store store;
    store.collection("work", "Work");
    std::ofstream(store.root / "work" / "evil.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:../x\r\n"
           "DTSTART:20240304T090000Z\r\nDTEND:20240304T100000Z\r\nSUMMARY:Standup\r\nEND:VEVENT\r\nEND:"
           "VCALENDAR\r\n";
    const std::vector<AgendaEvent> found = store.events()->events(
        *ISODate::parse("2024-03-04T00:00:00Z"), *ISODate::parse("2024-03-05T00:00:00Z"), {});
    ASSERT_EQ(found.size(), 1u);
    Shown s(store, {QUuid::createUuid(), EventDraft::from(found[0]), found[0]});
    EXPECT_EQ(s.sheet->confirmButton()->text(), QStringLiteral("Save"));
    EXPECT_FALSE(s.sheet->note()->isVisible());
    // With the old title selected, typing replaces "Standup"; without this "Retro" would be added
    // to it.
    s.sheet->titleField()->selectAll();
    QTest::keyClicks(s.sheet->titleField(), QStringLiteral("Retro"));
    QTest::mouseClick(s.sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(s.done);
    EXPECT_EQ(*s.done, u"Saved.");
    EXPECT_EQ(store.files(),
              (std::vector<std::string>{"Calendars/work/displayname", "Calendars/work/evil.ics"}));
    std::ifstream in(store.root / "work" / "evil.ics");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("SUMMARY:Retro"), std::string::npos);
}

} // namespace
} // namespace quivane
