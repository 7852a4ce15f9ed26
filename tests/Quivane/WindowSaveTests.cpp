#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <QPlainTextEdit>
#include <QPushButton>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"
#include "Quivane/Sheets/VersionSheets.h"
#include "Quivane/Window/MainController.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;
using namespace std::chrono_literals;

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The window on a file that counts as large: its saves are written on an
// executor the test runs by hand, so that what happens while the file is
// written can be seen, and no automatic save comes in between.
struct LargeFile {
    Program p;
    std::shared_ptr<ManualExecutor> writes = std::make_shared<ManualExecutor>();
    fs::path file;

    explicit LargeFile(const std::string& text) {
        p.write("notes/large.org", text);
        file = p.root / "notes/large.org";
        p.open("notes/large.org");
        DocumentSession& session = document();
        session.setExecutor(writes);
        session.setBackgroundSaveSize(1);
        session.setAutosaveDelay(std::chrono::hours(1));
    }
    DocumentSession& document() { return p.window->controller()->document(); }
    bool dirty() { return document().dirtyPaths().contains(p.path("notes/large.org")); }
    // The executor also takes the window's other background work (a look
    // at clocks in a file the folder watch saw change, which may come at
    // any moment): the save is among the jobs, not necessarily alone.
    void runAll() {
        while (writes->runNext()) {
        }
    }
};

// C-x C-s returns before the file is written, the keys typed while it is
// written go into the buffer and leave it modified, and the file holds the
// text as it was at the save, its CR LF line ends byte for byte. Quitting
// with a save still to write waits for it, and writes what was typed since.
TEST(WindowSave, ALargeFileIsWrittenOffTheMainThreadWhileTheKeysGoOn) {
    const std::string loaded = "* One\r\nfirst body\r\n* Two\r\nsecond body\r\n";
    LargeFile w(loaded);
    w.p.type("ab");
    w.p.keys("C-x C-s");
    EXPECT_GE(w.writes->pending(), 1u);
    EXPECT_EQ(bytesOf(w.file), loaded);
    w.p.type("c");
    EXPECT_EQ(w.p.text(), u"abc* One\r\nfirst body\r\n* Two\r\nsecond body\r\n");
    w.runAll();
    EXPECT_EQ(bytesOf(w.file), "ab" + loaded);
    EXPECT_TRUE(w.dirty());
    EXPECT_EQ(w.document().lastError(), std::nullopt);
    shoot(*w.p.window, "large-file-saved-while-typing");

    w.p.keys("C-x C-s d");
    ASSERT_GE(w.writes->pending(), 1u);
    w.p.keys("C-x C-c");
    EXPECT_TRUE(until([&] { return !w.p.window->isVisible(); }));
    EXPECT_EQ(bytesOf(w.file), "abcd" + loaded);
    w.runAll(); // written already: nothing more
    EXPECT_EQ(bytesOf(w.file), "abcd" + loaded);
}

// Another program writing the file while the save waits to write it is
// still caught: the save writes nothing, the conflict sheet comes up, and
// both versions stay, the typed one in the buffer.
TEST(WindowSave, AnOutsideWriteDuringTheSaveIsStillAConflict) {
    LargeFile w("* One\nbody\n");
    w.p.type("mine ");
    w.p.keys("C-x C-s");
    ASSERT_GE(w.writes->pending(), 1u);
    w.p.write("notes/large.org", "theirs * One\nbody\n");
    w.p.type("more ");
    w.runAll();
    ASSERT_TRUE(until([&] { return w.p.window->findChild<ConflictSheet*>() != nullptr; }));
    EXPECT_EQ(bytesOf(w.file), "theirs * One\nbody\n");
    EXPECT_EQ(w.p.text(), u"mine more * One\nbody\n");
    EXPECT_TRUE(w.dirty());
}

