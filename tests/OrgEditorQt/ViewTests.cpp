// The text view: layout per view, input methods, hidden markup, fragments,
// painting into an image, and the gutter.

#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QAccessible>
#include <QInputMethodEvent>
#include <QPainter>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <vector>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "EditorTesting.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgEditorQt/Fragments.h"
#include "OrgEditorQt/TextScrollBar.h"
#include "OrgPresentation/Styles/Presentation.h"

namespace quivane {
namespace {

using namespace testing;

TEST(TextView, TwoViewsWrapIndependently) {
    std::u16string line(300, u'w');
    for (std::size_t i = 5; i < line.size(); i += 6) line[i] = u' ';
    auto editor = editorOf(line + u"\nshort\n");
    auto* narrow = editor->textView();
    auto* wide = editor->addView();
    narrow->resize(400, 300);
    wide->resize(900, 300);
    narrow->show();
    wide->show();
    int narrowLines = narrow->layout().block(1).layout.lineCount();
    int wideLines = wide->layout().block(1).layout.lineCount();
    EXPECT_GT(narrowLines, wideLines);
    EXPECT_GT(wideLines, 1);
    // An edit reaches both views; each keeps its own wrapping.
    narrow->setCaret(0);
    type(narrow, "x");
    EXPECT_EQ(wide->layout().block(2).start, narrow->layout().block(2).start);
    EXPECT_EQ(narrow->layout().block(2).start, 302);
    narrow->hide();
    editor->removeView(wide);
    delete wide;
}

// A line holding one word of hundreds of thousands of units (an encoded
// image) lays out in rows no wider than the view, promptly: wrapping it at
// word boundaries took minutes.
TEST(TextView, AWordOfHundredsOfThousandsOfUnitsWrapsIntoRows) {
    const std::u16string word(300000, u'a');
    auto editor = editorOf(u"short\nsome words " + word + u" end\n");
    auto* view = editor->textView();
    view->resize(400, 300);
    view->show();
    // The line is laid out in pieces: all of them, stacked.
    int rows = 0;
    int units = 0;
    double bottom = view->layout().top(2);
    for (const ViewLayout::Placed& p : view->layout().blocksIn(2, QRectF(0, 0, 1e9, 1e9))) {
        const QTextLayout& layout = p.block->layout;
        EXPECT_DOUBLE_EQ(p.origin.y(), bottom);
        bottom += p.block->height;
        rows += layout.lineCount();
        for (int i = 0; i < layout.lineCount(); ++i) {
            EXPECT_LE(layout.lineAt(i).naturalTextWidth(), layout.lineAt(0).width() + 1);
            units += layout.lineAt(i).textLength();
        }
    }
    ASSERT_GT(rows, 1000);
    EXPECT_EQ(units, static_cast<int>(word.size() + 15));
    EXPECT_DOUBLE_EQ(bottom, view->layout().top(3));
    view->hide();
}

// A line of 150,000 units, a prose paragraph pasted whole, is laid out in
// pieces near what shows. After every key the caret is on the page, the
// page is what a layout made afresh paints (never blank), a click on the
// caret lands on it, and a key lays out a few pieces, never the line. At
// the end the pieces still tile the line exactly.
TEST(TextView, AHugeLineIsLaidOutNearWhatShows) {
    const char16_t* words[] = {u"the", u"quick", u"brown", u"fox", u"jumps", u"over", u"a", u"lazy", u"dog",
                               u"*bold*", u"/slanted/", u"[[https://example.org][a link]]"};
    std::u16string line;
    std::uint32_t seed = 7;
    while (line.size() < 150000) {
        seed = seed * 1103515245u + 12345u;
        line += words[(seed >> 16) % std::size(words)];
        line += u' ';
    }
    struct Step {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    const std::vector<Step> steps{
        {"C-End", Qt::Key_End, Qt::ControlModifier, {}},
        {"Up into the long line", Qt::Key_Up, {}, {}},
        {"Up", Qt::Key_Up, {}, {}},
        {"Left", Qt::Key_Left, {}, {}},
        {"a letter", Qt::Key_X, {}, QStringLiteral("x")},
        {"End of the line", Qt::Key_End, {}, {}},
        {"a letter at its end", Qt::Key_Y, {}, QStringLiteral("y")},
        {"PageUp", Qt::Key_PageUp, {}, {}},
        {"PageUp", Qt::Key_PageUp, {}, {}},
        {"Return in the middle", Qt::Key_Return, {}, {}},
        {"BackSpace joining it again", Qt::Key_Backspace, {}, {}},
        {"C-Home", Qt::Key_Home, Qt::ControlModifier, {}},
        {"Down into the long line", Qt::Key_Down, {}, {}},
        {"PageDown", Qt::Key_PageDown, {}, {}},
        {"PageDown", Qt::Key_PageDown, {}, {}},
        {"Down", Qt::Key_Down, {}, {}},
        {"BackSpace", Qt::Key_Backspace, {}, {}},
    };
    struct Mode {
        bool crlf, truncates, inBlock; // in a shaded block, with a number for every row
        bool hidesMarkup = false;       // the markup shown only on the caret's line
    };
    for (const auto& [crlf, truncates, inBlock, hidesMarkup] :
         {Mode{false, false, false}, Mode{true, false, false}, Mode{false, true, false}, Mode{false, false, true},
          Mode{false, false, false, true}}) {
        const std::u16string end = crlf ? u"\r\n" : u"\n";
        const std::u16string open = inBlock ? u"#+begin_example" + end : u"";
        const std::u16string close = inBlock ? u"#+end_example" + end : u"";
        const std::int64_t longNumber = inBlock ? 3 : 2;
        auto editor = editorOf(u"A first line" + end + open + line + end + close + u"last line" + end);
        auto* view = editor->textView();
        editor->setShowMarkup(!hidesMarkup);
        view->setTruncatesLines(truncates);
        if (inBlock) {
            view->setShowsLineNumbers(true);
            view->setLineNumbersType(LineNumbersType::visual);
        }
        view->resize(500, 400);
        view->show();
        while (!view->windowHandle() || !view->windowHandle()->isExposed()) QCoreApplication::processEvents();
        const auto settle = [&] {
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        };
        settle();
        const auto onScreen = [&] { return view->screen()->grabWindow(view->winId()).toImage(); };
        const std::string mode = std::string(crlf ? " (CR LF)" : "") + (truncates ? " (truncated)" : "") +
                                 (inBlock ? " (in a block)" : "") + (hidesMarkup ? " (markup hidden)" : "");
        for (const Step& step : steps) {
            const std::size_t laidOut = view->layout().layoutsMade();
            press(view, step.key, step.modifiers, step.text);
            settle();
            const std::string name = step.name + mode;
            EXPECT_LE(view->layout().layoutsMade() - laidOut, 12u) << name;
            EXPECT_LE(view->layout().piecesLaidOut(), 48u) << name;
            const std::int64_t caret = view->caret();
            const QRectF at = view->caretRect(caret);
            EXPECT_GE(at.top(), -1) << name;
            EXPECT_LE(at.bottom(), view->viewport()->height() + 1) << name;
            const QImage shown = onScreen();
            int inked = 0;
            for (int y = 0; y < shown.height(); y += 2)
                for (int x = 0; x < shown.width(); x += 2) inked += shown.pixel(x, y) != shown.pixel(0, 0);
            EXPECT_GT(inked, 500) << name;
            view->relayoutAll();
            view->viewport()->repaint();
            EXPECT_TRUE(shown == onScreen()) << name;
            if (!truncates || at.right() < view->viewport()->width()) {
                const QPointF point = at.center().toPoint();
                const QPointF global = view->viewport()->mapToGlobal(point);
                QMouseEvent down(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, {});
                QApplication::sendEvent(view->viewport(), &down);
                QMouseEvent up(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, {}, {});
                QApplication::sendEvent(view->viewport(), &up);
                EXPECT_EQ(view->caret(), caret) << name;
            }
        }
        // Two letters typed, a line split and joined again, one unit or line end taken back; no
        // line end split.
        const std::size_t before = 12 + open.size() + line.size() + close.size() + 9 + 3 * end.size();
        EXPECT_GE(editor->text().size(), before + 2 - end.size()) << mode;
        EXPECT_LE(editor->text().size(), before + 1) << mode;
        for (std::size_t cr = editor->text().find(u'\r'); cr != std::u16string::npos; cr = editor->text().find(u'\r', cr + 1))
            EXPECT_EQ(editor->text()[cr + 1], u'\n') << mode << " " << cr;
        // The pieces follow each other from the line's start to its end.
        const auto& lines = editor->editorText().lines();
        std::int64_t next = lines.start(longNumber);
        for (const ViewLayout::Placed& p : view->layout().blocksIn(longNumber, QRectF(-1, -1, 1e12, 1e12))) {
            EXPECT_EQ(p.block->start, next) << mode;
            next = p.block->start + p.block->length;
        }
        EXPECT_EQ(next, lines.end(longNumber, editor->editorText().length()) - 1) << mode;
        view->hide();
    }
}

// Letters typed one after another in a huge line keep the count of pieces
// that hold layouts true: an edit within the line counted its pieces twice,
// until the pruning that the count sets off read past what it gathered.
TEST(TextView, LettersTypedInAHugeLineKeepTheCountOfLaidOutPieces) {
    std::u16string line;
    while (line.size() < 150000) line += u"some words and [[https://example.org][a link]] ";
    auto editor = editorOf(u"A first line\n" + line + u"\nlast line\n");
    auto* view = editor->textView();
    editor->setShowMarkup(false);
    view->resize(1280, 860);
    view->show();
    while (!view->windowHandle() || !view->windowHandle()->isExposed()) QCoreApplication::processEvents();
    const std::int64_t middle = 13 + static_cast<std::int64_t>(line.find(u"]] ", line.size() / 2) + 2);
    editor->setSelection({middle, middle});
    view->scrollToCaret();
    for (int k = 0; k < 120; ++k) {
        press(view, Qt::Key_X, {}, QStringLiteral("x"));
        QCoreApplication::processEvents();
        ASSERT_LE(view->layout().piecesLaidOut(), 48u) << "letter " << k;
    }
}

// The caret is settled by laying out the long lines that show in the page
// above it, and what was found there is kept for the next keys on its line:
// a huge line that comes back above it (by undo) is laid out before the
// caret is placed again, so that the caret stays on the page once the line
// is painted.
TEST(TextView, ALongLineBackAboveTheCaretIsLaidOutBeforeIt) {
    // Links show their descriptions only: the line is far shorter laid out
    // than its estimate, so the caret below it moves once it is laid out.
    std::u16string huge;
    while (huge.size() < 150000) huge += u"[[https://example.org/a/long/path/to/a/page][a]] ";
    // Lines below the caret keep the page where it is when the lines above
    // it change their heights.
    std::u16string below;
    for (int i = 0; i < 60; ++i) below += u"a line below\n";
    auto editor = editorOf(u"* A\n" + huge + u"\n* B\nthe caret's line\n" + below);
    editor->setShowMarkup(false);
    auto* view = editor->textView();
    view->resize(500, 400);
    view->show();
    while (!view->windowHandle() || !view->windowHandle()->isExposed()) QCoreApplication::processEvents();
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    const auto toCaretsLine = [&] {
        view->setCaret(static_cast<std::int64_t>(editor->text().find(u"the caret's line") + 16));
    };
    const auto undo = [&] { press(view, Qt::Key_Slash, Qt::ControlModifier, QStringLiteral("/")); };
    press(view, Qt::Key_Home, Qt::ControlModifier);
    press(view, Qt::Key_Down);
    press(view, Qt::Key_K, Qt::ControlModifier, QStringLiteral("k"));
    settle();
    toCaretsLine();
    press(view, Qt::Key_X, {}, QStringLiteral("x"));
    settle();
    ASSERT_LT(view->layout().totalHeight(), 2000);
    undo(); // the letter
    undo(); // the line
    settle();
    toCaretsLine();
    press(view, Qt::Key_Y, {}, QStringLiteral("y"));
    settle();
    EXPECT_EQ(view->caret(), static_cast<std::int64_t>(editor->text().find(u"the caret's line") + 17));
    EXPECT_GT(view->layout().totalHeight(), 10000);
    const QRectF at = view->caretRect(view->caret());
    EXPECT_GE(at.top(), -1);
    EXPECT_LE(at.bottom(), view->viewport()->height() + 1);
    view->hide();
}

TEST(TextView, PreeditThenCommitIsOneEdit) {
    auto editor = editorOf(u"ab");
    auto* view = editor->textView();
    view->setCaret(1);
    QInputMethodEvent preedit(QStringLiteral("ka"), {});
    QApplication::sendEvent(view, &preedit);
    EXPECT_TRUE(view->hasMarkedText());
    EXPECT_EQ(editor->text(), u"ab");
    // Keys go to the input method while it composes, not to the key handler.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf16(u"\u304b"));
    QApplication::sendEvent(view, &commit);
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(editor->text(), u"a\u304bb");
    EXPECT_EQ(editor->document().text(), editor->text());
    EXPECT_EQ(editor->undoManager().undoCount(), 1u);
    editor->undo();
    EXPECT_EQ(editor->text(), u"ab");
}

TEST(TextView, EndStopsBeforeTheLineEndOfCrLfAndLfLinesAlike) {
    for (const std::u16string end : {u"\r\n", u"\n"}) {
        auto editor = editorOf(u"* task" + end + u"body" + end);
        auto* view = editor->textView();
        view->setCaret(2);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(view, &key);
        EXPECT_EQ(view->caret(), 6);
        // A click past the end of the line lands there too, not between CR and LF.
        view->show();
        const QPointF point(view->viewport()->width() - 10, view->caretRect(6).center().y());
        const QPointF global = view->viewport()->mapToGlobal(point);
        QMouseEvent down(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &down);
        QMouseEvent up(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, {}, {});
        QApplication::sendEvent(view->viewport(), &up);
        EXPECT_EQ(view->caret(), 6);
        view->hide();
    }
}

// Up and Down into a shorter line stop before its line end, and a letter
// typed there goes before the CR, as before an LF.
TEST(TextView, UpAndDownStopBeforeTheLineEndOfCrLfAndLfLinesAlike) {
    for (const std::u16string end : {u"\r\n", u"\n"}) {
        const std::u16string text = u"* a longer task" + end + u"body" + end + u"* another task" + end;
        const auto bodyEnd = static_cast<std::int64_t>(15 + end.size() + 4);
        for (const auto& [from, key] : {std::pair{std::int64_t{15}, Qt::Key_Down},
                                        std::pair{static_cast<std::int64_t>(text.size() - end.size()), Qt::Key_Up}}) {
            auto editor = editorOf(text);
            auto* view = editor->textView();
            view->show();
            view->setCaret(from);
            QKeyEvent move(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(view, &move);
            EXPECT_EQ(view->caret(), bodyEnd) << (key == Qt::Key_Up ? "Up" : "Down") << end.size();
            QKeyEvent letter(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier, QStringLiteral("Q"));
            QApplication::sendEvent(view, &letter);
            EXPECT_EQ(editor->text(), u"* a longer task" + end + u"bodyQ" + end + u"* another task" + end);
            view->hide();
        }
    }
}

TEST(TextView, ReturnEndsTheNewLineAsTheDocumentsLinesEnd) {
    for (const std::u16string end : {u"\r\n", u"\n"}) {
        auto editor = editorOf(u"* task" + end + u"body" + end);
        auto* view = editor->textView();
        view->setCaret(static_cast<std::int64_t>(6 + end.size() + 4));
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(view, &key);
        EXPECT_EQ(editor->text(), u"* task" + end + u"body" + end + end);
        EXPECT_EQ(view->caret(), static_cast<std::int64_t>(6 + end.size() + 4 + end.size()));
    }
}

TEST(TextView, MarkupHiddenOffTheCaretLineAndCollapsedInLayout) {
    auto editor = editorOf(u"some *bold* word\nsecond line\n");
    editor->setOptions(hidingOptions());
    editor->setShowMarkup(false);
    auto* view = editor->textView();
    view->setCaret(20);
    editor->finishStyling();
    const auto& et = editor->editorText();
    auto collapsed = [&](std::int64_t at) { return et.attributes().attributes(et.attributes().at(et.lines(), at)).collapsed; };
    EXPECT_TRUE(collapsed(5));
    EXPECT_TRUE(collapsed(10));
    EXPECT_FALSE(collapsed(6));
    // The layout holds a word joiner per hidden unit: positions stay equal,
    // and the hidden marker takes no room.
    auto& block = view->layout().block(1);
    EXPECT_EQ(block.layout.text().size(), 16);
    EXPECT_EQ(block.layout.text()[5].unicode(), 0x2060);
    EXPECT_DOUBLE_EQ(view->layout().caretRect(5).x(), view->layout().caretRect(6).x());
    // Hit testing at the bold word's first letter lands next to it, not in the hidden marker's place.
    QRectF b = view->layout().caretRect(7);
    std::int64_t hit = view->layout().offsetAt(QPointF(b.x() + 1, b.center().y()));
    EXPECT_EQ(hit, 7);
    // The caret entering the line reveals the markers; leaving it hides them again.
    view->setCaret(2);
    EXPECT_FALSE(collapsed(5));
    EXPECT_NE(view->layout().block(1).layout.text()[5].unicode(), 0x2060);
    // Caret motion across the revealed line steps one unit at a time.
    view->setCaret(4);
    view->doCommand(u"moveForward:");
    EXPECT_EQ(view->caret(), 5);
    view->doCommand(u"moveForward:");
    EXPECT_EQ(view->caret(), 6);
    view->doCommand(u"moveDown:");
    EXPECT_TRUE(collapsed(5));
    // Selecting across hidden markup from another line keeps exact offsets.
    view->setSelection(3, 12);
    EXPECT_EQ(editor->selection(), (TextRange{3, 12}));
}

TEST(TextView, AccessibleTextLeavesHiddenMarkupOut) {
    auto editor = editorOf(u"a *b* c\nnext\n");
    editor->setOptions(hidingOptions());
    editor->setShowMarkup(false);
    auto* view = editor->textView();
    view->setCaret(10);
    editor->finishStyling();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->textInterface(), nullptr);
    EXPECT_EQ(a->textInterface()->text(0, a->textInterface()->characterCount()), QStringLiteral("a b c\nnext\n"));
    // A stretch outside the shown text reads nothing.
    EXPECT_TRUE(a->textInterface()->text(-5, 1 << 30).isEmpty());
    EXPECT_EQ(a->textInterface()->cursorPosition(), 8);
}

TEST(Fragments, KindPerLine) {
    auto editor = editorOf(u"* Heading\n#+begin_src sh\necho\n#+end_src\n#+begin_quote\nquoted\n#+end_quote\n"
                           u"| a | b |\nplain \\alpha text\n");
    editor->setOptions(hidingOptions());
    editor->setShowMarkup(false);
    auto* view = editor->textView();
    view->setCaret(0);
    editor->finishStyling();
    LambdaCommand fold([](const EditContext& c) {
        return CommandStep::commit(EditResult{c.revision(), {}, {}, {Effect::fold(0)}});
    });
    editor->perform(fold, Instant{});
    view->setCaret(editor->text().size());
    EXPECT_EQ(view->fragmentKind(1), FragmentKind::foldedHeading);
    EXPECT_EQ(view->fragmentKind(2), FragmentKind::shaded);
    EXPECT_EQ(view->fragmentKind(3), FragmentKind::shaded);
    EXPECT_EQ(view->fragmentKind(4), FragmentKind::shaded);
    EXPECT_EQ(view->fragmentKind(6), FragmentKind::shaded);
    EXPECT_EQ(view->fragmentKind(8), FragmentKind::plain);
    EXPECT_EQ(view->fragmentKind(9), FragmentKind::entity);
    EXPECT_EQ(Fragments::choose(false, false, true, true, true), FragmentKind::image);
    EXPECT_EQ(Fragments::choose(false, false, false, true, true), FragmentKind::latex);
}

// The bands an edit in a block or a drawer makes again are those of the
// top-level parts around it; each step's bands equal the whole file's
// worked out afresh, also where the step splits or joins parts.
TEST(Fragments, BandsAfterEditsAreTheWholeFilesBands) {
    const std::u16string text = u"* One\n#+begin_src c\nint a;\n#+end_src\n"
                                u"* Two\ntext\n#+begin_example\nx\n#+end_example\n: fixed\n"
                                u"* Three\n#+begin_quote\nq\n#+end_quote\n* Four\n#+end_quote\n";
    auto editor = editorOf(text);
    const auto at = [&](std::u16string_view s) { return static_cast<std::int64_t>(editor->text().find(s)); };
    struct Step {
        const char* what;
        std::u16string_view before; // the edit starts where this text starts
        std::int64_t removed;
        std::u16string inserted;
    };
    const Step steps[] = {
        {"a heading between a block's lines splits its part", u"x\n#+end_example", 0, u"* Split\n"},
        {"taking it out again joins them", u"* Split\n", 8, u""},
        {"an end line unmade", u"#+end_src", 9, u"#+end_sr"},
        {"and made again", u"#+end_sr", 8, u"#+end_src"},
        {"a heading line taken out pairs a begin line with a later end line", u"* Four\n", 7, u""},
        {"a plain line made fixed width", u"text\n", 0, u": "},
        {"a begin line made in a part of its own", u"* One", 0, u"#+begin_src c\n"},
    };
    for (const Step& step : steps) {
        const std::int64_t start = at(step.before);
        ASSERT_GE(start, 0) << step.what;
        ASSERT_TRUE(editor->replaceText(start, start + step.removed, step.inserted)) << step.what;
        EXPECT_EQ(editor->shadedBlocks(), Presentation::shadedBlocks(editor->document().tree())) << step.what;
    }
    EXPECT_FALSE(editor->shadedBlocks().empty());
}

// Once the keys pause, the bands are checked against the whole file; in a
// file too large to walk on the main thread the answer comes back from a
// worker, and bands left wrong are mended by it.
TEST(Fragments, BandsOfALargeFileAreCheckedAfterThePause) {
    std::u16string text = u"* One heading over everything\n";
    while (static_cast<std::int64_t>(text.size()) < OrgEditor::blockCheckOffThread)
        text += u"stone water quiet cloud and the light\nriver morning notes\n\n";
    text += u"#+begin_src c\nint a;\n#+end_src\n";
    auto editor = editorOf(text);
    auto* view = editor->textView();
    view->resize(600, 400);
    view->show();
    const std::vector<TextRange> whole = Presentation::shadedBlocks(editor->document().tree());
    ASSERT_EQ(whole.size(), 1u);
    editor->setShadedBlocks({});
    view->setCaret(static_cast<std::int64_t>(text.find(u"river")));
    type(view, "x");
    const auto expected = Presentation::shadedBlocks(editor->document().tree());
    EXPECT_NE(editor->shadedBlocks(), expected); // a letter in a paragraph leaves them as they were
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (editor->shadedBlocks() != expected && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(editor->shadedBlocks(), expected);
}

// A large file's whole bands are worked out on a worker when the typing
// pauses; an answer that comes back after another edit is of a tree that is
// gone, and must not put the bands back where that edit moved them from.
TEST(Fragments, BandsWorkedOutAsideAfterAnEditAreDropped) {
    std::u16string text = u"* Top\n#+begin_src c\nint a;\n#+end_src\n";
    while (text.size() < (std::size_t{1} << 20) + 4096)
        text += u"* Heading with some words\nA line of body text below it.\n";
    text += u"* Last\n#+begin_example\nx\n#+end_example\n";
    auto editor = editorOf(text);
    const auto whole = [&] { return Presentation::shadedBlocks(editor->document().tree()); };
    const auto spin = [](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents();
    };
    // Every worker is held, so the first edit's check waits to run until
    // the second edit is made; its answer is then of the first edit's tree.
    QThreadPool& pool = *QThreadPool::globalInstance();
    auto release = std::make_shared<std::atomic<bool>>(false);
    struct Held {
        std::shared_ptr<std::atomic<bool>> release;
        ~Held() { *release = true; } // a failed step lets the workers go too
    } held{release};
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        pool.start([release] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    ASSERT_TRUE(editor->replaceText(0, 0, u"x"));
    spin(500);
    ASSERT_TRUE(editor->replaceText(0, 0, u"y\n"));
    *release = true;
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->shadedBlocks(), whole());
    // The second edit's own check, left to run, agrees with the edits.
    spin(500);
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->shadedBlocks(), whole());
    EXPECT_EQ(editor->shadedBlocks().size(), 2u);
}

QImage paint(OrgTextView* view) {
    QImage image(view->viewport()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    view->viewport()->render(&image);
    return image;
}

TEST(Fragments, BandAndSelectionColours) {
    ThemeSpec spec = ThemeSpec::defaults();
    spec.light[u"block-background"] = *RGBA::fromHex(u"#00ff00");
    spec.light[u"selection"] = *RGBA::fromHex(u"#ff0000");
    auto editor = editorOf(u"plain line\n#+begin_src sh\necho hi\n#+end_src\n");
    editor->setThemeSpec(spec);
    auto* view = editor->textView();
    view->resize(500, 300);
    view->setShowsLineNumbers(false);
    editor->finishStyling();
    auto& layout = view->layout();
    QRectF echoLine = view->caretRect(26);
    // Right of the text in a block line: the band's colour.
    QImage image = paint(view);
    EXPECT_EQ(image.pixelColor(400, static_cast<int>(echoLine.center().y())), QColor(0, 255, 0));
    // Not in a plain line.
    EXPECT_EQ(image.pixelColor(400, static_cast<int>(view->caretRect(2).center().y())), QColor(255, 255, 255));
    // A selection in a one-line block spans the band's height, in the focused colour when focused.
    view->show();
    view->activateWindow();
    QApplication::setActiveWindow(view);
    view->setFocus();
    view->setSelection(26, 30);
    ASSERT_TRUE(view->drawsFocused());
    image = paint(view);
    QRectF sel = view->caretRect(27);
    EXPECT_EQ(image.pixelColor(static_cast<int>(sel.x()) + 1, static_cast<int>(echoLine.top()) + 1), QColor(255, 0, 0));
    view->clearFocus();
    ASSERT_FALSE(view->drawsFocused());
    image = paint(view);
    QColor unfocused = image.pixelColor(static_cast<int>(sel.x()) + 1, static_cast<int>(echoLine.top()) + 1);
    EXPECT_NE(unfocused, QColor(255, 0, 0));
    EXPECT_NE(unfocused, QColor(0, 255, 0));
    (void)layout;
    view->hide();
}

// What an edit leaves on screen, painting only what it changed and moving
// what only moved, is what a paint of the whole view shows; a letter, a
// Return or a BackSpace repaints the lines around it.
// Markup shows on the caret's line only; a caret move within the line that
// was typed in leaves it styled as it is, and a move to another line styles
// both lines again.
TEST(TextView, TypingThenMovingInTheSameLineRestylesNothing) {
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        auto editor = editorOf(u"A *bold* line" + end + u"and a /second/ one" + end);
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        view->setCaret(2);
        press(view, Qt::Key_Right);
        type(view, "xy");
        const std::uint64_t styled = editor->restyleCount();
        press(view, Qt::Key_Left);
        press(view, Qt::Key_End);
        EXPECT_EQ(editor->restyleCount(), styled);
        press(view, Qt::Key_Down);
        EXPECT_GT(editor->restyleCount(), styled);
    }
}

// Letters, list bullets and emphasis marks typed and characters taken away
// all over drawers holding clock lines, notes, properties, paragraphs and
// tables, with LF and CR LF line ends: every line looks as it does in the
// same text opened afresh, also where an edit breaks a drawer's own lines.
TEST(TextView, EditsInDrawersStyleEveryLineAsAFreshEditor) {
    const std::vector<std::u16string> texts = {
        u"* H\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 10:00]--[2024-05-01 Wed 11:30] =>  1:30\n"
        u"- Note taken on [2024-05-02 Thu 09:00] \\\\\n  a *note\n  still* here\n\n\n:END:\nbody\n",
        u"* H\n:PROPERTIES:\n:ID: 42\n:CUSTOM: value\n:END:\ntext\n",
        u"* H\n:NOTES:\npara *bold\ncontinued* text\n\n| a | b |\n| 1 | 2 |\n:END:\n",
    };
    const std::vector<std::u16string> typed = {u"x", u"- ", u"*", u""};
    for (const std::u16string& lf : texts) {
        for (const bool crlf : {false, true}) {
            std::u16string text;
            for (char16_t c : lf) text += crlf && c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
            for (std::size_t at = 0; at < text.size(); ++at) {
                const std::u16string& put = typed[at % typed.size()];
                // The empty text takes away the character there, never half a line break.
                if (put.empty() && (text[at] == u'\n' || text[at] == u'\r')) continue;
                auto editor = editorOf(text);
                const auto p = static_cast<std::int64_t>(at);
                ASSERT_TRUE(editor->replaceText(p, put.empty() ? p + 1 : p, put));
                auto fresh = editorOf(editor->text());
                EXPECT_EQ(looks(*editor), looks(*fresh))
                    << "at " << at << " put '" << utf16ToUtf8(put) << "' crlf " << crlf << " in " << utf16ToUtf8(lf);
            }
        }
    }
}

// Files of one long section (paragraphs without a heading, a heading over a
// long list, a section whose sub-sections follow a long body): keys near the
// start, in the middle and near the end, some making or unmaking headings and
// items, leave every line as the same text opened afresh shows it.
TEST(TextView, EditsInOneLongSectionStyleAsAFreshEditor) {
    std::u16string paragraphs, list = u"* List\n", body = u"* H\n";
    for (int k = 0; k < 700; ++k) {
        const std::u16string n = utf8ToUtf16(std::to_string(k));
        paragraphs += u"words *bold* " + n + u"\nmore\n\n";
        list += u"- item /it/ " + n + u"\n";
        body += u"line " + n + u"\n";
    }
    body += u"** Sub\ntext\n*** Deeper\nend\n";
    struct Key {
        double at; // where, as a fraction of the text's length
        const char16_t* put;
    };
    const Key keys[] = {{0.5, u"x"}, {0.5, u"\n"}, {0.5, u"\n* "}, {0.5, u"\n- "}, {0.3, u""}, {0.98, u"\n** T"},
                        {0.02, u"*"}};
    for (const std::u16string* lf : {&paragraphs, &list, &body})
        for (const bool crlf : {false, true}) {
            std::u16string text;
            for (char16_t c : *lf) text += crlf && c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
            auto editor = editorOf(text);
            editor->setShowMarkup(false);
            editor->finishStyling();
            for (const Key& k : keys) {
                const std::u16string now = editor->text();
                // At a line's end, so that no line break is split.
                const auto p = static_cast<std::int64_t>(
                    now.find(crlf ? u"\r\n" : u"\n", static_cast<std::size_t>(static_cast<double>(now.size()) * k.at)));
                std::u16string put = k.put;
                if (crlf) {
                    std::u16string withCr;
                    for (char16_t c : put) withCr += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
                    put = withCr;
                }
                // The empty text takes away the character before the line's end.
                ASSERT_TRUE(editor->replaceText(put.empty() ? p - 1 : p, p, put));
                editor->finishStyling();
                auto fresh = editorOf(editor->text());
                fresh->setShowMarkup(false);
                fresh->finishStyling();
                EXPECT_EQ(looks(*editor), looks(*fresh)) << "key at " << k.at << " crlf " << crlf;
            }
        }
}

// An edit of top-level headings restyles and looks up folds again over the
// parts it meets (and the one before, whose end it may move), not over the
// text above them; an edit before the first heading reaches the start.
TEST(TextView, AnEditOfTopLevelHeadingsReachesTheirPartsAlone) {
    const std::u16string text = u"intro\n* A\nbody\n* B\n* C\nc body\n* D\n";
    const ChunkedText chunks(text);
    const auto at = [&](std::u16string_view s) { return static_cast<std::int64_t>(text.find(s)); };
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    struct Case {
        const char* name;
        std::int64_t from, to; // the edit's range
        TextRange reached;     // the range for an edit that touched heading lines
    };
    const Case cases[] = {
        {"from a title's end into the next heading",
         at(u"\n* C"),
         at(u"\n* C") + 3,
         {at(u"* A"), at(u"* D")}},
        {"across two parts",
         at(u"* C"),
         at(u"* D") + 3,
         {at(u"* B"), static_cast<std::int64_t>(text.size())}},
        {"from before the first heading", 2, at(u"* A") + 2, {0, at(u"* B")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrgEditor::affectedRange(tree, chunks, c.from, c.to, true), c.reached) << c.name;
}

// M-RET and its undo, and subtree moves down and back up, on top-level
// parts near the start, in the middle and at the end of a text with folded
// drawers and folded parts: every line looks, and the same lines hide, as in
// the same text opened afresh with the same folds; LF and CR LF.
TEST(TextView, OutlineKeysOnTopLevelPartsStyleAndFoldAsAFreshEditor) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = u"#+TITLE: parts" + eol;
        for (int k = 0; k < 12; ++k) {
            const std::u16string n = utf8ToUtf16(std::to_string(k));
            text += u"* TODO part *" + n + u"* :tag:" + eol;
            if (k % 3 == 0) text += u":PROPERTIES:" + eol + u":ID: " + n + eol + u":END:" + eol;
            if (k % 4 == 1) text += u":LOGBOOK:" + eol + u"- note /" + n + u"/" + eol + u":END:" + eol;
            if (k % 2 == 0) text += u"body " + n + eol + eol;
            if (k % 5 == 2) text += u"** sub " + n + eol;
        }
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        for (const int part : {1, 6, 11}) {
            auto editor = editorOf(text);
            editor->setShowMarkup(false);
            FoldState folds = editor->foldState();
            folds.folds.insert(static_cast<std::int64_t>(text.find(u"* TODO part *4*")));
            editor->setFolds(folds);
            auto* view = editor->textView();
            const std::u16string title = u"part *" + utf8ToUtf16(std::to_string(part)) + u"* :tag:";
            const auto expectFresh = [&](const std::string& step) {
                editor->finishStyling();
                auto fresh = editorOf(editor->text());
                fresh->setShowMarkup(false);
                fresh->setFolds(editor->foldState());
                fresh->finishStyling();
                const std::string name = label + " part " + std::to_string(part) + " " + step;
                EXPECT_EQ(looks(*editor), looks(*fresh)) << name;
                EXPECT_EQ(editor->hiddenRanges(), fresh->hiddenRanges()) << name;
            };
            const auto titleEnd = [&] {
                const std::u16string now = editor->text();
                return static_cast<std::int64_t>(now.find(title) + title.size());
            };
            view->setCaret(titleEnd());
            press(view, Qt::Key_Return, Qt::AltModifier, "\r");
            ASSERT_GT(editor->text().size(), text.size()) << label << " part " << part;
            type(view, "new");
            expectFresh("M-RET");
            press(view, Qt::Key_Slash, Qt::ControlModifier, "/");
            press(view, Qt::Key_Slash, Qt::ControlModifier, "/");
            ASSERT_EQ(editor->text(), text) << label << " part " << part;
            expectFresh("undone");
            view->setCaret(titleEnd());
            press(view, part == 11 ? Qt::Key_Up : Qt::Key_Down, Qt::AltModifier);
            ASSERT_NE(editor->text(), text) << label << " part " << part;
            expectFresh("moved");
            press(view, part == 11 ? Qt::Key_Down : Qt::Key_Up, Qt::AltModifier);
            ASSERT_EQ(editor->text(), text) << label << " part " << part;
            expectFresh("moved back");
        }
    }
}

// Tab on the heading of a section of thousands of lines hides and shows
// them as one run: the heights and tops of every line are those of an
// editor opened with the same folds, whichever way the sums are changed
// (the section most of the text or a part of it).
TEST(TextView, TabOnALongSectionLaysOutAsAFreshEditor) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        for (const int before : {0, 40}) {
            std::u16string text;
            for (int k = 0; k < before; ++k)
                text += u"* short " + utf8ToUtf16(std::to_string(k)) + eol + u"body" + eol;
            const auto heading = static_cast<std::int64_t>(text.size());
            text += u"* Long section" + eol;
            for (int k = 0; k < 3000; ++k)
                text += (k % 3 == 2 ? std::u16string() : (k % 7 == 0 ? std::u16string(150, u'w') : u"words here")) + eol;
            text += u"** Sub" + eol + u"tail" + eol;
            for (int k = 0; k < before * 300; ++k) text += u"* after " + utf8ToUtf16(std::to_string(k)) + eol;
            auto editor = editorOf(text);
            auto* view = editor->textView();
            view->resize(600, 400);
            view->setCaret(heading);
            const std::string label = (eol.size() == 1 ? "LF, " : "CR LF, ") + std::to_string(before);
            for (int step = 0; step < 3; ++step) {
                press(view, Qt::Key_Tab);
                auto fresh = editorOf(editor->text());
                fresh->textView()->resize(600, 400);
                fresh->setFolds(editor->foldState());
                const std::string name = label + " Tab " + std::to_string(step + 1);
                ASSERT_EQ(editor->hiddenRanges(), fresh->hiddenRanges()) << name;
                const ViewLayout& mine = view->layout();
                const ViewLayout& theirs = fresh->textView()->layout();
                ASSERT_EQ(mine.lineCount(), theirs.lineCount()) << name;
                for (std::int64_t l = 1; l <= mine.lineCount(); ++l) {
                    ASSERT_EQ(mine.height(l), theirs.height(l)) << name << " line " << l;
                    ASSERT_EQ(mine.top(l), theirs.top(l)) << name << " line " << l;
                }
            }
        }
    }
}

// A paragraph of megabytes is styled again only around an edit; markup
// typed there is styled as it is anywhere, and the styles far from it stay.
TEST(TextView, MarkupTypedInAHugeParagraphIsStyled) {
    std::u16string line;
    while (line.size() < 600000) line += u"plain words and *bold* ones ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        auto editor = editorOf(u"A first line" + end + line + end + u"last line" + end);
        editor->finishStyling();
        const auto& et = editor->editorText();
        const auto boldAt = [&](std::int64_t at) { return et.attributes().attributes(et.attributes().at(et.lines(), at)).bold; };
        const std::int64_t far = 12 + static_cast<std::int64_t>(end.size()) + 17; // inside the first "bold"
        ASSERT_TRUE(boldAt(far));
        // In the middle: "and" between the stars of a new pair becomes bold.
        const auto middle = static_cast<std::int64_t>(editor->text().find(u"plain words and", line.size() / 2));
        auto* view = editor->textView();
        view->setCaret(middle + 12);
        type(view, "*");
        view->setCaret(middle + 16);
        type(view, "*");
        EXPECT_TRUE(boldAt(middle + 13));
        EXPECT_FALSE(boldAt(middle + 5));
        EXPECT_TRUE(boldAt(far));
        const std::int64_t last = static_cast<std::int64_t>(editor->text().rfind(u"*bold*")) + 2;
        EXPECT_TRUE(boldAt(last));
    }
}

