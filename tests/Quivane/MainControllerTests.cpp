#include <gtest/gtest.h>

#include "tests/Quivane/MainControllerTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using namespace controller_testing;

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

// The linked notes' parent file open with the caret in Parent and its lists
// gathered, and a buffer of the test's own in the plain one's place, as an
// editor's would be.
struct ParentsLinks {
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::unique_ptr<BacklinksPane> pane;
    std::shared_ptr<StateBuffer> buffer;

    explicit ParentsLinks(Window& w) {
        const std::u16string target = utf8ToUtf16(writeLinkedNotes(w));
        w.workspace->setExecutor(executor);
        w.controller->appear();
        pane = std::make_unique<BacklinksPane>(*w.workspace, w.controller->document(), *w.session, *w.hub,
                                               [](const HeadingLocation&) {});
        while (executor->runNext()) {
        }
        w.session->open(target);
        w.session->focused()->setOutline(
            {OutlineEntry{0, 1, u"Parent", 61, std::nullopt, true}, OutlineEntry{61, 2, u"Child", 98, 0, false}});
        w.hub->setSelection(TextRange{5, 5});
        while (executor->runNext()) {
        }
        std::optional<DocumentState> state;
        w.controller->document().readOpenDocuments(
            [&](const std::u16string&, const DocumentState& open) { state.emplace(open); });
        if (!state) return;
        buffer = std::make_shared<StateBuffer>(std::move(*state));
        state.reset();
        w.controller->document().attach(buffer, target);
    }

    // The first line of the pane's row.
    QString row(int at) const { return pane->item(at)->text().section(QLatin1Char('\n'), 0, 0); }

    // A line added at the end, as an editor adds it, and what the
    // workspace does about it done.
    void addLine(Window& w) {
        buffer->update([](DocumentState& s) {
            const auto end = static_cast<std::int64_t>(s.text().size());
            s.apply({TextEdit{{end, end}, u"More.\n"}}, s.revision());
        });
        w.controller->document().bufferChanged();
        while (executor->runNext()) {
        }
    }
};

// While another reader holds an older model of the document, a new place
// gathers nothing: asking would make the document copy its model. The pane
// looks again later and, once the reader has let go, shows the lists of the
// newest text, with the document's model brought up in place.
TEST(Backlinks, AModelHeldElsewhereIsWaitedForInsteadOfCopied) {
    Window w;
    ParentsLinks shown(w);
    ASSERT_EQ(shown.row(0), "Links to Parent");
    ASSERT_TRUE(shown.buffer);
    // A reader keeps the model, and the text changes under it.
    auto held = shown.buffer->read([](const DocumentState& s) { return s.sharedModel(); });
    shown.addLine(w);
    const std::int64_t refreshes = shown.pane->refreshes();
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
        EXPECT_EQ(shown.executor->pending(), 0u);
        EXPECT_EQ(shown.pane->refreshes(), refreshes);
        EXPECT_TRUE(shown.buffer->read([](const DocumentState& s) { return s.updatingModelCopies(); }));
    }
    const HeadingInfo* older = held->headings.data();
    held.reset();
    ASSERT_TRUE(settled([&] { return shown.executor->pending() == 1u; }));
    // The document's own headings, brought up where they were instead of copied.
    const auto current = shown.buffer->read([](const DocumentState& s) { return s.currentModel(); });
    ASSERT_TRUE(current);
    EXPECT_EQ(current->headings.data(), older);
    while (shown.executor->runNext()) {
    }
    EXPECT_EQ(shown.pane->refreshes(), refreshes + 1);
    EXPECT_EQ(shown.row(0), "Links to Child");
    EXPECT_EQ(shown.row(1), "Third");
}

// After an edit the document's model lags its text, and bringing it up walks
// every heading: the pane asks again once the keys pause, not at each one,
// while its header follows the caret at once.
TEST(Backlinks, AfterAnEditThePaneAsksOnceTheKeysPause) {
    Window w;
    ParentsLinks shown(w);
    ASSERT_EQ(shown.row(0), "Links to Parent");
    ASSERT_TRUE(shown.buffer);
    shown.addLine(w);
    const std::int64_t refreshes = shown.pane->refreshes();
    w.hub->setSelection(TextRange{70, 70}); // into the child
    EXPECT_EQ(shown.row(0), "Links to Child");
    EXPECT_EQ(shown.pane->refreshes(), refreshes);
    EXPECT_EQ(shown.executor->pending(), 0u);
    EXPECT_FALSE(shown.buffer->read([](const DocumentState& s) { return s.currentModel() != nullptr; }));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.pane->refreshes() == refreshes && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(shown.pane->refreshes(), refreshes + 1);
    while (shown.executor->runNext()) {
    }
    EXPECT_EQ(shown.row(1), "Third");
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

} // namespace
} // namespace quivane