// A person's keys in a table after a save: a letter typed into an empty
// cell, and the next TAB's realignment taking away a unit of its padding,
// leave the text as long as the file. The next save finds the file as the
// last one left it, not a change of another program's.
TEST(WindowSave, TypingIntoATableCellAfterASaveMeetsNoConflict) {
    Program p("[quivane]\nsave = \"explicit\"\n");
    p.write("notes/sums.org", "* Sums\n| a | b |\n|---+---|\n| 1 | 2 |\n| 3 | 4 |\n");
    p.open("notes/sums.org");
    const auto sheet = [&p] { return p.window->findChild<ConflictSheet*>(); };
    p.keys("M->");
    p.type("x");
    p.keys("C-x C-s C-/ M-> C-p C-e TAB");
    p.type("5");
    p.keys("TAB");
    p.type("6");
    p.keys("TAB C-x C-s");
    p.type("7");
    p.keys("TAB");
    p.type("8");
    p.keys("C-x C-s");
    QTest::qWait(200);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(utf8ToUtf16(bytesOf(p.root / "notes/sums.org")), p.text());
}

// A save whose write replaced what another program had just written, in
// lines the buffer changed too: the file holds the buffer's text, so the
// conflict sheet shows the version it replaced against the buffer, and
// taking that version puts it back in the buffer, to be saved.
TEST(WindowSave, AConflictMetBySavingShowsTheVersionTheSaveReplaced) {
    Program p("[quivane]\nsave = \"explicit\"\n");
    p.open("notes/shed.org");
    DocumentSession& document = p.window->controller()->document();
    auto* files = dynamic_cast<CoordinatedFileSystem*>(&document.fileSystem());
    ASSERT_TRUE(files);
    const std::string theirs = "* Hut\nWhere the garden tools live.\n";
    bool raced = false;
    files->onStep = [&](CoordinatedFileSystem::Step step) {
        if (step != CoordinatedFileSystem::Step::temporaryWritten || raced) return;
        raced = true;
        std::ofstream(p.root / "notes/shed.org.new", std::ios::binary) << theirs;
        fs::rename(p.root / "notes/shed.org.new", p.root / "notes/shed.org");
    };
    p.type("X");
    p.keys("C-x C-s");
    files->onStep = nullptr;
    ASSERT_TRUE(raced);
    EXPECT_EQ(bytesOf(p.root / "notes/shed.org"), "X* Shed\nWhere the garden tools live.\n");
    const auto sheet = [&p] { return p.window->findChild<ConflictSheet*>(); };
    ASSERT_TRUE(until([&] { return sheet() != nullptr; }));
    const std::optional<DocumentSession::ConflictVersions> versions = document.conflictVersions();
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->disk, utf8ToUtf16(theirs));
    EXPECT_EQ(versions->mine, u"X* Shed\nWhere the garden tools live.\n");
    EXPECT_EQ(versions->base, u"* Shed\nWhere the garden tools live.\n");
    const QString diff = sheet()->findChild<QPlainTextEdit*>()->toPlainText();
    EXPECT_TRUE(diff.contains("* Hut") && diff.contains("X* Shed")) << diff.toStdString();
    shoot(*sheet(), "conflict-met-by-saving");

    for (QPushButton* button : sheet()->findChildren<QPushButton*>()) {
        if (button->text() == "Use Disk Version") {
            button->click();
            break;
        }
    }
    EXPECT_TRUE(until([&] { return sheet() == nullptr; }));
    EXPECT_FALSE(document.conflict());
    EXPECT_EQ(p.text(), utf8ToUtf16(theirs));
    p.keys("C-x C-s");
    EXPECT_EQ(bytesOf(p.root / "notes/shed.org"), theirs);
    // The buffer's version the sheet let go of is in the recovery folder.
    bool kept = false;
    for (const auto& copy : fs::recursive_directory_iterator(p.root / "data/Recovery"))
        kept = kept ||
               (copy.is_regular_file() && bytesOf(copy.path()) == "X* Shed\nWhere the garden tools live.\n");
    EXPECT_TRUE(kept);
}

} // namespace
} // namespace quivane