// A list item of a line longer than the editor copies whole to style it:
// letters typed in its middle, in its bullet and checkbox and before them
// leave every line, indents included, as the same text opened afresh with
// the caret at the same place shows it.
TEST(TextView, EditsInAHugeListItemStyleAsAFreshEditor) {
    std::u16string words;
    while (words.size() < 100000) words += u"some \\alpha words and *bold* ones ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        auto editor = editorOf(u"* H" + end + u"  12. [X] " + words + end + u"   more" + end + u"after" + end);
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        const std::int64_t item = 3 + static_cast<std::int64_t>(end.size());
        // Where each letter goes: the middle, inside the checkbox, after the
        // bullet's digits, among the leading blanks.
        for (const std::int64_t at : {item + 50000, item + 7, item + 4, item + 1}) {
            view->setCaret(at);
            type(view, "x");
            editor->finishStyling();
            auto fresh = editorOf(editor->text());
            fresh->setShowMarkup(false);
            fresh->textView()->setCaret(at + 1);
            fresh->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << "at " << at - item << " end " << end.size();
        }
    }
}

// Return at the end of a huge line of markup a short line of its paragraph
// follows, the BackSpace that takes that break away again, and Return in
// the huge line's middle, leave every line as the same text opened afresh
// with the caret at the same place shows it, with LF and CR LF.
TEST(TextView, BreaksAtTheEndOfAHugeLineStyleAsAFreshEditor) {
    std::u16string words;
    while (words.size() < 100000) words += u"some *bold* and /it/ words [[https://example.org][a link]] x ";
    words += u"end.";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        auto editor = editorOf(u"* H" + end + words + end + u"a short *line*" + end + end + u"After it." + end);
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        editor->finishStyling();
        const std::int64_t lineEnd = 3 + static_cast<std::int64_t>(end.size() + words.size());
        const auto check = [&](const char* what) {
            editor->finishStyling();
            auto fresh = editorOf(editor->text());
            fresh->setShowMarkup(false);
            fresh->textView()->setCaret(view->caret());
            fresh->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << what << " end " << end.size();
        };
        view->setCaret(lineEnd);
        press(view, Qt::Key_Return);
        check("Return at the end");
        press(view, Qt::Key_Backspace);
        check("BackSpace after it");
        view->setCaret(lineEnd - 50000);
        press(view, Qt::Key_Return);
        check("Return in the middle");
        press(view, Qt::Key_Backspace);
        check("BackSpace in the middle");
    }
}

