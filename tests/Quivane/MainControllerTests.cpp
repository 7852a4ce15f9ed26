#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/RecoveryStore.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/BacklinksQuery.h"
#include "Quivane/Window/MainController.h"
#include "Quivane/Window/SidePanes.h"
#include "Quivane/Shared/WindowSettings.h"
#include "tests/OrgApp/Shell/ShellTesting.h"
#include "tests/OrgCore/Babel/BabelTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

void click(QWidget* target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

class MemoryTexts : public TextStore {
public:
    std::optional<std::string> text(std::string_view key) const override {
        const auto found = values.find(std::string(key));
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void setText(std::string_view key, std::string value) override { values[std::string(key)] = std::move(value); }
    std::map<std::string, std::string> values;
};

// A controller over a real session and an in-memory workspace, with its
// configuration folder and files in a temporary folder.
struct Window {
    fs::path root;
    SettingsStore settings;
    MemoryTexts buffers;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    std::unique_ptr<AppCommands> hub;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<SessionAdapter> session;
    std::unique_ptr<MainController> controller;
    int quits = 0;
    int closes = 0; // windows asked to close
    std::vector<QUrl> opened;                 // what went to the desktop's opener
    std::vector<std::u16string> shellCommands; // what ran as shell links

    Window() {
        testing::app();
        root = fs::temp_directory_path() / ("quivane-window-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(root / "config");
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        ::setenv("QUIVANE_DATA_DIR", (root / "data").c_str(), 1);
        for (const char* name : {"QUIVANE_COMMAND", "QUIVANE_OPEN", "QUIVANE_ROOT", "QUIVANE_URL", "QUIVANE_ANSWERS",
                                 "QUIVANE_WINDOW", "QUIVANE_SNAPSHOT"}) {
            ::unsetenv(name);
        }
        hub = std::make_unique<AppCommands>(clock);
        workspace = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings{}, std::make_shared<InlineExecutor>());
        session = std::make_unique<SessionAdapter>(std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false), std::make_shared<FileRecoveryStore>(root / "recovery", 20),
            std::make_shared<VirtualScheduler>()));
        MainController::Platform platform;
        platform.quit = [this] { ++quits; };
        platform.closeWindow = [this] { ++closes; };
        platform.openURL = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        platform.runShell = [this](const std::u16string& command, std::function<void(std::u16string)> done) {
            shellCommands.push_back(command);
            done(u"ran");
        };
        controller = std::make_unique<MainController>(workspace.get(), *session, *hub, settings, buffers, platform);
    }
    ~Window() {
        controller.reset();
        session.reset();
        workspace.reset();
        hub.reset();
        ::unsetenv("QUIVANE_CONFIG_DIR");
        ::unsetenv("QUIVANE_DATA_DIR");
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::u16string write(const std::string& name, const std::string& text) {
        const fs::path file = root / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.u16string();
    }
    std::u16string message() const { return hub->message().value_or(u""); }
};

TEST(WindowSettings, EmptyStoreGivesTheWindowsDefaults) {
    SettingsStore store;
    const EditingOptions options = WindowSettings::options(store);
    EXPECT_EQ(options.tagsColumn, -77);
    EXPECT_EQ(options.fillColumn, 80);
    for (bool on : {options.listAllowAlphabetical, options.hideEmphasisMarkers, options.prettyEntities,
                    options.startupIndented, options.electricPair, options.hideDrawerStartup,
                    options.subSuperscriptsNeedBraces}) {
        EXPECT_TRUE(on);
    }
    for (bool off : {options.insertHeadingRespectContent, options.metaReturnMaySplitLine, options.useSpeedCommands,
                     options.startupWithInlineImages, options.hideLeadingStars, options.startupAlignAllTables,
                     options.startupTruncated, options.spellCheck, options.hideBlockStartup,
                     options.enforceTodoDependencies, options.enforceTodoCheckboxDependencies}) {
        EXPECT_FALSE(off);
    }
    EXPECT_FALSE(options.logDone);
    EXPECT_FALSE(options.logIntoDrawer);
    EXPECT_FALSE(options.logReschedule);

    const EditorSettings editor = WindowSettings::editorSettings(store, Keymap());
    EXPECT_FALSE(editor.modal);
    EXPECT_EQ(editor.optionAsMeta, 1);
    EXPECT_FALSE(editor.showLineNumbers);
    EXPECT_EQ(editor.lineNumbersType, u"t");
    EXPECT_EQ(editor.theme.font, u"");
    EXPECT_EQ(editor.theme.bodyFont, u"");
    EXPECT_EQ(editor.theme.fontSize, 13);
    EXPECT_EQ(editor.theme.lineSpacing, 2);
    EXPECT_EQ(editor.theme.textWidth, 0);
    EXPECT_EQ(editor.theme.headingSizeStep, 1);
    EXPECT_EQ(WindowSettings::integer(store, "outlineWidth"), 220);
    EXPECT_TRUE(WindowSettings::boolean(store, "outlineShown"));
    EXPECT_TRUE(WindowSettings::boolean(store, "backlinksShown"));
    EXPECT_FALSE(WindowSettings::boolean(store, "showTabBar"));
    EXPECT_EQ(WindowSettings::text(store, "ignoredFolders"),
              u".Spotlight-V100 .Trash .build .bzr .cache .fseventsd .git .gradle .hg .jj .mypy_cache .next "
              u".pytest_cache .stfolder .stversions .svn .terraform .tox .venv node_modules");
    EXPECT_EQ(WindowSettings::scanRules(store).ignoredFolders, ScanRules::defaultIgnoredFolders());
}

TEST(WindowSettings, StoredValuesAndTheirReadings) {
    SettingsStore store;
    struct Case {
        const char16_t* text;
        std::optional<LogHow> how;
    };
    for (const Case& c : std::vector<Case>{{u"time", LogHow::time}, {u"note", LogHow::note}, {u"nil", std::nullopt},
                                           {u"Time", std::nullopt}, {u"", std::nullopt}}) {
        store.set("logDone", std::u16string(c.text));
        EXPECT_EQ(WindowSettings::options(store).logDone, c.how) << utf16ToUtf8(c.text);
    }
    store.set("logIntoDrawer", std::u16string(u"LOGBOOK"));
    EXPECT_EQ(WindowSettings::options(store).logIntoDrawer, std::optional<std::u16string>(u"LOGBOOK"));
    for (const auto& [stored, type] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"relative", u"relative"}, {u"visual", u"visual"}, {u"", u"t"}, {u"absolute", u"t"}}) {
        store.set("lineNumbersType", stored);
        EXPECT_EQ(WindowSettings::editorSettings(store, Keymap()).lineNumbersType, type);
    }
    for (const auto& [preset, modal] : std::vector<std::pair<std::u16string, bool>>{
             {u"doom", true}, {u"mac", false}, {u"emacs", false}, {u"vi", false}}) {
        store.set("keymap", preset);
        EXPECT_EQ(WindowSettings::editorSettings(store, Keymap()).modal, modal) << utf16ToUtf8(preset);
    }
    store.set("subSuperscriptsNeedBraces", false);
    EXPECT_TRUE(WindowSettings::options(store).subSuperscriptsNeedBraces);
    // A stored value of the wrong kind reads as the window's default.
    store.set("fillColumn", std::u16string(u"wide"));
    EXPECT_EQ(WindowSettings::options(store).fillColumn, 80);
    store.set("ignoredFolders", std::u16string(u"  build   dist "));
    EXPECT_EQ(WindowSettings::scanRules(store).ignoredFolders, (std::set<std::string>{"build", "dist"}));
    EXPECT_EQ(WindowSettings::problemMessage({}), std::nullopt);
    EXPECT_EQ(WindowSettings::problemMessage({u"a"}), std::optional<std::u16string>(u"a"));
    EXPECT_EQ(WindowSettings::problemMessage({u"a", u"b", u"c"}), std::optional<std::u16string>(u"a (and 2 more)"));
}

