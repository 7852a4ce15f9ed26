// The editor offscreen on files of huge lines (see longText): the document
// read and parsed, the editor made and its first screen painted, then keys
// sent as a person presses them, each timed to the end of its repaint: C-End,
// Left near the end, a letter typed there, PageUp, C-Home, PageDown from the
// top, and a click in the middle after the scroll bar is dragged there.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

using namespace quivane;
using SteadyClock = std::chrono::steady_clock;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_long_line";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

enum class Shape { prose, json, base64, manyLines };

// A heading and then, of about `bytes` bytes: words of prose with some
// emphasis and links as one line; minified JSON as one line of a source
// block; an encoded picture as one property value; or lines of 10 KB of
// prose each.
std::vector<std::uint8_t> longText(std::size_t bytes, Shape shape) {
    const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "while",
                           "notes", "are", "*saved*", "in", "/plain/", "text", "[[https://example.org][link]]"};
    std::string text = "* A heading\n";
    text.reserve(bytes + 64);
    std::uint32_t state = 12345;
    const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    switch (shape) {
    case Shape::prose:
    case Shape::manyLines:
        for (std::size_t lineStart = text.size(); text.size() < bytes;) {
            text += words[next() % std::size(words)];
            text += ' ';
            if (shape == Shape::manyLines && text.size() - lineStart >= 10240) {
                text.back() = '\n';
                lineStart = text.size();
            }
        }
        text += "end.";
        break;
    case Shape::json:
        text += "#+begin_src json\n[";
        while (text.size() < bytes)
            text += "{\"id\":" + std::to_string(next()) + ",\"name\":\"" + words[next() % 12] +
                    "\",\"tags\":[\"a\",\"b\"],\"ok\":true},";
        text += "{}]\n#+end_src\n";
        break;
    case Shape::base64: {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        text += ":PROPERTIES:\n:PICTURE: ";
        while (text.size() < bytes) text += digits[next() % 64];
        text += "\n:END:\nAfter it.\n";
        break;
    }
    }
    return {text.begin(), text.end()};
}

void paintNow(OrgTextView* view) {
    static QImage image;
    QSize size = view->viewport()->size();
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    view->viewport()->render(&image);
}

double msSince(SteadyClock::time_point began) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
}

// Sends one key to the view and paints; the time it took.
double press(OrgTextView* view, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
    const auto began = SteadyClock::now();
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(view, &event);
    paintNow(view);
    return msSince(began);
}

double worst(const std::vector<double>& times) { return *std::max_element(times.begin(), times.end()); }

void BM_LongLine(benchmark::State& state) {
    application();
    const auto bytes =
        longText(static_cast<std::size_t>(state.range(0)) << 20, static_cast<Shape>(state.range(1)));
    for (auto _ : state) {
        auto began = SteadyClock::now();
        DocumentState document(bytes, OrgSettings{});
        state.counters["read_ms"] = msSince(began);
        began = SteadyClock::now();
        OrgEditor editor(std::move(document));
        editor.setShowMarkup(false);
        auto* view = editor.textView();
        view->resize(1280, 860);
        view->show();
        view->setFocus();
        paintNow(view);
        state.counters["first_paint_ms"] = msSince(began);
        state.counters["open_lines_painted"] = static_cast<double>(view->linesPainted());

        state.counters["c_end_ms"] = press(view, Qt::Key_End, Qt::ControlModifier);
        state.counters["c_end_lines_painted"] = static_cast<double>(view->linesPainted());
        std::vector<double> lefts, letters;
        for (int k = 0; k < 20; ++k) lefts.push_back(press(view, Qt::Key_Left));
        for (int k = 0; k < 20; ++k) letters.push_back(press(view, Qt::Key_X, {}, QStringLiteral("x")));
        state.counters["left_worst_ms"] = worst(lefts);
        state.counters["letter_worst_ms"] = worst(letters);
        state.counters["page_up_ms"] = press(view, Qt::Key_PageUp);
        state.counters["c_home_ms"] = press(view, Qt::Key_Home, Qt::ControlModifier);
        state.counters["page_down_ms"] = press(view, Qt::Key_PageDown);
        // The scroll bar dragged to the middle, then a click there.
        began = SteadyClock::now();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        paintNow(view);
        state.counters["jump_middle_ms"] = msSince(began);
        began = SteadyClock::now();
        const QPoint at(view->viewport()->width() / 2, view->viewport()->height() / 2);
        QMouseEvent down(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, {}, {});
        QApplication::sendEvent(view->viewport(), &up);
        paintNow(view);
        state.counters["click_ms"] = msSince(began);
        state.counters["view_MB"] = static_cast<double>(view->layout().bytesUsed()) / 1e6;
        view->hide();
    }
}
// Megabytes and shape: prose lines of 50 and 10 MB, JSON and an encoded
// picture of 5 and 1 MB, and 10,000 lines of 10 KB.
BENCHMARK(BM_LongLine)
    ->ArgNames({"MB", "shape"})
    ->Args({10, static_cast<int>(Shape::prose)})
    ->Args({50, static_cast<int>(Shape::prose)})
    ->Args({5, static_cast<int>(Shape::json)})
    ->Args({1, static_cast<int>(Shape::json)})
    ->Args({5, static_cast<int>(Shape::base64)})
    ->Args({1, static_cast<int>(Shape::base64)})
    ->Args({100, static_cast<int>(Shape::manyLines)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
