/*
 * Applies lists of import items and checks what comes of them: the summary sentence, the
 * configuration files, the settings store and the workspace's folders. An Applying holds the state
 * for one run of calls, so a second apply() on it sees what the first one wrote, and that is how
 * repeated imports are tested. File contents are kept in memory, while the configuration folder
 * itself is made on disk inside a temporary folder. Problems don't stop an import: they are added
 * to the summary after the counts.
 */
#include <gtest/gtest.h>

#include "ImportTesting.h"
#include "OrgApp/Import/EmacsImport.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Settings/UserConfig.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using ImportTesting::TempFolder;
using Change = EmacsImport::Change;

// Files in memory; with `failing`, every write fails as a full disk would.
class MemoryFiles : public FileSystem {
  public:
    std::optional<Bytes> read(const fs::path& file) override {
        auto found = files.find(file);
        return found == files.end() ? std::nullopt : std::optional(found->second);
    }
    // Gives back the old bytes, or nothing for a new file. The failure is thrown before the map is
    // touched, so a failed write leaves the old contents in place.
    std::optional<Bytes> replace(const fs::path& file, const Bytes& bytes) override {
        if (failing) throw FileError(std::make_error_code(std::errc::no_space_on_device), file, "writing");
        auto old = read(file);
        files[file] = bytes;
        return old;
    }
    std::string text(const fs::path& file) const {
        auto found = files.find(file);
        return found == files.end() ? "<none>" : std::string(found->second.begin(), found->second.end());
    }
    // Sets up a file directly, so it works even while `failing` is set.
    void put(const fs::path& file, const std::string& bytes) {
        files[file] = Bytes(bytes.begin(), bytes.end());
    }
    std::map<fs::path, Bytes> files;
    bool failing = false;
};

class FakeWorkspace : public EmacsImport::Workspace {
  public:
    std::vector<std::u16string> rootPaths() const override { return roots; }
    // The result is the reason for a refusal; nothing means the folder was added.
    std::optional<std::u16string> addRoot(const fs::path& folder) override {
        if (refuse) return u"no room";
        roots.push_back(utf8ToUtf16(folder.string()));
        return std::nullopt;
    }
    std::vector<std::u16string> roots;
    bool refuse = false;
};

// The order of the members matters: dir is built from temp.path, so temp has to come first. The
// "config" folder isn't made here, which leaves that to the import.
struct Applying {
    TempFolder temp;
    fs::path dir = temp.path / "config";
    SettingsStore store;
    MemoryFiles files;
    std::u16string apply(const std::vector<EmacsImport::Item>& items,
                         EmacsImport::Workspace* workspace = nullptr, bool writeConfig = false,
                         const std::optional<std::map<std::u16string, fs::path>>& chosen = std::nullopt) {
        return EmacsImport::apply(items, store, workspace, dir, writeConfig, chosen, files);
    }
};

// The other fields are fixed, as none of the expected results here depends on them.
EmacsImport::Item item(Change change) {
    return {1, u"n", u"s", u"init.el:1", std::move(change)};
}

TEST(EmacsImportApply, KeyBindingsAppendOnce) {
    Applying a;
    const auto binding = item(Change::Binding{u"C-c a", u"app.agenda", std::nullopt});
    EXPECT_EQ(a.apply({binding}), u"Imported 1 key binding.");
    const std::string expected =
        "# Imported from Emacs.\n\n[[bind]]\nkeys = \"C-c a\"\ncommand = \"app.agenda\"\n";
    EXPECT_EQ(a.files.text(a.dir / "keymap.toml"), expected);
    // The folder is made on the real disk, although the file's contents went to memory.
    EXPECT_TRUE(fs::is_directory(a.dir));
    EXPECT_EQ(a.apply({binding}), u"Nothing new to import.");
    EXPECT_EQ(a.files.text(a.dir / "keymap.toml"), expected);
    // The same keys and command with a mode count as another binding, which is appended below the
    // first under a header of its own.
    EXPECT_EQ(a.apply({item(Change::Binding{u"C-c a", u"app.agenda", u"normal"})}),
              u"Imported 1 key binding.");
    EXPECT_EQ(a.files.text(a.dir / "keymap.toml"),
              expected + "\n# Imported from Emacs.\n\n[[bind]]\nkeys = \"C-c a\"\ncommand = \"app.agenda\"\n"
                         "mode = \"normal\"\n");

    // A binding made only under a context does not count as the same one.
    Applying b;
    b.files.put(b.dir / "keymap.toml",
                "[[bind]]\nkeys = \"C-c a\"\ncommand = \"app.agenda\"\nwhen = \"table\"\n");
    EXPECT_EQ(b.apply({binding}), u"Imported 1 key binding.");
}