TEST(MainController, OrgOnlyGateAndTheFallbackMessages) {
    Window w;
    w.controller->appear();
    // No file: Org-only ids say so before anything else; others reach the fallback.
    for (const char16_t* id : {u"org.todo.cycle", u"app.refile", u"app.archive", u"app.clock.in",
                               u"app.clock.default", u"app.copy-rich-text", u"app.export.html"}) {
        w.hub->show(u"");
        w.controller->perform(id);
        EXPECT_EQ(w.message(), u"Not an org file") << utf16ToUtf8(id);
    }
    w.controller->perform(u"edit.find");
    EXPECT_EQ(w.message(), u"No file is open");
    w.controller->perform(u"app.export.icalendar-agenda"); // passes the gate
    EXPECT_EQ(w.message(), u"Exported 0 agenda files to iCalendar");
    w.controller->perform(u"app.clock.out"); // not Org-only
    EXPECT_EQ(w.message(), u"Clock Out isn't available yet.");
    // An "app." id nothing owns stops here instead of bouncing back to the editor.
    w.controller->perform(u"app.block.save");
    EXPECT_EQ(w.message(), u"Save Block isn't available yet.");

    // A Markdown file, and a name whose suffix differs in case, are not Org files.
    for (const char* name : {"notes.md", "SHOUT.ORG"}) {
        w.session->open(w.write(name, "# Notes\n"));
        w.controller->perform(u"org.heading.next");
        EXPECT_EQ(w.message(), u"Not an org file") << name;
    }
    w.session->open(w.write("plan.org", "* A\n"));
    w.controller->perform(u"app.export.html");
    EXPECT_EQ(w.message(), u"Exported to plan.html");
    w.controller->perform(u"app.babel.cancel");
    EXPECT_EQ(w.message(), u"Nothing is running");
    w.controller->perform(u"app.quit");
    EXPECT_EQ(w.quits, 1);
}

// An editor whose table hands some ids back to the window, as the real one
// does for the window's own entries.
class BouncingEditor : public testing::FakeEditor {
public:
    void run(const std::u16string& id) override {
        ran.push_back(id);
        if (back && ran.size() < 10) {
            back(id);
        }
    }
    std::function<void(const std::u16string&)> back;
};

TEST(MainController, IdsTheEditorHandsBackStopAtTheWindow) {
    Window w;
    w.controller->appear();
    w.session->open(w.write("a.org", "* A\n"));
    auto editor = std::make_shared<BouncingEditor>();
    editor->back = [&w](const std::u16string& id) { w.controller->perform(id); };
    w.hub->setEditor(editor);
    for (const char16_t* id : {u"org.link.insert", u"org.id.store-link", u"app.block.save"}) {
        editor->ran.clear();
        w.controller->perform(id);
        EXPECT_TRUE(editor->ran.empty()) << utf16ToUtf8(id);
    }
    EXPECT_EQ(w.message(), u"Save Block isn't available yet.");
    w.controller->perform(u"org.mystery"); // to the editor, which hands it back once
    EXPECT_EQ(editor->ran, (std::vector<std::u16string>{u"org.mystery"}));
    EXPECT_EQ(w.message(), u"Unknown command org.mystery");
    w.hub->setEditor(nullptr);
    w.controller->perform(u"org.link.store");
    EXPECT_EQ(w.message(), u"No method for storing a link from this buffer");
}

TEST(MainController, PaneCommandsAndToggles) {
    Window w;
    w.controller->appear();
    const std::shared_ptr<WindowModel> window = w.controller->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(w.hub->store().windows.front(), window);
    w.controller->perform(u"app.pane-close");
    EXPECT_EQ(w.message(), u"Attempt to delete the only pane");
    w.session->open(w.write("a.org", "* A\n"));
    w.controller->perform(u"app.split-right");
    w.controller->perform(u"app.split-below");
    EXPECT_EQ(window->layout().panes().size(), 3u);
    const PaneID first = window->focused();
    w.controller->perform(u"app.pane-next");
    EXPECT_FALSE(window->focused() == first);
    w.controller->perform(u"app.pane-close");
    EXPECT_EQ(window->layout().panes().size(), 2u);
    w.controller->perform(u"app.pane-only");
    EXPECT_EQ(window->layout().panes().size(), 1u);

    for (const auto& [id, key] : std::vector<std::pair<std::u16string, const char*>>{
             {u"app.toggle-tab-bar", "showTabBar"},
             {u"app.toggle-backlinks", "backlinksShown"},
             {u"app.toggle-inspector", "inspectorShown"},
             {u"app.toggle-markup", "showMarkup"},
             {u"app.toggle-line-numbers", "showLineNumbers"},
             {u"app.sidebar-agenda", "sidebarAgenda"}}) {
        const bool before = WindowSettings::boolean(w.settings, key);
        w.controller->perform(id);
        EXPECT_EQ(w.settings.boolean(key), std::optional(!before)) << key;
        w.controller->perform(id);
        EXPECT_EQ(w.settings.boolean(key), std::optional(before)) << key;
    }
    int focusRequests = 0;
    QObject::connect(w.controller.get(), &MainController::searchFocusRequested, [&] { ++focusRequests; });
    w.controller->perform(u"app.search");
    EXPECT_EQ(focusRequests, 1);
    EXPECT_FALSE(w.hub->focusSearch()); // handed on and reset
}

TEST(MainController, SwitchingToABufferByItsUniqueNameShowsThatFile) {
    Window w;
    w.controller->appear();
    w.controller->perform(u"app.buffer.switch");
    EXPECT_EQ(w.message(), u"No buffers are open");
    EXPECT_FALSE(w.hub->prompt());
    const std::u16string top = w.write("ws/notes.org", "* Top\n");
    const std::u16string sub = w.write("ws/sub/notes.org", "* Sub\n");
    const std::u16string plan = w.write("plan.org", "* Plan\n");
    for (const auto& path : {top, sub, plan})
        w.session->open(path);
    struct Case {
        std::u16string answer;
        std::u16string shown;
    };
    const Case cases[] = {{u"notes.org<ws>", top}, {u"notes.org<sub>", sub}, {u"plan.org", plan}};
    for (const auto& c : cases) {
        w.controller->perform(u"app.buffer.switch");
        ASSERT_TRUE(w.hub->prompt());
        EXPECT_EQ(w.hub->prompt()->prompt.message, u"Switch to buffer:");
        EXPECT_EQ(w.hub->prompt()->prompt.choices.size(), 3u);
        w.hub->answer(c.answer);
        EXPECT_EQ(w.session->path(), std::optional(c.shown)) << utf16ToUtf8(c.answer);
    }
    // The buffer visited before comes first, the one shown now last.
    w.controller->perform(u"app.buffer.switch");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.choices,
              (std::vector<std::u16string>{u"notes.org<sub>", u"notes.org<ws>", u"plan.org"}));
    w.hub->answer(std::nullopt);
    EXPECT_EQ(w.session->path(), std::optional(plan));
}

