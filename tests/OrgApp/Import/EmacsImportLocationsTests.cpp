#include <gtest/gtest.h>

#include "ImportTesting.h"
#include "OrgApp/Import/EmacsImport.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using ImportTesting::TempFolder;

std::vector<std::string> names(const std::vector<fs::path>& paths, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& p : paths)
        out.push_back(p.lexically_relative(base).string());
    return out;
}

TEST(EmacsImportLocations, FilesOfALocation) {
    TempFolder t;
    for (const char* name :
         {"cfgA/init.el", "cfgA/config.el", "cfgA/config.org", "cfgA/custom.el", "cfgA/other.el",
          "cfgB/config.org", "cfgB/custom.el", "cfgC/packages.el", "dot-emacs"})
        t.write(name);
    using V = std::vector<std::string>;
    EXPECT_EQ(names(EmacsImport::files(t.path / "cfgA"), t.path),
              (V{"cfgA/init.el", "cfgA/config.el", "cfgA/custom.el"}));
    EXPECT_EQ(names(EmacsImport::files(t.path / "cfgB"), t.path), (V{"cfgB/config.org", "cfgB/custom.el"}));
    EXPECT_EQ(names(EmacsImport::files(t.path / "cfgC"), t.path), V{});
    EXPECT_EQ(names(EmacsImport::files(t.path / "dot-emacs"), t.path), V{"dot-emacs"});
    EXPECT_EQ(names(EmacsImport::files(t.path / "missing"), t.path), V{});
    // Links are followed, as dotfile managers rely on.
    fs::create_directory_symlink(t.path / "cfgB", t.path / "linked");
    EXPECT_EQ(names(EmacsImport::files(t.path / "linked"), t.path),
              (V{"linked/config.org", "linked/custom.el"}));
}

TEST(EmacsImportLocations, DoomDefaultFilesPreferModulesOverSources) {
    TempFolder t;
    for (const char* name : {"doom/lisp/doom.el", "doom/lisp/doom-emacs.el",
                             "doom/modules/lang/org/config.el", "doom/sources/x/modules/lang/org/config.el"})
        t.write(name);
    const auto root = t.path / "doom";
    using V = std::vector<std::string>;
    EXPECT_EQ(names(EmacsImport::doomDefaultFiles(root), root),
              (V{"modules/lang/org/config.el", "lisp/doom-emacs.el"}));
    fs::remove(root / "modules/lang/org/config.el");
    EXPECT_EQ(names(EmacsImport::doomDefaultFiles(root), root),
              (V{"sources/x/modules/lang/org/config.el", "lisp/doom-emacs.el"}));
    // Without the marker file the folder is no installation at all.
    fs::remove(root / "lisp/doom.el");
    EXPECT_EQ(EmacsImport::doomDefaultFiles(root), std::vector<fs::path>{});
}

TEST(EmacsImportLocations, DefaultLocationsSkipDoomInstallations) {
    TempFolder t;
    const auto home = t.path;
    t.write(".config/emacs/init.el");
    t.write(".config/emacs/lisp/doom.el");
    t.write(".config/doom/config.el");
    t.write(".emacs.d/other.el"); // no configuration file: not offered
    EXPECT_EQ(EmacsImport::defaultLocations(home, {}), std::vector<fs::path>{home / ".config/doom"});
    EXPECT_EQ(EmacsImport::pickerLocation(home, {}), home / ".config/doom");
    // Nothing removes the duplicate DOOMDIR makes.
    const EmacsImport::Environment doomDir{{"DOOMDIR", (home / ".config/doom").string()}};
    EXPECT_EQ(EmacsImport::defaultLocations(home, doomDir),
              (std::vector<fs::path>{home / ".config/doom", home / ".config/doom"}));
    // The installation is where Doom's defaults come from.
    t.write(".config/emacs/lisp/doom-emacs.el");
    EXPECT_EQ(EmacsImport::doomDefaultFiles(home, {}),
              std::vector<fs::path>{home / ".config/emacs/lisp/doom-emacs.el"});
}

TEST(EmacsImportLocations, XdgConfigHomeAndEmptyVariables) {
    TempFolder t;
    const auto home = t.path / "home";
    t.write("xdg/doom/init.el");
    t.write("home/.emacs");
    const EmacsImport::Environment xdg{{"XDG_CONFIG_HOME", (t.path / "xdg").string()}};
    EXPECT_EQ(EmacsImport::defaultLocations(home, xdg),
              (std::vector<fs::path>{t.path / "xdg/doom", home / ".emacs"}));
    // Pointing at ~/.config adds nothing new.
    const EmacsImport::Environment plain{{"XDG_CONFIG_HOME", (home / ".config/").string()}};
    EXPECT_EQ(EmacsImport::defaultLocations(home, plain), std::vector<fs::path>{home / ".emacs"});
    EXPECT_EQ(EmacsImport::pickerLocation(t.path / "nobody", {}), t.path / "nobody");

    // An empty EMACSDIR is the current folder.
    t.write("cwd/lisp/doom.el");
    t.write("cwd/lisp/doom-emacs.el");
    const auto previous = fs::current_path();
    fs::current_path(t.path / "cwd");
    const auto found = EmacsImport::doomDefaultFiles(home, {{"EMACSDIR", ""}});
    fs::current_path(previous);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].filename(), "doom-emacs.el");
}

TEST(EmacsImportLocations, IsRootStandardisesWithoutResolvingLinks) {
    TempFolder t;
    const auto real = t.folder("real");
    fs::create_directory_symlink(real, t.path / "link");
    const auto text = [](const fs::path& p) { return utf8ToUtf16(p.string()); };
    EXPECT_TRUE(EmacsImport::isRoot(real, {text(t.path / "x/../real/.")}));
    EXPECT_TRUE(EmacsImport::isRoot(real, {u"/elsewhere", text(real) + u"/"}));
    EXPECT_FALSE(EmacsImport::isRoot(t.path / "link", {text(real)}));
    EXPECT_FALSE(EmacsImport::isRoot(real, {}));
}

} // namespace
} // namespace quivane