// The caret going into and out of huge lines, the markup hidden off its
// line and entities prettified, leaves every line as the same text opened
// afresh with the caret at the same place shows it: a heading whose keyword
// has its own colour, a line of markup and entities, and a line of plain
// words, into which letters and then an entity are typed, which must show
// prettified once the caret leaves.
TEST(TextView, TheCaretCrossingHugeLinesStylesAsAFreshEditor) {
    std::u16string heading = u"* NEXT", markup, plain;
    while (heading.size() < 70000) heading += u" heading words \\alpha and *bold*";
    // A script's braced body runs across where the line is read apart when
    // it is prettified whole, a stretch of 1 << 16 units at a time.
    while (markup.size() < 65500) markup += u"some *bold* and /slanted/ words x^2 \\beta [[https://example.org][a link]] ";
    markup += u" q_{";
    while (markup.size() < 65600) markup += u"w ";
    markup += u"} ";
    while (markup.size() < 70000) markup += u"some *bold* and /slanted/ words x^2 \\beta [[https://example.org][a link]] ";
    while (plain.size() < 70000) plain += u"plain words without a mark ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string text =
            u"#+TODO: NEXT | DONE" + end + heading + end + markup + end + plain + end + u"last line" + end;
        // The heading's keyword has a colour of its own, found by its word.
        auto editor = editorOf(text);
        ThemeSpec theme = editor->themeSpec();
        theme.todo[u"NEXT"] = RGBA{0.9, 0.1, 0.4};
        editor->setThemeSpec(theme);
        editor->setOptions(hidingOptions());
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        editor->finishStyling();
        // A short heading shows the keyword's colour as a line styled whole.
        const std::u16string shortText = u"#+TODO: NEXT | DONE" + end + u"* NEXT short" + end;
        auto reference = editorOf(shortText);
        reference->setThemeSpec(theme);
        reference->finishStyling();
        const auto keywordLook = [&](const OrgEditor& e) {
            const auto& store = e.editorText().attributes();
            const auto at = static_cast<std::int64_t>(shortText.find(u"NEXT", 10)) + 1;
            return store.attributes(store.at(e.editorText().lines(), at));
        };
        const auto check = [&](const std::string& where) {
            editor->finishStyling();
            EXPECT_EQ(keywordLook(*editor), keywordLook(*reference)) << where << " end " << end.size();
            auto fresh = editorOf(editor->text());
            fresh->setThemeSpec(theme);
            fresh->setOptions(hidingOptions());
            fresh->setShowMarkup(false);
            fresh->textView()->setCaret(view->caret());
            fresh->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << where << " end " << end.size();
        };
        const auto& lines = editor->editorText().lines();
        view->setCaret(lines.start(6) + 4);
        check("the last line");
        // Up from a line's start and Down from its end cross into the next
        // line; the wrapped rows of a huge line lie between.
        for (const char* step : {"up into the plain line", "up into the markup", "up into the heading"}) {
            press(view, Qt::Key_Home);
            press(view, Qt::Key_Up);
            check(step);
        }
        for (const char* step : {"down into the markup", "down into the plain line", "down out of it"}) {
            press(view, Qt::Key_End);
            press(view, Qt::Key_Down);
            check(step);
        }
        // Letters typed keep the line plain; the entity after them does not.
        view->setCaret(lines.start(5) + 100);
        type(view, "word");
        press(view, Qt::Key_End);
        press(view, Qt::Key_Down);
        check("out of the plain line after letters typed");
        view->setCaret(lines.start(5) + 104);
        type(view, " \\alpha ");
        check("an entity typed in the plain line");
        press(view, Qt::Key_End);
        press(view, Qt::Key_Down);
        check("out of the plain line after it");
        press(view, Qt::Key_Up);
        check("into it again");
        press(view, Qt::Key_Home);
        press(view, Qt::Key_Up);
        check("up out of it");
        view->hide();
    }
}