TEST(MainController, OutlineShownFollowsQueryPreviewAndFileKind) {
    Window w;
    w.controller->appear();
    EXPECT_FALSE(w.controller->outlineShown()); // no file: the plain flag, off
    const std::u16string org = w.write("a.org", "* A\n");
    w.controller->setSelectedFile(org);
    EXPECT_EQ(w.session->path(), org);
    EXPECT_TRUE(w.controller->outlineShown());
    w.controller->toggleOutline();
    EXPECT_EQ(w.settings.boolean("outlineShown"), std::optional(false));
    EXPECT_FALSE(w.controller->outlineShown());
    w.controller->setQuery(u"garden");
    EXPECT_TRUE(w.controller->outlineShown()); // search results show whatever the flag says
    w.controller->setQuery(u"");

    const std::u16string archive = w.write("old.org_archive", "* Old\n");
    w.controller->setSelectedFile(archive);
    EXPECT_FALSE(w.controller->outlineShown()); // follows the stored Org flag

    const std::u16string markdown = w.write("notes.md", "# Notes\n");
    w.controller->setSelectedFile(markdown);
    EXPECT_EQ(w.session->path(), markdown);
    EXPECT_FALSE(w.controller->outlineShown());
    w.controller->toggleOutline(); // a plain file's flag lasts for the window only
    EXPECT_TRUE(w.controller->outlineShown());
    EXPECT_EQ(w.settings.boolean("outlineShown"), std::optional(false));

    // A file that is not text becomes the preview; the session is untouched.
    const std::u16string image = w.write("photo.png", "\x89PNG\r\n\x1a\n");
    w.controller->setSelectedFile(image);
    EXPECT_EQ(w.controller->previewPath(), image);
    EXPECT_EQ(w.session->path(), markdown);
    EXPECT_FALSE(w.controller->outlineShown());
    w.controller->setQuery(u"x");
    EXPECT_TRUE(w.controller->outlineShown());
    w.controller->setQuery(u"");
    w.controller->setSelectedFile(org);
    EXPECT_FALSE(w.controller->previewPath());
    EXPECT_EQ(w.session->path(), org);

    // The selection follows the focused pane.
    w.session->open(markdown);
    EXPECT_EQ(w.controller->selectedFile(), markdown);
}

TEST(MainController, StartUpRestoresBuffersAndCaretsOnce) {
    Window w;
    const std::u16string a = w.write("a.org", "* A\nbody of a\n");
    const std::u16string b = w.write("b.org", "* B\nbody of b\n");
    {
        // A record written by an earlier run: two buffers, b focused, a caret in each.
        Window earlier;
        earlier.controller->appear();
        earlier.session->open(a);
        earlier.session->open(b);
        BufferRestore::save(*earlier.session, earlier.buffers);
        w.buffers.values = earlier.buffers.values;
    }
    // Put the carets at 4 and 6 in the record.
    nlohmann::json json = nlohmann::json::parse(w.buffers.values["openBuffers"]);
    json["carets"][utf16ToUtf8(a)] = 4;
    json["carets"][utf16ToUtf8(b)] = 6;
    w.buffers.values["openBuffers"] = json.dump();

    w.controller->appear();
    w.controller->startUp({}, {});
    EXPECT_EQ(w.session->openPaths(), (std::vector<std::u16string>{a, b}));
    EXPECT_EQ(w.session->path(), b);
    ASSERT_TRUE(w.session->focused()->revealRequest());
    EXPECT_EQ(w.session->focused()->revealRequest()->offset, 6);
    EXPECT_EQ(w.controller->pendingCarets().size(), 1u);
    w.session->open(a);
    QCoreApplication::processEvents(); // revealed once the session has shown the file
    ASSERT_TRUE(w.session->focused()->revealRequest());
    EXPECT_EQ(w.session->focused()->revealRequest()->offset, 4);
    EXPECT_TRUE(w.controller->pendingCarets().empty());
    w.session->open(b);
    w.session->open(a); // used once: no new reveal
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.session->focused()->revealRequest());
}

TEST(MainController, StartUpRunsQueuedOpensAndEveryCommandOfTheVariable) {
    Window w;
    const std::u16string a = w.write("a.org", "* A\n");
    ::setenv("QUIVANE_COMMAND", "app.toggle-markup,,app.toggle-tab-bar", 1);
    w.controller->appear();
    w.controller->startUp({a}, {});
    ::unsetenv("QUIVANE_COMMAND");
    EXPECT_EQ(w.session->path(), a);
    EXPECT_EQ(w.settings.boolean("showMarkup"), std::optional(true));
    EXPECT_EQ(w.settings.boolean("showTabBar"), std::optional(true));
}

TEST(MainController, RunRequestBeforeTheWindowRunsOnceWhenShown) {
    Window w;
    w.hub->run(u"app.toggle-markup");
    EXPECT_FALSE(w.settings.boolean("showMarkup")); // no window yet
    w.controller->appear();
    EXPECT_EQ(w.settings.boolean("showMarkup"), std::optional(true));
    w.controller->disappear();
    w.controller->appear(); // shown again: the old request does not run again
    EXPECT_EQ(w.settings.boolean("showMarkup"), std::optional(true));
    w.hub->run(u"app.toggle-markup");
    EXPECT_EQ(w.settings.boolean("showMarkup"), std::optional(false));
}

TEST(MainController, ShownAgainTakesAFreshPaneAndReleasesOnlyItsOwn) {
    Window w;
    const std::u16string a = w.write("a.org", "* A\n");
    w.controller->appear();
    EXPECT_EQ(w.controller->window()->focusedPane(), w.session->panes().front());
    w.session->open(a);
    w.controller->disappear();
    EXPECT_TRUE(w.hub->store().windows.empty());
    w.controller->appear();
    const std::shared_ptr<EditorPane> pane = w.controller->window()->focusedPane();
    EXPECT_NE(pane, w.session->panes().front());
    EXPECT_EQ(pane->path(), a);
}

TEST(MainController, PanelsRiseOnlyWithTheirFileOrConflictAndTheBlockEditorEndsSafely) {
    Window w;
    w.controller->appear();
    int raised = 0;
    QObject::connect(w.controller.get(), &MainController::panelChanged, [&] { raised += w.controller->panel() ? 1 : 0; });
    // No file in the focused pane: nothing to export, compare or recover.
    for (const char16_t* id : {u"app.export-dialog", u"app.sync-conflicts", u"app.recovery"}) {
        w.controller->perform(id);
        EXPECT_FALSE(w.controller->panel()) << QString::fromStdU16String(id).toStdString();
    }
    // The conflict flag with no conflict in the focused buffer goes back down and raises nothing.
    const std::u16string a = w.write("a.org", "* A\n#+begin_src sh\necho 1\n#+end_src\n");
    w.session->open(a);
    w.hub->setShowingConflict(true);
    EXPECT_FALSE(w.hub->showingConflict());
    EXPECT_EQ(raised, 0);
    EXPECT_FALSE(w.controller->panel());

    // The block editor finishing after its editor went away: the request
    // closes and the document stays as it was.
    BlockEdit edit;
    edit.range = TextRange{20, 27};
    edit.original = u"echo 1\n";
    edit.content = edit.original;
    edit.kind = u"src";
    w.controller->setBlockEdit(BlockEditRequest{QUuid::createUuid(), edit});
    w.hub->setEditor(nullptr);
    w.controller->finishBlockEdit(u"echo 2\n");
    EXPECT_FALSE(w.controller->blockEdit());
    EXPECT_EQ(w.controller->document().text(a), u"* A\n#+begin_src sh\necho 1\n#+end_src\n");
}

