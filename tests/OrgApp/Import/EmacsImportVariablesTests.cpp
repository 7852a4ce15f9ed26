#include <gtest/gtest.h>

#include "ImportTesting.h"
#include "OrgApp/Import/EmacsImport.h"

namespace quivane {
namespace {

using ImportTesting::lisp;
using V = std::vector<std::string>;

// What one call made, in order: "summary" for items, "! reason" for notes,
// each with its id.
V converted(const char16_t* name, const char16_t* value, const EmacsImport::Values& env = {}) {
    EmacsImport result;
    std::int64_t next = 0;
    result.convert(name, lisp(value), u"init.el:1", env, [&] { return ++next; });
    std::vector<std::pair<std::int64_t, std::string>> all;
    for (const auto& item : result.items)
        all.emplace_back(item.id, utf16ToUtf8(item.summary));
    for (const auto& note : result.unsupported)
        all.emplace_back(note.id, "! " + utf16ToUtf8(note.reason));
    std::sort(all.begin(), all.end());
    V out;
    for (std::size_t i = 0; i < all.size(); ++i)
        out.push_back(all[i].second);
    // Every entry took a fresh id when it was made; nothing made takes none.
    EXPECT_TRUE(all.empty() || all.back().first == next) << utf16ToUtf8(name);
    return out;
}

TEST(EmacsImportVariables, OneValueSettings) {
    struct Case {
        const char16_t* name;
        const char16_t* value;
        V made;
    } cases[] = {
        {u"org-startup-indented", u"nil", {"org-startup-indented = false"}},
        {u"org-startup-indented", u"0", {"org-startup-indented = true"}},
        {u"org-startup-indented", u"()", {"org-startup-indented = false"}},
        {u"org-deadline-warning-days", u"\"14\"", {"! not a number"}},
        {u"org-deadline-warning-days", u"14", {"org-deadline-warning-days = 14"}},
        {u"org-hide-block-startup", u"t", {"org-cycle-hide-block-startup = true"}},
        {u"org-agenda-span", u"fortnight", {"org-agenda-span = 14"}},
        {u"org-agenda-span", u"decade", {"! unknown span decade"}},
        {u"org-log-done", u"t", {"org-log-done = \"time\""}},
        {u"org-log-done", u"later", {"! unexpected value later"}},
        {u"org-refile-allow-creating-parent-nodes",
         u"yes",
         {"org-refile-allow-creating-parent-nodes = \"t\""}},
        {u"org-refile-allow-creating-parent-nodes",
         u"\"x\"",
         {"org-refile-allow-creating-parent-nodes = \"nil\""}},
        {u"org-refile-use-outline-path", u"\"x\"", {"org-refile-use-outline-path = \"nil\""}},
        {u"org-refile-use-outline-path", u"sideways", {"! unexpected value sideways"}},
        {u"org-refile-use-outline-path", u"title", {"org-refile-use-outline-path = \"title\""}},
        {u"org-refile-targets",
         u"((nil :maxlevel . 3) (org-agenda-files :level . 1))",
         {"org-refile-targets = \"((nil :maxlevel . 3) (org-agenda-files :level . 1))\""}},
        {u"org-refile-targets", u"((foo :level . 1))", {"! files foo aren't supported"}},
        {u"org-refile-targets", u"3", {"! not a list of targets"}},
        {u"denote-directory", u"\"~/notes\"", {"denote-directory = \"~/notes\""}},
        {u"denote-directory", u"(\"~/a\" \"~/b\")", {"denote-directory = \"~/a:~/b\""}},
        {u"denote-directory", u"nil", {"! not a string"}},
        {u"denote-directory", u"(\"~/a:b\")", {"! not a list of folders without :"}},
        {u"denote-silo-directories", u"nil", {"denote-silo-directories = \"\""}},
        {u"denote-silo-directories", u"\"~/a\"", {"! not a list of folders without :"}},
        {u"org-agenda-start-on-weekday", u"7", {"! not nil or a weekday from 0 to 6"}},
        {u"org-agenda-start-on-weekday", u"-1", {"! not nil or a weekday from 0 to 6"}},
        {u"org-agenda-start-on-weekday", u"1", {"org-agenda-start-on-weekday = \"1\""}},
        {u"org-clock-idle-time", u"nil", {"org-clock-idle-time = 0"}},
        {u"org-clock-idle-time", u"0", {"! not a number of minutes"}},
        {u"org-clock-rounding-minutes", u"0", {"org-clock-rounding-minutes = 0"}},
        {u"org-M-RET-may-split-line",
         u"((default . t) (headline . nil))",
         {"org-M-RET-may-split-line = true"}},
        {u"org-M-RET-may-split-line", u"((headline . nil))", {"! per-context values aren't supported"}},
        {u"org-M-RET-may-split-line", u"nil", {"org-M-RET-may-split-line = false"}},
        {u"org-agenda-log-mode-items",
         u"(closed clock other)",
         {"org-agenda-log-mode-items = \"closed clock\""}},
        {u"org-agenda-log-mode-items", u"(other)", {"! not a list of closed, clock and state"}},
        {u"org-icalendar-include-todo", u"unblocked", {"org-icalendar-include-todo = \"unblocked\""}},
        {u"org-icalendar-include-todo",
         u"(\"TODO\" \"NEXT\")",
         {"org-icalendar-include-todo = \"TODO NEXT\""}},
        {u"org-icalendar-include-todo", u"3", {"! unexpected value 3"}},
        {u"org-crypt-tag-matcher", u"\"crypt\"", {"org-crypt-tag-matcher = \"crypt\""}},
        {u"org-crypt-tag-matcher", u"\"two tags\"", {"! not a single tag"}},
        {u"org-icalendar-combined-agenda-file", u"3", {"! not a file name"}},
        {u"org-icalendar-combined-agenda-file", u"(\"a\")", {"! not a file name"}},
        {u"org-agenda-todo-ignore-scheduled", u"future", {"org-agenda-todo-ignore-scheduled = \"future\""}},
        {u"org-agenda-todo-ignore-scheduled", u"-3", {"org-agenda-todo-ignore-scheduled = \"-3\""}},
        {u"org-agenda-todo-ignore-scheduled", u"soon", {"! unexpected value soon"}},
        {u"org-agenda-start-day", u"\"-3d\"", {"org-agenda-start-day = \"-3d\""}},
        {u"org-agenda-start-day", u"\"monday\"", {"! only day offsets such as \"-3d\" are supported"}},
        {u"org-use-tag-inheritance", u"\"^@\"", {"org-use-tag-inheritance = \"{^@}\""}},
        {u"org-use-tag-inheritance", u"nil", {"org-use-tag-inheritance = \"nil\""}},
        {u"org-tag-alist", u"((\"reading\"))", {"! entries quivane can't read"}},
        {u"org-tag-alist", u"((\"work\" . ?w) \"home\")", {"org-tag-alist = \"work(w) home\""}},
        {u"org-log-into-drawer", u"t", {"org-log-into-drawer = \"LOGBOOK\""}},
        {u"display-line-numbers-type", u"relative", {"display-line-numbers-type = \"relative\""}},
        {u"display-line-numbers-type", u"t", {"display-line-numbers-type = true"}},
        {u"denote-journal-title-format", u"day", {"denote-journal-title-format = \"%A\""}},
        {u"denote-sequence-scheme", u"numeric", {"denote-sequence-scheme = \"numeric\""}},
        {u"denote-sequence-scheme", u"roman", {"! not numeric, alphanumeric or alphanumeric-delimited"}},
        {u"org-clock-out-when-done", u"(\"DONE\" 3)", {"! not a list of keywords"}},
        {u"org-clock-out-when-done", u"nil", {"org-clock-out-when-done = \"nil\""}},
        {u"doom-theme", u"doom-one", {"! Emacs themes aren't read; set colors under [theme] in config.toml"}},
        {u"calendar-week-start-day", u"1", {"! quivane has no equivalent"}},
        {u"display-line-numbers", u"t", {"! quivane has no equivalent"}},
        {u"evil-want-C-u-scroll", u"t", {"! quivane has no equivalent"}},
        {u"org-capture-templates", u"nil", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(converted(c.name, c.value), c.made) << utf16ToUtf8(c.name) << " " << utf16ToUtf8(c.value);
}

TEST(EmacsImportVariables, StructuredValues) {
    struct Case {
        const char16_t* name;
        const char16_t* value;
        V made;
    } cases[] = {
        {u"org-agenda-sorting-strategy",
         u"(time-up priority-down)",
         {"org-agenda-sorting-strategy.agenda = \"time-up priority-down\"",
          "org-agenda-sorting-strategy.todo = \"time-up priority-down\"",
          "org-agenda-sorting-strategy.tags = \"time-up priority-down\"",
          "org-agenda-sorting-strategy.search = \"time-up priority-down\""}},
        {u"org-agenda-sorting-strategy",
         u"((agenda habit-down time-up) (todo priority-down) (tags bogus-up)"
         u" (search . (alpha-up)) (other x) junk)",
         {"org-agenda-sorting-strategy.agenda = \"habit-down time-up\"",
          "org-agenda-sorting-strategy.todo = \"priority-down\"", "! bogus-up isn't supported",
          "org-agenda-sorting-strategy.search = \"alpha-up\""}},
        {u"org-agenda-sorting-strategy", u"(nonsense-up)", {"! nonsense-up isn't supported"}},
        {u"org-agenda-prefix-format",
         u"\" %i\"",
         {"org-agenda-prefix-format.agenda = \" %i\"", "org-agenda-prefix-format.todo = \" %i\"",
          "org-agenda-prefix-format.tags = \" %i\""}},
        {u"org-agenda-prefix-format",
         u"((agenda . \" %t\") (timeline . \" %s\"))",
         {"org-agenda-prefix-format.agenda = \" %t\""}},
        {u"org-agenda-time-grid",
         u"((daily today require-timed) (800 1000 \"1200\") \"....\" \"----\")",
         {"org-agenda-time-grid.when = \"daily today require-timed\"",
          "org-agenda-time-grid.times = \"800 1000 1200\""}},
        {u"org-agenda-time-grid", u"((daily))", {"! not a time grid"}},
        {u"org-stuck-projects",
         u"(\"+PROJECT\" (\"TODO\" \"NEXT\") nil \"\")",
         {"org-stuck-projects.match = \"+PROJECT\"", "org-stuck-projects.todo = \"TODO NEXT\"",
          "org-stuck-projects.tags = \"\"", "org-stuck-projects.regexp = \"\""}},
        {u"org-stuck-projects", u"(\"+P\" nil nil)", {"! not a stuck-projects definition"}},
        {u"org-todo-keywords",
         u"((sequence \"TODO\" \"|\" \"DONE\") (sequence \"WAITING FOR\" \"|\" \"CANCELLED\"))",
         {"! 1 sequence(s) with spaces in a keyword left out; #+TODO syntax can't write them",
          "org-todo-keywords = \"TODO | DONE\""}},
        {u"org-todo-keywords",
         u"((sequence \"TODO(t)\" \"|\" \"DONE(d)\") (type \"A\" \"B\"))",
         {"! type sequences are read as sequences", "org-todo-keywords = \"TODO(t) | DONE(d)\\nA B\""}},
        {u"org-todo-keywords", u"(a b)", {"! unexpected value"}},
        {u"org-directory", u"\"~/org\"", {"add folder ~/org"}},
        {u"org-directory", u"3", {"! not a folder"}},
        {u"org-agenda-files",
         u"(\"~/org\" \"~/work/projects.org\" \"notes.org\")",
         {"org-agenda-files = \"~/org\\n~/work/projects.org\\nnotes.org\"", "add folder ~/org",
          "add folder ~/work"}},
        {u"org-agenda-files", u"\"~/agenda-list.txt\"", {"org-agenda-files = \"~/agenda-list.txt\""}},
        {u"org-agenda-files", u"\"/x/inbox.org\"", {"org-agenda-files = \"/x/inbox.org\"", "add folder /x"}},
        {u"org-agenda-files", u"(a b)", {"! not a list of files or folders"}},
        {u"org-roam-dailies-capture-templates",
         u"((\"d\" \"default\" entry \"* %?\" :target (file+head \"%<%Y-%m-%d>.org\" \"#+title: "
         u"%<%Y-%m-%d>\\n\")))",
         {"org-roam-dailies-file = \"%<%Y-%m-%d>.org\"",
          "org-roam-dailies-head = \"#+title: %<%Y-%m-%d>\\n\"", "org-roam-dailies-entry = \"* %?\""}},
        {u"org-roam-dailies-capture-templates",
         u"((\"d\" \"default\" entry \"* %?\" :if-new (file+head \"a.org\" \"h\")))",
         {"! not a template with a (file+head NAME HEAD) target"}},
        {u"denote-templates",
         u"((journal . \"a\") (my-template . \"b\") (journal . \"c\") (a.b . \"x\")"
         u" (f . my-template-function) (\"s\" . \"t\"))",
         {"denote-templates.my-template = \"b\"", "denote-templates.journal = \"c\"",
          "! config.toml keys are letters, digits, _ and -", "! a function, which only Emacs can run",
          "! an entry that isn't (KEY . TEXT)"}},
        {u"denote-templates", u"\"x\"", {"! not a list of (KEY . TEXT)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(converted(c.name, c.value), c.made) << utf16ToUtf8(c.name) << " " << utf16ToUtf8(c.value);
}

TEST(EmacsImportVariables, DenoteTemplateSummaryIsCut) {
    EmacsImport result;
    std::int64_t next = 0;
    const std::u16string text(200, u'x');
    result.convert(u"denote-templates", lisp(u"((long . \"" + text + u"\"))"), u"init.el:1", {},
                   [&] { return ++next; });
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].name, u"Denote template long");
    EXPECT_EQ(result.items[0].summary, u"denote-templates.long = \"" + std::u16string(59, u'x'));
    EXPECT_EQ(result.items[0].change,
              EmacsImport::Change(EmacsImport::Change::DenoteTemplate{u"long", text}));
}

TEST(EmacsImportVariables, EntriesGoToTheirConversions) {
    const EmacsImport::Values env{{u"org-directory", Sexp::string(u"~/org")}};
    EXPECT_EQ(
        converted(
            u"org-capture-templates",
            u"((\"t\" \"Todo\" entry (file (concat org-directory \"/t.org\")) \"* %?\") (\"g\" \"Group\"))",
            env),
        (V{"capture template \"t\"", "capture group \"g\""}));
    EXPECT_EQ(converted(u"org-agenda-custom-commands", u"((\"d\" \"Today\" agenda \"\") (\"x\" tags))"),
              (V{"views.toml view Today", "! tags needs a match"}));
    EXPECT_EQ(converted(u"org-publish-project-alist",
                        u"((\"blog\" :base-directory \"~/b\" :html-head \"x\") (\"bad\" :recursive))"),
              (V{"! :html-head left out", "config.toml [[publish]] blog", "config.toml [[publish]] bad"}));
    EXPECT_EQ(
        converted(u"org-structure-template-alist", u"((\"s\" . \"src\") (\"el\" . \"src emacs-lisp\"))"),
        V{"<el inserts a src emacs-lisp block"});
}

} // namespace
} // namespace quivane