TEST(EmacsImportApply, FilesThatCannotBeReadOrWrittenAreNamed) {
    Applying a;
    // FF can't occur in UTF-8. The file must then be left exactly as it is, since adding to text
    // that can't be read might damage it.
    a.files.put(a.dir / "keymap.toml", "bind = \"\xFF\"\n");
    EXPECT_EQ(a.apply({item(Change::Binding{u"C-c a", u"app.agenda", std::nullopt})}),
              u"Nothing new to import. Can't read keymap.toml as UTF-8 text; nothing was added to it.");
    EXPECT_EQ(a.files.text(a.dir / "keymap.toml"), "bind = \"\xFF\"\n");

    Applying b;
    b.files.failing = true;
    // One failed write doesn't keep the next file from being tried, and both are reported,
    // capture.toml first although the binding came first in the list. The counts leave out what
    // wasn't written.
    EXPECT_EQ(
        b.apply({item(Change::Binding{u"C-c a", u"app.agenda", std::nullopt}),
                 item(Change::Capture{u"t", u"[[template]]\nkey = \"t\"\ntemplate = \"x\"\n"})}),
        u"Nothing new to import. Can't write capture.toml: No space left on device; Can't write keymap.toml: "
        u"No space left on device.");

    // A configuration folder that cannot be made: a file stands in its place.
    Applying c;
    c.temp.write("config");
    // The first 47 characters run up to the space after "views.toml:". What follows is the
    // system's own reason, which can differ between platforms.
    EXPECT_EQ(c.apply({item(Change::View{u"v", u"[[view]]\nname = \"v\"\n"})}).substr(0, 47),
              u"Nothing new to import. Can't write views.toml: ");
}

TEST(EmacsImportApply, EntriesAreAppendedUnderHeaders) {
    Applying a;
    a.files.put(a.dir / "capture.toml", "[[template]]\nkey = \"t\"\nname = \"Old\"\n");
    // There is no line feed at the end, so one must be added before the new text, or the header
    // would run on from "80".
    a.files.put(a.dir / "config.toml", "fill-column = 80");
    const std::vector<EmacsImport::Item> items{
        item(Change::Capture{u"t", u"[[template]]\nkey = \"t\"\ntemplate = \"x\"\n"}),
        item(Change::Capture{u"n", u"[[template]]\nkey = \"n\"\ntemplate = \"y\"\n"}),
        item(Change::Capture{u"g", u"[[template]]\nkey = \"g\"\nname = \"Group\"\n"}),
        item(Change::View{u"Today", u"[[view]]\nname = \"Today\"\n"}),
        item(Change::View{u"Today", u"[[view]]\nname = \"Today\"\n"}),
        item(Change::Publish{u"blog", u"[[publish]]\nname = \"blog\"\n"}),
    };
    // Template t is skipped because its key is in the file already. Both n and g are written but
    // one is counted: g has a name and no template, so it is just a group. The second Today
    // repeats the first within the same import and is dropped.
    EXPECT_EQ(a.apply(items), u"Imported 1 capture template, 1 agenda view, 1 publishing project.");
    // The old entry stays as it was, and the header stands once above all that this import adds.
    EXPECT_EQ(a.files.text(a.dir / "capture.toml"),
              "[[template]]\nkey = \"t\"\nname = \"Old\"\n\n# Imported from Emacs.\n\n"
              "[[template]]\nkey = \"n\"\ntemplate = \"y\"\n\n[[template]]\nkey = \"g\"\nname = \"Group\"\n");
    EXPECT_EQ(a.files.text(a.dir / "views.toml"),
              "# Agenda views. Imported from Emacs.\n\n[[view]]\nname = \"Today\"\n");
    EXPECT_EQ(
        a.files.text(a.dir / "config.toml"),
        "fill-column = 80\n\n# Publishing projects. Imported from Emacs.\n\n[[publish]]\nname = \"blog\"\n");
    EXPECT_EQ(a.apply(items), u"Nothing new to import.");
}