TEST(MainController, KeymapLoadingLayersTheFileAndReportsProblems) {
    Window w;
    w.controller->appear();
    EXPECT_FALSE(w.hub->modal());
    EXPECT_EQ(w.message(), u"");
    w.settings.set("keymap", std::u16string(u"doom"));
    QCoreApplication::processEvents(); // the store's change reaches the window on the next turn
    EXPECT_TRUE(w.hub->modal());
    EXPECT_EQ(w.hub->keymap().bindings.size(), KeymapPreset(KeymapPreset::doom).keymap().bindings.size());
    w.settings.set("keymap", std::u16string(u"emacs"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.hub->modal());
    EXPECT_EQ(w.message(), u"");

    const std::size_t preset = KeymapPreset(KeymapPreset::emacs).keymap().bindings.size();
    w.write("config/keymap.toml", "[[bind]]\nkeys = \"C-c x\"\ncommand = \"org.todo.cycle\"\n"
                                  "[[bind]]\nkeys = \"C-c y\"\ncommand = \"no.such.one\"\n"
                                  "[[bind]]\nkeys = \"C-c z\"\ncommand = \"no.such.two\"\n"
                                  "[[bind]]\nkeys = \"C-c w\"\ncommand = \"no.such.three\"\n");
    w.controller->perform(u"app.reload-keymap");
    EXPECT_EQ(w.hub->keymap().bindings.size(), preset + 1);
    EXPECT_EQ(w.controller->keymap().bindings.size(), preset + 1);
    w.hub->show(u"");
    w.controller->loadKeymap();
    EXPECT_TRUE(w.message().starts_with(u"keymap.toml: line ")) << utf16ToUtf8(w.message());
    EXPECT_TRUE(w.message().ends_with(u" (and 2 more)")) << utf16ToUtf8(w.message());

    w.write("config/keymap.toml", "[[bind\nkeys = ");
    w.controller->loadKeymap();
    EXPECT_EQ(w.hub->keymap().bindings.size(), preset);
    EXPECT_TRUE(w.message().starts_with(u"keymap.toml: ")) << utf16ToUtf8(w.message());
    EXPECT_EQ(w.message().find(u"(and"), std::u16string::npos);
}

TEST(MainController, SettingsReachTheSessionAndTheHub) {
    Window w;
    w.settings.set("saveMode", std::u16string(u"explicit"));
    w.settings.set("fillColumn", std::int64_t{72});
    w.settings.set("showLineNumbers", true);
    w.controller->appear();
    EXPECT_EQ(w.controller->document().saveMode(), SaveMode::explicit_);
    EXPECT_EQ(w.controller->document().options().fillColumn, 72);
    EXPECT_TRUE(w.hub->editorSettings().showLineNumbers);
    const std::int64_t before = w.controller->defaultsChanges();
    w.settings.set("someoneElsesKey", true);
    EXPECT_EQ(w.controller->defaultsChanges(), before + 1);
    w.settings.set("ignoredFolders", std::u16string(u"build"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.workspace->scanRules().ignoredFolders, (std::set<std::string>{"build"}));
}

TEST(Backlinks, CurrentHeadingIsTheLastStartingAtOrBeforeTheCaret) {
    std::vector<OutlineEntry> outline(3);
    outline[0].start = 0;
    outline[1].start = 10;
    outline[2].start = 20;
    EXPECT_EQ(BacklinksQuery::currentHeading(outline, 15), std::optional<std::size_t>(1));
    EXPECT_EQ(BacklinksQuery::currentHeading(outline, 20), std::optional<std::size_t>(2));
    EXPECT_EQ(BacklinksQuery::currentHeading({}, 5), std::nullopt);
    outline[0].start = 3;
    EXPECT_EQ(BacklinksQuery::currentHeading(outline, 2), std::nullopt);
}

TEST(Backlinks, PaneListsSourcesAndRefreshesOnlyWhenTheKeyChanges) {
    Window w;
    const std::string target = utf16ToUtf8(w.write("notes/target.org", "* Parent\n:PROPERTIES:\n:ID: p-1\n:END:\n"
                                                                       "See [[id:p-1][myself]].\n** Child\n"
                                                                       "Up to [[id:p-1][the parent]].\n"));
    w.write("notes/other.org", "* Other\nA [[file:target.org][link to the file]].\n* Third\n[[id:p-1][parent]]\n");
    int done = 0;
    w.workspace->addRoot((w.root / "notes").string(), [&] { ++done; });
    ASSERT_EQ(done, 1);
    w.controller->appear();
    BacklinksPane pane(*w.workspace, w.controller->document(), *w.session, *w.hub, [](const HeadingLocation&) {});
    const auto texts = [&pane] {
        QStringList rows;
        for (int i = 0; i < pane.count(); ++i) {
            rows << pane.item(i)->text().section(QLatin1Char('\n'), 0, 0);
        }
        return rows;
    };
    EXPECT_EQ(texts(), (QStringList{"Links to this file", "None"}));
    w.session->open(utf8ToUtf16(target));
    w.session->focused()->setOutline({OutlineEntry{0, 1, u"Parent", 60, std::nullopt, true},
                                      OutlineEntry{60, 2, u"Child", 90, 0, false}});
    w.hub->setSelection(TextRange{5, 5});
    // The parent's own link is left out; the child's and the other file's count, by source path.
    EXPECT_EQ(texts(), (QStringList{"Links to Parent", "Third", "Child", "Links to this file", "Other"}));
    const std::int64_t refreshes = pane.refreshes();
    w.hub->setSelection(TextRange{30, 30}); // inside the same heading
    EXPECT_EQ(pane.refreshes(), refreshes);
    w.hub->setSelection(TextRange{70, 70}); // into the child
    EXPECT_EQ(pane.refreshes(), refreshes + 1);
    EXPECT_EQ(texts().front(), "Links to Child");
}

// A parent and a child heading with IDs, linked from another file, in a root
// of the workspace; the parent's file is returned.
std::string writeLinkedNotes(Window& w) {
    const std::string target = utf16ToUtf8(w.write("notes/target.org", "* Parent\n:PROPERTIES:\n:ID: p-1\n:END:\n"
                                                                       "See [[id:p-1][myself]].\n** Child\n"
                                                                       ":PROPERTIES:\n:ID: c-1\n:END:\n"));
    w.write("notes/other.org", "* Other\n[[id:p-1][parent]]\n* Third\n[[id:c-1][child]]\n");
    w.workspace->addRoot((w.root / "notes").string(), [] {});
    return target;
}

// An exported page's id: links to headings of another file of the workspace
// go to that file's page at the heading, not to an anchor the page lacks.
TEST(MainController, ExportedIdLinksReachTheOtherFilesPage) {
    Window w;
    writeLinkedNotes(w);
    w.controller->appear();
    w.session->open(w.write("notes/other.org", "* Other\n[[id:p-1][parent]]\n* Third\n[[id:c-1][child]]\n"));
    w.controller->perform(u"app.export.html");
    EXPECT_EQ(w.message(), u"Exported to other.html");
    std::ifstream in(w.root / "notes" / "other.html", std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("<a href=\"target.html#parent\">parent</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"target.html#child\">child</a>"), std::string::npos) << html;
}

// While the lists are gathered aside with the document's model, moves of
// the caret wait for them instead of gathering again beside them; the lists
// shown in the end are those of the last place.
TEST(Backlinks, OneGatheringAtATimeAndTheLastPlaceIsShown) {
    Window w;
    const std::string target = writeLinkedNotes(w);
    auto executor = std::make_shared<ManualExecutor>();
    w.workspace->setExecutor(executor);
    w.controller->appear();
    BacklinksPane pane(*w.workspace, w.controller->document(), *w.session, *w.hub, [](const HeadingLocation&) {});
    while (executor->runNext()) {
    }
    const auto first = [&pane] { return pane.item(0)->text().section(QLatin1Char('\n'), 0, 0); };
    w.session->open(utf8ToUtf16(target));
    w.session->focused()->setOutline({OutlineEntry{0, 1, u"Parent", 61, std::nullopt, true},
                                      OutlineEntry{61, 2, u"Child", 98, 0, false}});
    w.hub->setSelection(TextRange{5, 5});
    ASSERT_EQ(executor->pending(), 1u);
    const std::int64_t refreshes = pane.refreshes();
    w.hub->setSelection(TextRange{70, 70}); // into the child
    w.hub->setSelection(TextRange{5, 5});   // back
    w.hub->setSelection(TextRange{75, 75}); // and into the child again
    EXPECT_EQ(executor->pending(), 1u);
    EXPECT_EQ(pane.refreshes(), refreshes);
    ASSERT_TRUE(executor->runNext()); // the parent's lists, no longer wanted
    EXPECT_EQ(pane.refreshes(), refreshes + 1);
    EXPECT_EQ(executor->pending(), 1u);
    EXPECT_NE(first(), "Links to Parent");
    ASSERT_TRUE(executor->runNext());
    EXPECT_EQ(executor->pending(), 0u);
    EXPECT_EQ(first(), "Links to Child");
    EXPECT_EQ(pane.item(1)->text().section(QLatin1Char('\n'), 0, 0), "Third");
    w.hub->setSelection(TextRange{80, 80}); // the same heading: nothing to gather
    EXPECT_EQ(executor->pending(), 0u);
}

// While another reader holds an older model of the document, a new place
// gathers nothing: asking would make the document copy its model. The pane
// looks again later and, once the reader has let go, shows the lists of the
// newest text, with the document's model brought up in place.
TEST(Backlinks, AModelHeldElsewhereIsWaitedForInsteadOfCopied) {
    Window w;
    const std::string target = writeLinkedNotes(w);
    auto executor = std::make_shared<ManualExecutor>();
    w.workspace->setExecutor(executor);
    w.controller->appear();
    BacklinksPane pane(*w.workspace, w.controller->document(), *w.session, *w.hub,
                       [](const HeadingLocation&) {});
    while (executor->runNext()) {
    }
    w.session->open(utf8ToUtf16(target));
    w.session->focused()->setOutline(
        {OutlineEntry{0, 1, u"Parent", 61, std::nullopt, true}, OutlineEntry{61, 2, u"Child", 98, 0, false}});
    w.hub->setSelection(TextRange{5, 5});
    while (executor->runNext()) {
    }
    ASSERT_EQ(pane.item(0)->text().section(QLatin1Char('\n'), 0, 0), "Links to Parent");
    // A buffer of the test's own takes the plain one's place, as an editor's would.
    std::optional<DocumentState> state;
    w.controller->document().readOpenDocuments(
        [&](const std::u16string&, const DocumentState& open) { state.emplace(open); });
    ASSERT_TRUE(state);
    auto buffer = std::make_shared<StateBuffer>(std::move(*state));
    state.reset();
    w.controller->document().attach(buffer, utf8ToUtf16(target));
    // A reader keeps the model, and the text changes under it.
    auto held = buffer->read([](const DocumentState& s) { return s.sharedModel(); });
    buffer->update([](DocumentState& s) {
        const auto end = static_cast<std::int64_t>(s.text().size());
        s.apply({TextEdit{{end, end}, u"More.\n"}}, s.revision());
    });
    w.controller->document().bufferChanged();
    while (executor->runNext()) {
    }
    const std::int64_t refreshes = pane.refreshes();
    w.hub->setSelection(TextRange{70, 70}); // into the child
    const auto settled = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    };
    // Looks made meanwhile ask nothing either.
    for (int k = 0; k < 3; ++k) {
        const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < later)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(executor->pending(), 0u);
        EXPECT_EQ(pane.refreshes(), refreshes);
        EXPECT_TRUE(buffer->read([](const DocumentState& s) { return s.updatingModelCopies(); }));
    }
    const HeadingInfo* older = held->headings.data();
    held.reset();
    ASSERT_TRUE(settled([&] { return executor->pending() == 1u; }));
    // The document's own headings, brought up where they were instead of copied.
    const auto current = buffer->read([](const DocumentState& s) { return s.currentModel(); });
    ASSERT_TRUE(current);
    EXPECT_EQ(current->headings.data(), older);
    while (executor->runNext()) {
    }
    EXPECT_EQ(pane.refreshes(), refreshes + 1);
    EXPECT_EQ(pane.item(0)->text().section(QLatin1Char('\n'), 0, 0), "Links to Child");
    EXPECT_EQ(pane.item(1)->text().section(QLatin1Char('\n'), 0, 0), "Third");
}

TEST(BufferTabs, TabsFollowThePaneAndActThroughTheSessionAndTheOwner) {
    Window w;
    w.controller->appear();
    const std::u16string a = w.write("a.org", "* A\n");
    const std::u16string b = w.write("sub/b.org", "* B\n");
    const ShellSession::Pane pane = w.session->focused();
    std::vector<std::u16string> closed;
    BufferTabs tabs(pane, *w.session, [&](const std::u16string& path) { closed.push_back(path); });
    EXPECT_EQ(tabs.height(), 28);
    EXPECT_TRUE(tabs.labels().isEmpty());
    w.session->open(a);
    w.session->open(b);
    EXPECT_EQ(tabs.labels(), (QStringList{"a.org", "b.org"}));
    EXPECT_EQ(tabs.current(), std::optional<int>(1));
    tabs.resize(400, 28);
    tabs.show();
    click(tabs.tab(0));
    EXPECT_EQ(pane->path(), a);
    click(tabs.closeButton(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, (std::vector<std::u16string>{b}));
    EXPECT_EQ(pane->path(), a); // the strip itself closes nothing
}

// Answers every block with "ran" and counts the runs.
struct CountingPrograms : ProgramRunning {
    int runs = 0;
    BabelOutput runBabel(const BabelJob&, const std::u16string&, std::stop_token) override {
        ++runs;
        return babel_testing::out(u"ran\n");
    }
    std::u16string recalculateTable(const std::u16string&, const std::u16string&, TextRange, std::int64_t,
                                    const std::u16string&, std::stop_token) override {
        return {};
    }
};

TEST(MainController, CodeBlocksRunOnlyOnceConfirmedAndAlwaysIsRememberedForThatCodeInThatFile) {
    Window w;
    auto executor = std::make_shared<ManualExecutor>();
    auto programs = std::make_shared<CountingPrograms>();
    w.controller->document().setExecutor(executor);
    w.controller->document().setPrograms(programs);
    const std::u16string fixture = u"#+begin_src sh\n^echo hi\n#+end_src\n";
    const std::u16string path = w.write("a.org", "#+begin_src sh\necho hi\n#+end_src\n");
    w.session->open(path);
    const ExternalRequest request{ExternalRequest::Babel{std::make_shared<const BabelJob>(babel_testing::planned(fixture))}};

    w.controller->runExternal(request);
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Run this sh block? (yes, no, always)");
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not run");
    EXPECT_EQ(executor->pending(), 0u);

    w.controller->runExternal(request);
    w.hub->answer(u"always");
    EXPECT_EQ(w.message(), u"Running sh block\u2026 (Ctrl+. to cancel)");
    executor->runNext();
    EXPECT_EQ(w.message(), u"Code block evaluation complete.");
    EXPECT_NE(w.controller->document().document()->text().find(u"#+RESULTS:\n: ran\n"), std::u16string::npos);

    // Trusted now: no question, for exactly this code in this file.
    w.controller->runExternal(request);
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(executor->pending(), 1u);
    executor->runNext();
    EXPECT_EQ(programs->runs, 2);
    TrustStore reopened(TrustStore::defaultFile());
    EXPECT_TRUE(reopened.isTrusted(path, request.as<ExternalRequest::Babel>()->job->trustText));

    // A block marked to ask every time asks even so, without "always".
    BabelJob asking = *request.as<ExternalRequest::Babel>()->job;
    asking.alwaysAsk = true;
    const ExternalRequest query{ExternalRequest::Babel{std::make_shared<const BabelJob>(asking)}};
    w.controller->runExternal(query);
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Run this sh block? (yes, no)");
    w.hub->answer(u"always");
    EXPECT_EQ(w.message(), u"Not run");
}

TEST(MainController, TableFormulasRunCodeBlocksOnceTheTableIsTrusted) {
    Window w;
    w.controller->appear();
    const std::string block = "#+name: square\n#+begin_src emacs-lisp :var x=0\n(* x x)\n#+end_src\n\n";
    const std::string table = "| 4 |   |\n#+TBLFM: $2='(org-sbe \"square\" (x $1))\n";
    const std::u16string path = w.write("t.org", block + table + "\nafter\n");
    w.session->open(path);
    auto editor = std::make_shared<EditorAdapter>(*w.session->document(path), true, OrgEditor::Mode::orgFile(),
                                                  w.hub->editorSettings().options);
    w.session->attach(path, editor);
    w.hub->setEditor(editor);
    editor->editor().onExternal = [&w](const ExternalRequest& request) { w.hub->externalHandler(request); };
    const auto text = [&] { return utf16ToUtf8(*editor->document().sharedText()); };
    const auto recalculate = [&] {
        editor->editor().setSelection({std::int64_t(block.size() + 2), std::int64_t(block.size() + 2)});
        editor->run(u"org.table.recalc-all");
    };

    recalculate();
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Run the code blocks this table's formulas call? (yes, no, always)");
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not run");
    EXPECT_EQ(text(), block + table + "\nafter\n");

    recalculate();
    w.hub->answer(u"yes");
    EXPECT_NE(text().find("| 4 | 16 |"), std::string::npos) << text();
    EXPECT_FALSE(editor->editor().options().codeTrusted); // only for that run

    // "always" holds for the formulas and the blocks as they are, across
    // recalculations that change the values, and for a new store too.
    recalculate();
    ASSERT_TRUE(w.hub->prompt());
    w.hub->answer(u"always");
    EXPECT_NE(text().find("| 4 | 16 |"), std::string::npos);
    recalculate();
    EXPECT_FALSE(w.hub->prompt());

    // A changed block is other code: asked again.
    struct Replace final : OrgCommand {
        std::u16string id() const override { return u"test.replace"; }
        std::u16string title() const override { return u"Replace"; }
        bool applies(const EditContext&) const override { return true; }
        CommandStep run(const EditContext& context) const override {
            const auto at = std::int64_t(context.text().find(u"(* x x)"));
            EditResult result;
            result.baseRevision = context.revision();
            result.edits = {TextEdit{{at, at + 7}, u"(+ x x)"}};
            return CommandStep::commit(std::move(result));
        }
    };
    editor->perform(Replace(), std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()),
                    {});
    ASSERT_NE(text().find("(+ x x)"), std::string::npos);
    recalculate();
    EXPECT_TRUE(w.hub->prompt());
    w.hub->answer(u"no");
}

TEST(MainController, ForgettingTrustedCodeAsksAndRemovesEveryAnswer) {
    Window w;
    w.controller->appear();
    w.controller->trust().trust(u"/n/a.org", u"ls");
    ASSERT_TRUE(fs::exists(TrustStore::defaultFile()));
    w.controller->perform(u"app.trust.forget");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Forget every 'always' answer? (yes, no)");
    w.hub->answer(u"no");
    EXPECT_TRUE(w.controller->trust().isTrusted(u"/n/a.org", u"ls"));
    w.controller->perform(u"app.trust.forget");
    w.hub->answer(u"yes");
    EXPECT_FALSE(w.controller->trust().isTrusted(u"/n/a.org", u"ls"));
    EXPECT_FALSE(fs::exists(TrustStore::defaultFile()));
}

TEST(MainController, TanglingWritesAfterTheReviewAndAsksBeforeLeavingTheFolder) {
    Window w;
    const std::string text = "#+begin_src sh :tangle run.sh :shebang #!/bin/sh\necho hi\n#+end_src\n"
                             "#+begin_src sh :tangle ../shared/out.sh\necho out\n#+end_src\n";
    const std::u16string path = w.write("notes/a.org", text);
    w.session->open(path);
    const fs::path folder = fs::path(path).parent_path();
    const ExternalRequest request{ExternalRequest::TangleBlocks{Tangle::Scope::all()}};
    w.controller->runExternal(request);
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Tangling writes outside the folder of a.org: " +
                                                   (folder.parent_path() / "shared/out.sh").u16string() +
                                                   u". Write these files? (yes, no)");
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not tangled");
    EXPECT_FALSE(fs::exists(folder / "run.sh"));

    w.controller->runExternal(request);
    w.hub->answer(u"yes");
    // The outside folder doesn't exist and the block doesn't ask for it.
    EXPECT_NE(w.message().find(u"No such file or directory"), std::u16string::npos) << utf16ToUtf8(w.message());
    fs::create_directories(folder.parent_path() / "shared");
    w.controller->runExternal(request);
    w.hub->answer(u"yes");
    EXPECT_EQ(w.message(), u"Tangled 2 code blocks from a.org");
    EXPECT_TRUE(fs::exists(folder.parent_path() / "shared/out.sh"));
    EXPECT_TRUE(fs::exists(folder / "run.sh"));
    EXPECT_EQ((fs::status(folder / "run.sh").permissions() & fs::perms::all), static_cast<fs::perms>(0755));
}

// Following links: each type ends in its own action, and code runs only
// after the question that shows it exactly.
TEST(MainControllerLinks, EachLinkTypeActsAfterItsQuestion) {
    Window w;
    const std::u16string notes = w.write("notes.org", "* One\ntext\n* Two\nmore\n");
    const std::u16string pdf = w.write("-rf.pdf", "%PDF-1.4\n");
    w.session->open(notes);
    auto follow = [&](std::u16string type, std::u16string path, std::optional<std::u16string> option = std::nullopt) {
        w.controller->runExternal(ExternalRequest{
            ExternalRequest::OpenLink{OrgLink{type, path, option, type + u":" + path, std::nullopt}}});
    };

    follow(u"https", u"//example.org/a b?x=1");
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0].toString(QUrl::FullyEncoded), QStringLiteral("https://example.org/a%20b?x=1"));
    follow(u"mailto", u"me@example.org");
    EXPECT_EQ(w.opened[1].toString(), QStringLiteral("mailto:me@example.org"));
    // Another program's file goes to the desktop as a file URL, never as words.
    follow(u"file", pdf);
    ASSERT_EQ(w.opened.size(), 3u);
    EXPECT_EQ(w.opened[2], QUrl::fromLocalFile(QString::fromStdU16String(pdf)));

    const auto revealed = [&] {
        return w.session->session()
            .focused()
            ->revealRequest()
            .value_or(EditorPane::RevealRequest{-1, 0})
            .offset;
    };
    follow(u"file", u"notes.org", u"3");
    EXPECT_EQ(w.session->session().path(), notes);
    EXPECT_EQ(revealed(), 11);
    follow(u"file", u"notes.org", u"1");
    follow(u"file", u"notes.org", u"*Two");
    EXPECT_EQ(revealed(), 11);
    follow(u"fuzzy", u"Nothing like it");
    EXPECT_FALSE(w.message().empty());
    follow(u"file", u"missing.org");
    EXPECT_EQ(w.message(), u"No file " + (w.root / "missing.org").u16string());
    follow(u"id", u"no-such-id");
    EXPECT_EQ(w.message(), u"No heading has the ID no-such-id");
    follow(u"elisp", u"org-agenda");
    EXPECT_EQ(w.message(), u"quivane doesn't run Emacs commands from elisp: links");

    follow(u"elisp", u"(+ 1 2)");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Execute (+ 1 2) as Elisp? (yes, no, always)");
    w.hub->answer(u"yes");
    EXPECT_EQ(w.message(), u"(+ 1 2) => 3");

    // Shell links are refused outright: nothing asks, nothing runs.
    follow(u"shell", u"rm -rf \"$HOME/x\"");
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.message(), u"quivane doesn't run shell links");
    EXPECT_TRUE(w.shellCommands.empty());

    // A date's days go to the agenda; a reversed range still shows one day.
    w.controller->runExternal(ExternalRequest{ExternalRequest::Agenda{739000, -1}});
    ASSERT_TRUE(w.hub->agendaRequest());
    EXPECT_EQ(w.hub->agendaRequest()->start, 739000);
    EXPECT_EQ(w.hub->agendaRequest()->days, 1);
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST(MainController, EntryLinksOpenOnlyRegularFilesAndAskOutsideTheWorkspace) {
    Window w;
    const std::u16string inbox = w.write("inbox.org", "* Inbox\nnotes\n");
    w.controller->appear();
    w.hub->handle(u"quivane://entry?path=" + inbox + u"&offset=-3");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Open " + inbox + u"? (yes, no)");
    EXPECT_NE(w.session->path(), inbox);
    w.hub->answer(u"yes");
    EXPECT_EQ(w.session->path(), inbox);
    ASSERT_TRUE(w.session->focused()->revealRequest());
    EXPECT_EQ(w.session->focused()->revealRequest()->offset, 0);
    // Opened from outside, it is not reopened at the next start.
    BufferRestore::save(*w.session, w.buffers);
    EXPECT_EQ(w.buffers.values["openBuffers"].find(utf16ToUtf8(inbox)), std::string::npos);
    // Once open, a link to it goes straight there; past the end it stops at the end.
    w.hub->handle(u"quivane://entry?path=" + inbox + u"&offset=900");
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.session->focused()->revealRequest()->offset, 14);

    const fs::path fifo = w.root / "pipe.org";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    w.hub->handle(u"quivane://entry?path=" + fifo.u16string() + u"&offset=0");
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.message(), u"Can't open " + fifo.u16string() + u": it is not a regular file.");
    EXPECT_EQ(w.session->path(), inbox);
    // The refusal of a file past the bound names the bound.
    const fs::path large = w.root / "large.org";
    std::ofstream(large) << "* Large\n";
    fs::resize_file(large, (std::uintmax_t{64} << 20) + 1);
    w.hub->handle(u"quivane://entry?path=" + large.u16string() + u"&offset=0");
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.message(), u"Can't open " + large.u16string() +
                               u": it is larger than 64 MiB, the most a file opened from a link may hold.");
    EXPECT_EQ(w.session->path(), inbox);
}