// A line whose entities and scripts the matcher cannot find within its
// limits is shown as typed and the styling goes on: one prettified whole,
// and a huge one read a stretch at a time as the caret leaves it.
TEST(TextView, LinesThePatternsRunOutInShowAsTyped) {
    std::u16string line, huge;
    while (line.size() < 30000) line += u"words x^2 and \\alpha ";
    while (huge.size() < 70000) huge += u"words x^2 and \\alpha ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string text = u"* Heading" + end + line + end + huge + end + u"last" + end;
        const BriefMatches brief;
        auto editor = editorOf(text);
        editor->setOptions(hidingOptions());
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        const auto& lines = editor->editorText().lines();
        for (const std::int64_t at : {lines.start(2) + 4, lines.start(3) + 4, lines.start(4)}) {
            view->setCaret(at);
            editor->finishStyling();
        }
        EXPECT_EQ(editor->text(), text) << end.size();
        view->hide();
    }
}

// Letters typed on the line below a line longer than the reach of an
// edit's restyling, at that line's end, inside it and on the heading above
// it leave every line as the same text opened afresh with the caret at the
// same place shows it: the part of the long line restyled then is scanned
// for entities and scripts on its own, here with braced script bodies
// holding blanks across where that part begins and ends.
TEST(TextView, KeysNextToAHugeLineStyleAsAFreshEditor) {
    // Where the restyled part of the long line begins for a key on the line
    // below (the edit's reach back from the text's end) and ends for a key
    // on the heading (its reach on from there).
    constexpr std::int64_t reach = std::int64_t{1} << 15;
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string head = u"* Long" + end;
        std::u16string line;
        const auto bracedAround = [&](std::int64_t at) {
            while (static_cast<std::int64_t>(head.size() + line.size()) < at - 60)
                line += u"some \\alpha words x^2 and \\beta\\gamma y_1^2 *bold* ";
            line += u" q_{";
            while (static_cast<std::int64_t>(head.size() + line.size()) < at + 60) line += u"w ";
            line += u"} ";
        };
        bracedAround(static_cast<std::int64_t>(head.size()) + 6 + reach);
        const std::int64_t length = 300000;
        bracedAround(static_cast<std::int64_t>(head.size()) + length - reach + 20);
        while (static_cast<std::int64_t>(line.size()) < length) line += u"some \\alpha words x^2 and ";
        line += u"\\alpha";
        auto editor = editorOf(head + line + end);
        editor->setOptions(hidingOptions());
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        editor->finishStyling();
        const auto check = [&](const char* where) {
            editor->finishStyling();
            auto fresh = editorOf(editor->text());
            fresh->setOptions(hidingOptions());
            fresh->setShowMarkup(false);
            fresh->textView()->setCaret(view->caret());
            fresh->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << where << " end " << end.size();
        };
        view->setCaret(static_cast<std::int64_t>(editor->text().size()));
        for (const char* letter : {"a", "b", "c"}) {
            type(view, letter);
            check("below");
        }
        view->setCaret(static_cast<std::int64_t>(head.size() + line.size()));
        type(view, "x");
        check("at the line's end");
        view->setCaret(static_cast<std::int64_t>(head.size() + line.size() / 2));
        type(view, "x");
        check("inside");
        view->setCaret(6);
        type(view, "x");
        check("on the heading");
    }
}

