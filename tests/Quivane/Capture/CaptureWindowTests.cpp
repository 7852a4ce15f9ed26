/*
 * Runs the capture window inside a whole program with its own folder and checks the path of an
 * entry: the list of templates, the questions a template asks, the draft in the editor, and the
 * file it ends up in. Templates come from a capture.toml written before the window opens. Keys
 * travel two ways: key() and type() send single presses straight to the capture window, while the
 * program's keys() and type() go to whichever window keysTo names, so a test sets keysTo to the
 * capture window and clears it before the main window is to get keys again. Most steps finish
 * later than the key that starts them, so tests wait with until() before they look at the result.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "OrgApp/Capture/CaptureView.h"
#include "OrgApp/Clock/ClockModel.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "Quivane/Capture/CaptureWindow.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

// The keys overlap on purpose. "t" is complete although "tt" begins with it, while "b" has neither
// file nor template and merely leads to "ba" and "bb". The rest vary the target: a headline, a
// path of headlines, a date tree, the clocked entry, a new note. "x" names an id no entry has, so
// that its immediate finish fails.
const char* const templates = R"([[template]]
key = "t"
name = "Todo"
file = "todo.org"
headline = "Inbox"
template = "* TODO %?"

[[template]]
key = "tt"
name = "Other todo"
file = "todo.org"
template = "* %?"

[[template]]
key = "b"
name = "Blog"

[[template]]
key = "ba"
name = "Post"
file = "blog.org"
olp = "Posts/Drafts"
template = "* %^{Title}\n%?"

[[template]]
key = "bb"
name = "Idea"
file = "blog.org"
template = "- %?"
type = "item"

[[template]]
key = "j"
name = "Journal"
file = "j.org"
olp = "Log"
datetree = true
template = "* %?"

[[template]]
key = "c"
name = "Clocked"
clock = true
template = "* %?"

[[template]]
key = "d"
name = "Note"
denote = true
template = "%?"

[[template]]
key = "w"
name = "Work"
file = "work.org"
headline = "Tasks"
clock-in = true
clock-keep = true
template = "* TODO %?"

[[template]]
key = "x"
name = "Quick"
id = "no-such-id"
immediate-finish = true
template = "* quick"
)";

// Reads the bytes as they are, so line ends are compared exactly. A file that does not exist reads
// as empty text; tests that care about the difference ask fs::exists().
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Prefers the active window and falls back to a visible one, since activation can lag behind
// showing. A hidden capture window does not count in the fallback: after filing, the window is
// hidden and can still exist.
CaptureWindow* shownCapture() {
    if (auto* found = qobject_cast<CaptureWindow*>(QApplication::activeWindow())) return found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* c = qobject_cast<CaptureWindow*>(w); c && c->isVisible()) return c;
    }
    return nullptr;
}

OrgTextView* entry(CaptureWindow* w) { return w->findChild<OrgTextView*>(QStringLiteral("entry")); }
QString draft(CaptureWindow* w) { return QString::fromStdU16String(w->draft().text()); }

// The question a draft with typed text asks before it goes, if shown.
QMessageBox* discardQuestion(CaptureWindow* w) {
    // A box that was already answered can remain a child of the window under the same name, so the
    // visible one is the one being asked.
    for (QMessageBox* box : w->findChildren<QMessageBox*>(QStringLiteral("discardDraft"))) {
        if (box->isVisible()) return box;
    }
    return nullptr;
}

// Presses the button with exactly this label; with no such label nothing is pressed and the
// question stays up. The box must not be null, so callers wait for it first.
void answer(QMessageBox* box, const QString& button) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
    }
    QApplication::processEvents();
}

// The window in a preset of its own, opened by the menu's command, with the
// keys going to it.
struct CaptureIn {
    // For "doom" the settings file reads [quivane] and keymap = "doom". The program takes it at
    // construction, which is why a test that needs another preset cannot use the Capturing
    // fixture.
    explicit CaptureIn(const char* preset)
        : p(std::string("[quivane]\nkeymap = \"") + preset + "\"\n") {
        std::ofstream(p.root / "config/capture.toml", std::ios::binary) << templates;
        p.open("notes/garden.org");
    }
    CaptureWindow* open() {
        // Runs the command by name, as the key for it differs from preset to preset.
        p.app->commands().run(u"app.capture");
        EXPECT_TRUE(until([] { return shownCapture() != nullptr; }));
        CaptureWindow* w = shownCapture();
        if (w) {
            // The wait gives the window time to become active; its result is dropped because a
            // missed activation is not what these tests check.
            w->activateWindow();
            (void)QTest::qWaitForWindowActive(w);
            // From here the program's keys() and type() reach the draft instead of the main
            // window.
            p.keysTo = w;
        }
        return w;
    }
    Program p;
};

// Gives each test a fresh program in its default settings, with the templates in place and
// garden.org open in the main window. C-c c opens the capture window there.
class Capturing : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(p.root / "config/capture.toml", std::ios::binary) << templates;
        p.open("notes/garden.org");
    }
    CaptureWindow* window() {
        auto* found = qobject_cast<CaptureWindow*>(QApplication::activeWindow());
        if (found) return found;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* c = qobject_cast<CaptureWindow*>(w); c && c->isVisible()) return c;
        }
        return nullptr;
    }
    // Types into the window keysTo names, so keysTo must not still point at an earlier capture
    // window. It can return null after a failed wait, hence the ASSERT_NE in the tests.
    CaptureWindow* openWithKeys() {
        p.keys("C-c c");
        EXPECT_TRUE(until([this] { return window() != nullptr; }));
        CaptureWindow* w = window();
        if (w) {
            w->activateWindow();
            (void)QTest::qWaitForWindowActive(w);
        }
        return w;
    }
    // The Todo template's draft, opened and chosen by the preset's keys,
    // with `text` typed into it; the keys go to it from then on. None when
    // the window or its draft did not open.
    CaptureWindow* todoDraftWithKeys(const std::string& text) {
        // An earlier draft may have left the keys aimed at its window, by now hidden; C-c c has to
        // go to the main window.
        p.keysTo = nullptr;
        CaptureWindow* w = openWithKeys();
        if (!w) return nullptr;
        p.keysTo = w;
        p.keys("t");
        // Typing goes on only in an open draft. On the list the letters of the text would be taken
        // as template keys.
        if (w->view().state() != CaptureView::State::editor) {
            ADD_FAILURE() << "the Todo template opened no draft";
            return nullptr;
        }
        p.type(text);
        return w;
    }
    // Sends the press to the native window rather than to a widget, so Qt picks the receiver by
    // shortcut and focus as it does for a real key.
    static void key(CaptureWindow* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(w->windowHandle(), k, mods);
        QApplication::processEvents();
    }
    static void type(CaptureWindow* w, const std::string& text) {
        // One press per byte, so the text has to be plain ASCII. Capitals are sent with Shift, as
        // a keyboard would: the B of "Buy milk" is Shift and B.
        for (char c : text) {
            QTest::keyClick(w->windowHandle(), c, c >= 'A' && c <= 'Z' ? Qt::ShiftModifier : Qt::NoModifier);
            QApplication::processEvents();
        }
    }
    static QString headline(CaptureWindow* w) {
        // The headline of the page shown: the first label of the current page.
        for (QLabel* label : w->findChildren<QLabel*>()) {
            // Labels on the pages not shown are not visible, and bold sets the headline apart from
            // the other labels. With no match the result is empty.
            if (label->isVisible() && label->font().bold()) return label->text();
        }
        return {};
    }
    // Finds the row by its object name, "row:" and the template's key. An empty list means there
    // is no such row, which tests use to see that the list was narrowed; a row that was merely
    // hidden would still be found.
    static QStringList rowLabels(CaptureWindow* w, const QString& key) {
        QStringList out;
        if (auto* row = w->findChild<QPushButton*>(QStringLiteral("row:") + key)) {
            for (QLabel* label : row->findChildren<QLabel*>())
                out << label->text();
        }
        return out;
    }
    // Empty when the label is missing or hidden, so an old message that is no longer shown does
    // not count as a problem.
    static QString problem(CaptureWindow* w) {
        auto* label = w->findChild<QLabel*>(QStringLiteral("problem"));
        return label && label->isVisible() ? label->text() : QString();
    }

    Program p;
};


TEST_F(Capturing, KeysWalkTheListAndTheRowsSayWhereTemplatesFile) {
    CaptureWindow* w = openWithKeys();
    ASSERT_NE(w, nullptr);
    shoot(*w, "capture-list");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Capture"));
    EXPECT_EQ(w->width(), 520);
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(headline(w), QStringLiteral("Capture"));
    EXPECT_EQ(rowLabels(w, "t"), (QStringList{"[t]", "Todo", "todo.org / Inbox"}));
    // A prefix has two labels and no target, since it files nowhere itself; the ellipsis says that
    // more keys follow.
    EXPECT_EQ(rowLabels(w, "b"), (QStringList{"[b]", "Blog…"}));
    EXPECT_EQ(rowLabels(w, "j"), (QStringList{"[j]", "Journal", "j.org / Log / date tree"}));
    EXPECT_EQ(rowLabels(w, "c"), (QStringList{"[c]", "Clocked", "clocked entry"}));
    EXPECT_EQ(rowLabels(w, "d"), (QStringList{"[d]", "Note", "a new Denote note"}));

    // A key no template begins with, and Backspace with nothing typed, change nothing.
    type(w, "q");
    key(w, Qt::Key_Backspace);
    EXPECT_EQ(headline(w), QStringLiteral("Capture"));
    // "b" completes no template, so the list narrows to the keys that begin with it and the
    // headline shows what was typed so far. Backspace takes the letter back and the full list
    // returns.
    type(w, "b");
    EXPECT_EQ(headline(w), QStringLiteral("Capture: b"));
    EXPECT_EQ(rowLabels(w, "ba"), (QStringList{"[ba]", "Post", "blog.org / Posts / Drafts"}));
    EXPECT_TRUE(rowLabels(w, "t").isEmpty());
    key(w, Qt::Key_Backspace);
    EXPECT_EQ(headline(w), QStringLiteral("Capture"));

    // "t" is a whole key: chosen at once, before "tt" could be typed.
    type(w, "t");
    EXPECT_EQ(w->view().state(), CaptureView::State::editor);
    EXPECT_EQ(headline(w), QStringLiteral("Todo \u2192 todo.org / Inbox"));
    EXPECT_TRUE(entry(w)->hasFocus());
    shoot(*w, "capture-editor");
    // Nothing was typed into the draft, so Escape closes the window without a question.
    key(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Capturing, TheEntryIsFiledWithCtrlReturnAndTheEchoAreaSaysWhere) {
    CaptureWindow* w = openWithKeys();
    ASSERT_NE(w, nullptr);
    type(w, "t");
    // The caret stands where the template's cursor escape was.
    type(w, "Buy milk");
    // The window hides once the entry is filed, and the message for the main window's echo area is
    // set by then.
    key(w, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(until([&] { return !w->isVisible(); }));
    EXPECT_EQ(p.app->commands().message(), u"Captured to todo.org / Inbox");
    // Neither the file nor its headline was there before: filing makes both and puts the entry one
    // level below Inbox, so the template's one star becomes two.
    EXPECT_EQ(read(p.root / "notes/todo.org"), "* Inbox\n** TODO Buy milk\n");

    // Opened again, it starts over on the list.
    w = openWithKeys();
    ASSERT_NE(w, nullptr);
    // The window must not come back with the draft it has just filed.
    EXPECT_EQ(w->view().state(), CaptureView::State::list);
}

TEST_F(Capturing, QuestionsComeFirstAndContinueFillsTheEntry) {
    // The path Posts/Drafts has to lead somewhere in the middle of the file, so the test can tell
    // an entry filed below Drafts from one added at the end.
    p.write("notes/blog.org", "* Posts\n** Drafts\n* Later\n");
    CaptureWindow* w = openWithKeys();
    ASSERT_NE(w, nullptr);
    // Two keys in one go: "b" narrows the list and "a" completes "ba", whose template has a
    // question.
    type(w, "ba");
    ASSERT_EQ(w->view().state(), CaptureView::State::questions);
    EXPECT_EQ(headline(w), QStringLiteral("Post"));
    auto* field = w->findChild<QLineEdit*>(QStringLiteral("question:0"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());
    shoot(*w, "capture-questions");
    type(w, "Hello");
    key(w, Qt::Key_Return);
    ASSERT_EQ(w->view().state(), CaptureView::State::editor);
    // The answer takes the place of the prompt, and the empty second line is where the caret's
    // escape stood.
    EXPECT_EQ(draft(w), QStringLiteral("* Hello\n\n"));
    // The keypad's Enter files just as Return does.
    key(w, Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_TRUE(until([&] { return !w->isVisible(); })) << problem(w).toStdString();
    // Drafts is at level two, so the entry goes in at level three, before Later. The draft's empty
    // last line is not carried into the file.
    EXPECT_EQ(read(p.root / "notes/blog.org"), "* Posts\n** Drafts\n*** Hello\n* Later\n");
}

// The draft takes the preset's editing keys, files with C-c C-c and leaves
// with C-c C-k, C-g or Escape, which ask first once something was typed.
// Undo in the draft takes back what was typed and stops at the template's
// text: the template filling the draft is no step to undo.
TEST_F(Capturing, UndoInTheDraftStopsAtTheTemplatesText) {
    CaptureWindow* w = todoDraftWithKeys("Oats");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(draft(w), QStringLiteral("* TODO Oats\n"));
    // One undo takes back the whole word, not one letter of it.
    p.keys("C-/");
    EXPECT_EQ(draft(w), QStringLiteral("* TODO \n"));
    // A further undo has nothing left to take back: were the template's insertion a step of its
    // own, the draft would now be empty.
    p.keys("C-/");
    EXPECT_EQ(draft(w), QStringLiteral("* TODO \n"));
}

TEST_F(Capturing, TheDraftTakesTheEmacsKeysAndAsksBeforeATypedDraftGoes) {
    CaptureWindow* w = todoDraftWithKeys("Buy milk");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(draft(w), QStringLiteral("* TODO Buy milk\n"));
    // C-a goes to the line's start: a letter typed then replaces nothing.
    p.keys("C-a");
    EXPECT_EQ(w->draft().selection(), (TextRange{0, 0}));
    // Kills the text of the line and leaves its newline, so the draft is "\n" and not empty.
    p.keys("C-k");
    EXPECT_EQ(draft(w), QStringLiteral("\n"));
    p.keys("C-y");
    EXPECT_EQ(draft(w), QStringLiteral("* TODO Buy milk\n"));
    // The first undo takes back the yank, the second the kill, so the text is gone and then there
    // again.
    p.keys("C-/");
    EXPECT_EQ(draft(w), QStringLiteral("\n"));
    p.keys("C-/");
    EXPECT_EQ(draft(w), QStringLiteral("* TODO Buy milk\n"));
    // The view's copy of the text must follow each edit and undo made in the editor, not just the
    // typing.
    EXPECT_EQ(utf16ToUtf8(w->view().text()), "* TODO Buy milk\n");

    // Each leaving key asks; Keep Editing keeps the draft and its window.
    for (const char* leave : {"ESC", "C-g", "C-c C-k"}) {
        SCOPED_TRACE(leave);
        p.keys(leave);
        ASSERT_TRUE(until([&] { return discardQuestion(w) != nullptr; }));
        answer(discardQuestion(w), QStringLiteral("Keep Editing"));
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(draft(w), QStringLiteral("* TODO Buy milk\n"));
        // The keys go to the draft again.
        EXPECT_TRUE(until([&] { return entry(w)->hasFocus(); }));
        p.keys("!");
        EXPECT_EQ(draft(w), QStringLiteral("* TODO Buy milk!\n"));
        // Takes the "!" away again, so each round starts from the same text.
        p.keys("DEL");
    }
    // Discard lets it go.
    p.keys("C-c C-k");
    ASSERT_TRUE(until([&] { return discardQuestion(w) != nullptr; }));
    answer(discardQuestion(w), QStringLiteral("Discard"));
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(fs::exists(p.root / "notes/todo.org"));

    // C-c C-c files.
    w = todoDraftWithKeys("Oats");
    ASSERT_NE(w, nullptr);
    p.keys("C-c C-c");
    EXPECT_TRUE(until([&] { return !w->isVisible(); }));
    p.keysTo = nullptr;
    EXPECT_EQ(read(p.root / "notes/todo.org"), "* Inbox\n** TODO Oats\n");
}

TEST(CaptureKeys, TheDraftOpensForTypingInVimKeysAndZZFilesIt) {
    CaptureIn in("doom");
    Program* q = &in.p;
    CaptureWindow* w = in.open();
    ASSERT_NE(w, nullptr);
    q->keys("t");
    ASSERT_EQ(w->view().state(), CaptureView::State::editor);
    // Typed with no "i" before it: the draft opens in insert mode. Read as normal mode commands,
    // these letters would not give the text Hinge.
    q->type("Hinge");
    // Escape leaves insert mode, not the draft; "u" undoes the typing.
    q->keys("ESC");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(discardQuestion(w), nullptr);
    EXPECT_EQ(w->draft().vim().mode, Vim::Mode::normal);
    // Z Q is this preset's way to leave the draft, and it asks as well because something was
    // typed.
    q->keys("Z Q");
    ASSERT_TRUE(until([&] { return discardQuestion(w) != nullptr; }));
    answer(discardQuestion(w), QStringLiteral("Keep Editing"));
    EXPECT_EQ(draft(w), QStringLiteral("* TODO Hinge\n"));
    // The whole word went in during one stay in insert mode, so one "u" removes it and leaves the
    // template's text.
    q->keys("u");
    EXPECT_EQ(draft(w), QStringLiteral("* TODO \n"));
    q->keys("a");
    q->type("Oil");
    // Z Z is a normal mode command, so insert mode has to be left first; the ESC asks nothing
    // here.
    q->keys("ESC Z Z");
    EXPECT_TRUE(until([&] { return !w->isVisible(); }));
    q->keysTo = nullptr;
    EXPECT_EQ(read(q->root / "notes/todo.org"), "* Inbox\n** TODO Oil\n");
}

TEST(CaptureKeys, EscapeAsksInTheMacPresetAndCtrlReturnFiles) {
    CaptureIn in("mac");
    Program* q = &in.p;
    CaptureWindow* w = in.open();
    ASSERT_NE(w, nullptr);
    q->keys("t");
    q->type("Rope");
    // Without Vim's modes Escape means leaving, so a draft with typed text asks at once.
    q->keys("ESC");
    ASSERT_TRUE(until([&] { return discardQuestion(w) != nullptr; }));
    answer(discardQuestion(w), QStringLiteral("Keep Editing"));
    q->keys("C-RET");
    EXPECT_TRUE(until([&] { return !w->isVisible(); }));
    q->keysTo = nullptr;
    EXPECT_EQ(read(q->root / "notes/todo.org"), "* Inbox\n** TODO Rope\n");
}

TEST_F(Capturing, RequestsOpenTheWindowAndAnUnknownKeyIsSaidInRed) {
    // No template begins with "q", yet the window opens: it stays on the list and names the key it
    // could not find.
    p.app->commands().handle(u"quivane://capture?template=q");
    ASSERT_TRUE(until([this] { return window() != nullptr; }));
    CaptureWindow* w = window();
    EXPECT_EQ(problem(w), QStringLiteral("No capture template \"q\""));
    EXPECT_EQ(w->view().state(), CaptureView::State::list);
    // The window has taken the request; one left behind could be carried out again.
    EXPECT_FALSE(p.app->commands().captureRequest());

    // A request naming a template while the window is open starts over on it.
    p.app->commands().handle(u"org-protocol://capture?template=t&body=From%20the%20web");
    // The earlier message must go as well, since it was about the request before this one.
    EXPECT_TRUE(until([&] { return w->view().state() == CaptureView::State::editor; }));
    EXPECT_EQ(problem(w), QString());
}

TEST_F(Capturing, AnImmediateFinishThatFailsShowsTheEntryWithTheProblem) {
    CaptureWindow* w = openWithKeys();
    ASSERT_NE(w, nullptr);
    // This template would normally file and close without showing its draft. As its target cannot
    // be found, the window stays open with the text, so nothing is lost and the reason can be
    // read.
    type(w, "x");
    EXPECT_EQ(w->view().state(), CaptureView::State::editor);
    EXPECT_EQ(problem(w), QStringLiteral("Cannot find target ID \"no-such-id\""));
    EXPECT_EQ(draft(w), QStringLiteral("* quick\n"));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(Capturing, ACaptureForTomorrowIsScheduledThenButItsClockStartsNow) {
    // Taken before the capture starts, so the clock's start can be measured against it below.
    const auto before = std::chrono::system_clock::now();
    // The day is counted in the system's time zone; the next number is tomorrow.
    const std::int64_t today = Days::absolute(std::chrono::time_point_cast<Instant::duration>(before),
                                              CalendarContext::systemZone());
    p.app->commands().capture(today + 1);
    ASSERT_TRUE(until([this] { return window() != nullptr; }));
    CaptureWindow* w = window();
    EXPECT_TRUE(headline(w).startsWith(QStringLiteral("Capture, scheduled "))) << headline(w).toStdString();
    w->activateWindow();
    (void)QTest::qWaitForWindowActive(w);
    type(w, "w");
    ASSERT_EQ(w->view().state(), CaptureView::State::editor);
    EXPECT_TRUE(draft(w).contains(QStringLiteral("SCHEDULED: <")));
    type(w, "Report");
    key(w, Qt::Key_Return, Qt::ControlModifier);
    // The work template clocks in on filing and keeps the clock running after the window has gone.
    // Asserted, because the start time is read from it next; the long message tells a refused
    // filing from an unanswered prompt.
    ASSERT_TRUE(until([&] { return p.app->clock().running().has_value(); }))
        << problem(w).toStdString() << " / " << utf16ToUtf8(p.app->commands().message().value_or(u""))
        << " / "
        << (p.app->commands().prompt() ? utf16ToUtf8(p.app->commands().prompt()->prompt.message) : "");
    const Instant started = p.app->clock().running()->startedAt;
    // Two minutes leave room for a slow run while still telling the present from the day the entry
    // is scheduled for.
    EXPECT_LT(std::chrono::abs(started - std::chrono::time_point_cast<Instant::duration>(before)),
              std::chrono::minutes(2));
    const std::string text = read(p.root / "notes/work.org");
    // The search stops at "<" because the date depends on the day the test runs. The entry sits at
    // level two, below Tasks.
    EXPECT_NE(text.find("** TODO Report\nSCHEDULED: <"), std::string::npos) << text;
}

TEST_F(Capturing, AFileOutsideTheWorkspaceIsWrittenOnlyAfterAYes) {
    const fs::path outside = p.root / "outside.org";
    // Replaces the templates from SetUp() while the program is already running; the window shows
    // the new ones because it is opened afterwards.
    std::ofstream(p.root / "config/capture.toml", std::ios::binary)
        << "[[template]]\nkey = \"o\"\nfile = \"" << outside.string() << "\"\ntemplate = \"* %?\"\n";
    CaptureWindow* w = openWithKeys();
    ASSERT_NE(w, nullptr);
    type(w, "o");
    ASSERT_EQ(w->view().state(), CaptureView::State::editor) << problem(w).toStdString();
    type(w, "Away");
    // The same draft is filed twice: No must leave it as it was, so that Yes can then file it
    // without any retyping.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        // The question of the round before had the focus, so the window is made active again
        // before the key is sent.
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w);
        key(w, Qt::Key_Return, Qt::ControlModifier);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(until([&] {
            for (QMessageBox* shown : w->findChildren<QMessageBox*>()) {
                // The box from the No round may still be a child of the window, hidden; the
                // visible one belongs to this round.
                if (shown->isVisible()) box = shown;
            }
            return box != nullptr;
        })) << int(answer) << " " << fs::exists(outside) << " " << w->isVisible() << " " << int(w->view().state()) << problem(w).toStdString()
            << " / " << utf16ToUtf8(p.app->commands().message().value_or(u""));
        EXPECT_EQ(box->text().toStdString(),
                  "Capture into " + outside.string() + ", which lies outside the workspace folders?");
        QTest::mouseClick(box->button(answer), Qt::LeftButton);
        QApplication::processEvents();
        if (answer == QMessageBox::No) {
            EXPECT_FALSE(fs::exists(outside));
            EXPECT_TRUE(w->isVisible());
        }
    }
    EXPECT_TRUE(until([&] { return !w->isVisible(); }));
    // With neither headline nor path in the template the entry goes in at the top level and keeps
    // its one star.
    EXPECT_EQ(read(outside), "* Away\n");
}

TEST_F(Capturing, RefileAsksInTheMainWindowAfterFiling) {
    CaptureWindow* w = openWithKeys();
    ASSERT_NE(w, nullptr);
    type(w, "t");
    type(w, "Move me");
    QPushButton* refile = nullptr;
    for (QPushButton* button : w->findChildren<QPushButton*>()) {
        // The button is found by its label, and the assertion below catches a label that has
        // changed.
        if (button->text() == QStringLiteral("Refile…")) refile = button;
    }
    ASSERT_NE(refile, nullptr);
    ASSERT_TRUE(refile->isVisible());
    QTest::mouseClick(refile, Qt::LeftButton);
    // The capture window files the entry first; the question where to move it then comes up as a
    // prompt of the main window.
    ASSERT_TRUE(until([this] { return p.app->commands().prompt().has_value(); }));
    EXPECT_EQ(p.app->commands().prompt()->prompt.message, u"Refile to:");
    EXPECT_TRUE(p.window->isVisible());
    // Cancelled: the entry stays where it was filed.
    p.app->commands().answer(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(read(p.root / "notes/todo.org"), "* Inbox\n** TODO Move me\n");
}

} // namespace
} // namespace quivane