TEST(MainControllerBuffers, SwitchingCyclingAndClosingAskAboutUnsavedChanges) {
    Window w;
    w.controller->appear();
    auto alerts = std::make_shared<testing::ScriptedAlerts>();
    w.hub->alerts = alerts;
    w.controller->document().setSaveMode(SaveMode::explicit_);
    const std::u16string a = w.write("a.org", "* A\n"), b = w.write("b.org", "* B\n"), c = w.write("c.org", "* C\n");
    for (const auto& path : {a, b, c})
        w.session->open(path);
    w.controller->perform(u"app.buffer.switch");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.key, u"buffer");
    EXPECT_EQ(w.hub->prompt()->prompt.choices, (std::vector<std::u16string>{u"b.org", u"a.org", u"c.org"}));
    w.hub->answer(u"a.org");
    EXPECT_EQ(w.session->path(), std::optional(a));
    // Stepping wraps at both ends of the buffer order a, b, c.
    w.session->open(c);
    w.controller->perform(u"app.buffer.next");
    EXPECT_EQ(w.session->path(), std::optional(a));
    w.controller->perform(u"app.buffer.previous");
    EXPECT_EQ(w.session->path(), std::optional(c));
    w.controller->perform(u"app.buffer.last");
    EXPECT_EQ(w.session->path(), std::optional(a));

    // Unsaved text in c and a: "Cancel" keeps every buffer, whichever command asked.
    const auto edit = [&](const std::u16string& path) {
        const std::u16string old = *w.controller->document().text(path);
        w.controller->document().perform(ReplaceText(old, old + u"more\n"), path, 0, std::nullopt, {},
                                         std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
    };
    edit(c);
    edit(a);
    w.session->open(c);
    for (const char16_t* id : {u"app.buffer.kill", u"app.buffer.kill-others", u"app.buffer.kill-all"}) {
        alerts->answers = {2}; // Cancel
        w.controller->perform(id);
        EXPECT_EQ(w.session->openPaths().size(), 3u) << utf16ToUtf8(id);
    }
    EXPECT_EQ(alerts->asked.size(), 3u);
    // The others of c are a and b; with "Don't Save" they go, c stays.
    alerts->answers = {1};
    w.controller->perform(u"app.buffer.kill-others");
    EXPECT_EQ(w.session->openPaths(), std::vector<std::u16string>{c});
    // Reverting takes the file on disk again.
    w.controller->perform(u"app.revert");
    EXPECT_EQ(w.message(), u"Reverted to the file on disk");
    EXPECT_EQ(w.controller->document().text(c), u"* C\n");
    // Clean now: the kill asks nothing; then the empty pane closes the window.
    const std::size_t asked = alerts->asked.size();
    w.controller->perform(u"app.buffer.kill");
    EXPECT_TRUE(w.session->openPaths().empty());
    EXPECT_EQ(alerts->asked.size(), asked);
    EXPECT_EQ(w.closes, 0);
    w.controller->perform(u"app.buffer.kill");
    EXPECT_EQ(w.closes, 1);
    w.controller->perform(u"app.buffer.switch");
    EXPECT_EQ(w.message(), u"No buffers are open");
    w.controller->perform(u"app.revert");
    EXPECT_EQ(w.message(), u"No file is open");
}