// Return typed at the end of a text makes an empty last line after the
// final line break, which holds no unit: it is styled as the same text
// opened afresh styles it (indented as the section it ends, or not at all
// before the first heading), with LF and CR LF.
TEST(TextView, AnEmptyLineTypedAtTheEndStylesAsAFreshEditor) {
    const std::u16string texts[] = {u"* Inbox\n", u"* H\nbody\n", u"* H\n- item\n", u"para\n",
                                    u"** H\n:LOGBOOK:\nx\n"};
    const char16_t* keys[] = {u"\r", u"abc\r", u"- i\r", u"* T\r", u"\rx\r"};
    for (const std::u16string& lf : texts)
        for (const bool crlf : {false, true})
            for (const char16_t* put : keys) {
                std::u16string text;
                for (char16_t c : lf)
                    text += crlf && c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
                auto editor = editorOf(text);
                editor->finishStyling();
                auto* view = editor->textView();
                view->setCaret(static_cast<std::int64_t>(text.size()));
                for (const char16_t* c = put; *c; ++c) {
                    if (*c == u'\r')
                        press(view, Qt::Key_Return);
                    else
                        type(view, QString(QChar(*c)));
                }
                editor->finishStyling();
                auto fresh = editorOf(editor->text());
                fresh->textView()->setCaret(static_cast<std::int64_t>(editor->text().size()));
                fresh->finishStyling();
                std::string shown;
                for (const char16_t* c = put; *c; ++c)
                    shown += *c == u'\r' ? std::string("<RET>") : std::string(1, static_cast<char>(*c));
                EXPECT_EQ(looks(*editor), looks(*fresh))
                    << "typed " << shown << " after " << utf16ToUtf8(lf) << " crlf " << crlf;
            }
}

