#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QClipboard>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Shared/EchoArea.h"
#include "Quivane/Window/MainController.h"
#include "tests/Quivane/WindowTesting.h"

// Undo steps, searches into folded text and the region after a copy, by the
// keys of each preset sent to the whole window.

namespace quivane {
namespace {

using namespace window_testing;

std::int64_t at(const std::u16string& text, std::u16string_view what, std::int64_t plus = 0) {
    const auto found = text.find(what);
    EXPECT_NE(found, std::u16string::npos) << utf16ToUtf8(std::u16string(what));
    return static_cast<std::int64_t>(found) + plus;
}

std::string u8(const std::u16string& text) {
    return utf16ToUtf8(text);
}

std::string preset(const std::string& name) {
    return "[quivane]\nkeymap = \"" + name + "\"\n";
}

// A click at an offset in the pane that does not have the keys.
void clickInOtherPane(Program& p, std::int64_t offset) {
    for (OrgTextView* view : p.editor()->views()) {
        if (view != p.textView()) {
            const QPoint point = view->caretRect(offset).center().toPoint() + QPoint(1, 0);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
            QApplication::processEvents();
            return;
        }
    }
    ADD_FAILURE() << "no other pane";
}

TEST(WindowUndo, TypingInAnotherPaneOrAfterTheFocusMovedIsAStepOfItsOwn) {
    struct Case {
        const char* name;
        const char* preset;
        const char* before;
        const char* first; // typed at the end of "first."
        std::function<void(Program&)> between;
        const char* second;
        const char* undo;
    };
    const Case cases[] = {
        {"the other pane", "emacs", "", "SPC E E E", [](Program& p) { p.keys("C-x 2 C-x o"); }, "F F F",
         "C-/"},
        {"the same pane, the focus gone and back", "emacs", "", "SPC E E E",
         [](Program& p) { p.keys("C-x 2 C-x o C-x o"); }, "F F F", "C-/"},
        // One insert session, carried on in the other pane by a click.
        {"a click into the other pane in insert mode", "doom", "SPC w s", "a SPC E E E",
         [](Program& p) { clickInOtherPane(p, at(p.text(), u"Turn")); }, "F F F ESC", "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(preset(c.preset));
        p.open("notes/garden.org");
        const std::u16string original = p.text();
        p.keys(c.before);
        p.clickAt(at(original, u"first.", std::string(c.preset) == "doom" ? 5 : 6));
        p.keys(c.first);
        ASSERT_NE(p.text().find(u"first. EEE\n"), std::u16string::npos) << u8(p.text());
        c.between(p);
        p.keys(c.second);
        ASSERT_NE(p.text().find(u"FFF"), std::u16string::npos) << u8(p.text());
        p.keys(c.undo);
        EXPECT_NE(p.text().find(u"first. EEE\n"), std::u16string::npos) << u8(p.text());
        EXPECT_EQ(p.text().find(u"FFF"), std::u16string::npos) << u8(p.text());
        p.keys(c.undo);
        EXPECT_EQ(p.text(), original) << u8(p.text());
    }
}

// A heading's state changed from the agenda while its file is open is one
// undo step in the editor: C-/ takes it back, then the typing before it,
// with CR LF line ends as with LF; the caret stays on the line it was on.
TEST(WindowUndo, AnEditFromTheAgendaIsAStepOfItsOwn) {
    for (const std::string end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end.size());
        const std::u16string e = utf8ToUtf16(end);
        Program p;
        const std::u16string path = p.write("notes/hut.org", "* TODO Hut" + end + "tools live" + end +
                                                                 "* TODO Shed" + end + "here" + end);
        p.open("notes/hut.org");
        const std::u16string original = p.text();
        p.clickAt(at(original, u"here", 4));
        p.keys("SPC X Y");
        const std::u16string typed =
            u"* TODO Hut" + e + u"tools live" + e + u"* TODO Shed" + e + u"here XY" + e;
        ASSERT_EQ(p.text(), typed) << u8(p.text());
        const std::int64_t caret = p.caret();

        // As the agenda marks an entry: the command at the heading, with the
        // heading's line as it read it.
        DocumentSession& session = p.window->controller()->document();
        const TodoCycle cycle;
        ASSERT_TRUE(
            session.perform(cycle, path, 0, DocumentSession::Expectation{0, u"* TODO Hut"}, {}, Instant{})
                .isCommit());
        QApplication::processEvents();
        const std::u16string done = p.text();
        ASSERT_EQ(done.substr(0, 10), u"* DONE Hut") << u8(done);
        ASSERT_TRUE(done.ends_with(u"* TODO Shed" + e + u"here XY" + e)) << u8(done);
        EXPECT_EQ(p.caret(), caret + static_cast<std::int64_t>(done.size() - typed.size()));

        p.keys("C-/");
        EXPECT_EQ(p.text(), typed) << u8(p.text());
        p.keys("C-/");
        EXPECT_EQ(p.text(), original) << u8(p.text());
        // What the window took back is what the session holds, to be saved.
        EXPECT_EQ(session.document(path)->text(), original);
    }
}

// A repeated change is taken back by one "u", as the change it repeats.
TEST(WindowUndo, VimRepeatIsOneStep) {
    struct Case {
        const char* change; // made on "asked"
        const char* repeat;
        const char* repeated;
    };
    const Case cases[] = {
        {"c i w t o l d ESC", "w .", "She told told whether\nit rained.\n"},
        {"c w t o l d ESC", "w .", "She told told whether\nit rained.\n"},
        {"c c s a i d ESC", "j .", "said\nsaid\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Program p(preset("doom"));
        p.write("notes/she.org", "She asked him whether\nit rained.\n");
        p.open("notes/she.org");
        const std::u16string original = p.text();
        p.clickAt(at(original, u"asked"));
        p.keys(c.change);
        const std::u16string changed = p.text();
        ASSERT_NE(changed, original);
        p.keys(c.repeat);
        ASSERT_EQ(p.text(), utf8ToUtf16(c.repeated));
        p.keys("u");
        EXPECT_EQ(p.text(), changed) << u8(p.text());
        p.keys("u");
        EXPECT_EQ(p.text(), original) << u8(p.text());
    }
}

// From above or below the fold, wrapping round the end of the text or not,
// the search opens the fold and leaves the caret on the match, where the
// next change acts.
TEST(WindowSearch, SearchIntoAFoldOpensItAtTheMatch) {
    struct Case {
        const char* preset;
        const char* heading; // folded first
        const char* go;      // to the top or the bottom
        const char* search;
        const char* match;
        std::int64_t caret; // from the match's start
        const char* change;
        const char* changed;
    };
    const Case cases[] = {
        {"doom", "Beans", "G", "/ b e d s RET", "beds", 0, "c w r o w s ESC", "The north rows first."},
        {"doom", "Beans", "G", "? b e d s RET", "beds", 0, "c w r o w s ESC", "The north rows first."},
        {"doom", "Tools", "g g", "/ S p a d e s RET", "Spades", 0, "c w H o e s ESC", "Hoes hang"},
        {"doom", "Tools", "g g", "? S p a d e s RET", "Spades", 0, "c w H o e s ESC", "Hoes hang"},
        // Emacs leaves point after a forward match and before a backward one.
        {"emacs", "Beans", "M->", "C-s b e d s C-s RET", "beds", 4, "X", "bedsX first."},
        {"emacs", "Beans", "M->", "C-r b e d s RET", "beds", 0, "X", "Xbeds first."},
        {"emacs", "Tools", "M-<", "C-s S p a d e s RET", "Spades", 6, "X", "SpadesX hang"},
        {"emacs", "Tools", "M-<", "C-r S p a d e s C-r RET", "Spades", 0, "X", "XSpades hang"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.search);
        Program p(preset(c.preset));
        p.write("notes/fold.org", "* Beans\nThe north beds first.\n** Compost\nTurn it weekly.\n* Tools\n"
                                  "Spades hang in the shed.\n* End\nLast line.\n");
        p.open("notes/fold.org");
        const std::u16string text = p.text();
        p.clickAt(at(text, utf8ToUtf16(c.heading), 1));
        p.keys(std::string(c.preset) == "doom" ? "z a" : "TAB");
        const std::int64_t match = at(text, utf8ToUtf16(c.match));
        ASSERT_TRUE(p.editor()->hidden().containing(match)) << "the fold did not close";
        p.keys(c.go);
        p.keys(c.search);
        EXPECT_EQ(p.caret(), match + c.caret);
        EXPECT_FALSE(p.editor()->hidden().containing(p.caret()));
        p.keys(c.change);
        EXPECT_NE(p.text().find(utf8ToUtf16(c.changed)), std::u16string::npos) << u8(p.text());
    }
}

// The Emacs copy lets the region go, so a yank right after it goes in at the
// caret; the Mac copy keeps the selection, which a paste then replaces.
TEST(WindowKill, CopyAndYankByEachPresetsRules) {
    struct Case {
        const char* preset;
        const char* keys; // from the end of "Where"
        const char* line;
    };
    const Case cases[] = {
        {"emacs", "C-SPC M-b M-w C-y", "WhereWhere the garden tools live."},
        {"emacs", "C-SPC M-b M-w C-y C-y", "WhereWhereWhere the garden tools live."},
        {"emacs", "C-SPC M-b M-w C-g C-y", "WhereWhere the garden tools live."},
        {"emacs", "C-SPC M-b C-w C-y C-y", "WhereWhere the garden tools live."},
        {"mac", "S-<left> S-<left> S-<left> S-<left> S-<left> C-c C-v", "Where the garden tools live."},
        {"mac", "S-<left> S-<left> S-<left> S-<left> S-<left> s-c <right> s-v",
         "WhereWhere the garden tools live."},
        {"mac", "S-<left> S-<left> S-<left> S-<left> S-<left> C-x C-v C-v",
         "WhereWhere the garden tools live."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.keys);
        Program p(preset(c.preset));
        p.open("notes/shed.org");
        p.clickAt(at(p.text(), u"Where", 5));
        p.keys(c.keys);
        EXPECT_EQ(QApplication::clipboard()->text(), "Where");
        EXPECT_EQ(p.text(), u"* Shed\n" + utf8ToUtf16(c.line) + u"\n") << u8(p.text());
    }
}

// C-k takes the rest of a line's text, and at its end the line break, CR
// LF whole as an LF: a CR left behind would end the line as no other does.
TEST(WindowKill, KillLineTakesACrLfLineEndWhole) {
    for (const std::string end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end.size());
        const std::u16string e = utf8ToUtf16(end);
        Program p;
        p.write("notes/hut.org", "* Hut" + end + "tools live" + end + "here" + end);
        p.open("notes/hut.org");
        p.clickAt(at(p.text(), u"tools", 0));
        p.keys("C-k");
        EXPECT_EQ(p.text(), u"* Hut" + e + e + u"here" + e);
        p.keys("C-k");
        EXPECT_EQ(p.text(), u"* Hut" + e + u"here" + e);
    }
}

// Whether each link's opening brackets are hidden, as they are off the caret's line.
std::vector<bool> linkMarkupHidden(Program& p) {
    auto& text = p.editor()->editorText();
    std::vector<bool> out;
    for (auto at = p.text().find(u"[["); at != std::u16string::npos; at = p.text().find(u"[[", at + 2)) {
        const auto offset = static_cast<std::int64_t>(at);
        out.push_back(text.attributes().attributes(text.attributes().at(text.lines(), offset)).collapsed);
    }
    return out;
}

// A line moved by M-<down> is styled again where it lands: its link shows
// only its description once the caret leaves it, and so does the link of
// the line it went past, without waiting for another edit.
TEST(WindowEditing, LinesMovedDownShowTheirLinksAsDescriptions) {
    struct Case {
        const char* name;
        const char* text;
        const char* moved;            // the caret goes into it
        const char* after;            // where M-<down> leaves the text
        const char* folded = nullptr; // a heading folded first
    };
    const Case cases[] = {
        // The caret inside the first line: the edit leaves it at the end of
        // the new text, on the last line of the moved element.
        {"a paragraph of two lines",
         "* Shed\n\nSee [[file:garden.org][the garden]]\nand [[file:shed.org][here]].\n\n"
         "And [[file:readme.md][the readme]] then.\n",
         "See",
         "* Shed\n\nAnd [[file:readme.md][the readme]] then.\n\n"
         "See [[file:garden.org][the garden]]\nand [[file:shed.org][here]].\n"},
        {"a subtree past a subtree",
         "* Top\n** See [[file:garden.org][the garden]]\nBody [[file:shed.org][one]].\n"
         "** And [[file:readme.md][the readme]]\nBody two.\n",
         "See",
         "* Top\n** And [[file:readme.md][the readme]]\nBody two.\n"
         "** See [[file:garden.org][the garden]]\nBody [[file:shed.org][one]].\n"},
        {"an item past an item, a fold below",
         "* Shed\n- See [[file:garden.org][the garden]]\n- And [[file:readme.md][the readme]]\n"
         "- Then [[file:shed.org][here]]\n* Other\nBody.\n",
         "- See",
         "* Shed\n- And [[file:readme.md][the readme]]\n- See [[file:garden.org][the garden]]\n"
         "- Then [[file:shed.org][here]]\n* Other\nBody.\n",
         "Other"},
        {"a table row", "* Top\n| [[file:garden.org][cell]] | x |\n| y | [[file:readme.md][two]] |\n", "cell",
         "* Top\n| y | [[file:readme.md][two]] |\n| [[file:garden.org][cell]] | x |\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.write("notes/links.org", c.text);
        p.open("notes/links.org");
        if (c.folded) {
            p.clickAt(at(p.text(), utf8ToUtf16(c.folded)));
            p.keys("TAB");
            ASSERT_FALSE(p.editor()->hidden().empty());
        }
        p.clickAt(at(p.text(), utf8ToUtf16(c.moved), 2));
        p.keys("M-<down>");
        EXPECT_EQ(p.text(), utf8ToUtf16(c.after)) << u8(p.text());
        // Off the caret's line every link shows its description.
        const std::u16string text = p.text();
        const std::vector<bool> hidden = linkMarkupHidden(p);
        const auto lineStart = text.rfind(u'\n', static_cast<std::size_t>(p.caret() - 1));
        const auto lineEnd = text.find(u'\n', lineStart + 1);
        std::size_t i = 0;
        for (auto found = text.find(u"[["); found != std::u16string::npos;
             found = text.find(u"[[", found + 2)) {
            EXPECT_EQ(hidden.at(i), found < lineStart || found > lineEnd) << "link " << i;
            ++i;
        }
        p.keys("M-<");
        EXPECT_EQ(linkMarkupHidden(p), std::vector<bool>(i, true));
    }
}

// The buffer prompt takes only an open buffer: a name that none has leaves
// the prompt open with the typed text, to be mended or cancelled.
TEST(WindowPrompts, BufferPromptKeepsANameNoBufferHas) {
    Program p;
    p.open("notes/shed.org");
    p.open("notes/garden.org");
    p.keys("C-x b");
    ASSERT_TRUE(p.app->commands().prompt());
    p.type("nosuch");
    p.keys("RET");
    ASSERT_TRUE(p.app->commands().prompt());
    EXPECT_EQ(p.window->echo()->answerField()->text(), QStringLiteral("nosuch"));
    EXPECT_TRUE(p.window->echo()->answerField()->hasFocus());
    EXPECT_EQ(p.app->session().path(), p.path("notes/garden.org"));
    p.keys("C-g");
    EXPECT_FALSE(p.app->commands().prompt());
    EXPECT_TRUE(p.textView() && p.textView()->hasFocus());
    EXPECT_EQ(p.app->session().path(), p.path("notes/garden.org"));
}

} // namespace
} // namespace quivane