TEST(MainController, TheFocusedFileSaysHowManySyncConflictCopiesLieBesideIt) {
    Window w;
    w.controller->appear();
    const std::u16string notes = w.write("notes.org", "* Notes\n");
    const std::u16string other = w.write("other.org", "* Other\n");
    w.session->open(other);
    w.hub->show(u"");
    w.session->open(notes);
    EXPECT_EQ(w.message(), u""); // no copy: no message
    w.write("notes.sync-conflict-20240101-101010-ABC123.org", "* Notes, theirs\n");
    w.session->open(other);
    w.session->open(notes);
    EXPECT_EQ(w.message(), u"1 sync conflict copy of this file; Resolve Sync Conflicts compares them.");
    w.write("notes.sync-conflict-20240102-101010-DEF456.org", "* Notes, theirs again\n");
    w.session->open(other);
    w.session->open(notes);
    EXPECT_EQ(w.message(), u"2 sync conflict copies of this file; Resolve Sync Conflicts compares them.");
}

// A file system that notes which files are read through it.
class NotingFiles : public CoordinatedFileSystem {
  public:
    NotingFiles() : CoordinatedFileSystem(false) {}
    std::optional<Bytes> read(const fs::path& file) override {
        {
            const std::lock_guard guard(lock);
            reads.push_back(file.filename().string());
        }
        return CoordinatedFileSystem::read(file);
    }
    std::vector<std::string> taken() {
        const std::lock_guard guard(lock);
        return std::exchange(reads, {});
    }
    std::mutex lock;
    std::vector<std::string> reads;
};

