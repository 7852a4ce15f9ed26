/*
 * Runs EmacsImport::scan over small Lisp files in a temporary folder and compares the finished
 * result with expected text. items() and notes() flatten entries to strings that start with the
 * id, so one comparison covers wording, source, order and numbering. Items, unsupported notes and
 * unreadable notes draw ids from one counter, so a gap in one list may be filled by another. The
 * last test builds a result by hand and checks groups() without a scan.
 */
#include <gtest/gtest.h>

#include "ImportTesting.h"
#include "OrgApp/Import/EmacsImport.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using ImportTesting::TempFolder;
using V = std::vector<std::string>;

// "id name | summary | source" per item, "id name: reason | source" per note.
V items(const EmacsImport& r) {
    V out;
    for (const auto& i : r.items)
        out.push_back(std::to_string(i.id) + " " +
                      utf16ToUtf8(i.name + u" | " + i.summary + u" | " + i.source));
    return out;
}
V notes(const std::vector<EmacsImport::Note>& list) {
    V out;
    for (const auto& n : list)
        out.push_back(std::to_string(n.id) + " " +
                      utf16ToUtf8(n.name + u": " + n.reason + u" | " + n.source));
    return out;
}

// Sources such as "init.el:3" count the \n characters in the literals, so adding or moving an
// input line shifts the expected text. The result is used after t is destroyed and must therefore
// own its strings.
EmacsImport scanned(const std::string& text, const std::vector<fs::path>& doom = {}) {
    TempFolder t;
    return EmacsImport::scan({t.write("init.el", text)}, doom);
}

// The after! form sets org-directory again, and the concat sees that value: "~/notes" +
// "/inbox.org" gives "~/notes/inbox.org", whose parent becomes the folder item. Id 5 is absent
// because org-directory names the same folder once more.
TEST(EmacsImportBuild, DoomConfiguration) {
    const auto r = scanned("(setq org-directory \"~/org\")\n"
                           "(after! org (setq org-directory \"~/notes\"))\n"
                           "(setq org-agenda-files (list (concat org-directory \"/inbox.org\")))\n"
                           "(map! :leader :desc \"Agenda\" \"o a\" #'org-agenda)\n"
                           "(setq fill-column \"80\")\n"
                           "(setq my-var 3)\n");
    EXPECT_TRUE(r.isDoom);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(items(r), (V{"1 Doom Emacs | keymap = \"doom\" | ",
                           "3 org-agenda-files | org-agenda-files = \"~/notes/inbox.org\" | init.el:3",
                           "4 org-agenda-files | add folder ~/notes | init.el:3",
                           "6 SPC o a → org-agenda | app.agenda in normal state | init.el:4"}));
    EXPECT_EQ(notes(r.unsupported), V{"2 fill-column: not a number | init.el:5"});
    EXPECT_EQ(r.items.back().change,
              EmacsImport::Change(EmacsImport::Change::Binding{u"SPC o a", u"app.agenda", u"normal"}));
}

// Variables are numbered by name, not by place in the file: auto-fill-mode from init.el:9 comes
// before doom-font from init.el:8. Bindings follow in file order, with ids 9 to 12 split between
// items and notes.
TEST(EmacsImportBuild, PlainConfiguration) {
    const auto r = scanned("(setq base \"~/org/\")\n"
                           "(setq org-archive-location (concat base \"a.org::\"))\n"
                           "(setq org-agenda-files (my-agenda-files))\n"
                           "(global-set-key (kbd \"C-c a\") #'org-agenda)\n"
                           "(global-set-key (kbd \"C-c l\") (lambda () (interactive)))\n"
                           "(global-set-key (kbd \"C-c x\") #'my-command)\n"
                           "(global-set-key (kbd \"C-c bogusname\") #'org-capture)\n"
                           "(setq doom-font (font-spec :family \"Iosevka\" :size 14))\n"
                           "(add-hook 'text-mode-hook #'auto-fill-mode)\n"
                           "(setq org-directory \"~/org\") (setq org-startup-folded t)\n"
                           "(setq org-agenda-files-2 nil org-directory \"/home/x/org/\")\n");
    EXPECT_FALSE(r.isDoom);
    EXPECT_EQ(r.skipped, 1); // base
    // No keymap item: the first entry made has id 1.
    EXPECT_EQ(items(r),
              (V{"1 auto-fill-mode | auto-fill-mode = true | init.el:9",
                 "2 doom-font | font = \"Iosevka\" | init.el:8", "3 doom-font | font-size = 14 | init.el:8",
                 "6 org-archive-location | org-archive-location = \"~/org/a.org::\" | init.el:2",
                 "7 org-directory | add folder /home/x/org/ | init.el:11",
                 "9 C-c a → org-agenda | app.agenda | init.el:4"}));
    EXPECT_EQ(notes(r.unreadable),
              V{"4 org-agenda-files: worked out when Emacs runs: (my-agenda-files) | init.el:3"});
    // An org- variable without a counterpart gets a note even when it is nil, while base is merely
    // counted. A binding's note names the command when that is what failed, and otherwise just the
    // keys.
    EXPECT_EQ(notes(r.unsupported), (V{"5 org-agenda-files-2: quivane has no equivalent | init.el:11",
                                       "8 org-startup-folded: quivane has no equivalent | init.el:10",
                                       "10 C-c l: bound to code, not a command | init.el:5",
                                       "11 C-c x → my-command: quivane has no such command | init.el:6",
                                       "12 C-c bogusname: keys quivane can't read | init.el:7"}));
}