// The background styling of a long file repaints the window only for lines
// that show in it: painting the whole window for each chunk below it kept a
// large file's main thread painting while a person typed. A page in sight,
// styled ahead of the rest, is painted again.
TEST(TextView, BackgroundStylingPaintsOnlyWhatShows) {
    std::u16string text;
    for (int n = 0; n < 20000; ++n) text += u"a line with *bold* and /italic/ words " + utf8ToUtf16(std::to_string(n)) + u"\n";
    auto editor = editorOf(text);
    editor->setShowMarkup(false);
    auto* view = editor->textView();
    view->resize(500, 300);
    view->show();
    while (!view->windowHandle() || !view->windowHandle()->isExposed()) QCoreApplication::processEvents();
    // Without focus the caret does not blink: its repaints, every half a
    // flash while a slow machine styles, are not the styling's.
    view->clearFocus();
    ASSERT_FALSE(view->hasFocus());
    const auto styleAll = [&] {
        while (editor->styledUpTo() < editor->editorText().length()) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    styleAll();
    for (const bool scrolled : {false, true}) {
        if (scrolled) {
            view->setScrollTop(view->layout().top(10000));
            QCoreApplication::processEvents();
        }
        const std::uint64_t painted = view->paintCount();
        const std::uint64_t restyled = editor->restyleCount();
        editor->restyleEverything();
        styleAll();
        ASSERT_GE(editor->restyleCount() - restyled, 20U) << scrolled;
        // The page in sight, styled ahead or by the chunk that reaches it.
        EXPECT_LE(view->paintCount() - painted, 2U) << scrolled;
        EXPECT_GE(view->paintCount() - painted, 1U) << scrolled;
    }
    view->hide();
}

// The vertical bar of a long text repaints only when its slider or the
// look of its ends changes: a line added, or a page scrolled, moves the
// slider by less than a pixel.
TEST(TextView, ScrollBarPaintsOnlyWhenItsLookChanges) {
    application();
    TextScrollBar bar;
    bar.resize(16, 600);
    bar.setPageStep(600);
    bar.setRange(0, 2'000'000);
    bar.setValue(1'234'567);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    bar.installEventFilter(&counter);
    bar.show();
    while (!bar.windowHandle() || !bar.windowHandle()->isExposed()) QCoreApplication::processEvents();
    // Until a round paints nothing more: the window's first paints, and
    // those its activation asks for, come in turns of their own.
    const auto settle = [&] {
        for (int round = 0; round < 20; ++round) {
            const int before = counter.paints;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (counter.paints == before) return;
        }
    };
    settle();
    struct Case {
        const char* what;
        std::function<void()> change;
        bool paints;
    };
    const std::vector<Case> cases = {
        {"a line more", [&] { bar.setRange(0, 2'000'020); }, false},
        {"half a page down", [&] { bar.setValue(1'234'867); }, false},
        {"another page step", [&] { bar.setPageStep(610); }, false},
        {"to the middle of the first half", [&] { bar.setValue(500'000); }, true},
        {"to the top", [&] { bar.setValue(0); }, true},
        {"a line below the top", [&] { bar.setValue(20); }, true},
        {"a short range", [&] { bar.setRange(0, 1000); }, true},
        {"to the end", [&] { bar.setValue(1000); }, true},
    };
    for (const Case& c : cases) {
        counter.paints = 0;
        c.change();
        settle();
        EXPECT_EQ(counter.paints > 0, c.paints) << c.what;
    }
    // Any other reason to paint still does.
    counter.paints = 0;
    bar.update();
    settle();
    EXPECT_GT(counter.paints, 0);
}

// A key that moves nothing (End or C-e at a line's end, M-> at the text's
// end) still paints the caret, solid: in the dark half of a blink it would
// stay hidden for a whole blink, and the key would seem not to have come.
TEST(TextView, AKeyThatMovesNothingPaintsTheCaret) {
    auto editor = editorOf(u"* Heading\nsome text\nthe last line");
    auto* view = editor->textView();
    view->show();
    view->activateWindow();
    QApplication::setActiveWindow(view);
    view->setFocus();
    while (!view->windowHandle() || !view->windowHandle()->isExposed()) QCoreApplication::processEvents();
    const std::int64_t end = editor->editorText().length();
    struct Case {
        const char* name;
        std::int64_t caret;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"End at a line's end", 19, Qt::Key_End, {}},
                          Case{"C-e at a line's end", 19, Qt::Key_E, Qt::ControlModifier},
                          Case{"C-End at the end", end, Qt::Key_End, Qt::ControlModifier},
                          Case{"M-> at the end", end, Qt::Key_Greater, Qt::AltModifier | Qt::ShiftModifier}}) {
        view->setCaret(c.caret);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const std::uint64_t painted = view->paintCount();
        press(view, c.key, c.modifiers, c.key == Qt::Key_Greater ? QStringLiteral(">") : QString());
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(view->caret(), c.caret) << c.name;
        EXPECT_GT(view->paintCount(), painted) << c.name;
    }
    view->hide();
}

// A question asked in one window of a file is answered there, not where the
// caret of the window last used stands; a window closed before the answer
// takes its question with it.
TEST(TextView, AnAnswerGoesToTheViewThatAsked) {
    const std::u16string text = u"* A\ntext\n* B\nmore\n";
    auto editor = editorOf(text);
    std::function<void(std::optional<std::u16string>)> reply;
    editor->onPrompt = [&](const Prompt&, std::function<void(std::optional<std::u16string>)> r) {
        reply = std::move(r);
    };
    std::vector<std::u16string> messages;
    editor->onMessage = [&](const std::u16string& m) { messages.push_back(m); };
    auto* first = editor->textView();
    auto* second = editor->addView();
    first->setCaret(0);
    second->setCaret(static_cast<std::int64_t>(text.find(u"* B")));
    const auto askTags = [&](QWidget* view) {
        press(view, Qt::Key_C, Qt::ControlModifier);
        press(view, Qt::Key_Q, Qt::ControlModifier);
    };
    askTags(second);
    ASSERT_TRUE(reply);
    press(first, Qt::Key_Down); // the other window is used meanwhile
    std::exchange(reply, nullptr)(u"work");
    EXPECT_NE(editor->text().find(u"* B"), std::u16string::npos);
    EXPECT_EQ(editor->text().find(u"* A :"), std::u16string::npos) << utf16ToUtf8(editor->text());
    EXPECT_NE(editor->text().find(u":work:\nmore"), std::u16string::npos) << utf16ToUtf8(editor->text());

    const std::u16string before = editor->text();
    askTags(second);
    ASSERT_TRUE(reply);
    editor->removeView(second);
    delete second;
    std::exchange(reply, nullptr)(u"home");
    EXPECT_EQ(editor->text(), before);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), u"Quit");
}

