#include <gtest/gtest.h>

#include "ImportTesting.h"
#include "OrgApp/Import/EmacsImport.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using ImportTesting::lisp;
using ImportTesting::TempFolder;
using Modes = std::vector<std::optional<std::u16string>>;

EmacsImport::Scanner scanned(std::u16string_view text, bool doom = false) {
    EmacsImport::Scanner scanner;
    for (const auto& form : LispReader::read(text))
        scanner.visit(form.sexp, u"init.el:" + utf8ToUtf16(std::to_string(form.line)), doom ? 0 : 1, false,
                      false, doom);
    return scanner;
}

// "name=value@rank" for each assignment, in walk order.
std::vector<std::string> assignments(const EmacsImport::Scanner& scanner) {
    std::vector<std::string> out;
    for (const auto& a : scanner.assignments)
        out.push_back(utf16ToUtf8(a.name + u"=" + a.value.description() + u"@") + std::to_string(a.rank));
    return out;
}

TEST(EmacsImportScanner, AssignmentsAndTheirRanks) {
    using V = std::vector<std::string>;
    struct Case {
        const char16_t* text;
        V found;
    } cases[] = {
        {u"(setq a 1 b)", {"a=1@2"}},
        {u"(setq-default a 1) (setq! b 2) (setopt c 3) (csetq d 4)", {"a=1@2", "b=2@2", "c=3@2", "d=4@2"}},
        {u"(after! org (setq org-directory \"~/org\"))", {"org-directory=\"~/org\"@3"}},
        {u"(with-eval-after-load 'org (setq a 1)) (eval-after-load 'org '(setq b 2)) (eval-after-load 'org "
         u"(setq c 3))",
         {"a=1@3", "b=2@3"}},
        {u"(defvar a 1) (defcustom b 2 \"doc\") (defvar c)", {"a=1@-2", "b=2@-2"}},
        {u"(custom-set-variables '(org-log-done 'time) '(x) '(fill-column 80 t))",
         {"org-log-done='time@2", "fill-column=80@2"}},
        {u"(use-package org :custom (org-log-done 'time) :config (setq org-startup-folded t) :bind (setq no "
         u"1))",
         {"org-log-done='time@3", "org-startup-folded=t@3"}},
        {u"(progn (setq a 1)) (when x (setq b 2)) (if c (setq d 3) (setq e 4)) (let ((f 5)) (setq g 6))",
         {"a=1@2", "b=2@2", "d=3@2", "e=4@2", "g=6@2"}},
        {u"(add-hook 'org-mode-hook #'turn-on-auto-fill) (add-hook 'text-mode-hook (lambda () "
         u"(auto-fill-mode)))",
         {"auto-fill-mode=t@2"}},
        {u"(defun my () (setq a 1)) (require 'org) (setq-local b 2)", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assignments(scanned(c.text)), c.found) << utf16ToUtf8(c.text);
    // Doom's own function bodies run later; Doom's files rank below the user's.
    EXPECT_EQ(assignments(scanned(u"(defun +org-init () (setq a 1)) (setq b 2)", true)),
              (V{"a=1@1", "b=2@0"}));
}

TEST(EmacsImportScanner, TemplatesViewsAndTheEvilModule) {
    auto s = scanned(u"(add-to-list 'org-structure-template-alist '(\"el\" . \"src emacs-lisp\"))\n"
                     u"(add-to-list 'org-agenda-custom-commands '(\"d\" \"Today\" agenda))\n"
                     u"(add-to-list 'load-path \"~/x\") (add-to-list 'org-structure-template-alist entry)\n"
                     u"(doom! :editor (evil +everywhere) :lang org)");
    ASSERT_EQ(s.templates.size(), 1u);
    EXPECT_EQ(s.templates[0].first.description(), u"(\"el\" . \"src emacs-lisp\")");
    EXPECT_EQ(s.templates[0].second, u"init.el:1");
    ASSERT_EQ(s.agendaCommands.size(), 1u);
    EXPECT_EQ(s.agendaCommands[0].second, u"init.el:2");
    EXPECT_TRUE(s.evilModule);
    EXPECT_FALSE(scanned(u"(doom! :editor evil) (doom! :lang org)").evilModule); // the last one decides
}

TEST(EmacsImportScanner, KeyBindings) {
    struct Expected {
        std::u16string keys;
        std::u16string command;
        Modes modes;
    };
    struct Case {
        const char16_t* text;
        std::vector<Expected> found;
    } cases[] = {
        {u"(map! :leader :desc \"Agenda\" \"o a\" #'org-agenda)",
         {{u"SPC o a", u"#'org-agenda", {u"normal"}}}},
        {u"(map! :n \"g t\" #'foo)", {{u"g t", u"#'foo", {u"normal"}}}},
        {u"(map! \"C-c a\" #'org-agenda)", {{u"C-c a", u"#'org-agenda", {std::nullopt}}}},
        {u"(map! :nvi \"x\" #'a :e \"y\" #'b)",
         {{u"x", u"#'a", {u"insert", u"normal", u"visual"}},
          {u"y", u"#'b", {u"insert", u"normal", u"visual"}}}},
        // A group's prefix and states stay inside it; changes before it reach in.
        {u"(map! :localleader (:prefix (\"t\" \"toggle\") \"a\" #'a :i \"b\" #'b) \"c\" #'c)",
         {{u"SPC m t a", u"#'a", {u"normal"}},
          {u"SPC m t b", u"#'b", {u"insert"}},
          {u"SPC m c", u"#'c", {u"normal"}}}},
        // Doom's (KEY . DESCRIPTION) pair names its key first, as the list form does.
        {u"(map! :leader (:prefix (\"n\" . \"notes\") \"c\" #'org-capture))",
         {{u"SPC n c", u"#'org-capture", {u"normal"}}}},
        {u"(map! :map org-mode-map :after org (\"C-a\" #'a \"C-b\" #'b))",
         {{u"C-a", u"#'a", {std::nullopt}}, {u"C-b", u"#'b", {std::nullopt}}}},
        {u"(evil-define-key '(normal visual) org-mode-map (kbd \"TAB\") 'org-cycle)",
         {{u"TAB", u"'org-cycle", {u"normal", u"visual"}}}},
        {u"(global-set-key (kbd \"C-c c\") 'org-capture \"C-c l\" 'org-store-link)",
         {{u"C-c c", u"'org-capture", {std::nullopt}}, {u"C-c l", u"'org-store-link", {std::nullopt}}}},
        {u"(define-key org-mode-map (kbd \"C-c x\") #'x) (keymap-set global-map \"C-c y\" #'y)",
         {{u"C-c x", u"#'x", {std::nullopt}}, {u"C-c y", u"#'y", {std::nullopt}}}},
        {u"(keymap-global-set \"C-c z\" #'z) (global-set-key [f5] #'g) (define-key m (kbd k) #'h)",
         {{u"C-c z", u"#'z", {std::nullopt}}}},
    };
    for (const auto& c : cases) {
        const auto s = scanned(c.text);
        ASSERT_EQ(s.bindings.size(), c.found.size()) << utf16ToUtf8(c.text);
        for (std::size_t i = 0; i < c.found.size(); ++i) {
            EXPECT_EQ(s.bindings[i].keys, c.found[i].keys) << utf16ToUtf8(c.text);
            EXPECT_EQ(s.bindings[i].command.description(), c.found[i].command) << utf16ToUtf8(c.text);
            EXPECT_EQ(s.bindings[i].modes, c.found[i].modes) << utf16ToUtf8(c.text);
        }
    }
    // Doom's files bind nothing of the user's.
    EXPECT_TRUE(scanned(u"(map! \"C-c a\" #'a) (global-set-key \"C-c b\" #'b)", true).bindings.empty());
}

TEST(EmacsImportScanner, DeepNestingIsSkippedWithOneProblem) {
    std::u16string deep;
    for (int i = 0; i < 3000; ++i)
        deep += u"(progn ";
    deep += u"(setq a 1)" + std::u16string(3000, u')');
    std::u16string deepMap = u"(map! ";
    for (int i = 0; i < 3000; ++i)
        deepMap += u"(:n ";
    deepMap += u"\"x\" #'x" + std::u16string(3001, u')');

    TempFolder t;
    const auto file = t.write("init.el", utf16ToUtf8(deep + u"\n" + deepMap + u"\n(setq b 2)\n"));
    const auto reading = EmacsImport::read({file}, std::vector<fs::path>{});
    EXPECT_EQ(reading.result.problems,
              std::vector<std::u16string>{u"init.el: forms nested too deeply were skipped"});
    EXPECT_EQ(assignments(reading.scanner), std::vector<std::string>{"b=2@2"});
    EXPECT_TRUE(reading.scanner.bindings.empty());
}

TEST(EmacsImportScanner, ReadingFiles) {
    TempFolder t;
    const auto init = t.write("init.el", "\xEF\xBB\xBF(setq a 1)\r\n\r\n(setq b \"x\r\ny\")\r\n");
    const auto config = t.write("config.org", "* Setup\n#+begin_src emacs-lisp\n(setq c 3)\n#+end_src\n");
    const auto bad = t.write("custom.el", "(setq d \"\xFF\")");
    const auto parens = t.write("other.el", std::string(100000, '('));
    const auto upper = t.write("x.ORG", "#+begin_src emacs-lisp\n(setq e 5)\n#+end_src\n");
    const auto folder = t.folder("folder.el");
    const auto reading = EmacsImport::read({init, config, bad, parens, upper, folder}, std::nullopt);
    // A capital ORG is not a literate configuration: its text is read as
    // Lisp, where "#+begin_src" is only a symbol.
    EXPECT_EQ(assignments(reading.scanner),
              (std::vector<std::string>{"a=1@2", "b=\"x\\ny\"@2", "c=3@2", "e=5@2"}));
    ASSERT_EQ(reading.scanner.assignments.size(), 4u);
    EXPECT_EQ(reading.scanner.assignments[1].source, u"init.el:3");
    EXPECT_EQ(reading.scanner.assignments[2].source, u"config.org:3");
    ASSERT_EQ(reading.result.problems.size(), 3u);
    // Files that cannot be read are named first, then what the reader refused.
    EXPECT_EQ(reading.result.problems[0],
              u"Can't read " + utf8ToUtf16(bad.string()) + u": it is not UTF-8 text.");
    EXPECT_EQ(reading.result.problems[1],
              u"Can't read " + utf8ToUtf16(folder.string()) + u": it is not a regular file.");
    EXPECT_EQ(reading.result.problems[2], u"other.el: line 1: too deeply nested");
    EXPECT_FALSE(reading.result.isDoom);
    EXPECT_FALSE(reading.result.doomDefaultsRead);
}

TEST(EmacsImportScanner, DoomDefaultsJoinOnlyDoomConfigurations) {
    TempFolder t;
    const auto orgDefaults = t.write("doom/modules/lang/org/config.el", "(setq org-a 1)");
    const auto general = t.write("doom/lisp/doom-emacs.el", "(setq doom-b 2)");
    const auto missing = t.path / "doom/none.el";
    const auto plain = t.write("plain/init.el", ";; after!\n(setq u 3)");
    const auto doom = t.write("doom-user/config.el", "(after! org (setq u 3))");

    const auto notDoom = EmacsImport::read({plain}, std::vector<fs::path>{orgDefaults, general});
    EXPECT_FALSE(notDoom.result.isDoom);
    EXPECT_EQ(assignments(notDoom.scanner), std::vector<std::string>{"u=3@2"});

    const auto withDoom = EmacsImport::read({doom}, std::vector<fs::path>{orgDefaults, general, missing});
    EXPECT_TRUE(withDoom.result.isDoom);
    EXPECT_TRUE(withDoom.result.doomDefaultsRead);
    EXPECT_TRUE(withDoom.result.problems.empty());
    EXPECT_EQ(assignments(withDoom.scanner), (std::vector<std::string>{"doom-b=2@0", "org-a=1@0", "u=3@3"}));
    EXPECT_EQ(withDoom.scanner.assignments[0].source, u"Doom default");
}

} // namespace
} // namespace quivane
