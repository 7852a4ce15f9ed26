/*
 * Feeds single Lisp forms straight into structureTemplates, captureTemplate and agendaCommand,
 * without files or a scan, and checks what they add to the result. Built holds that result and
 * hands out ids, and its accessors turn items, notes and TOML into strings. The table tests use a
 * fresh Built for each case, so numbering restarts at 1. Generated TOML is mostly compared as
 * exact text, which makes key order, quoting and left-out values part of what is checked. Two
 * smaller tests cover equality of changes and the command table.
 */
#include <gtest/gtest.h>

#include "ImportTesting.h"
#include "OrgApp/Import/EmacsImport.h"

namespace quivane {
namespace {

using ImportTesting::lisp;

// Owns the result and the counter behind its ids. Items and notes share that counter, so the ids
// also show the order in which entries were made.
struct Built {
    EmacsImport result;
    std::int64_t next = 0;
    // The returned function holds this, so the Built must stay in place and outlive it.
    // Incrementing first makes 1 the first id.
    EmacsImport::IdSource id() {
        return [this] { return ++next; };
    }
    // "id name: reason" for each note, and "id name | summary" for each item.
    std::vector<std::string> notes() const {
        std::vector<std::string> out;
        for (const auto& n : result.unsupported)
            out.push_back(std::to_string(n.id) + " " + utf16ToUtf8(n.name + u": " + n.reason));
        return out;
    }
    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (const auto& i : result.items)
            out.push_back(std::to_string(i.id) + " " + utf16ToUtf8(i.name + u" | " + i.summary));
        return out;
    }
    // at() throws for a missing index, so callers assert the item count first. A change that is
    // neither a capture nor a view gives "<other>", which matches no expected text.
    std::string toml(std::size_t index = 0) const {
        const auto& change = result.items.at(index).change;
        if (auto* c = change.as<EmacsImport::Change::Capture>()) return utf16ToUtf8(c->toml);
        if (auto* v = change.as<EmacsImport::Change::View>()) return utf16ToUtf8(v->toml);
        return "<other>";
    }
};

using V = std::vector<std::string>;

// The kind counts even when the strings are identical, as with View and Publish. So does the TOML
// type: integer 1 is not true. Two bindings without a state are equal.
TEST(EmacsImportEntries, ChangesCompareByKindAndPayload) {
    using Change = EmacsImport::Change;
    EXPECT_EQ(Change(Change::View{u"a", u"b"}), Change(Change::View{u"a", u"b"}));
    EXPECT_NE(Change(Change::View{u"a", u"b"}), Change(Change::Publish{u"a", u"b"}));
    EXPECT_NE(Change(Change::Setting{u"k", TOML::Value(std::int64_t{1})}),
              Change(Change::Setting{u"k", TOML::Value(true)}));
    EXPECT_EQ(Change(Change::Binding{u"C-c a", u"app.agenda", std::nullopt}),
              Change(Change::Binding{u"C-c a", u"app.agenda", std::nullopt}));
}

// The nine entries spend eight ids. The first "el" takes 1, ("s" . "src") takes none, "src python"
// takes 2, the five refused entries take 3 to 7, and the second "el" takes 8 and drives out item
// 1. Refusals spend ids too, so refusing one entry more or less renumbers what follows.
TEST(EmacsImportEntries, StructureTemplates) {
    Built b;
    // ("q" "quote") is a proper list, so its key is followed by the list ("quote") and not by a
    // string, and (k . verse) style entries end in a symbol. Both are refused for the same reason.
    const Sexp entries =
        lisp(u"((\"el\" . \"src emacs-lisp\") (\"s\" . \"src\") (\"s\" . \"src python\")"
             u" (\"e l\" . \"x\") (\"\" . \"x\") (\"a.b\" . \"x\") (\"q\" \"quote\") (\"k\" . verse)"
             u" (\"el\" . \"src elisp\"))");
    b.result.structureTemplates(entries.items(), u"init.el:1", b.id());
    // A built-in duplicate gives nothing; the last entry for a key wins and
    // goes after everything made before it.
    EXPECT_EQ(b.items(), (V{"2 structure template \"s\" | <s inserts a src python block",
                            "8 structure template \"el\" | <el inserts a src elisp block"}));
    EXPECT_EQ(b.notes(), (V{"3 structure template \"e l\": config.toml keys are letters, digits, _ and -",
                            "4 structure template \"\": config.toml keys are letters, digits, _ and -",
                            "5 structure template \"a.b\": config.toml keys are letters, digits, _ and -",
                            "6 org-structure-template-alist: an entry that isn't (\"key\" . \"type\")",
                            "7 org-structure-template-alist: an entry that isn't (\"key\" . \"type\")"}));
    // With no later "el" to replace it, the item keeps id 1. The span points at el, which must
    // stay alive during the call.
    Built single;
    const Sexp el = lisp(u"(\"el\" . \"src emacs-lisp\")");
    single.result.structureTemplates(std::span(&el, 1), u"init.el:1", single.id());
    EXPECT_EQ(single.items(), V{"1 structure template \"el\" | <el inserts a src emacs-lisp block"});
    EXPECT_EQ(single.result.items[0].source, u"init.el:1");
}

// Keys are written in a fixed order, not in that of the Lisp properties: :clock-in precedes
// :immediate-finish in the table-line case yet is written after it, and template comes last. A key
// and a name alone make a group, which has no type.
TEST(EmacsImportEntries, CaptureTemplateTexts) {
    // Some inputs are replaced or dropped without a note. A name that isn't a string, here 3,
    // falls back to the key "d". :prepend nil and :empty-lines "2" write nothing, the latter being
    // a string and not a number. :tree-type day is left out, but file+weektree writes "week" even
    // beside it. Outline paths are joined with a slash, so "A" "B" becomes "A/B", while (year
    // week) is joined with a space.
    struct Case {
        const char16_t* element;
        const char* toml;
    } cases[] = {
        {u"(\"n\" \"Note\" entry (file+headline \"~/org/notes.org\" \"Inbox\") \"* %?\" :prepend t "
         u":empty-lines 1)",
         "[[template]]\nkey = \"n\"\nname = \"Note\"\ntype = \"entry\"\nfile = \"~/org/notes.org\"\n"
         "headline = \"Inbox\"\nprepend = true\nempty-lines = 1\ntemplate = \"* %?\"\n"},
        {u"(\"w\" \"Work\")", "[[template]]\nkey = \"w\"\nname = \"Work\"\n"},
        {u"(\"p\" \"P\" item (file+olp \"~/n.org\" \"Projects\" \"Current\") \"- %i\")",
         "[[template]]\nkey = \"p\"\nname = \"P\"\ntype = \"item\"\nfile = \"~/n.org\"\nolp = "
         "\"Projects/Current\"\n"
         "template = \"- %i\"\n"},
        {u"(\"d\" 3 plain (file+olp+datetree \"~/j.org\") \"x\" :tree-type month :prepend nil :empty-lines "
         u"\"2\")",
         "[[template]]\nkey = \"d\"\nname = \"d\"\ntype = \"plain\"\nfile = \"~/j.org\"\ndatetree = true\n"
         "tree-type = \"month\"\ntemplate = \"x\"\n"},
        {u"(\"d\" \"D\" entry (file+olp+datetree \"~/j.org\" \"A\" \"B\") \"x\" :tree-type day)",
         "[[template]]\nkey = \"d\"\nname = \"D\"\ntype = \"entry\"\nfile = \"~/j.org\"\ndatetree = true\n"
         "olp = \"A/B\"\ntemplate = \"x\"\n"},
        {u"(\"w\" \"W\" entry (file+weektree \"~/j.org\") \"x\" :tree-type day)",
         "[[template]]\nkey = \"w\"\nname = \"W\"\ntype = \"entry\"\nfile = \"~/j.org\"\ndatetree = true\n"
         "tree-type = \"week\"\ntemplate = \"x\"\n"},
        {u"(\"y\" \"Y\" table-line (id \"abc\") \"| %? |\" :tree-type (year week) :table-line-pos \"I+1\""
         u" :clock-in x :immediate-finish t :time-prompt t :empty-lines-after 2)",
         "[[template]]\nkey = \"y\"\nname = \"Y\"\ntype = \"table-line\"\nid = \"abc\"\ntree-type = \"year "
         "week\"\n"
         "immediate-finish = true\nclock-in = true\ntime-prompt = true\nempty-lines-after = 2\n"
         "table-line-pos = \"I+1\"\ntemplate = \"| %? |\"\n"},
        {u"(\"c\" \"C\" checkitem (clock) \"line one\\n\\\"two\\\"\\t%i\")",
         "[[template]]\nkey = \"c\"\nname = \"C\"\ntype = \"checkitem\"\nclock = true\n"
         "template = \"line one\\n\\\"two\\\"\\t%i\"\n"},
        {u"(\"v\" \"V\" entry (file (concat org-directory \"/inbox.org\")) \"* %?\")",
         "[[template]]\nkey = \"v\"\nname = \"V\"\ntype = \"entry\"\nfile = \"~/org/inbox.org\"\ntemplate = "
         "\"* %?\"\n"},
    };
    // Variables a target may refer to: (concat org-directory "/inbox.org") becomes
    // "~/org/inbox.org". The refusals test passes no variables, and its (file unknown-var) is
    // turned down.
    const EmacsImport::Values env{{u"org-directory", Sexp::string(u"~/org")}};
    for (const auto& c : cases) {
        Built b;
        b.result.captureTemplate(lisp(c.element), u"init.el:2", env, b.id());
        ASSERT_EQ(b.result.items.size(), 1u) << utf16ToUtf8(c.element);
        EXPECT_EQ(b.toml(), c.toml) << utf16ToUtf8(c.element);
        EXPECT_TRUE(b.notes().empty()) << utf16ToUtf8(c.element);
    }
    Built note;
    note.result.captureTemplate(lisp(cases[0].element), u"init.el:2", env, note.id());
    EXPECT_EQ(note.items(), V{"1 capture \"n\" Note | capture template \"n\""});
    Built group;
    group.result.captureTemplate(lisp(u"(\"w\" \"Work\")"), u"init.el:2", env, group.id());
    EXPECT_EQ(group.items(), V{"1 capture \"w\" Work | capture group \"w\""});
}

// A type, target, template or :tree-type that can't be carried over gives one note and no item.
// Unknown properties are milder: the item is still made, and a single note lists them by name, so
// :unnarrowed :kill-buffer is reported as ":kill-buffer, :unnarrowed".
TEST(EmacsImportEntries, CaptureTemplateRefusals) {
    struct Case {
        const char16_t* element;
        const char* note;
        bool item;
    } cases[] = {
        {u"(\"t\" \"T\" entry (file \"~/a.org\") (file \"~/tpl.txt\"))",
         "capture \"t\": a template that isn't a string", false},
        {u"(\"t\" \"T\" entry (file \"~/a.org\"))", "capture \"t\": a template that isn't a string", false},
        {u"(\"t\" \"T\" entry () \"x\")", "capture \"t\": a template that isn't a string", false},
        {u"(\"t\" \"T\" entyr (file \"~/a.org\") \"x\")", "capture \"t\": entyr templates aren't supported",
         false},
        {u"(\"t\" \"T\" entry (file+function \"~/a.org\" f) \"x\")",
         "capture \"t\": target file+function isn't supported", false},
        {u"(\"t\" \"T\" entry (file+headline \"~/a.org\") \"x\")",
         "capture \"t\": target file+headline isn't supported", false},
        {u"(\"t\" \"T\" entry (file unknown-var) \"x\")", "capture \"t\": target file isn't supported",
         false},
        {u"(\"t\" \"T\" entry (file+olp \"~/a.org\" \"A\" x) \"x\")",
         "capture \"t\": target file+olp isn't supported", false},
        {u"(\"t\" \"T\" entry (file \"~/a.org\") \"x\" :tree-type fortnight)",
         "capture \"t\": :tree-type fortnight isn't supported", false},
        {u"(\"t\" \"T\" entry (file \"~/a.org\") \"x\" :unnarrowed t :kill-buffer t)",
         "capture \"t\": :kill-buffer, :unnarrowed left out", true},
    };
    for (const auto& c : cases) {
        Built b;
        b.result.captureTemplate(lisp(c.element), u"init.el:2", {}, b.id());
        EXPECT_EQ(b.notes(), V{std::string("1 ") + c.note}) << utf16ToUtf8(c.element);
        EXPECT_EQ(b.result.items.size(), c.item ? 1u : 0u) << utf16ToUtf8(c.element);
        // The note about left-out properties is made before the item and takes id 1.
        if (c.item) {
            EXPECT_EQ(b.result.items[0].id, 2);
        }
    }
    // A bare string, a key with nothing after it and a key that is a symbol are passed over
    // silently, with neither item nor note.
    for (const char16_t* ignored : {u"\"n\"", u"(\"n\")", u"(n \"Note\" entry (file \"a\") \"x\")"}) {
        Built b;
        b.result.captureTemplate(lisp(ignored), u"init.el:2", {}, b.id());
        EXPECT_TRUE(b.result.items.empty() && b.result.unsupported.empty()) << utf16ToUtf8(ignored);
    }
}

TEST(EmacsImportEntries, AgendaViewTexts) {
    // 'day becomes 1, 'week becomes 7, a number such as 10 stays, and "-1d" becomes start = -1.
    // Settings without a value, such as (ignored), vanish without a note. In the block case span =
    // 7 has to precede the first [[view.block]], because TOML assigns keys after a table header to
    // that table.
    struct Case {
        const char16_t* entry;
        const char* toml;
    } cases[] = {
        {u"(\"d\" \"Today\" agenda \"\" ((org-agenda-span 'day)))",
         "[[view]]\nname = \"Today\"\ntype = \"agenda\"\nspan = 1\n"},
        {u"(\"t\" todo \"NEXT\")", "[[view]]\nname = \"t\"\ntype = \"todo\"\nkeywords = \"NEXT\"\n"},
        {u"(\"t\" alltodo)", "[[view]]\nname = \"t\"\ntype = \"todo\"\n"},
        {u"(\"x\" tags \"+work\")", "[[view]]\nname = \"x\"\ntype = \"match\"\nmatch = \"+work\"\n"},
        {u"(\"x\" tags-todo '\"+work\")",
         "[[view]]\nname = \"x\"\ntype = \"todo-match\"\nmatch = \"+work\"\n"},
        {u"(\"s\" \"S\" stuck \"\")", "[[view]]\nname = \"S\"\ntype = \"stuck\"\n"},
        {u"(\"w\" agenda \"\" ((org-agenda-start-day \"-1d\") (org-agenda-span 10)"
         u" (org-agenda-overriding-header \"A \\\"q\\\"\\nB\") (org-agenda-sorting-strategy '(time-up "
         u"priority-down))"
         u" (org-agenda-prefix-format \"  %t\") (ignored) (org-agenda-span)))",
         "[[view]]\nname = \"w\"\ntype = \"agenda\"\nstart = -1\nspan = 10\nheader = \"A \\\"q\\\"\\nB\"\n"
         "sorting-strategy = \"time-up priority-down\"\nprefix-format = \"  %t\"\n"},
        {u"(\"b\" \"Blocks\" ((agenda \"\") (tags-todo \"+x\") (alltodo \"\" ((org-agenda-overriding-header "
         u"\"All\"))))"
         u" ((org-agenda-span 'week)))",
         "[[view]]\nname = \"Blocks\"\nspan = 7\n[[view.block]]\ntype = \"agenda\"\n[[view.block]]\n"
         "type = \"todo-match\"\nmatch = \"+x\"\n[[view.block]]\ntype = \"todo\"\nheader = \"All\"\n"},
    };
    for (const auto& c : cases) {
        Built b;
        b.result.agendaCommand(lisp(c.entry), u"init.el:4", b.id());
        ASSERT_EQ(b.result.items.size(), 1u) << utf16ToUtf8(c.entry);
        EXPECT_EQ(b.toml(), c.toml) << utf16ToUtf8(c.entry);
        // The streamed operands run only when the check fails, that is when there is a note, so
        // front() has an element to return.
        EXPECT_TRUE(b.notes().empty()) << utf16ToUtf8(c.entry) << b.notes().front();
    }
    Built today;
    today.result.agendaCommand(lisp(cases[0].entry), u"init.el:4", today.id());
    EXPECT_EQ(today.items(), V{"1 org-agenda-custom-commands \"d\" | views.toml view Today"});
}

TEST(EmacsImportEntries, AgendaViewNotes) {
    struct Case {
        const char16_t* entry;
        V notes;
        bool item;
    } cases[] = {
        {u"(\"x\" tags)", {"1 agenda command \"x\": tags needs a match"}, false},
        {u"(\"x\" search \"\")", {"1 agenda command \"x\": search needs a match"}, false},
        {u"(\"x\" agenda*)", {"1 agenda command \"x\": agenda* views aren't supported"}, false},
        {u"(\"x\" tags-tree \"a\")", {"1 agenda command \"x\": tags-tree views aren't supported"}, false},
        {u"(\"x\" 3)", {"1 agenda command \"x\": not a view quivane can read"}, false},
        {u"(\"x\" agenda \"\" nil (\"~/agenda.html\"))",
         {"1 agenda command \"x\": files for a view are ignored"},
         true},
        {u"(\"x\" tags \"a\" ((org-agenda-span 3)))",
         {"1 agenda command \"x\": org-agenda-span in a view isn't supported"},
         true},
        {u"(\"x\" agenda \"\" ((org-agenda-span 'decade) (org-agenda-start-day \"soon\")"
         u" (org-agenda-sorting-strategy '(time-up nonsense)) (org-agenda-prefix-format '((agenda . \" \")))"
         u" (org-agenda-skip-function '(lambda () nil)) (org-agenda-files '(\"a\"))))",
         {"1 agenda command \"x\": org-agenda-span decade",
          "2 agenda command \"x\": org-agenda-start-day \"soon\"",
          "3 agenda command \"x\": org-agenda-sorting-strategy (time-up nonsense)",
          "4 agenda command \"x\": org-agenda-prefix-format as an alist",
          "5 agenda command \"x\": org-agenda-skip-function (lambda () nil)",
          "6 agenda command \"x\": org-agenda-files in a view isn't supported"},
         true},
        {u"(\"b\" ((agenda \"\") (tags-todo)) nil (\"out.html\"))",
         {"1 agenda command \"b\": tags-todo needs a match",
          "2 agenda command \"b\": files for a view are ignored"},
         true},
        {u"(\"b\" ((tags-todo) 3))", {"1 agenda command \"b\": tags-todo needs a match"}, false},
    };
    for (const auto& c : cases) {
        Built b;
        b.result.agendaCommand(lisp(c.entry), u"init.el:4", b.id());
        EXPECT_EQ(b.notes(), c.notes) << utf16ToUtf8(c.entry);
        EXPECT_EQ(b.result.items.size(), c.item ? 1u : 0u) << utf16ToUtf8(c.entry);
    }
    // Unlike a capture entry, a key and a name alone make nothing here, because no view type
    // follows.
    for (const char16_t* ignored : {u"(\"x\")", u"(\"x\" \"Only a name\")", u"(x agenda)", u"\"x\""}) {
        Built b;
        b.result.agendaCommand(lisp(ignored), u"init.el:4", b.id());
        EXPECT_TRUE(b.result.items.empty() && b.result.unsupported.empty()) << utf16ToUtf8(ignored);
    }
}

TEST(EmacsImportEntries, AgendaSkipFunctions) {
    Built b;
    b.result.agendaCommand(
        lisp(u"(\"s\" alltodo \"\" ((org-agenda-skip-function '(org-agenda-skip-entry-if 'todo 'done))))"),
        u"init.el:1", b.id());
    ASSERT_EQ(b.result.items.size(), 1u) << b.notes().front();
    // The search stops at the opening quote, so the wording of the translated condition is left
    // open.
    EXPECT_NE(b.toml().find("type = \"todo\"\nskip-entry-if = \""), std::string::npos) << b.toml();
    Built bad;
    bad.result.agendaCommand(
        lisp(u"(\"s\" alltodo \"\" ((org-agenda-skip-function '(org-agenda-skip-subtree-if 'nonsense))))"),
        u"init.el:1", bad.id());
    ASSERT_EQ(bad.result.unsupported.size(), 1u);
    // 26 is the length of "org-agenda-skip-function: ", 24 for the name and 2 for the colon and
    // space. The explanation after it is not fixed by this test.
    EXPECT_EQ(bad.result.unsupported[0].reason.substr(0, 26), u"org-agenda-skip-function: ");
}

// Several Emacs names may share an id: org-metaleft and org-do-promote both give
// org.heading.promote. Lookup is exact, so a capital letter or a trailing space finds nothing.
TEST(EmacsImportEntries, CommandMap) {
    const auto& commands = EmacsImport::commands();
    // The size must be changed together with the table, which catches entries lost or added by
    // accident.
    EXPECT_EQ(commands.size(), 82u);
    struct Case {
        const char16_t* emacs;
        const char16_t* id;
    } cases[] = {
        {u"org-metaleft", u"org.heading.promote"}, {u"org-do-promote", u"org.heading.promote"},
        {u"isearch-backward", u"edit.find"},       {u"org-agenda-list", u"app.agenda"},
        {u"+org/dwim-at-point", u"org.dwim"},      {u"save-buffers-kill-emacs", u"app.quit"},
    };
    for (const auto& c : cases) {
        auto found = commands.find(c.emacs);
        // Ends the test on a miss, since the next check dereferences found.
        ASSERT_NE(found, commands.end()) << utf16ToUtf8(c.emacs);
        EXPECT_EQ(found->second, c.id);
    }
    EXPECT_FALSE(commands.count(u"Org-todo"));
    EXPECT_FALSE(commands.count(u"org-todo "));
}

} // namespace
} // namespace quivane