// A key typed while a long file is styled in the background is painted
// before the next chunk is styled: the key's frame waited for a chunk.
TEST(TextView, AKeysFrameIsPaintedBeforeTheNextStylingChunk) {
    std::u16string text;
    for (int n = 0; n < 20000; ++n) text += u"a line with *bold* words " + utf8ToUtf16(std::to_string(n)) + u"\n";
    auto editor = editorOf(text);
    auto* view = editor->textView();
    view->show();
    while (!view->windowHandle() || !view->windowHandle()->isExposed()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_LT(editor->styledUpTo(), editor->editorText().length());
    std::vector<std::uint64_t> paintedAtChunks;
    editor->onChunkTiming = [&](std::chrono::nanoseconds) { paintedAtChunks.push_back(view->paintCount()); };
    view->setCaret(3);
    const std::uint64_t painted = view->paintCount();
    type(view, "x");
    while (paintedAtChunks.empty()) QCoreApplication::processEvents();
    EXPECT_GT(paintedAtChunks.front(), painted);
    editor->onChunkTiming = nullptr;
    view->hide();
}

TEST(TextView, AnEditRepaintsWhatAWholePaintWouldShow) {
    std::u16string longLine;
    while (longLine.size() < 58) longLine += u"word ";
    const std::u16string text = u"* Heading one\n"
                                u"\n"
                                u"A paragraph line\n"
                                u"second line of it\n"
                                u"\n" +
                                longLine +
                                u"\n"
                                u"#+begin_exampl\n"
                                u"inside\n"
                                u"#+end_example\n"
                                u"- item one\n"
                                u"- item two\n"
                                u"** Sub heading\n"
                                u"last line\n"
                                u"\n"
                                u"one of a long paragraph\ntwo\nthree\nfour\nfive\nsix\nseven\n"
                                u"* Heading two\n"
                                u"the end\n";
    struct Step {
        const char* name;
        std::u16string at; // the caret goes to the end of the first such text
        std::vector<int> keys; // -1 is C-/ (undo)
    };
    const std::vector<Step> steps{
        {"letter in a line", u"A paragraph", {Qt::Key_X}},
        {"Return", u"of it", {Qt::Key_Return}},
        {"BackSpace joining lines", u"paragraphx line\n", {Qt::Key_Backspace}},
        {"a block begins", u"#+begin_exampl", {Qt::Key_E}},
        {"a block ends again", u"#+begin_example", {Qt::Key_Backspace}},
        {"letter in a heading", u"Sub", {Qt::Key_Y}},
        {"a heading folds", u"** Suby heading", {Qt::Key_Tab}},
        {"Return opens a fold", u"** Suby heading", {Qt::Key_Return}},
        {"the first heading folds", u"* Heading one", {Qt::Key_Tab}},
        {"the caret moves there and back", u"* Heading one", {Qt::Key_Left, Qt::Key_Right}},
        {"Return opens a fold above the rest", u"* Heading one", {Qt::Key_Return}},
        {"undo takes that Return back", u"* Heading one", {-1}},
        {"Return in a line", u"A paragra", {Qt::Key_Return}},
        {"undo joins the line again", u"A paragra", {-1}},
        {"a line wraps", longLine, std::vector<int>(40, Qt::Key_W)},
        {"a line wraps no more", longLine, std::vector<int>(40, Qt::Key_Backspace)},
        {"Return then a letter", u"item one", {Qt::Key_Return, Qt::Key_Z}},
        {"letter in a long paragraph", u"four", {Qt::Key_S}},
    };
    for (const auto& [crlf, numbers] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
        std::u16string shown = text;
        if (crlf)
            for (std::size_t at = shown.find(u'\n'); at != std::u16string::npos; at = shown.find(u'\n', at + 2))
                shown.replace(at, 1, u"\r\n");
        auto editor = editorOf(shown);
        ThemeSpec spec = ThemeSpec::defaults();
        spec.light[u"block-background"] = *RGBA::fromHex(u"#00ff00");
        editor->setThemeSpec(spec);
        auto* view = editor->textView();
        view->setShowsLineNumbers(numbers);
        view->resize(500, 700);
        view->show();
        const auto settle = [&] {
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        };
        while (!view->windowHandle() || !view->windowHandle()->isExposed()) QCoreApplication::processEvents();
        settle();
        const auto onScreen = [&] { return view->screen()->grabWindow(view->winId()).toImage(); };
        for (const Step& step : steps) {
            std::u16string at = step.at;
            if (crlf)
                for (std::size_t n = at.find(u'\n'); n != std::u16string::npos; n = at.find(u'\n', n + 2))
                    at.replace(n, 1, u"\r\n");
            const std::size_t found = editor->text().find(at);
            ASSERT_NE(found, std::u16string::npos) << step.name;
            view->setCaret(static_cast<std::int64_t>(found + at.size()));
            settle();
            for (int key : step.keys) {
                const std::uint64_t painted = view->paintCount();
                const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
                if (key < 0)
                    press(view, Qt::Key_Slash, Qt::ControlModifier, QStringLiteral("/"));
                else
                    press(view, key, {}, letter ? QString(QChar(key - Qt::Key_A + 'a')) : QString());
                settle();
                ASSERT_GT(view->paintCount(), painted) << step.name;
                const QImage afterEdit = onScreen();
                const std::int64_t linesPainted = view->linesPainted();
                // Laid out afresh and painted whole.
                view->relayoutAll();
                view->viewport()->repaint();
                EXPECT_TRUE(afterEdit == onScreen())
                    << step.name << (crlf ? " (CR LF)" : "") << (numbers ? " (line numbers)" : "");
                // The paragraph's lines and their neighbours, not the rest of
                // the page, which only moved when lines came or went.
                const std::string name = step.name;
                if (name == "letter in a line" || name == "Return" || name == "BackSpace joining lines" ||
                    name == "Return in a line" || name.starts_with("undo")) {
                    EXPECT_LE(linesPainted, 5) << step.name;
                }
                // The nine lines that came into sight and those around the
                // Return and below it; the page above it stays.
                if (name == "Return opens a fold") {
                    EXPECT_LE(linesPainted, 15) << step.name;
                }
                if (name == "letter in a long paragraph") {
                    EXPECT_LE(linesPainted, 3) << step.name;
                }
            }
        }
        view->hide();
    }
}

TEST(Gutter, DigitsFollowTheLineCount) {
    auto widthFor = [](int lines) {
        std::u16string text;
        for (int i = 1; i < lines; ++i) text += u"x\n";
        auto editor = editorOf(text);
        editor->textView()->updateGutter();
        return editor->textView()->insetWidth();
    };
    EXPECT_EQ(widthFor(9), widthFor(99));
    EXPECT_LT(widthFor(99), widthFor(100));
}

TEST(Gutter, AbsoluteRelativeAndVisualNumbers) {
    std::u16string longLine(200, u'y');
    for (std::size_t i = 7; i < longLine.size(); i += 8) longLine[i] = u' ';
    auto editor = editorOf(u"* A\none\n" + longLine + u"\nthree\nfour\n");
    auto* view = editor->textView();
    view->resize(300, 400);
    view->setShowsLineNumbers(true);
    view->setCaret(editor->text().find(u"three"));
    QRect all(0, 0, 300, 400);
    auto shown = [&] {
        std::vector<std::int64_t> out;
        for (const auto& r : view->gutterRows(all)) out.push_back(r.shown);
        return out;
    };
    view->setLineNumbersType(LineNumbersType::absolute);
    EXPECT_EQ(shown(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    view->setLineNumbersType(LineNumbersType::relative);
    EXPECT_EQ(shown(), (std::vector<std::int64_t>{3, 2, 1, 4, 1, 2}));
    view->setLineNumbersType(LineNumbersType::visual);
    auto visual = shown();
    int wrapped = view->layout().block(3).layout.lineCount();
    ASSERT_GT(wrapped, 1);
    ASSERT_EQ(visual.size(), static_cast<std::size_t>(5 + wrapped));
    EXPECT_EQ(visual[static_cast<std::size_t>(2 + wrapped)], 4); // the caret's own line shows its number
    EXPECT_EQ(visual[static_cast<std::size_t>(1 + wrapped)], 1); // the last screen line of the wrapped one
    EXPECT_EQ(visual[0], 2 + wrapped);
}

TEST(Gutter, RepaintsShowTheRowsAndColoursOfTheirMoment) {
    // A view painted once and changed paints its gutter as a view made in
    // that state paints it: the strip kept from the last repaint gives way
    // to moved, renumbered and recoloured rows.
    const std::u16string text = u"* A\none\ntwo\nthree\nfour\n";
    const auto strip = [](OrgTextView* view) {
        QImage image = paint(view);
        return image.copy(0, 0, static_cast<int>(view->insetWidth()), image.height());
    };
    ThemeSpec red = ThemeSpec::defaults();
    red.light[u"line-number"] = *RGBA::fromHex(u"#ff0000");
    struct Change {
        const char* what;
        std::function<void(OrgEditor&, OrgTextView&)> make;
    };
    const std::vector<Change> changes = {
        {"the caret on another line renumbers the rows", [](OrgEditor& e, OrgTextView& v) {
             v.setCaret(static_cast<std::int64_t>(e.text().find(u"four")));
         }},
        {"a line made above moves the rows", [](OrgEditor& e, OrgTextView&) { e.replaceText(4, 4, u"new\n"); }},
        {"a letter typed leaves them", [](OrgEditor& e, OrgTextView&) { e.replaceText(5, 5, u"z"); }},
        {"a line joined below the caret moves the rows after it",
         [](OrgEditor& e, OrgTextView&) {
             const auto at = static_cast<std::int64_t>(e.text().find(u"\nthree"));
             e.replaceText(at, at + 1, u"");
         }},
        {"a line ended at the caret moves the current row",
         [](OrgEditor& e, OrgTextView& v) { e.replaceText(v.caret(), v.caret(), u"\n"); }},
        {"another colour for the numbers", [&](OrgEditor& e, OrgTextView&) { e.setThemeSpec(red); }},
    };
    const auto shown = [](OrgEditor& editor, std::int64_t caret) {
        auto* view = editor.textView();
        view->resize(300, 300);
        view->setShowsLineNumbers(true);
        view->setLineNumbersType(LineNumbersType::relative);
        view->show();
        QCoreApplication::sendPostedEvents();
        view->setCaret(caret);
        editor.finishStyling();
        return view;
    };
    auto editor = editorOf(text);
    auto* view = shown(*editor, 0);
    strip(view);
    for (const Change& change : changes) {
        const QImage before = strip(view);
        change.make(*editor, *view);
        editor->finishStyling();
        const QImage after = strip(view);
        auto fresh = editorOf(editor->text());
        if (change.what == changes.back().what) fresh->setThemeSpec(red);
        auto* other = shown(*fresh, view->caret());
        ASSERT_EQ(after.size(), strip(other).size()) << change.what;
        EXPECT_EQ(after, strip(other)) << change.what;
        if (change.what != changes[2].what) {
            EXPECT_NE(after, before) << change.what;
        }
    }
}

TEST(LineIndexInEditor, FollowsRandomEdits) {
    auto editor = editorOf(u"* a\nb\n\nc\n");
    std::mt19937 rng(3);
    auto* view = editor->textView();
    const std::u16string pieces[] = {u"\n", u"x", u"\r\n", u"", u"* h\n"};
    for (int i = 0; i < 300; ++i) {
        auto n = static_cast<std::int64_t>(editor->text().size());
        std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, n)(rng);
        std::int64_t b = std::min(n, a + std::uniform_int_distribution<std::int64_t>(0, 3)(rng));
        ASSERT_TRUE(editor->replaceText(a, b, pieces[rng() % std::size(pieces)]));
        ASSERT_EQ(editor->editorText().lines().starts(), LineIndex(editor->text()).starts());
        ASSERT_EQ(view->layout().lineCount(), editor->editorText().lines().count());
        // Each line's top is the sum of the heights above it, laid out or estimated.
        ViewLayout& layout = view->layout();
        if (i % 5 == 0) layout.block(1 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(layout.lineCount())));
        double above = 0;
        for (std::int64_t l = 1; l <= layout.lineCount() + 1; ++l) {
            ASSERT_NEAR(layout.top(l), above, 1e-6) << i << " line " << l;
            above += layout.height(l);
        }
    }
}

// A letter typed or taken away keeps the line count: the blocks kept for the
// lines after it are not walked at the edit but catch up when asked for, and
// then hold what a fresh layout of their lines holds.
TEST(LineIndexInEditor, KeptBlocksAfterAnEditMatchFreshOnes) {
    auto editor = editorOf(u"* a \\alpha\nb \\beta x\n\nc \\gamma\r\n* d\ne [[f]]\n");
    std::mt19937 rng(5);
    ViewLayout& layout = editor->textView()->layout();
    const std::u16string pieces[] = {u"x", u"", u"yz", u"\\pi", u"\n"};
    struct Seen {
        std::int64_t start, length;
        QString text;
        std::vector<std::int64_t> extras;
        bool operator==(const Seen&) const = default;
    };
    const auto seen = [&] {
        std::vector<Seen> all;
        for (std::int64_t l = 1; l <= layout.lineCount(); ++l) {
            const ViewLayout::Block& b = layout.block(l);
            Seen s{b.start, b.length, b.layout.text(), {}};
            for (const auto& extra : b.extras) s.extras.push_back(extra.offset);
            all.push_back(std::move(s));
        }
        return all;
    };
    for (int i = 0; i < 200; ++i) {
        seen(); // every line kept laid out before the edit
        const auto n = static_cast<std::int64_t>(editor->text().size());
        const std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, n)(rng);
        std::int64_t b = std::min(n, a + std::uniform_int_distribution<std::int64_t>(0, 2)(rng));
        const std::u16string& piece = pieces[rng() % std::size(pieces)];
        // Mostly edits within a line; now and then one that adds a line.
        if (piece != u"\n") {
            const std::size_t lineFeed = editor->text().find_first_of(u"\r\n", static_cast<std::size_t>(a));
            if (lineFeed != std::u16string::npos) b = std::min<std::int64_t>(b, static_cast<std::int64_t>(lineFeed));
        }
        ASSERT_TRUE(editor->replaceText(a, b, piece));
        const std::vector<Seen> kept = seen();
        layout.invalidateAll();
        ASSERT_TRUE(kept == seen()) << "edit " << i;
    }
}

