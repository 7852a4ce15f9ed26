// Incremental search, the completion pop-up, modal editing with its shared
// registers, marks, jumps and macros, ex command lines, spell-check marks
// and clicks on stars and checkboxes.

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QtCore/qtestsupport_core.h>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "EditorTesting.h"
#include "OrgEditorQt/CompletionPopup.h"
#include "OrgEditorQt/SpellChecker.h"

namespace quivane {
namespace {

using namespace testing;

// Drives whole OrgEditor objects through key events, named commands and direct calls, then
// compares the text, selection, highlights and echoed messages with exact offsets, counted in
// UTF-16 units from 0. Chords built here go straight to handleKey, while the typing helper sends
// key events to the active view, so both ways into the editor are exercised. Messages are
// collected through the editor's onMessage callback and the latest is compared. Registers, macros,
// prompt history and the last search string belong to the OrgEditor class rather than to one
// editor, so they outlast the editor that set them, and some tests depend on that.
KeyChord key(std::u16string_view k, KeyModifiers m = {}) { return KeyChord(k, m); }
KeyChord ctrl(std::u16string_view k) { return KeyChord(k, KeyModifiers::control); }

// Types through the active view's key events, as a user would.
void keys(OrgEditor& editor, std::u16string_view typed) {
    // Qt names a letter key by its upper-case code, so the case travels in the modifier and in the
    // text: "a" goes out as Key_A with text "a", "A" as Key_A with Shift. Other characters go by
    // their own code without Shift, even ":" or "?".
    for (QChar c : QString::fromStdU16String(std::u16string(typed))) {
        bool upper = c.isUpper();
        press(editor.textView(), c.isLetter() ? c.toUpper().unicode() : c.unicode(), upper ? Qt::ShiftModifier : Qt::NoModifier,
              QString(c));
    }
}

// Gives the first occurrence. A needle that is missing comes out as -1, since npos is cast to a
// signed number, so callers search for text they know is there.
std::int64_t at(std::u16string_view text, std::u16string_view needle) {
    return static_cast<std::int64_t>(text.find(needle));
}

// Installs itself as the editor's onMessage, replacing any callback set before. The lambda keeps
// this object's address, so an Echo must not be copied or moved away and must live as long as its
// editor may still send messages.
struct Echo {
    std::vector<std::u16string> messages;
    explicit Echo(OrgEditor& e) {
        e.onMessage = [this](const std::u16string& m) { messages.push_back(m); };
    }
    // Returns an empty string before the first message, because back() on an empty vector is
    // undefined; a message that never came then shows up as a failed comparison.
    std::u16string last() const { return messages.empty() ? u"" : messages.back(); }
};

// ---- Incremental search ----

TEST(ISearch, TypingSelectsTheNextMatchHighlightsTheOthersAndEchoes) {
    auto editor = editorOf(u"ab one ab two ab\n");
    Echo echo(*editor);
    // Offset 1 lies inside the first "ab", so the search forward passes that one by and lands on
    // the match at 7; the matches at 0 and 14 are left to be highlighted.
    editor->textView()->setCaret(1);
    editor->run(u"edit.isearch-forward");
    EXPECT_EQ(echo.last(), u"I-search: ");
    keys(*editor, u"ab");
    EXPECT_EQ(editor->selection(), (TextRange{7, 9}));
    EXPECT_EQ(editor->highlights(), (std::vector<TextRange>{{0, 2}, {14, 16}}));
    EXPECT_EQ(echo.last(), u"I-search: ab");
    editor->handleKey(ctrl(u"s"));
    EXPECT_EQ(editor->selection(), (TextRange{14, 16}));
    editor->handleKey(ctrl(u"s")); // nothing further: failing
    EXPECT_EQ(echo.last(), u"Failing I-search: ab");
    // Wrapping takes a second C-s: the one before it just reports the failure.
    editor->handleKey(ctrl(u"s"));
    EXPECT_EQ(echo.last(), u"Wrapped I-search: ab");
    EXPECT_TRUE(editor->handleKey(key(u"RET")));
    EXPECT_FALSE(editor->isearch());
    EXPECT_TRUE(editor->highlights().empty());
    // Read through the class, not the editor: accepting with RET stores the string where the next
    // editor's empty search finds it.
    EXPECT_EQ(OrgEditor::lastISearch(), u"ab");

    // Another editor repeats that string with C-s on an empty search.
    auto other = editorOf(u"xx ab\n");
    Echo otherEcho(*other);
    // Nothing is typed into this backward search, so the stored "ab" stays as it was for the C-s
    // further down.
    other->run(u"edit.isearch-backward");
    EXPECT_EQ(otherEcho.last(), u"I-search backward: ");
    other->textView()->setCaret(0);
    other->run(u"edit.isearch-forward");
    other->handleKey(ctrl(u"s"));
    EXPECT_EQ(other->selection(), (TextRange{3, 5}));
}

TEST(ISearch, ControlGDropsTheFailingPartThenQuitsToTheOrigin) {
    auto editor = editorOf(u"alpha beta\n");
    Echo echo(*editor);
    editor->textView()->setCaret(2);
    editor->run(u"edit.isearch-forward");
    keys(*editor, u"betx");
    EXPECT_EQ(echo.last(), u"Failing I-search: betx");
    // "bet" is found in "beta" and the x makes it fail, so this C-g takes off just the x and
    // leaves the search open.
    editor->handleKey(ctrl(u"g"));
    EXPECT_EQ(echo.last(), u"I-search: bet");
    EXPECT_TRUE(editor->isearch());
    // Now nothing is failing, so the same key ends the search and returns the caret to 2, where it
    // began.
    editor->handleKey(ctrl(u"g"));
    EXPECT_FALSE(editor->isearch());
    EXPECT_EQ(echo.last(), u"Quit");
    EXPECT_EQ(editor->selection(), (TextRange{2, 2}));
}

// A step that finds nothing in the first megabytes past the match leaves the
// rest of the file to a worker: the key shows at once, neither found nor
// failing, and the outcome shows when it comes. A key typed meanwhile waits
// for it; DEL takes the step back without it.
TEST(ISearch, AFarMatchOrAFailureShowsWhenTheScanEnds) {
    // Grows to at least 2,621,440 units, which is 5 MiB of UTF-16. Neither the first line nor the
    // filler holds an f, q or b, so a search for one of these must run through all of it.
    std::u16string text = u"near\n";
    while (text.size() < (std::size_t{5} << 20) / 2) text += u"xyz xyz xyz\n\n";
    text += u"far\n";
    const std::int64_t far = at(text, u"far");
    auto editor = editorOf(text);
    Echo echo(*editor);
    // qWaitFor keeps the event loop running, so the worker's outcome can be delivered while the
    // test waits. It reads isearch() on each turn, so a search must be open throughout.
    const auto settled = [&] { return QTest::qWaitFor([&] { return !editor->isearch()->unfinished; }, 20000); };
    editor->run(u"edit.isearch-forward");

    keys(*editor, u"f");
    EXPECT_TRUE(editor->isearch()->unfinished);
    EXPECT_EQ(echo.last(), u"I-search: f");
    EXPECT_EQ(editor->selection(), (TextRange{0, 0}));
    ASSERT_TRUE(settled());
    EXPECT_EQ(editor->selection(), (TextRange{far, far + 1}));
    EXPECT_EQ(echo.last(), u"I-search: f");

    // Takes back the step to the end of the text, so q is searched from offset 0 again. It occurs
    // nowhere, and the failure leaves the selection there.
    editor->handleKey(key(u"DEL"));
    keys(*editor, u"q");
    EXPECT_EQ(echo.last(), u"I-search: q");
    ASSERT_TRUE(settled());
    EXPECT_EQ(echo.last(), u"Failing I-search: q");
    EXPECT_EQ(editor->selection(), (TextRange{0, 0}));

    editor->handleKey(key(u"DEL"));
    keys(*editor, u"fa"); // "a" waits for what "f" finds
    // No waiting is needed at this point: handling "a" has already waited for "f" and then
    // extended that match from one unit to two.
    EXPECT_FALSE(editor->isearch()->unfinished);
    EXPECT_EQ(editor->selection(), (TextRange{far, far + 2}));

    editor->handleKey(ctrl(u"g"));
    editor->handleKey(ctrl(u"g"));
    // With the search over, the x is inserted at offset 0 and leaves the caret at 1, which becomes
    // the origin of the next search and the position checked at the end.
    keys(*editor, u"x");
    editor->run(u"edit.isearch-forward");
    keys(*editor, u"b");
    ASSERT_TRUE(editor->isearch()->unfinished);
    editor->handleKey(key(u"DEL")); // nothing shows of the dropped scan
    // Gives a worker that was dropped time to report; were its result still taken, the echo or the
    // selection would change within this wait.
    QTest::qWait(300);
    EXPECT_EQ(echo.last(), u"I-search: ");
    EXPECT_EQ(editor->selection(), (TextRange{1, 1}));
}

// The other matches follow every step: a DEL or a C-g back to a string
// searched before, and a repeat, show that string's matches again; a failing
// string stays failing as it grows; a text that changes under the search is
// searched afresh.
TEST(ISearch, OtherMatchesFollowEveryStepAndAChangedText) {
    auto editor = editorOf(u"ab abc abd xy\n");
    Echo echo(*editor);
    editor->run(u"edit.isearch-forward");
    // "ab" occurs at 0, 3 and 7. The search starts at 0 and selects that one, so these two remain
    // as the others.
    const std::vector<TextRange> ofAb{{3, 5}, {7, 9}};
    keys(*editor, u"ab");
    EXPECT_EQ(editor->highlights(), ofAb);
    keys(*editor, u"c");
    EXPECT_EQ(editor->selection(), (TextRange{3, 6}));
    EXPECT_TRUE(editor->highlights().empty());
    editor->handleKey(key(u"DEL"));
    EXPECT_EQ(editor->highlights(), ofAb);
    keys(*editor, u"q"); // "abq" fails
    EXPECT_EQ(echo.last(), u"Failing I-search: abq");
    EXPECT_TRUE(editor->highlights().empty());
    // Where a failing search leaves the selection is not fixed here; what matters is that a
    // further letter does not move it.
    const TextRange failedAt = editor->selection();
    keys(*editor, u"C");
    EXPECT_EQ(echo.last(), u"Failing I-search: abqC");
    EXPECT_EQ(editor->selection(), failedAt);
    EXPECT_TRUE(editor->highlights().empty());
    // One C-g drops the whole failing tail: from "abqC" both q and C go, back to the last string
    // that was found.
    editor->handleKey(ctrl(u"g"));
    EXPECT_EQ(echo.last(), u"I-search: ab");
    EXPECT_EQ(editor->highlights(), ofAb);
    editor->handleKey(ctrl(u"s"));
    EXPECT_EQ(editor->selection(), (TextRange{3, 5}));
    EXPECT_EQ(editor->highlights(), (std::vector<TextRange>{{0, 2}, {7, 9}}));

    // Another program changes the file while the search runs.
    const std::string disk = "ab ab ab\n";
    // The third "ab" stood at 7 in the old text and stands at 6 in the new one, so the selection
    // {6, 8} after C-s can come only from searching the changed text.
    editor->update([&](DocumentState& d) { d.diskChanged(std::vector<std::uint8_t>(disk.begin(), disk.end())); });
    editor->handleKey(ctrl(u"s"));
    EXPECT_EQ(editor->selection(), (TextRange{6, 8}));
    EXPECT_EQ(editor->highlights(), (std::vector<TextRange>{{0, 2}, {3, 5}}));
}

// The other matches are those of the page, so that a key in a large file
// scans what shows and not the whole text; the wheel brings those of the
// page it scrolls to.
TEST(ISearch, OtherMatchesAreThoseOfThePageAndFollowTheWheel) {
    std::u16string text = u"ab\n";
    for (int i = 0; i < 400; ++i)
        text += u"filler words\n";
    const auto far = static_cast<std::int64_t>(text.size());
    text += u"ab at the end\n";
    auto editor = editorOf(text);
    auto* view = editor->textView();
    view->show();
    press(view, Qt::Key_S, Qt::ControlModifier);
    type(view, QStringLiteral("ab"));
    EXPECT_EQ(editor->selection(), (TextRange{0, 2}));
    // The match on the last line exists but lies 400 lines below the page, so it is not listed
    // yet.
    EXPECT_TRUE(editor->highlights().empty());
    // The count of 400 bounds the loop should the bar never reach its maximum. An angle of -120 is
    // one notch of a common wheel, turned towards the end of the text.
    for (int i = 0; i < 400 && view->verticalScrollBar()->value() < view->verticalScrollBar()->maximum(); ++i) {
        QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    }
    EXPECT_TRUE(editor->isearch());
    // The match at 0 is still the selected one, and so is not among the others even though the
    // page has moved away from it.
    EXPECT_EQ(editor->highlights(), (std::vector<TextRange>{{far, far + 2}}));
    view->hide();
}

TEST(ISearch, DeleteEscapeAndTheModalPrompt) {
    auto editor = editorOf(u"one two one\n");
    Echo echo(*editor);
    editor->run(u"edit.isearch-forward");
    EXPECT_TRUE(editor->handleKey(key(u"DEL"))); // empty: keeps searching
    EXPECT_TRUE(editor->isearch());
    keys(*editor, u"two");
    // ESC accepts at the match and goes on as an ordinary key.
    EXPECT_FALSE(editor->isearchKey(key(u"ESC")));
    EXPECT_FALSE(editor->isearch());
    // Accepting collapses the selection to the end of the match: "two" covers 4 to 7.
    EXPECT_EQ(editor->selection(), (TextRange{7, 7}));

    // "/" and "?" from the modal layer: echo without a space, DEL and ESC cancel.
    editor->setModal(true);
    editor->textView()->setCaret(8);
    editor->handleKey(key(u"?"));
    ASSERT_TRUE(editor->isearch());
    keys(*editor, u"on");
    EXPECT_EQ(echo.last(), u"?on");
    EXPECT_TRUE(editor->handleKey(key(u"ESC")));
    EXPECT_FALSE(editor->isearch());
    // ESC at the modal prompt cancels instead of accepting, so the caret is back at 8 and the
    // match for "on" is given up.
    EXPECT_EQ(editor->selection(), (TextRange{8, 8}));
    editor->handleKey(key(u"/"));
    // DEL on an empty string closes the modal prompt, whereas the search started by the command
    // stayed open on the same key.
    EXPECT_TRUE(editor->handleKey(key(u"DEL")));
    EXPECT_FALSE(editor->isearch());
    // Accepting lands as the engine's search motion, recorded as a jump.
    editor->textView()->setCaret(0);
    editor->handleKey(key(u"/"));
    // The caret stands on the "one" at 0, and the modal search looks past it to the one at 8. RET
    // then leaves the caret at the start of the match, not at its end, and the jump list receives
    // the offset left behind, 0.
    keys(*editor, u"one");
    editor->handleKey(key(u"RET"));
    EXPECT_EQ(editor->selection(), (TextRange{8, 8}));
    EXPECT_EQ(editor->jumpList(), (std::vector<std::int64_t>{0}));
}

TEST(ISearch, AMatchInAFoldIsRevealed) {
    std::u16string text = u"* A\nhidden word\n* B\n";
    auto editor = editorOf(text);
    // A fold is named by the offset of its heading, here 0, and hides the line holding the word.
    // Finding a match there must remove the fold, or the selection would lie in text that does not
    // show.
    editor->setFolds({{0}, {}, {}});
    editor->textView()->setCaret(0);
    editor->run(u"edit.isearch-forward");
    keys(*editor, u"word");
    EXPECT_TRUE(editor->foldState().folds.empty());
    EXPECT_EQ(editor->selection(), (TextRange{at(text, u"word"), at(text, u"word") + 4}));
}

// ---- Completion ----

TEST(Completion, VisibleRowsFollowTheSelection) {
    Completion c;
    for (int i = 0; i < 40; ++i) c.candidates.push_back(u"c" + utf8ToUtf16(std::to_string(i)));
    CompletionPopup popup(c);
    EXPECT_EQ(popup.firstVisible(), 0u);
    // The list shows 16 rows and scrolls just far enough to keep the selected one as the last: 20
    // - 15 = 5 is the first row here, and 39 - 15 = 24 below. With no selection it starts at 0.
    popup.selection = 20;
    EXPECT_EQ(popup.firstVisible(), 5u);
    auto rows = popup.rowLabels();
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows.back(), u"c20");
    popup.selection = 39;
    EXPECT_EQ(popup.firstVisible(), 24u);
}

TEST(Completion, KeysOfTheOpenList) {
    auto editor = editorOf(u"#+STARTUP: \n");
    Echo echo(*editor);
    auto* view = editor->textView();
    view->setCaret(11);
    editor->run(u"editor.complete");
    ASSERT_TRUE(editor->completionShown());
    // This reference is good while the list is open. Nothing may use it after the RET below closes
    // the list, which is why the first candidate is copied out before that key.
    CompletionPopup& popup = *editor->completionPopup();
    std::size_t n = popup.completion.candidates.size();
    ASSERT_GT(n, 2u);
    EXPECT_EQ(editor->handleKey(ctrl(u"n")), true);
    EXPECT_EQ(popup.selection, 0u);
    editor->handleKey(ctrl(u"p"));
    // The selection is an optional, so this checks that no row is selected; row 0 would not pass.
    // "No row" is a stop of its own between the last row and the first, in both directions.
    EXPECT_FALSE(popup.selection);
    editor->handleKey(ctrl(u"p"));
    EXPECT_EQ(popup.selection, n - 1);
    editor->handleKey(ctrl(u"n")); // from the last row: none
    EXPECT_FALSE(popup.selection);
    editor->handleKey(ctrl(u"n"));
    std::u16string first = popup.completion.candidates.front();
    editor->handleKey(key(u"RET"));
    EXPECT_FALSE(editor->completionShown());
    EXPECT_EQ(editor->text(), u"#+STARTUP: " + first + u"\n");

    // RET with no row selected closes and goes on; ESC and C-g close.
    view->setCaret(11);
    // Takes the accepted candidate out again, so that the list can be opened at the same place as
    // before.
    editor->replaceText(11, 11 + static_cast<std::int64_t>(first.size()), u"");
    editor->run(u"editor.complete");
    ASSERT_TRUE(editor->completionShown());
    // An empty result means the key was not used up: the list closes and RET goes on to its
    // ordinary meaning. C-g below gives true and ends with the list.
    EXPECT_FALSE(editor->completionKey(key(u"RET")).has_value());
    EXPECT_FALSE(editor->completionShown());
    editor->run(u"editor.complete");
    EXPECT_EQ(editor->completionKey(ctrl(u"g")), true);
    EXPECT_FALSE(editor->completionShown());

    // Nothing to complete in prose.
    editor->replaceText(0, editor->editorText().length(), u"plain words\n");
    view->setCaret(5);
    editor->run(u"editor.complete");
    EXPECT_EQ(echo.last(), u"No match");
}

TEST(Completion, TabTakesTheSelectedRowAndTypingNarrowsTheList) {
    auto editor = editorOf(u"#+STARTUP: \n");
    auto* view = editor->textView();
    view->setCaret(11);
    editor->run(u"editor.complete");
    ASSERT_TRUE(editor->completionShown());
    std::size_t all = editor->completionPopup()->completion.candidates.size();
    // Typing keeps the list open over the same place, with fewer rows.
    view->insertText(u"n");
    ASSERT_TRUE(editor->completionShown());
    EXPECT_LT(editor->completionPopup()->completion.candidates.size(), all);
    editor->handleKey(ctrl(u"n"));
    editor->handleKey(ctrl(u"n"));
    // Two C-n from no selection reach row 1. The string is copied because TAB closes the list it
    // lives in.
    std::u16string second = editor->completionPopup()->completion.candidates.at(1);
    EXPECT_TRUE(editor->handleKey(key(u"TAB")));
    EXPECT_FALSE(editor->completionShown());
    // The "n" typed to narrow the list is replaced by the candidate, not kept in front of it.
    EXPECT_EQ(editor->text(), u"#+STARTUP: " + second + u"\n");
    // Moving the caret away to where no completion starts closes the list.
    view->setCaret(11);
    editor->run(u"editor.complete");
    view->setCaret(1);
    EXPECT_FALSE(editor->completionShown());
}

// ---- Modal editing ----

TEST(Modal, ModeReportsAndTheBlockCaret) {
    auto editor = editorOf(u"hello world\n");
    std::vector<std::optional<std::u16string>> modes;
    editor->onModeChange = [&](std::optional<std::u16string> m) { modes.push_back(m); };
    editor->setModal(true);
    EXPECT_TRUE(editor->textView()->blockCursor());
    keys(*editor, u"i");
    EXPECT_FALSE(editor->textView()->blockCursor());
    keys(*editor, u"ab");
    editor->handleKey(key(u"ESC"));
    keys(*editor, u"vV");
    editor->handleKey(ctrl(u"v"));
    editor->handleKey(key(u"ESC"));
    keys(*editor, u"R");
    editor->handleKey(key(u"ESC"));
    editor->setModal(false);
    using M = std::optional<std::u16string>;
    // Ten reports for ten switches, in order. Going from one visual kind to another is reported
    // too, and leaving the modal layer gives nullopt instead of a name.
    EXPECT_EQ(modes, (std::vector<M>{u"normal", u"insert", u"normal", u"visual", u"visual-line", u"visual-block",
                                     u"normal", u"replace", u"normal", std::nullopt}));
    EXPECT_FALSE(editor->textView()->blockCursor());
    EXPECT_EQ(editor->text(), u"abhello world\n");
    // The insertion is repeated with ".".
    editor->setModal(true);
    editor->textView()->setCaret(0);
    keys(*editor, u"ixy");
    editor->handleKey(key(u"ESC"));
    keys(*editor, u"0.");
    EXPECT_EQ(editor->text(), u"xyxyabhello world\n");
}

TEST(Modal, JumpList) {
    auto editor = editorOf(u"some text that is long enough for the offsets here\n");
    editor->jumped(5);
    editor->jumped(9);
    // A jump from the offset recorded last adds nothing, so the list stays {5, 9}.
    editor->jumped(9);
    EXPECT_EQ(editor->jumpList(), (std::vector<std::int64_t>{5, 9}));
    editor->jumped(12);
    // The index equals the list's size, 3, when no travelling is under way: it stands one past the
    // last entry.
    EXPECT_EQ(editor->jumpIndex(), 3);

    auto back = editorOf(u"some text that is long enough for the offsets here\n");
    back->jumped(5);
    back->jumped(9);
    back->textView()->setCaret(40);
    // Going back from the newest end first records the place being left, 40, so that jumpForward
    // can return to it; then it moves to the entry before, 9 at index 1.
    back->jumpBack(1);
    EXPECT_EQ(back->jumpList(), (std::vector<std::int64_t>{5, 9, 40}));
    EXPECT_EQ(back->jumpIndex(), 1);
    EXPECT_EQ(back->selection().start, 9);
    // Five steps back do not exist from index 1, and the move is refused as a whole: stopping at
    // the oldest entry would have given index 0.
    back->jumpBack(5);
    EXPECT_EQ(back->jumpIndex(), 1);
    back->jumpForward(1);
    EXPECT_EQ(back->jumpIndex(), 2);
    back->jumpForward(1); // at the last entry: nothing
    EXPECT_EQ(back->jumpIndex(), 2);
    back->jumpBack(1);
    back->jumped(30); // after travelling back the entries ahead go
    // The entry travelled to goes as well: from index 1 both 9 and 40 are dropped, and 30 follows
    // 5.
    EXPECT_EQ(back->jumpList(), (std::vector<std::int64_t>{5, 30}));
    EXPECT_EQ(back->jumpIndex(), 2);
    // Adds 0, 2, up to 200, which are 101 entries on top of 5 and 30. The list keeps the newest
    // 100 of these 103, so 5, 30 and 0 fall off and 2 comes first.
    for (int i = 0; i < 101; ++i) back->jumped(i * 2);
    EXPECT_EQ(back->jumpList().size(), 100u);
    EXPECT_EQ(back->jumpList().front(), 2);
}

TEST(Modal, RegistersAndFileMarksAreSharedBetweenEditors) {
    auto first = editorOf(u"  alpha line\nbeta\n");
    auto second = editorOf(u"gamma\n");
    first->setModal(true);
    second->setModal(true);
    first->textView()->setCaret(0);
    // The quote and "a" choose the register for the yank that follows. The yank takes the whole
    // line with its break, so the other editor puts it as a line of its own below the caret's.
    keys(*first, u"\"ayy");
    second->textView()->setCaret(0);
    keys(*second, u"\"ap");
    EXPECT_EQ(second->text(), u"gamma\n  alpha line\n");
    // The unnamed register is the system clipboard.
    first->textView()->setCaret(13);
    keys(*first, u"yy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("beta\n"));
    keys(*second, u"p");
    EXPECT_EQ(second->text(), u"gamma\n  alpha line\nbeta\n");

    // An upper-case mark set in one editor is a jump into it from another.
    first->textView()->setCaret(7);
    keys(*first, u"mA");
    // Starts with values no jump can give, so a callback that was not made fails the comparison.
    std::pair<OrgEditor*, std::int64_t> jump{nullptr, -1};
    second->onJumpToEditor = [&](OrgEditor* e, std::int64_t o) { jump = {e, o}; };
    keys(*second, u"'A");
    // The apostrophe goes to the first non-blank of the mark's line, 2 after the two leading
    // blanks; the backquote further down goes to the exact offset, 7.
    EXPECT_EQ(jump, (std::pair<OrgEditor*, std::int64_t>{first.get(), 2}));
    keys(*second, u"`A");
    EXPECT_EQ(jump, (std::pair<OrgEditor*, std::int64_t>{first.get(), 7}));
    // A lower-case mark stays with its editor and follows edits before it.
    keys(*first, u"ma");
    first->replaceText(0, 0, u"xyz");
    // Three units inserted at 0 move the mark from 7 to 10.
    EXPECT_EQ(first->vimMarks().at(u'a'), 10);
}

TEST(Modal, MacrosRecordPlayAndStopNesting) {
    auto editor = editorOf(u"1\n2\n3\n4\n5\n");
    Echo echo(*editor);
    editor->setModal(true);
    keys(*editor, u"qa");
    EXPECT_EQ(echo.last(), u"Defining keyboard macro\u2026");
    keys(*editor, u"ddq");
    EXPECT_EQ(echo.last(), u"Keyboard macro defined");
    EXPECT_EQ(OrgEditor::shared().macros[u'a'], (std::vector<KeyChord>{key(u"d"), key(u"d")}));
    EXPECT_EQ(editor->text(), u"2\n3\n4\n5\n");
    editor->playMacro(u'a', 3);
    EXPECT_EQ(editor->text(), u"5\n");
    editor->playMacro(u'z', 1);
    EXPECT_EQ(echo.last(), u"No macro in register z");
    // A macro that plays itself ends.
    OrgEditor::shared().macros[u'b'] = {key(u"@"), key(u"b")};
    editor->playMacro(u'b', 1);
    // Reaching this line is the check: playing the macro must return and not recurse without end.
    SUCCEED();
}

TEST(Modal, UndoLeavesTheCaretOnTheLastCharacter) {
    auto editor = editorOf(u"abc\n\nxyz\n");
    editor->setModal(true);
    editor->textView()->setCaret(2);
    keys(*editor, u"A");
    keys(*editor, u"def");
    editor->handleKey(key(u"ESC"));
    keys(*editor, u"u");
    EXPECT_EQ(editor->text(), u"abc\n\nxyz\n");
    // The insertion began at 3, after the "c", where a caret in normal mode does not rest; undo
    // therefore leaves it on the "c" at 2.
    EXPECT_EQ(editor->selection().start, 2);
}

// ---- Ex command lines ----

TEST(Ex, CommandsAndTheirMessages) {
    auto editor = editorOf(u"a\nb\n");
    Echo echo(*editor);
    std::vector<std::u16string> app;
    std::u16string opened;
    editor->onAppCommand = [&](const std::u16string& id) { app.push_back(id); };
    editor->onOpenFile = [&](const std::u16string& p) { opened = p; };
    for (auto line : {u"w", u" write ", u"bn", u"bN", u"bd!", u"ls", u"e", u"wq", u"x", u"noh"}) editor->ex(line);
    // Ten lines give nine commands, as "noh" sends none to the application. Blanks around a name
    // are ignored, and "wq" and "x" send just the save.
    EXPECT_EQ(app, (std::vector<std::u16string>{u"app.save", u"app.save", u"app.buffer.next", u"app.buffer.previous",
                                                 u"app.buffer.kill", u"app.buffer.switch", u"app.revert", u"app.save",
                                                 u"app.save"}));
    // The blanks before the path are dropped, while the one inside it is kept as part of the name.
    editor->ex(u"edit!   a b");
    EXPECT_EQ(opened, u"a b");
    // An unknown flag or a line range refuses the whole line, which is echoed back in full.
    for (auto line : {u"quit!", u"x!", u"s/a/b/q", u"1,5s/a/b/"}) {
        editor->ex(line);
        EXPECT_EQ(echo.last(), u"Not an editor command: " + std::u16string(line));
    }
    editor->ex(u"3");
    EXPECT_EQ(editor->selection().start, 2); // past the end: the start of the last line
    // A number below the first line is held to the start of the text, as one past the end is held
    // to the last line.
    editor->ex(u"-4");
    EXPECT_EQ(editor->selection().start, 0);
    editor->ex(u"2");
    EXPECT_EQ(editor->selection().start, 2);
}

TEST(Ex, Substitutions) {
    auto editor = editorOf(u"a a\nxy a xy\nA\n");
    Echo echo(*editor);
    editor->textView()->setCaret(0);
    // Without "g" just the first match on the caret's line changes, and the closing slash may be
    // left out.
    editor->ex(u"s/a/b");
    EXPECT_EQ(editor->text(), u"b a\nxy a xy\nA\n");
    EXPECT_EQ(echo.last(), u"1 substitution");
    editor->ex(u"%s/a/c/g");
    EXPECT_EQ(editor->text(), u"b c\nxy c xy\nA\n");
    // One match on each of the first two lines; the upper-case "A" does not count, since case
    // matters without the "i" flag.
    EXPECT_EQ(echo.last(), u"2 substitutions");
    editor->ex(u"%s/(x)(y)/\\2\\1/g");
    EXPECT_EQ(editor->text(), u"b c\nyx c yx\nA\n");
    // The pattern matches an empty stretch at the start of each of the three lines. The empty end
    // after the final break gets no mark and is not counted.
    editor->ex(u"%s/^/>/");
    EXPECT_EQ(editor->text(), u">b c\n>yx c yx\n>A\n");
    EXPECT_EQ(echo.last(), u"3 substitutions");
    // Offset 16 is the end of the third line, which starts at 14, so the command without a range
    // works on ">A".
    editor->textView()->setCaret(16);
    editor->ex(u"s/a/z/i");
    EXPECT_EQ(editor->text(), u">b c\n>yx c yx\n>z\n");
    editor->ex(u"s/q/z/");
    EXPECT_EQ(echo.last(), u"Pattern not found: q");
    editor->ex(u"%s/[/z/");
    EXPECT_EQ(echo.last(), u"Invalid pattern: [");
    // One undo takes the whole substitution back.
    editor->undo();
    // The two failed commands left no undo step of their own, so this undo reaches the change from
    // "A" to "z".
    EXPECT_EQ(editor->text(), u">b c\n>yx c yx\n>A\n");
}

TEST(Ex, PromptHistoryIsSharedAndNewestFirst) {
    auto editor = editorOf(u"one\ntwo\n");
    editor->setModal(true);
    std::optional<Prompt> asked;
    std::function<void(std::optional<std::u16string>)> reply;
    // Keeps the reply function instead of calling it, so the test can answer later, as a user at a
    // prompt would; nullopt stands for a cancelled prompt.
    editor->onPrompt = [&](const Prompt& p, std::function<void(std::optional<std::u16string>)> r) {
        asked = p;
        reply = std::move(r);
    };
    // The history is shared by all editors of the process, so entries from earlier use would upset
    // the exact lists and counts below.
    OrgEditor::shared().promptHistory.clear();
    keys(*editor, u":");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->key, u":");
    reply(u"2");
    EXPECT_EQ(editor->selection().start, 4);
    keys(*editor, u":");
    reply(u"1");
    keys(*editor, u":");
    reply(u"2");
    keys(*editor, u":");
    reply(std::nullopt);
    // Replies were 2, 1, 2 and a cancel. The repeated "2" moves to the end instead of appearing
    // twice, and the cancel leaves no entry.
    EXPECT_EQ(OrgEditor::shared().promptHistory[u":"], (std::vector<std::u16string>{u"1", u"2"}));
    for (int i = 0; i < 101; ++i) {
        keys(*editor, u":");
        // The number keeps the 101 lines distinct, so none merges with an earlier one and the
        // limit of 100 is what bounds the list.
        reply(u"noh" + std::u16string(static_cast<std::size_t>(i % 2), u' ') + utf8ToUtf16(std::to_string(i)));
    }
    EXPECT_EQ(OrgEditor::shared().promptHistory[u":"].size(), 100u);
    keys(*editor, u"q:");
    ASSERT_TRUE(asked);
    EXPECT_FALSE(asked->requireMatch);
    // Stored oldest first but offered newest first, so the first choice is the last entry stored.
    EXPECT_EQ(asked->choices.front(), OrgEditor::shared().promptHistory[u":"].back());
}

// ---- Spell checking and clicks ----

TEST(ViewToggles, SpellMarksSkipCodeLinksAndDates) {
    auto editor = editorOf(u"* Headng\nA wrongg word ~inlinecodde~ <2024-01-01 Mon> [[https://x.org][lnkk]]\n");
    Echo echo(*editor);
    editor->textView()->resize(800, 300);
    editor->finishStyling();
    // Adjacent is not overlapping: only the code range itself is refused.
    std::int64_t code = at(editor->text(), u"~inline");
    EXPECT_FALSE(editor->allowsSpellingMark({code + 1, code + 3}));
    EXPECT_TRUE(editor->allowsSpellingMark({code - 6, code}));
    editor->run(u"editor.toggle-spell-check");
    EXPECT_EQ(echo.last(), u"Spell checking enabled");
    // What follows needs real dictionary lookups; the range checks and the toggle's message above
    // are tested without one.
    if (!SpellChecker::shared().available()) GTEST_SKIP() << "no Hunspell dictionary installed (hunspell-en-us)";
    editor->checkVisibleSpelling();
    const auto& et = editor->editorText();
    // Looks at the second letter of the word's first occurrence, which is inside the word and so
    // clear of its edges.
    auto misspelled = [&](std::u16string_view w) {
        return et.attributes().attributes(et.attributes().at(et.lines(), at(editor->text(), w) + 1)).misspelled;
    };
    EXPECT_TRUE(misspelled(u"wrongg"));
    EXPECT_TRUE(misspelled(u"Headng"));
    EXPECT_FALSE(misspelled(u"word"));
    EXPECT_FALSE(misspelled(u"inlinecodde"));
    EXPECT_FALSE(misspelled(u"lnkk"));
    editor->run(u"editor.toggle-spell-check");
    EXPECT_EQ(echo.last(), u"Spell checking disabled");
    // Turning the check off also takes away marks already made.
    EXPECT_FALSE(misspelled(u"wrongg"));
}

TEST(ViewToggles, TruncationIsPerView) {
    auto editor = editorOf(std::u16string(400, u'w') + u"\n");
    Echo echo(*editor);
    auto* other = editor->addView();
    editor->run(u"editor.toggle-truncate-lines");
    EXPECT_EQ(echo.last(), u"Truncate long lines enabled");
    EXPECT_TRUE(editor->truncatesLines());
    EXPECT_FALSE(other->truncatesLines());
    // The 400 letters stay on one row in the view the command ran in, while the second view of the
    // same text keeps its own setting.
    EXPECT_EQ(editor->textView()->layout().block(1).layout.lineCount(), 1);
    editor->run(u"editor.toggle-truncate-lines");
    EXPECT_EQ(echo.last(), u"Truncate long lines disabled");
    // The view is detached before it is deleted, so that the editor no longer refers to it;
    // deleting it is left to the caller.
    editor->removeView(other);
    delete other;
}

TEST(ViewToggles, ClicksOnStarsAndCheckboxes) {
    std::u16string text = u"* A\nbody\n** B\n- [ ] task\n";
    auto editor = editorOf(text);
    editor->setFolds({});
    EXPECT_TRUE(editor->click(0)); // the stars cycle their heading
    EXPECT_EQ(editor->foldState().folds, (std::set<std::int64_t>{0}));
    // A false result means the click was not used up and goes on to place the caret.
    EXPECT_FALSE(editor->click(2)); // the title places the caret as usual
    // The click on the stars folded everything under "* A", the checkbox line included, so the
    // folds are opened again first.
    editor->setFolds({});
    std::int64_t box = at(text, u"[ ]");
    EXPECT_TRUE(editor->click(box + 1));
    EXPECT_EQ(editor->text(), u"* A\nbody\n** B\n- [X] task\n");
    EXPECT_FALSE(editor->click(box + 5)); // the item's text
}

} // namespace
} // namespace quivane