// The second argument to scan holds Doom's own files, whose values lie beneath the user's:
// org-clock-idle-time 0 gives way to the 5 from config.el and appears once, with the user's
// source. A default that is kept has "Doom default" as its source.
TEST(EmacsImportBuild, DoomDefaultsAreOnlyCounted) {
    TempFolder t;
    const auto defaults = t.write("doom-emacs.el", "(setq org-log-done 'time org-startup-folded t)\n"
                                                   "(setq org-agenda-files (doom-files))\n"
                                                   "(defvar org-clock-idle-time 0)\n");
    const auto user = t.write("config.el", "(after! org (setq org-clock-idle-time 5))\n");
    const auto r = EmacsImport::scan({user}, std::vector<fs::path>{defaults});
    EXPECT_TRUE(r.doomDefaultsRead);
    // org-startup-folded has no counterpart and org-agenda-files cannot be
    // worked out: both only counted, their ids spent.
    EXPECT_EQ(r.doomDefaultsLeftOut, 2);
    EXPECT_TRUE(r.unsupported.empty());
    EXPECT_TRUE(r.unreadable.empty());
    EXPECT_EQ(items(r), (V{"1 Doom Emacs | keymap = \"doom\" | ",
                           "2 org-clock-idle-time | org-clock-idle-time = 5 | config.el:1",
                           "3 org-log-done | org-log-done = \"time\" | Doom default"}));
}

// The folder candidates are "~/org/" itself, the parent of "~/org/a.org" and org-directory. They
// take ids 2, 3 and 4, and the last two are dropped, so the next item is 5. Two evil states make
// two items, insert before normal although the input names normal first.
TEST(EmacsImportBuild, FoldersAndTemplatesAfterVariables) {
    const auto r = scanned("(setq org-directory \"~/org\")\n"
                           "(setq org-agenda-files '(\"~/org/\" \"~/org/a.org\"))\n"
                           "(add-to-list 'org-structure-template-alist '(\"el\" . \"src emacs-lisp\"))\n"
                           "(add-to-list 'org-agenda-custom-commands '(\"d\" \"Today\" agenda))\n"
                           "(evil-define-key '(normal insert) 'global (kbd \"C-c c\") #'org-capture)\n");
    // The same folder written three ways is kept once, where it came first.
    EXPECT_EQ(items(r), (V{"1 org-agenda-files | org-agenda-files = \"~/org/\\n~/org/a.org\" | init.el:2",
                           "2 org-agenda-files | add folder ~/org/ | init.el:2",
                           "5 structure template \"el\" | <el inserts a src emacs-lisp block | init.el:3",
                           "6 org-agenda-custom-commands \"d\" | views.toml view Today | init.el:4",
                           "7 C-c c → org-capture | app.capture in insert state | init.el:5",
                           "8 C-c c → org-capture | app.capture in normal state | init.el:5"}));
}

TEST(EmacsImportBuild, ScanOfNothing) {
    const auto r = EmacsImport::scan({}, std::nullopt);
    EXPECT_TRUE(r.items.empty() && r.unsupported.empty() && r.unreadable.empty() && r.problems.empty());
    EXPECT_EQ(r.skipped + r.doomDefaultsLeftOut, 0);
    EXPECT_FALSE(r.isDoom || r.doomDefaultsRead);
}

// Groups have a fixed order of their own: Publishing projects comes last although its item has id
// 3. Within a group the items keep list order, so 1 and 7 meet under Settings. Kinds without items
// get no title.
TEST(EmacsImportBuild, Groups) {
    using Change = EmacsImport::Change;
    EmacsImport r;
    r.items = {{1, u"a", u"a", u"", Change::Setting{u"k", TOML::Value(true)}},
               {2, u"b", u"b", u"", Change::Folder{u"~/x"}},
               {3, u"c", u"c", u"", Change::Publish{u"p", u"[[publish]]\n"}},
               {4, u"d", u"d", u"", Change::View{u"v", u"[[view]]\n"}},
               {5, u"e", u"e", u"", Change::DenoteTemplate{u"t", u"x"}},
               {6, u"f", u"f", u"", Change::Binding{u"C-c a", u"app.agenda", std::nullopt}},
               {7, u"g", u"g", u"", Change::Setting{u"k2", TOML::Value(false)}}};
    auto shape = [](const auto& groups) {
        V out;
        for (const auto& [title, list] : groups) {
            std::string line = utf16ToUtf8(title) + ":";
            for (const auto& item : list)
                line += " " + std::to_string(item.id);
            out.push_back(line);
        }
        return out;
    };
    EXPECT_EQ(shape(r.groups(true)), (V{"Settings: 1 7", "Folders: 2", "Key bindings: 6",
                                        "Denote templates: 5", "Agenda views: 4", "Publishing projects: 3"}));
    // With false the Folders group disappears and item 2 is not moved elsewhere.
    EXPECT_EQ(shape(r.groups(false)), (V{"Settings: 1 7", "Key bindings: 6", "Denote templates: 5",
                                         "Agenda views: 4", "Publishing projects: 3"}));
    EXPECT_TRUE(EmacsImport().groups(true).empty());
}

} // namespace
} // namespace quivane
