#include <gtest/gtest.h>

#include <string>

#include "OrgCore/Support/Utf.h"
#include "Quivane/EditorWindow.h"
#include "tests/Quivane/WindowTesting.h"

// Keys where a heading's title, a table, a list or a view ends, sent to the
// window in each preset: Return before a heading's tags, a table or a list
// as the file's last line, a new pane or window of the file, and a refile
// into a file with folded headings.

namespace quivane {
namespace {

using namespace window_testing;

std::string preset(const char* name) { return std::string("[quivane]\nkeymap = \"") + name + "\"\n"; }

std::int64_t at(const std::u16string& text, std::u16string_view what, std::int64_t plus = 0) {
    const auto found = text.find(what);
    EXPECT_NE(found, std::u16string::npos) << utf16ToUtf8(std::u16string(what));
    return static_cast<std::int64_t>(found) + plus;
}

// The line holding `offset`, without its line break.
std::u16string lineAt(const std::u16string& text, std::int64_t offset) {
    const std::size_t start = offset == 0 ? 0 : text.rfind(u'\n', static_cast<std::size_t>(offset - 1)) + 1;
    const std::size_t end = text.find(u'\n', start);
    return text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

bool endsWith(const std::u16string& text, std::u16string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char* const hinge = "* NEXT [#B] Fix the shed hinge :house:\nSCHEDULED: <2027-01-04 Mon>\nOld note.\n* Done\n";

TEST(WindowHeadingReturn, ReturnBeforeTheTagsKeepsThemOnTheHeading) {
    struct Case {
        const char* preset;
        const char* before; // keys that put the caret in the title for typing
        const char* keys;   // the key that opens the new line, then the text typed
        bool belowPlanning; // Vim's "o" opens the line right under the heading's
    };
    const Case cases[] = {
        {"emacs", "", "RET S e e", true},
        {"emacs", "", "C-j S e e", true},
        {"mac", "", "RET S e e", true},
        {"doom", "a", "RET S e e", true},
        {"doom", "", "o S e e", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.keys);
        Program p(preset(c.preset));
        p.write("notes/hinge.org", hinge);
        p.open("notes/hinge.org");
        const std::u16string text = p.text();
        // In Vim's normal mode the caret stands on the title's last letter,
        // and "o" opens the line below wherever it stands on the line.
        const bool vim = std::string(c.preset) == "doom";
        p.textView()->setCaret(at(text, u"hinge", vim ? 4 : 5));
        p.keys(c.before);
        p.keys(c.keys);
        const std::u16string now = p.text();
        const std::u16string heading = lineAt(now, 0);
        EXPECT_TRUE(heading.starts_with(u"* NEXT [#B] Fix the shed hinge ")) << utf16ToUtf8(now);
        EXPECT_TRUE(endsWith(heading, u":house:")) << utf16ToUtf8(now);
        // The planning line stays the heading's; the new line comes below it.
        if (c.belowPlanning) {
            EXPECT_EQ(lineAt(now, at(now, u"\n") + 1), u"SCHEDULED: <2027-01-04 Mon>") << utf16ToUtf8(now);
            EXPECT_NE(now.find(u"Mon>\nSee\nOld note."), std::u16string::npos) << utf16ToUtf8(now);
        } else {
            EXPECT_EQ(lineAt(now, at(now, u"\n") + 1), u"See") << utf16ToUtf8(now);
        }
    }
}

TEST(WindowHeadingReturn, TheRestOfTheTitleGoesBelowAndReturnElsewhereBreaksTheLine) {
    Program p(preset("emacs"));
    p.write("notes/hinge.org", "* Fix the shed hinge :house:\n* Other :a:");
    p.open("notes/hinge.org");
    std::u16string text = p.text();
    p.textView()->setCaret(at(text, u" shed"));
    p.keys("RET");
    std::u16string now = p.text();
    EXPECT_TRUE(lineAt(now, 0).starts_with(u"* Fix the ")) << utf16ToUtf8(now);
    EXPECT_TRUE(endsWith(lineAt(now, 0), u":house:")) << utf16ToUtf8(now);
    EXPECT_EQ(lineAt(now, p.caret()), u"shed hinge") << utf16ToUtf8(now);
    EXPECT_EQ(p.caret(), at(now, u"shed hinge"));
    // The heading that ends the file gets its line break first.
    p.textView()->setCaret(at(now, u" :a:"));
    p.keys("RET x");
    now = p.text();
    EXPECT_TRUE(endsWith(now, u":a:\nx")) << utf16ToUtf8(now);
    // At the line's start, and after the tags, Return is a line break.
    p.textView()->setCaret(0);
    p.keys("RET");
    EXPECT_EQ(p.text().substr(0, 3), u"\n* ");
    text = p.text();
    p.textView()->setCaret(at(text, u":house:", 7));
    p.keys("RET");
    EXPECT_NE(p.text().find(u":house:\n\nshed hinge"), std::u16string::npos) << utf16ToUtf8(p.text());
}

// A table and a list item as the file's last line, with no line break after
// it: RET goes to the next row, TAB aligns and moves, M-RET adds an item.
TEST(WindowLastLine, TablesAndListsOnTheLastLineTakeTheirKeys) {
    struct Case {
        const char* preset;
        const char* insert;   // keys into typing at the caret
        const char* itemKeys; // a new item
    };
    const Case cases[] = {
        {"emacs", "", "M-RET"},
        {"mac", "", "s-RET"},
        {"doom", "a", "M-RET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        Program p(preset(c.preset));
        p.write("notes/costs.org", "* Costs\n|Item|Cost|");
        p.write("notes/list.org", "* Errands\n- [ ] buy string");
        p.write("notes/list2.org", "* Errands\n- [ ] buy string\n");
        p.open("notes/costs.org");
        // In Vim's normal mode the caret stands on the last bar; "a" types after it.
        std::u16string text = p.text();
        p.textView()->setCaret(static_cast<std::int64_t>(text.size()) - (*c.insert ? 1 : 0));
        p.keys(c.insert);
        p.keys("TAB");
        std::u16string now = p.text();
        EXPECT_EQ(now.find(u'\t'), std::u16string::npos) << utf16ToUtf8(now);
        EXPECT_NE(now.find(u"| Item | Cost |\n|      |      |"), std::u16string::npos) << utf16ToUtf8(now);
        EXPECT_EQ(lineAt(now, p.caret()), u"|      |      |");
        p.keys("2 4 RET");
        now = p.text();
        EXPECT_NE(now.find(u"|   24 |      |\n|      |      |"), std::u16string::npos) << utf16ToUtf8(now);

        // The item as the last line gets what it gets with a line after it.
        std::u16string items[2];
        for (const bool lineAfter : {false, true}) {
            p.open(lineAfter ? "notes/list2.org" : "notes/list.org");
            text = p.text();
            const std::int64_t end = at(text, u"string", 6);
            p.textView()->setCaret(end - (*c.insert ? 1 : 0));
            p.keys(c.insert);
            p.keys(c.itemKeys);
            p.type("tape");
            now = p.text();
            items[lineAfter] = lineAt(now, at(now, u"tape"));
            EXPECT_TRUE(items[lineAfter].starts_with(u"- ")) << utf16ToUtf8(now);
        }
        EXPECT_EQ(items[0], items[1]);
    }
}

// The column keys at the end of a file that ends in a table row, where
// the end-of-file key leaves the caret behind the last bar.
TEST(WindowLastLine, DeletingTheLastColumnAtTheFilesEnd) {
    const std::pair<const char*, const char*> cases[] = {{"emacs", "M-S-<left>"}, {"mac", "C-M-s-<left>"}};
    for (const auto& [name, keys] : cases) {
        SCOPED_TRACE(name);
        Program p(preset(name));
        p.write("notes/costs.org", "* Costs\n| Item | Cost |\n| Rope | 24 |");
        p.open("notes/costs.org");
        p.textView()->setCaret(static_cast<std::int64_t>(p.text().size()));
        p.keys(keys);
        EXPECT_EQ(utf16ToUtf8(p.text()), "* Costs\n| Item |\n| Rope |\n");
        EXPECT_EQ(p.app->commands().message().value_or(u""), u"");
    }
}

// A new pane or window of the file starts on the caret of the view it was
// split from, with that line shown.
TEST(WindowNewViews, ANewPaneOrWindowStartsWhereItsViewStands) {
    std::string longFile = "* Top\n";
    for (int i = 0; i < 120; ++i) longFile += "Line " + std::to_string(i) + " of the notes.\n";
    longFile += "* Far down\nThe place.\n";
    for (const char* split : {"C-x 3", "C-x 2", "C-x 5 2"}) {
        SCOPED_TRACE(split);
        Program p(preset("emacs"));
        p.write("notes/long.org", longFile);
        p.open("notes/long.org");
        const std::int64_t place = at(p.text(), u"The place.", 4);
        p.textView()->setCaret(place);
        p.textView()->scrollToCaret();
        OrgTextView* first = p.textView();
        p.keys(split);
        OrgTextView* second = nullptr;
        if (std::string(split) == "C-x 5 2") {
            ASSERT_TRUE(until([&] { return p.app->editorWindows().size() == 1; }));
            EditorWindow* window = p.app->editorWindows().back();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            ASSERT_TRUE(until([&] { return p.textView() && p.textView()->window() == window; }));
            second = p.textView();
        } else {
            p.keys("C-x o");
            second = p.textView();
        }
        ASSERT_NE(second, first);
        QApplication::processEvents();
        EXPECT_EQ(second->caret(), place);
        const QRectF caret = second->caretRect(place);
        EXPECT_GE(caret.top(), 0);
        EXPECT_LE(caret.bottom(), second->viewport()->height());
        // The first view stays where it was.
        EXPECT_EQ(first->caret(), place);
    }
}

// A subtree refiled into an open file with folded headings: the folds stay.
TEST(WindowRefileFolds, RefilingIntoAnOpenFileKeepsItsFolds) {
    Program p(preset("emacs"));
    p.write("notes/shed.org", "* Shed\nWhere the garden tools live.\n* Bench\nThe bench's own notes.\n");
    p.open("notes/shed.org");
    const std::u16string shed = p.text();
    for (const char16_t* heading : {u"* Bench", u"* Shed"}) {
        p.textView()->setCaret(at(shed, heading, 2));
        p.keys("TAB");
    }
    OrgEditor* target = p.editor();
    ASSERT_TRUE(target->hidden().containing(at(shed, u"The bench")));
    ASSERT_TRUE(target->hidden().containing(at(shed, u"Where the")));

    p.open("notes/garden.org");
    p.textView()->setCaret(at(p.text(), u"Compost", 2));
    p.keys("C-c C-w");
    ASSERT_TRUE(p.app->commands().prompt());
    p.type("shed.org/Shed");
    p.keys("RET");
    ASSERT_TRUE(until([&] { return target->text().find(u"** Compost") != std::u16string::npos; }))
        << utf16ToUtf8(target->text());
    const std::u16string now = target->text();
    EXPECT_TRUE(target->hidden().containing(at(now, u"The bench"))) << "the heading after the new entry opened";
    EXPECT_TRUE(target->hidden().containing(at(now, u"** Compost"))) << "the target opened";
    EXPECT_FALSE(target->hidden().containing(at(now, u"* Bench")));
}

// What a typed key does to a field TAB has just entered: it goes in at the
// caret, in front of the old value, as in any text.
TEST(WindowTableTyping, TypingAfterTabGoesInAtTheCaret) {
    Program p(preset("emacs"));
    p.write("notes/costs.org", "| Item | Cost |\n| Rope |   24 |\n");
    p.open("notes/costs.org");
    p.textView()->setCaret(at(p.text(), u"Rope", 1));
    p.keys("TAB 3 0");
    EXPECT_EQ(p.text(), u"| Item | Cost |\n| Rope | 30  24 |\n");
}

} // namespace
} // namespace quivane