// Files changed on disk reach the clock once per turn, read off the main
// thread: with no clock running the changed agenda files are looked at for
// one started elsewhere; once one runs, only its own file is read, and only
// when it is among the changed.
TEST(MainController, FilesChangedOnDiskAreReadForTheClockOnlyWhereAClockCanChange) {
    Window w;
    auto files = std::make_shared<NotingFiles>();
    SessionAdapter session(
        std::make_unique<DocumentSession>(files, std::make_shared<FileRecoveryStore>(w.root / "recovery", 20),
                                          std::make_shared<VirtualScheduler>()));
    auto workers = std::make_shared<ManualExecutor>();
    session.session().setExecutor(workers);
    MainController controller(w.workspace.get(), session, *w.hub, w.settings, w.buffers,
                              MainController::Platform{});
    ClockModel clock(w.root / "data" / "clock.json", w.settings);
    clock.setCalendar(CalendarContext::utc());
    controller.setClock(&clock);
    const std::string a = utf16ToUtf8(w.write("notes/a.org", "* Task\n")),
                      b = utf16ToUtf8(w.write("notes/b.org", "* Other\n")),
                      c = utf16ToUtf8(w.write("notes/c.org", "* Third\n"));
    w.workspace->addRoot((w.root / "notes").string());
    const auto announce = [&](std::vector<std::string> changed) {
        w.workspace->reconcileChanges(std::move(changed), {});
        QApplication::processEvents();
    };

    w.write("notes/a.org", "* Task\nCLOCK: [2024-05-02 Thu 09:10]\n");
    w.write("notes/b.org", "* Other\nSome text.\n");
    files->taken();
    announce({a, b, (w.root / "notes" / "readme.txt").string()});
    // The files are read on the worker, once for the whole batch.
    EXPECT_EQ(files->taken(), std::vector<std::string>{});
    EXPECT_EQ(workers->pending(), 1u);
    workers->runNext();
    EXPECT_EQ(w.message(), u"Clock running in \"Task\" since [2024-05-02 Thu 09:10]");
    ASSERT_TRUE(clock.running());
    files->taken();

    // Other files changing, even to hold an open clock, cost no read.
    w.write("notes/b.org", "* Other\nCLOCK: [2024-05-02 Thu 10:00]\n");
    w.write("notes/c.org", "* Third\nMore.\n");
    announce({b, c});
    EXPECT_EQ(workers->pending(), 0u);
    EXPECT_EQ(files->taken(), std::vector<std::string>{});
    EXPECT_EQ(clock.running()->path, utf8ToUtf16(a));

    // Its own file closed elsewhere: that file alone is read.
    w.write("notes/a.org", "* Task\nCLOCK: [2024-05-02 Thu 09:10]--[2024-05-02 Thu 09:40] =>  0:30\n");
    announce({c, a});
    workers->runNext();
    EXPECT_EQ(w.message(), u"The clock in \"Task\" was stopped elsewhere");
    EXPECT_FALSE(clock.running());
    for (const std::string& read : files->taken())
        EXPECT_EQ(read, "a.org");
}

