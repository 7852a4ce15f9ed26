/*
 * Drives the conflict, sync-conflict and recovery sheets over a DocumentSession that works on real
 * files in a temporary folder. A test writes a file, opens it into a buffer and, for a conflict,
 * edits the buffer before changing the disk and telling the session. It then opens a sheet with
 * the owner window, the session and a reporter, presses keys or buttons, and checks the buffer,
 * the disk, the recovery versions and the collected reports. Several tests hold the sheet in a
 * QPointer, which turns null if an action deletes it.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Sheets/DiffWidget.h"
#include "Quivane/Sheets/VersionSheets.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Keys and clicks as the window system delivers them.
void press(QWidget* target, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent delivers straight to the target before it returns, so no focus is needed and the
    // event can live on the stack.
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}
void click(QWidget* target) {
    const QPointF at = QRectF(target->rect()).center();
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    // For a release, the set of buttons still held no longer includes the released one, hence
    // NoButton here against LeftButton in the press.
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

class Sheets : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::app();
        // A new UUID for each test keeps files and recovery versions of one test out of the next.
        root = fs::temp_directory_path() / ("quivane-sheets-" + newUUID());
        fs::create_directories(root);
        recovery = std::make_shared<FileRecoveryStore>(root / "Recovery", 20);
        session = std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false), recovery,
                                                    std::make_shared<VirtualScheduler>());
        owner = std::make_unique<QMainWindow>();
        owner->show();
    }
    void TearDown() override {
        // The order matters: the window the sheets were opened over goes first, while the session
        // they were given still exists. The folder goes last, after the session that works on its
        // files.
        owner.reset();
        session.reset();
        fs::remove_all(root);
    }

    std::u16string write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is on disk when
        // the path is returned. Binary mode keeps line ends exactly as given.
        std::ofstream(root / name, std::ios::binary) << text;
        return utf8ToUtf16((root / name).string());
    }
    std::string read(const std::string& name) {
        std::ifstream in(root / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::shared_ptr<StateBuffer> open(const std::u16string& path) {
        session->open(path);
        // The buffer starts from the document the session has just read and is then attached under
        // the same path, so the test and the session work on the same buffer.
        auto buffer = std::make_shared<StateBuffer>(*session->document(path));
        session->attach(buffer, path);
        return buffer;
    }
    void type(const std::shared_ptr<StateBuffer>& buffer, const std::u16string& text) {
        buffer->update([&](DocumentState& s) {
            // Replaces the whole text in one edit, from 0 to the current length, whatever was
            // there before. bufferChanged() follows so that the session learns of the edit.
            s.apply({TextEdit{{0, static_cast<std::int64_t>(s.text().size())}, text}}, s.revision());
        });
        session->bufferChanged();
    }
    // notes.org with "mine" in the buffer and "theirs" on disk, on one line.
    std::shared_ptr<StateBuffer> conflicted() {
        const std::u16string notes = write("notes.org", "a\nb\nc\n");
        auto buffer = open(notes);
        // The edit has to come before the disk changes, or the buffer would hold nothing for the
        // new disk text to conflict with.
        type(buffer, u"a\nmine\nc\n");
        write("notes.org", "a\ntheirs\nc\n");
        session->fileChanged(notes);
        EXPECT_TRUE(session->conflict());
        return buffer;
    }
    VersionSheet::Report reporter() {
        return [this](const std::u16string& message) { reports.push_back(message); };
    }
    // Finds hidden buttons too, unlike visibleButtons, and returns null when no title matches.
    static QPushButton* buttonNamed(QWidget* sheet, const QString& title) {
        for (QPushButton* b : sheet->findChildren<QPushButton*>()) {
            if (b->text() == title) return b;
        }
        return nullptr;
    }
    static QStringList visibleButtons(QWidget* sheet) {
        QStringList out;
        // Titles come in the order in which findChildren meets the buttons, and the expected lists
        // depend on that order.
        for (QPushButton* b : sheet->findChildren<QPushButton*>()) {
            if (b->isVisibleTo(sheet)) out << b->text();
        }
        return out;
    }
    static QString diffText(QWidget* sheet) {
        auto* diff = sheet->findChild<DiffWidget*>();
        // An empty string means that no diff is on view, which differs from a visible diff that
        // says "No differences".
        return diff && diff->isVisibleTo(sheet) ? diff->toPlainText() : QString();
    }

    fs::path root;
    std::shared_ptr<FileRecoveryStore> recovery;
    std::unique_ptr<DocumentSession> session;
    std::unique_ptr<QMainWindow> owner;
    std::vector<std::u16string> reports;
};

TEST_F(Sheets, TheConflictSheetShowsTheNoteAndTheDiskAgainstTheBuffer) {
    EXPECT_TRUE(
        ConflictSheet::note(std::nullopt).startsWith(" Lines marked - are on disk, + in your version."));
    conflicted();
    ConflictSheet* sheet = openConflictSheet(owner.get(), *session, reporter());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel*>("note")->text(),
              "notes.org changed on disk, and the changes conflict with yours. Lines marked - are on disk, + "
              "in your "
              "version. The version you don't keep is saved in the recovery folder.");
    EXPECT_EQ(diffText(sheet), "  a\n- theirs\n+ mine\n  c");
    EXPECT_EQ(openConflictSheet(owner.get(), *session, reporter()), sheet); // one at a time
    // The disk catching up with the buffer: nothing left to show.
    write("notes.org", "a\nmine\nc\n");
    // The session isn't told about this write; rebuild() alone has to bring the sheet up to date
    // with the disk.
    sheet->rebuild();
    EXPECT_EQ(diffText(sheet), "No differences");
}

TEST_F(Sheets, TheConflictSheetClosesWhenTheDiskTakesBackTheTextWeRead) {
    conflicted();
    QPointer<ConflictSheet> sheet = openConflictSheet(owner.get(), *session, reporter());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    write("notes.org", "a\nb\nc\n");
    session->fileChanged(utf8ToUtf16((root / "notes.org").string()));
    EXPECT_FALSE(session->conflict());
    // A closed sheet may be deleted already or only hidden; the QPointer lets the test accept
    // either without touching a dead object.
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
}

TEST_F(Sheets, ReturnKeepsMineAndEscapeChangesNothing) {
    conflicted();
    QPointer<ConflictSheet> sheet = openConflictSheet(owner.get(), *session, reporter());
    press(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    EXPECT_TRUE(session->conflict());
    EXPECT_EQ(read("notes.org"), "a\ntheirs\nc\n");

    // Escape left the conflict standing, so a second sheet can be opened on it.
    sheet = openConflictSheet(owner.get(), *session, reporter());
    press(sheet, Qt::Key_Return);
    EXPECT_FALSE(session->conflict());
    EXPECT_EQ(read("notes.org"), "a\nmine\nc\n");
    // Keeping the buffer's text overwrites "theirs" on disk, so that version has to turn up in
    // recovery as the only entry.
    ASSERT_EQ(session->recoveryVersions().size(), 1u);
    EXPECT_EQ(RecoverySheet::describe(session->recoveryVersions().front().label), u"Disk version, replaced");
}

TEST_F(Sheets, MergeWithMarkersLeavesBothInTheBuffer) {
    auto buffer = conflicted();
    ConflictSheet* sheet = openConflictSheet(owner.get(), *session, reporter());
    click(buttonNamed(sheet, "Merge with Markers"));
    EXPECT_EQ(buffer->document().text(), u"a\n<<<<<<< yours\nmine\n=======\ntheirs\n>>>>>>> disk\nc\n");
    // Merging changes only the buffer; the disk keeps its text at this point.
    EXPECT_EQ(read("notes.org"), "a\ntheirs\nc\n");
}

TEST_F(Sheets, WithoutCopiesTheSyncSheetOffersOnlyClose) {
    open(write("notes.org", "a\n"));
    SyncConflictSheet* sheet = openSyncConflictSheet(owner.get(), *session, reporter());
    EXPECT_EQ(sheet->findChild<QStackedWidget*>()->currentIndex(), 0);
    EXPECT_EQ(visibleButtons(sheet), QStringList{"Close"});
}

TEST_F(Sheets, ResolvingOneOfTwoCopiesStaysOnTheOtherAndAGoneCopyIsReported) {
    auto buffer = open(write("notes.org", "a\n"));
    // The copies lie beside notes.org and carry its name with a sync-conflict part. The sheet
    // starts on the first of them, as the diff below shows.
    write("notes.sync-conflict-20240101-101010-AAA.org", "a\nfirst\n");
    write("notes.sync-conflict-20240202-101010-BBB.org", "a\nsecond\n");
    QPointer<SyncConflictSheet> sheet = openSyncConflictSheet(owner.get(), *session, reporter());
    EXPECT_EQ(visibleButtons(sheet), (QStringList{"Close", "Keep File", "Merge with Markers", "Use Copy"}));
    EXPECT_EQ(diffText(sheet), "  a\n+ first");
    press(sheet, Qt::Key_Return); // no default: nothing happens
    EXPECT_EQ(sheet->copies().size(), 2u);

    click(buttonNamed(sheet, "Use Copy"));
    EXPECT_EQ(buffer->document().text(), u"a\nfirst\n");
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet->isVisible());
    // With the first copy used up, the sheet stays open and moves on to the remaining one.
    EXPECT_EQ(sheet->findChild<QComboBox*>("copy")->currentText(),
              "notes.sync-conflict-20240202-101010-BBB.org");

    // The copy disappears behind the sheet's back. Keep File then reports it as gone and, with no
    // copy left, closes the sheet.
    fs::remove(root / "notes.sync-conflict-20240202-101010-BBB.org");
    click(buttonNamed(sheet, "Keep File"));
    EXPECT_EQ(reports, std::vector<std::u16string>{u"notes.sync-conflict-20240202-101010-BBB.org is gone"});
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible()); // the last one went
}

TEST_F(Sheets, RestoreReportsAndOneUndoBringsTheTextBack) {
    EXPECT_EQ(RecoverySheet::describe(u"snapshot"), u"Snapshot, before a save");
    EXPECT_EQ(RecoverySheet::describe(u"sync-conflict"), u"Sync conflict copy");
    EXPECT_EQ(RecoverySheet::describe(u"leftover"), u"Left by a save cut short");
    EXPECT_EQ(RecoverySheet::describe(u"local"), u"Your version, replaced");
    // A label that has no wording of its own is returned as it is.
    EXPECT_EQ(RecoverySheet::describe(u"other"), u"other");
    const std::u16string notes = write("notes.org", "now\n");
    auto buffer = open(notes);
    // The version is kept under the path of notes.org, the file that is open when the sheet looks
    // for versions.
    recovery->keep({'o', 'l', 'd', '\n'}, utf16ToUtf8(notes), "snapshot");
    QPointer<RecoverySheet> sheet = openRecoverySheet(owner.get(), *session, reporter());
    // Minus marks the present text and plus what restoring would bring, so the diff reads in the
    // direction of the restore.
    EXPECT_EQ(diffText(sheet), "- now\n+ old");
    press(sheet, Qt::Key_Return);
    EXPECT_EQ(reports, std::vector<std::u16string>{u"Restored; undo brings back what was there."});
    EXPECT_EQ(buffer->document().text(), u"old\n");
    // A single undo has to be enough, which means the restore went into the buffer as one step.
    buffer->update([](DocumentState& s) { s.undo(); });
    EXPECT_EQ(buffer->document().text(), u"now\n");
}

TEST_F(Sheets, ASheetActsOnlyOnTheFileItWasOpenedFor) {
    conflicted();
    auto other = open(write("other.org", "other\n"));
    // Back to notes.org, so that both sheets are opened for it; the next switch to other.org then
    // leaves them belonging to a file that is no longer current.
    session->open(utf8ToUtf16((root / "notes.org").string()));
    recovery->keep({'o', 'l', 'd', '\n'}, root / "notes.org", "snapshot");
    QPointer<ConflictSheet> conflict = openConflictSheet(owner.get(), *session, reporter());
    QPointer<RecoverySheet> versions = openRecoverySheet(owner.get(), *session, reporter());
    session->open(utf8ToUtf16((root / "other.org").string()));
    press(conflict, Qt::Key_Return);
    press(versions, Qt::Key_Return);
    EXPECT_EQ(reports, (std::vector<std::u16string>{u"The file changed; reopen the sheet.",
                                                    u"The file changed; reopen the sheet."}));
    EXPECT_EQ(read("notes.org"), "a\ntheirs\nc\n");
    EXPECT_EQ(other->document().text(), u"other\n");
    // The refused sheets leave everything alone: the buffer of notes.org still holds "mine" and
    // its disk file "theirs".
    EXPECT_EQ(session->document(utf8ToUtf16((root / "notes.org").string()))->text(), u"a\nmine\nc\n");
}

TEST(RecoveryDates, MediumDateAndTime) {
    testing::app();
    // 1704067200 is midnight UTC on 1 January 2024, and the remaining 36610 seconds are 10 hours,
    // 10 minutes and 10 seconds, so the expected text is the time in UTC.
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1704103810));
    // The character before AM is a narrow no-break space, U+202F; an ordinary space in the result
    // would fail the comparison.
    EXPECT_EQ(utf16ToUtf8(RecoverySheet::formatDate(date)), "Jan 1, 2024, 10:10:10\u202FAM");
}

} // namespace
} // namespace quivane