// Laying out far more short lines than the glyph budget holds (a long file
// scrolled through) leaves the lines reached last with their glyphs, within
// the budget, and the block a caller has just been given stays while it asks
// for the next.
TEST(LineIndexInEditor, KeptGlyphsFollowTheViewWithinTheirBudget) {
    std::u16string line;
    for (int i = 0; i < 80; ++i) line += u"word ";
    std::u16string text;
    for (int i = 0; i < 800; ++i) text += line + u"\n";
    auto editor = editorOf(text);
    auto* view = editor->textView();
    view->resize(600, 300);
    view->show();
    ViewLayout& layout = view->layout();
    const ViewLayout::Block* previous = nullptr;
    for (std::int64_t l = 1; l <= 800; ++l) {
        const ViewLayout::Block& b = layout.block(l);
        ASSERT_TRUE(b.layout.cacheEnabled()) << "line " << l;
        ASSERT_LE(layout.glyphBytesKept(), ViewLayout::glyphBudgetBytes);
        if (previous) {
            ASSERT_EQ(previous->line, l - 1);
        }
        previous = &b;
    }
    // A line dropped on the way is laid out again when asked for.
    const ViewLayout::Block& first = layout.block(1);
    EXPECT_EQ(first.start, 0);
    EXPECT_GT(first.layout.lineCount(), 1);
}

// Over many lines the sums are kept per block of lines: edits that add and
// take away lines anywhere, across the blocks' edges, with folds hiding
// some of them and lines laid out between the edits.
TEST(LineIndexInEditor, HeightSumsFollowEditsOverManyLines) {
    std::u16string text;
    FoldState folds;
    for (int i = 0; i < 700; ++i) {
        if (i % 3 == 0) folds.folds.insert(static_cast<std::int64_t>(text.size()));
        const std::string number = std::to_string(i);
        text += u"* Heading " + std::u16string(number.begin(), number.end()) + u"\nbody one\nbody two\n";
    }
    auto editor = editorOf(text);
    editor->setFolds(folds);
    auto* view = editor->textView();
    ViewLayout& layout = view->layout();
    std::mt19937 rng(7);
    const std::u16string pieces[] = {u"\n", u"x", u"\n\n\n", u"", u"* h\n", u"a\r\nb\n"};
    for (int i = 0; i < 160; ++i) {
        auto n = static_cast<std::int64_t>(editor->text().size());
        std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, n)(rng);
        std::int64_t b = std::min(n, a + std::uniform_int_distribution<std::int64_t>(0, 40)(rng));
        ASSERT_TRUE(editor->replaceText(a, b, pieces[rng() % std::size(pieces)]));
        ASSERT_EQ(layout.lineCount(), editor->editorText().lines().count());
        for (int k = 0; k < 3; ++k)
            layout.block(1 +
                         static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(layout.lineCount())));
        if (i % 4 != 0) continue;
        double above = 0;
        for (std::int64_t l = 1; l <= layout.lineCount() + 1; ++l) {
            ASSERT_NEAR(layout.top(l), above, 1e-6) << i << " line " << l;
            const double h = layout.height(l);
            // Each height moved with its line: a hidden line's nothing
            // never lands on a line in sight, nor the other way round.
            if (l <= layout.lineCount()) {
                ASSERT_EQ(h == 0, layout.isHidden(l)) << i << " line " << l;
            }
            if (h > 0) {
                ASSERT_EQ(layout.lineAt(above + h / 2), l) << i << " line " << l;
            }
            above += h;
        }
        ASSERT_NEAR(layout.totalHeight(), above, 1e-6);
        EXPECT_EQ(layout.lineAt(above + 100), layout.lineCount());
    }
}

// A paint asks for the tops of the lines in sight one after another while
// it lays them out, which learns their heights: every top asked for is the
// sum of the heights above it as they stand, whether the lines laid out in
// between lie below it, above it or far away.
TEST(LineIndexInEditor, TopsFollowTheHeightsLearntBetweenThem) {
    std::u16string text;
    for (int i = 0; i < 900; ++i)
        text += std::u16string(static_cast<std::size_t>(5 + (i * 37) % 300), u'w') + u" w\n";
    auto editor = editorOf(text);
    ViewLayout& layout = editor->textView()->layout();
    const auto sumAbove = [&](std::int64_t line) {
        double sum = 0;
        for (std::int64_t l = 1; l < line; ++l) sum += layout.height(l);
        return sum;
    };
    std::mt19937 rng(11);
    const std::int64_t count = layout.lineCount();
    std::int64_t line = 1;
    for (int i = 0; i < 3000; ++i) {
        const auto step = rng() % 8;
        if (step == 0) line = 1 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(count));
        else if (step == 1) line = std::max<std::int64_t>(1, line - 3);
        else line = std::min(count + 1, line + 1);
        ASSERT_NEAR(layout.top(line), sumAbove(line), 1e-6) << i << " line " << line;
        // The line itself, the one above it or the one below it is laid out.
        const auto off = static_cast<std::int64_t>(rng() % 3) - 1;
        const std::int64_t laidOut = std::clamp<std::int64_t>(line + off, 1, count);
        layout.block(laidOut);
    }
}

} // namespace
} // namespace quivane
