/*
 * Drives a whole window with key sequences and menu entries, then compares the echo area's
 * sentence, and once the written HTML, with what publishing should give. Runs finish on a worker,
 * so the tests poll the message instead of reading it straight after the keys. That message is
 * shared by successive commands, which is why it is blanked between runs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "OrgCore/Support/Utf.h"
#include "tests/Quivane/WindowTesting.h"

// Publishing from the window: the keys of the publishing commands, the
// projects of config.toml and the sentences in the echo area.

namespace quivane {
namespace {

using namespace window_testing;

std::string message(Program& p) {
    return utf16ToUtf8(p.app->commands().message().value_or(u""));
}

// Waits for the run's sentence, which comes back from a worker.
std::string published(Program& p) {
    // Matches by prefix, so a sentence left from an earlier run would end the wait at once. If
    // neither prefix turns up, the caller's comparison shows whatever message stands.
    until([&] { return message(p).starts_with("Published") || message(p).starts_with("File is"); });
    return message(p);
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WindowPublishing, PublishesTheProjectsOfConfigTomlWithUnsavedText) {
    Program p;
    // The first entry has no name and is left out: only "notes" is offered at the prompt below,
    // and the count stays at garden and shed.
    p.write("config/config.toml", "[[publish]]\nbase-directory = \"x\"\npublishing-directory = \"y\"\n\n"
                                  "[[publish]]\nname = \"notes\"\nbase-directory = \"" +
                                      (p.root / "notes").string() + "\"\npublishing-directory = \"" +
                                      (p.root / "site").string() + "\"\n");
    p.open("notes/garden.org");
    p.type("Unsaved ");

    p.keys("C-c C-e P a");
    EXPECT_EQ(published(p), "Published 2 files");
    EXPECT_NE(read(p.root / "site/garden.html").find("Unsaved"), std::string::npos);
    EXPECT_TRUE(fs::exists(p.root / "site/shed.html"));

    // The menu's entry runs the same command.
    p.app->commands().show(u"");
    QMenu* menu = nullptr;
    for (QAction* top : p.window->menuBar()->actions()) {
        // findChildren searches nested submenus too; a top-level action without a menu gives an
        // empty list.
        for (QMenu* m : top->menu() ? top->menu()->findChildren<QMenu*>() : QList<QMenu*>()) {
            if (m->title() == QStringLiteral("Publish")) menu = m;
        }
    }
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(
        titles,
        (QStringList{QStringLiteral("Publish Project\u2026"), QStringLiteral("Publish All Projects"),
                     QStringLiteral("Publish Current File"), QStringLiteral("Publish Current Project")}));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(published(p), "Published 0 files, 2 up to date");

    // Without this, the wait would return the previous "2 up to date" before the single-file run
    // reports 1.
    p.app->commands().show(u"");
    p.keys("C-c C-e P f");
    EXPECT_EQ(published(p), "Published 0 files, 1 up to date");

    // The prompt offers the projects by name.
    p.app->commands().show(u"");
    p.keys("C-c C-e P x");
    ASSERT_TRUE(until([&] { return p.app->commands().prompt().has_value(); }));
    EXPECT_EQ(p.app->commands().prompt()->prompt.choices, std::vector<std::u16string>{u"notes"});
    p.type("notes");
    p.keys("RET");
    EXPECT_EQ(published(p), "Published 0 files, 2 up to date");

    p.open("notes/readme.md");
    p.keys("C-c C-e P p");
    EXPECT_EQ(published(p), "File is not part of any known project");
}

TEST(WindowPublishing, ProblemsAndMissingProjectsAreSaid) {
    Program p;
    // A name without directories doesn't make a project.
    p.write("config/config.toml", "[[publish]]\nname = \"a\"\n");
    p.open("notes/garden.org");
    p.keys("C-c C-e P a");
    // Read without waiting, as this refusal is expected as soon as the keys are handled.
    EXPECT_EQ(message(p), "No [[publish]] projects in config.toml");
    // An empty file has no projects either.
    p.write("config/config.toml", "");
    // Blanked so that the second check can't pass on the first sentence.
    p.app->commands().show(u"");
    p.keys("C-c C-e P a");
    EXPECT_EQ(message(p), "No [[publish]] projects in config.toml");
}

} // namespace
} // namespace quivane