TEST(EmacsImportApply, SettingsTemplatesAndFolders) {
    Applying a;
    FakeWorkspace workspace;
    const auto notes = a.temp.folder("notes");
    workspace.roots.push_back(utf8ToUtf16((a.temp.path / "root").string()));
    // The two settings counted are fill-column 72 and org-log-done. The text "wide" doesn't fit
    // fill-column, which keeps 72 and is named in the summary. The root with a slash at its end is
    // the folder already in the workspace, so it isn't added again.
    const std::vector<EmacsImport::Item> items{
        item(Change::Setting{u"fill-column", TOML::Value(std::int64_t{72})}),
        item(Change::Setting{u"org-log-done", TOML::Value(u"time")}),
        item(Change::Setting{u"no-such-setting", TOML::Value(true)}),
        item(Change::Setting{u"fill-column", TOML::Value(u"wide")}),
        item(Change::Folder{utf8ToUtf16(notes.string())}),
        item(Change::Folder{utf8ToUtf16((a.temp.path / "root").string()) + u"/"}),
        item(Change::Folder{u"/nowhere/at/all"}),
        item(Change::StructureTemplate{u"el", u"src emacs-lisp"}),
        item(Change::DenoteTemplate{u"journal", u"* Today"}),
    };
    const auto summary = a.apply(items, &workspace, true);
    // rfind with position 0 can match at the very start alone, so this checks how the summary
    // begins. The exact wording after "fill-column" is left open.
    EXPECT_EQ(summary.rfind(
                  u"Imported 2 settings, 1 folder, 1 structure template, 1 Denote template. fill-column", 0),
              0u)
        << utf16ToUtf8(summary);
    EXPECT_NE(summary.find(u"; /nowhere/at/all doesn't exist."), std::u16string::npos);
    // The root that was there before, and notes.
    EXPECT_EQ(workspace.roots.size(), 2u);
    EXPECT_EQ(UserConfig::structureTemplates(a.store).back(), (StructureTemplate{u"el", u"src emacs-lisp"}));
    EXPECT_EQ(UserConfig::denoteTemplates(a.store).back(),
              (UserConfig::DenoteTemplate{u"journal", u"* Today"}));
    // This call passes true for writeConfig, so the settings are in config.toml as well as in the
    // store.
    const std::string config = a.files.text(a.dir / "config.toml");
    EXPECT_NE(config.find("fill-column = 72"), std::string::npos) << config;
    EXPECT_NE(config.find("el = \"src emacs-lisp\""), std::string::npos) << config;

    workspace.refuse = true;
    // The folder has to exist, or the summary would say that it doesn't instead of giving the
    // workspace's reason.
    const auto other = a.temp.folder("other");
    EXPECT_EQ(a.apply({item(Change::Folder{utf8ToUtf16(other.string())})}, &workspace),
              u"Nothing new to import. Can't add " + utf8ToUtf16(other.string()) + u": no room.");
}

TEST(EmacsImportApply, ChosenFoldersMoveAgendaFiles) {
    Applying a;
    FakeWorkspace workspace;
    const auto picked = a.temp.folder("picked");
    // Maps a folder as the Emacs setup names it to the one picked in its place.
    const std::map<std::u16string, fs::path> chosen{{u"~/org", picked}};
    const auto summary = a.apply({item(Change::Setting{u"org-agenda-files", TOML::Value(u"~/org/a.org")}),
                                  item(Change::Folder{u"~/org"}), item(Change::Folder{u"~/other"})},
                                 &workspace, false, chosen);
    // Once a map of choices is given, a folder that isn't in it is not added, and the summary says
    // so.
    EXPECT_EQ(summary, u"Imported 1 setting, 1 folder. ~/other wasn't added.");
    EXPECT_EQ(workspace.roots, std::vector<std::u16string>{utf8ToUtf16(picked.string())});
    const auto* row = UserConfig::settingWithPath(u"org-agenda-files");
    ASSERT_TRUE(row);
    // The chosen folder replaces the start of the path and the rest is kept: ~/org/a.org becomes
    // a.org in the picked folder. The file itself doesn't have to exist.
    EXPECT_EQ(UserConfig::value(*row, a.store), TOML::Value(utf8ToUtf16((picked / "a.org").string())));

    // /gone is under none of the chosen folders, so there is nothing to move the path to and the
    // setting isn't made.
    EXPECT_EQ(a.apply({item(Change::Setting{u"org-agenda-files", TOML::Value(u"/gone/a.org")})}, &workspace,
                      false, chosen),
              u"Nothing new to import. org-agenda-files wasn't set: no folder was chosen for its files.");
}

} // namespace
} // namespace quivane