// A session over noted files with a worker the test runs by hand, and the
// window's controller and clock over it.
struct ClockedWindow {
    Window w;
    std::shared_ptr<NotingFiles> files = std::make_shared<NotingFiles>();
    SessionAdapter session{std::make_unique<DocumentSession>(
        files, std::make_shared<FileRecoveryStore>(w.root / "recovery", 20), std::make_shared<VirtualScheduler>())};
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    MainController controller{w.workspace.get(), session, *w.hub, w.settings, w.buffers, MainController::Platform{}};
    ClockModel clock{w.root / "data" / "clock.json", w.settings};

    ClockedWindow() {
        session.session().setExecutor(workers);
        clock.setCalendar(CalendarContext::utc());
        controller.setClock(&clock);
    }
    // Every read of a file but `except` made since the last call.
    std::vector<std::string> othersRead(const std::string& except) {
        std::vector<std::string> read = files->taken();
        std::erase(read, except);
        return read;
    }
};

// Our own save changes no file but the saved one, whose text is in memory:
// a clock typed into it is found without reading any other agenda file.
TEST(MainController, ASaveLooksForClocksInTheSavedBufferAlone) {
    for (const char* eol : {"\n", "\r\n"}) {
        ClockedWindow c;
        const std::string nl = eol;
        const std::u16string a = c.w.write("notes/a.org", "* Task" + nl);
        c.w.write("notes/b.org", "* Other" + nl);
        c.w.write("notes/c.org", "* Third" + nl);
        c.w.workspace->addRoot((c.w.root / "notes").string());
        DocumentSession& session = c.session.session();
        session.open(a);
        auto buffer = std::make_shared<StateBuffer>(*session.copy(a));
        session.attach(buffer, a);
        c.files->taken();
        buffer->update([&](DocumentState& s) {
            const auto end = static_cast<std::int64_t>(s.text().size());
            s.apply({TextEdit{{end, end}, utf8ToUtf16("CLOCK: [2024-05-02 Thu 09:10]" + nl)}}, s.revision());
        });
        session.bufferChanged(a);
        ASSERT_TRUE(session.save(a));
        while (c.workers->runNext()) {
        }
        QApplication::processEvents();
        EXPECT_EQ(c.othersRead("a.org"), std::vector<std::string>{});
        EXPECT_EQ(c.w.message(), u"Clock running in \"Task\" since [2024-05-02 Thu 09:10]");
        ASSERT_TRUE(c.clock.running());
        EXPECT_EQ(c.clock.running()->path, a);
    }
}

// At start-up every agenda file is looked at for a clock started while the
// program was away, read on the worker; the main thread reads none.
TEST(MainController, StartUpFindsAClockStartedElsewhereReadingNoFileOnTheMainThread) {
    ClockedWindow c;
    c.w.write("notes/a.org", "* Task\n");
    const std::u16string b = c.w.write("notes/b.org", "* Other\r\nCLOCK: [2024-05-02 Thu 09:10]\r\n");
    c.w.write("notes/c.org", "* Third\n");
    c.w.workspace->addRoot((c.w.root / "notes").string());
    c.files->taken();
    c.controller.appear();
    c.controller.startUp({}, {});
    QApplication::processEvents();
    std::vector<std::string> read = c.files->taken();
    std::erase_if(read, [](const std::string& name) { return !name.ends_with(".org"); });
    EXPECT_EQ(read, std::vector<std::string>{});
    EXPECT_FALSE(c.clock.running());
    while (c.workers->runNext()) {
    }
    EXPECT_EQ(c.w.message(), u"Clock running in \"Other\" since [2024-05-02 Thu 09:10]");
    ASSERT_TRUE(c.clock.running());
    EXPECT_EQ(c.clock.running()->path, b);
}

} // namespace
} // namespace quivane
