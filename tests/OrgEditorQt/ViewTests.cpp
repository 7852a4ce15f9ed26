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

// What an edit leaves on screen, painting only what it changed and moving
// what only moved, is what a paint of the whole view shows; a letter, a
// Return or a BackSpace repaints the lines around it.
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
