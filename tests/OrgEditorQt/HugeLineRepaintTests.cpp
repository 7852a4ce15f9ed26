// Keys in a huge line: what is laid out and painted again, and that the
// window then shows what the line laid out afresh and painted whole shows.

#include <QPaintEvent>
#include <QScreen>
#include <QWindow>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditorTesting.h"

namespace quivane {
namespace {

using namespace testing;

// Gathers the parts of the paint events a view's viewport receives that
// reach its text (the gutter's strip repaints after every edit).
struct PaintWatch : QObject {
    double inset = 0;
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                if (r.right() >= inset) painted += r;
        return false;
    }
};

// Letters among words and inside an emphasis, a star that makes an emphasis
// of what follows and the BackSpace that takes it away, a link's bracket
// taken away and put back by undo, a Return that splits the line and the
// BackSpace that joins it again: the window shows what a whole layout and
// paint of it shows, with LF and CR LF, the markup shown and hidden. A
// letter lays out again only the piece it falls in (the restyle around it
// changes no other) and paints from the row above it to the end of that
// piece. A suite of its own: the kill buffer is one for the whole program,
// and the view tests that kill text must run after the paste tests, as
// they are registered.
TEST(HugeLineRepaint, KeysRepaintWhatAWholePaintWouldShow) {
    std::u16string line;
    while (line.size() < 300000) line += u"some *bold* and /it/ words [[https://example.org][a link]] x ";
    const std::size_t middle = line.size() / 2;
    struct Step {
        const char* name;
        std::u16string near; // the caret goes this far into the first such text past the middle
                             // (none: it stays where the key before left it)
        std::size_t into;
        int key; // -1 is C-/ (undo)
        bool letter; // lays out one piece and paints only near it
    };
    const std::vector<Step> steps{
        {"letter among words", u" words [[", 3, Qt::Key_Q, true},
        {"another after it", u" woqrds [[", 4, Qt::Key_Q, true},
        {"letter inside an emphasis", u"*bold*", 3, Qt::Key_Z, true},
        {"a star that makes an emphasis", u" and /it/", 1, Qt::Key_Asterisk, false},
        {"the BackSpace that takes it away", u" *and /it/", 2, Qt::Key_Backspace, false},
        {"a link's bracket taken away", u"a link]]", 7, Qt::Key_Backspace, false},
        {"undo puts it back", u"a link] ", 7, -1, false},
        {"a Return that splits the line", u" words [[", 1, Qt::Key_Return, false},
        {"the BackSpace that joins it again", u"", 0, Qt::Key_Backspace, false},
    };
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        for (const bool showMarkup : {true, false}) {
            const std::string where = std::string(end.size() == 2 ? "CR LF" : "LF") +
                                      (showMarkup ? ", markup shown" : ", markup hidden");
            auto editor = editorOf(u"* A heading" + end + line + end + u"A last line." + end);
            editor->setShowMarkup(showMarkup);
            auto* view = editor->textView();
            view->resize(1600, 1200);
            view->show();
            while (!view->windowHandle() || !view->windowHandle()->isExposed()) QCoreApplication::processEvents();
            editor->finishStyling();
            const auto settle = [&] {
                for (int i = 0; i < 3; ++i) {
                    QCoreApplication::sendPostedEvents();
                    QCoreApplication::processEvents();
                }
            };
            const auto onScreen = [&] { return view->screen()->grabWindow(view->winId()).toImage(); };
            PaintWatch watch;
            view->viewport()->installEventFilter(&watch);
            const std::int64_t lineStart = static_cast<std::int64_t>(11 + end.size());
            // The first key on the line styles its markup as the caret's
            // line's, far around it.
            view->setCaret(lineStart + static_cast<std::int64_t>(middle));
            press(view, Qt::Key_Space, {}, QStringLiteral(" "));
            editor->finishStyling();
            settle();
            for (const Step& step : steps) {
                const std::size_t found =
                    step.near.empty() ? static_cast<std::size_t>(view->caret())
                                      : editor->text().find(step.near, static_cast<std::size_t>(lineStart) + middle);
                ASSERT_NE(found, std::u16string::npos) << step.name;
                const std::int64_t caret = static_cast<std::int64_t>(found + step.into);
                view->setCaret(caret);
                view->scrollToCaret();
                view->setScrollTop(view->scrollTop() + view->caretRect(caret).center().y() -
                                   view->viewport()->height() / 2.0);
                settle();
                ViewLayout& layout = view->layout();
                const QRectF shown(0, view->scrollTop(), view->viewport()->width(), view->viewport()->height());
                const std::size_t piecesShown = layout.blocksIn(2, shown).size();
                const std::size_t made = layout.layoutsMade();
                const QRectF rowBefore = view->caretRect(caret);
                watch.inset = view->insetWidth();
                watch.painted = QRegion();
                if (step.key < 0)
                    press(view, Qt::Key_Slash, Qt::ControlModifier, QStringLiteral("/"));
                else
                    press(view, step.key, {},
                          step.key == Qt::Key_Asterisk ? QStringLiteral("*")
                          : step.key == Qt::Key_Return ? QStringLiteral("\r")
                          : step.letter ? QString(QChar(step.key - Qt::Key_A + 'a'))
                                        : QString());
                settle();
                const QImage afterKey = onScreen();
                const QRect painted = watch.painted.boundingRect();
                const std::size_t laidOut = layout.layoutsMade() - made;
                view->relayoutAll();
                view->viewport()->repaint();
                EXPECT_TRUE(afterKey == onScreen()) << step.name << ", " << where;
                if (!step.letter) continue;
                ASSERT_GE(piecesShown, 3u) << step.name << ", " << where;
                EXPECT_LE(laidOut, 2u) << step.name << ", " << where;
                // Nothing above the row before the caret's.
                EXPECT_GE(painted.top(), rowBefore.top() - 2 * rowBefore.height() - 2) << step.name << ", " << where;
                EXPECT_LT(painted.height(), view->viewport()->height() * 3 / 4) << step.name << ", " << where;
            }
            view->hide();
        }
    }
}

} // namespace
} // namespace quivane
