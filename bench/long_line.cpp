// The editor offscreen on files of huge lines (see longText): the document
// read and parsed, the editor made and its first screen painted, then keys
// sent as a person presses them, each timed to the end of its repaint: C-End,
// Left near the end, a letter typed there, PageUp, C-Home, PageDown from the
// top, and a click in the middle after the scroll bar is dragged there.
//
// BM_LetterInLongLine times keys in the middle of one line of prose of 5 and
// 50 MB, of one line of plain words without markup of the same sizes, and of
// one line of a phrase said over and over (p50 and p95): letters typed there, Right and Left moving the caret,
// and Shift+Right growing a selection; then letters on a new line right
// below the long one (ours only). Its peer is Qt's QPlainTextEdit with
// the same text, the same keys sent in the same rounds, alternating with
// ours so that a load on the machine falls on both (only for the 5 MB line:
// the plain widget lays out the whole line for each key, which on 50 MB
// takes longer than the run can wait).
//
// BM_MovesInLongLine times the keys that move and select in one line of
// 50 MB of plain words above a short line, with LF or CR LF endings, at the
// line's start, middle and end, from the short line up into it, a Return
// and BackSpace in its middle and at its end, and Down out of it after a
// letter typed.
//
// BM_KeysAmongLongLines times keys in a paragraph whose lines of prose are
// 1 to 5 MB each between short ones, with LF or CR LF line endings: the
// first letter typed right after a link in its 5 MB line and those after
// it, the same in the middle of that line,
// then the same at the end of the short line right below that line and on
// a new line typed under it, and a Return with the BackSpace that undoes
// it at the short line's end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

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

enum class Shape { prose, json, base64, manyLines, plain, phrase };

// A heading and then, of about `bytes` bytes: words of prose with some
// emphasis and links as one line; minified JSON as one line of a source
// block; an encoded picture as one property value; lines of 10 KB of
// prose each; words with no markup at all as one line, which the
// paragraph holds as text tokens of a few thousand bytes; or one phrase
// without markup over and over as one line, which no hash of the bytes
// before a place tells apart from the same place of the next phrase.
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
    case Shape::plain:
        for (std::size_t lineStart = text.size(); text.size() < bytes;) {
            // The first twelve words are the plain ones.
            text += words[next() % (shape == Shape::plain ? 12 : std::size(words))];
            text += ' ';
            if (shape == Shape::manyLines && text.size() - lineStart >= 10240) {
                text.back() = '\n';
                lineStart = text.size();
            }
        }
        text += "end.";
        break;
    case Shape::phrase:
        while (text.size() < bytes) text += "lorem ipsum dolor sit amet consectetur adipiscing elit ";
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

// The settings the program parses with by default, letters as list bullets
// among them: a line's reparse takes other paths without them.
OrgSettings programSettings() {
    OrgSettings settings;
    settings.listAllowAlphabetical = true;
    return settings;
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
        DocumentState document(bytes, programSettings());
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

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The plain widget holding the same text, at the view's size, its caret at
// the same offset; each key timed to the end of its repaint.
class Peer {
  public:
    Peer(const std::vector<std::uint8_t>& bytes, std::int64_t caret) {
        edit_.setPlainText(QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<qsizetype>(bytes.size())));
        edit_.resize(1280, 860);
        edit_.show();
        QTextCursor cursor(edit_.document());
        cursor.setPosition(static_cast<int>(caret));
        edit_.setTextCursor(cursor);
        edit_.ensureCursorVisible();
        paint();
    }
    ~Peer() { edit_.hide(); }
    double press(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        const auto began = SteadyClock::now();
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&edit_, &event);
        paint();
        return msSince(began);
    }

  private:
    void paint() {
        QWidget* viewport = edit_.viewport();
        if (image_.size() != viewport->size()) image_ = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
        viewport->render(&image_);
    }
    QPlainTextEdit edit_;
    QImage image_;
};

// The editor's view shown with the markup hidden, as the program shows a
// file, focused and painted with the caret at `caret`.
OrgTextView* shownAt(OrgEditor& editor, std::int64_t caret) {
    editor.setShowMarkup(false);
    auto* view = editor.textView();
    view->resize(1280, 860);
    view->show();
    view->setFocus();
    editor.setSelection({caret, caret});
    view->scrollToCaret();
    paintNow(view);
    return view;
}

void BM_LetterInLongLine(benchmark::State& state) {
    application();
    const Shape shapes[] = {Shape::prose, Shape::plain, Shape::phrase};
    const auto bytes = longText(static_cast<std::size_t>(state.range(0)) << 20, shapes[state.range(2)]);
    const bool withPeer = state.range(1) != 0;
    OrgEditor editor{DocumentState(bytes, programSettings())};
    // The text is ASCII: its middle is as far in UTF-16 units as in bytes.
    const auto middle = static_cast<std::int64_t>(bytes.size() / 2);
    auto* view = shownAt(editor, middle);
    std::unique_ptr<Peer> peer;
    if (withPeer) peer = std::make_unique<Peer>(bytes, middle);
    struct Key {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    const Key keys[] = {{"letter", Qt::Key_X, {}, QStringLiteral("x")},
                        {"right", Qt::Key_Right, {}, {}},
                        {"left", Qt::Key_Left, {}, {}},
                        {"shift_right", Qt::Key_Right, Qt::ShiftModifier, {}}};
    for (auto _ : state) {
        for (const Key& key : keys) {
            std::vector<double> ours, theirs;
            for (int k = 0; k < 40; ++k) {
                ours.push_back(press(view, key.key, key.modifiers, key.text));
                if (peer) theirs.push_back(peer->press(key.key, key.modifiers, key.text));
            }
            const std::string name = key.name;
            state.counters[name + "_p50_ms"] = percentile(ours, 0.5);
            state.counters[name + "_p95_ms"] = percentile(ours, 0.95);
            if (!peer) continue;
            state.counters[name + "_peer_p50_ms"] = percentile(theirs, 0.5);
            state.counters[name + "_peer_p95_ms"] = percentile(theirs, 0.95);
        }
        // Letters on a line of their own right below the long one: the
        // Return that makes it is not timed.
        const auto end = static_cast<std::int64_t>(editor.text().size());
        editor.setSelection({end, end});
        view->scrollToCaret();
        press(view, Qt::Key_Return, {}, QStringLiteral("\r"));
        std::vector<double> below;
        for (int k = 0; k < 40; ++k) below.push_back(press(view, Qt::Key_X, {}, QStringLiteral("x")));
        state.counters["letter_below_p50_ms"] = percentile(below, 0.5);
        state.counters["letter_below_p95_ms"] = percentile(below, 0.95);
    }
    view->hide();
}
// A Return in the middle of a word of the line and the BackSpace that joins
// the two lines again, in turns (p50 and p95 of each), among plain words of
// the prose away from its emphases and links, as a person splits a line.
void BM_ReturnInLongLine(benchmark::State& state) {
    application();
    const auto bytes = longText(static_cast<std::size_t>(state.range(0)) << 20, Shape::prose);
    // From the middle on, a place inside a word with only letters and
    // spaces in the 40 units before it and the 10 after it.
    auto plainAround = [&](std::size_t p) {
        for (std::size_t k = p - 40; k < p + 10; ++k) {
            const char c = static_cast<char>(bytes[k]);
            if (c != ' ' && (c < 'a' || c > 'z')) return false;
        }
        return bytes[p - 1] != ' ' && bytes[p] != ' ';
    };
    std::size_t at = bytes.size() / 2;
    while (!plainAround(at)) ++at;
    OrgEditor editor{DocumentState(bytes, programSettings())};
    auto* view = shownAt(editor, static_cast<std::int64_t>(at));
    for (auto _ : state) {
        std::vector<double> returns, joins;
        for (int k = 0; k < 20; ++k) {
            returns.push_back(press(view, Qt::Key_Return, {}, QStringLiteral("\r")));
            joins.push_back(press(view, Qt::Key_Backspace));
        }
        state.counters["return_p50_ms"] = percentile(returns, 0.5);
        state.counters["return_p95_ms"] = percentile(returns, 0.95);
        state.counters["join_p50_ms"] = percentile(joins, 0.5);
        state.counters["join_p95_ms"] = percentile(joins, 0.95);
    }
    view->hide();
}
BENCHMARK(BM_ReturnInLongLine)->ArgNames({"MB"})->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

// A heading, then one paragraph of prose lines of 1, 5, 3 and 2 MB, each
// after a short line, and a short last line; a blank line and a short
// paragraph after it.
std::vector<std::uint8_t> longLinesParagraph(bool crlf) {
    const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "while",
                           "notes", "are", "*saved*", "in", "/plain/", "text", "[[https://example.org][link]]"};
    const std::string eol = crlf ? "\r\n" : "\n";
    std::string text = "* A heading" + eol;
    std::uint32_t state = 12345;
    const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (const std::size_t mb : {1, 5, 3, 2}) {
        text += "a short line of words" + eol;
        const std::size_t end = text.size() + (mb << 20);
        while (text.size() < end) {
            text += words[next() % std::size(words)];
            text += ' ';
        }
        text += "end." + eol;
    }
    text += "the last short line" + eol + eol + "After it." + eol;
    return {text.begin(), text.end()};
}

void BM_KeysAmongLongLines(benchmark::State& state) {
    application();
    const bool crlf = state.range(0) != 0;
    const auto bytes = longLinesParagraph(crlf);
    const std::string text(bytes.begin(), bytes.end());
    const std::string eol = crlf ? "\r\n" : "\n";
    // The 5 MB line lies after the second short line.
    const std::size_t second = text.find("a short line", text.find("a short line") + 1);
    const std::size_t longStart = text.find(eol, second) + eol.size();
    const std::size_t longEnd = text.find(eol, longStart);
    // A place between two plain words in its middle, and the end of the
    // short line under it.
    std::size_t middle = (longStart + longEnd) / 2;
    while (text.compare(middle - 4, 5, "over ") != 0) ++middle;
    const std::size_t shortEnd = text.find(eol, longEnd + eol.size());
    OrgEditor editor{DocumentState(bytes, programSettings())};
    auto* view = shownAt(editor, static_cast<std::int64_t>(middle));
    // Letters typed at `caret`: the first key's time, and p50 and p95 of the
    // 40 keys.
    const auto letters = [&](const std::string& name, std::int64_t caret) {
        editor.setSelection({caret, caret});
        view->scrollToCaret();
        paintNow(view);
        std::vector<double> times;
        for (int k = 0; k < 40; ++k) times.push_back(press(view, Qt::Key_X, {}, QStringLiteral("x")));
        state.counters[name + "_first_ms"] = times.front();
        state.counters[name + "_p50_ms"] = percentile(times, 0.5);
        state.counters[name + "_p95_ms"] = percentile(times, 0.95);
    };
    // Right after a link past the middle, where the words around are no
    // plain run of their own.
    const std::size_t beside = text.find("]] ", middle + 1000) + 2;
    for (auto _ : state) {
        // The text is ASCII: offsets in bytes are offsets in UTF-16 units.
        letters("beside", static_cast<std::int64_t>(beside));
        // The 40 letters typed above lie after the middle.
        letters("middle", static_cast<std::int64_t>(middle));
        // The 80 letters typed above moved the short line's end down.
        const auto below = static_cast<std::int64_t>(shortEnd + 80);
        letters("short", below);
        std::vector<double> returns, joins;
        for (int k = 0; k < 20; ++k) {
            returns.push_back(press(view, Qt::Key_Return, {}, QStringLiteral("\r")));
            joins.push_back(press(view, Qt::Key_Backspace));
        }
        state.counters["return_first_ms"] = returns.front();
        state.counters["return_p95_ms"] = percentile(returns, 0.95);
        state.counters["join_first_ms"] = joins.front();
        state.counters["join_p95_ms"] = percentile(joins, 0.95);
        // A new line under the 5 MB line: the Return that makes it is not
        // timed.
        const auto longLineEnd = static_cast<std::int64_t>(longEnd + 80);
        editor.setSelection({longLineEnd, longLineEnd});
        view->scrollToCaret();
        press(view, Qt::Key_Return, {}, QStringLiteral("\r"));
        std::vector<double> under;
        for (int k = 0; k < 40; ++k) under.push_back(press(view, Qt::Key_X, {}, QStringLiteral("x")));
        state.counters["under_first_ms"] = under.front();
        state.counters["under_p50_ms"] = percentile(under, 0.5);
        state.counters["under_p95_ms"] = percentile(under, 0.95);
    }
    view->hide();
}
// LF or CR LF line endings.
BENCHMARK(BM_KeysAmongLongLines)->ArgNames({"crlf"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keys at the two ends of a file that is one line of plain words, or of
// one phrase over and over, and its line ending (p50 and p95 of each): 20
// letters typed at the line's start, a Return after them with the BackSpace
// that joins the lines again, in turns, and Down moving from there through
// the line's rows; then at its end a Return and a BackSpace in turns,
// letters typed there, a sentence's punctuation, digits and spaces with the
// letters after them, Shift+Left selecting back, markup typed there (the
// markers, a bracket and backslashes, and the letters among them), and the
// paired keys with letters in and after their pairs.
void BM_KeysAtALongLinesEnds(benchmark::State& state) {
    application();
    auto bytes = longText(static_cast<std::size_t>(state.range(0)) << 20, state.range(1) ? Shape::phrase : Shape::plain);
    // The line is the text's first, as in a file of one line: no heading,
    // and a word at its end.
    const std::string heading = "* A heading\n";
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(heading.size()));
    bytes.back() = '\n';
    OrgEditor editor{DocumentState(bytes, programSettings())};
    auto* view = shownAt(editor, 0);
    const auto timed = [&](const std::string& name, int key, Qt::KeyboardModifiers modifiers, const QString& text,
                           int count) {
        std::vector<double> times;
        for (int k = 0; k < count; ++k) times.push_back(press(view, key, modifiers, text));
        state.counters[name + "_p50_ms"] = percentile(times, 0.5);
        state.counters[name + "_p95_ms"] = percentile(times, 0.95);
    };
    // A Return with the BackSpace after it, 20 times.
    const auto returnAndJoin = [&](const std::string& name) {
        std::vector<double> returns, joins;
        for (int k = 0; k < 20; ++k) {
            returns.push_back(press(view, Qt::Key_Return, {}, QStringLiteral("\r")));
            joins.push_back(press(view, Qt::Key_Backspace));
        }
        state.counters[name + "_return_p50_ms"] = percentile(returns, 0.5);
        state.counters[name + "_return_p95_ms"] = percentile(returns, 0.95);
        state.counters[name + "_join_p50_ms"] = percentile(joins, 0.5);
        state.counters[name + "_join_p95_ms"] = percentile(joins, 0.95);
    };
    for (auto _ : state) {
        timed("start_letter", Qt::Key_X, {}, QStringLiteral("x"), 20);
        returnAndJoin("start");
        timed("start_down", Qt::Key_Down, {}, {}, 20);
        const auto end = static_cast<std::int64_t>(editor.text().size()) - 1;
        editor.setSelection({end, end});
        view->scrollToCaret();
        paintNow(view);
        returnAndJoin("end");
        timed("end_letter", Qt::Key_X, {}, QStringLiteral("x"), 20);
        {
            // Qt's codes of printable ASCII keys are their upper-case units.
            std::vector<double> times;
            for (const char c : std::string_view(". Yes, it's 42; \"ok\": go-on!"))
                times.push_back(press(view, std::toupper(static_cast<unsigned char>(c)), {}, QString(QChar(c))));
            state.counters["end_punctuation_p50_ms"] = percentile(times, 0.5);
            state.counters["end_punctuation_p95_ms"] = percentile(times, 0.95);
        }
        timed("end_shift_left", Qt::Key_Left, Qt::ShiftModifier, {}, 20);
        {
            // Markup typed at the end: a bold word closed and typed on
            // after, the other markers, a bracket and backslashes.
            editor.setSelection({static_cast<std::int64_t>(editor.text().size()) - 1,
                                 static_cast<std::int64_t>(editor.text().size()) - 1});
            std::vector<double> markers, others;
            for (const char c : std::string_view(" *bold*x /it/ =v= ~c~ +s+ _u_ [ \\alpha")) {
                const int key = std::toupper(static_cast<unsigned char>(c));
                const double ms = press(view, key, {}, QString(QChar(c)));
                const bool marker = std::string_view("*/=~+_[\\").find(c) != std::string_view::npos;
                (marker ? markers : others).push_back(ms);
            }
            state.counters["end_marker_p50_ms"] = percentile(markers, 0.5);
            state.counters["end_marker_p95_ms"] = percentile(markers, 0.95);
            state.counters["end_markup_letter_p95_ms"] = percentile(others, 0.95);
        }
        {
            // Each paired key at the end, a letter typed in its pair and one
            // after a closer typed over.
            std::vector<double> pairs, letters;
            for (const char c : std::string_view("([{<")) {
                pairs.push_back(press(view, c, {}, QString(QChar(c))));
                letters.push_back(press(view, Qt::Key_X, {}, QStringLiteral("x")));
                const char closer = c == '(' ? ')' : c == '[' ? ']' : c == '{' ? '}' : '>';
                press(view, closer, {}, QString(QChar(closer)));
                letters.push_back(press(view, Qt::Key_Y, {}, QStringLiteral("y")));
            }
            state.counters["end_pair_p95_ms"] = percentile(pairs, 0.95);
            state.counters["end_pair_letter_p95_ms"] = percentile(letters, 0.95);
        }
    }
    view->hide();
}
// Megabytes of the line, and whether it is plain words (0) or a phrase (1).
BENCHMARK(BM_KeysAtALongLinesEnds)
    ->ArgNames({"MB", "phrase"})
    ->Args({5, 0})
    ->Args({5, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Markup typed in the middle of a line of megabytes, far from its end: a
// bold word closed and typed on after, the other markers, a bracket and
// backslashes, and each paired key with a letter in its pair and one after
// the closer typed over; in prose with emphasis and links, and in words with
// no markup at all.
void BM_MarkupInALongLinesMiddle(benchmark::State& state) {
    application();
    const auto bytes = longText(static_cast<std::size_t>(state.range(0)) << 20,
                                state.range(1) ? Shape::plain : Shape::prose);
    const std::string text(bytes.begin(), bytes.end());
    const auto middle = static_cast<std::int64_t>(text.find(' ', text.size() / 2));
    OrgEditor editor{DocumentState(bytes, programSettings())};
    auto* view = shownAt(editor, middle);
    for (auto _ : state) {
        std::vector<double> markers, others;
        for (const char c : std::string_view(" *bold*x /it/ =v= ~c~ +s+ _u_ [ \\alpha")) {
            const int key = std::toupper(static_cast<unsigned char>(c));
            const double ms = press(view, key, {}, QString(QChar(c)));
            const bool marker = std::string_view("*/=~+_[\\").find(c) != std::string_view::npos;
            (marker ? markers : others).push_back(ms);
        }
        state.counters["marker_p50_ms"] = percentile(markers, 0.5);
        state.counters["marker_p95_ms"] = percentile(markers, 0.95);
        state.counters["markup_letter_p95_ms"] = percentile(others, 0.95);
        std::vector<double> pairs, letters;
        for (const char c : std::string_view(" ([{<")) {
            if (c == ' ') {
                press(view, Qt::Key_Space, {}, QStringLiteral(" "));
                continue;
            }
            pairs.push_back(press(view, c, {}, QString(QChar(c))));
            letters.push_back(press(view, Qt::Key_X, {}, QStringLiteral("x")));
            const char closer = c == '(' ? ')' : c == '[' ? ']' : c == '{' ? '}' : '>';
            press(view, closer, {}, QString(QChar(closer)));
            letters.push_back(press(view, Qt::Key_Y, {}, QStringLiteral("y")));
        }
        state.counters["pair_p95_ms"] = percentile(pairs, 0.95);
        state.counters["pair_letter_p95_ms"] = percentile(letters, 0.95);
    }
    view->hide();
}
// Megabytes of the line, and whether it is prose (0) or plain words (1).
BENCHMARK(BM_MarkupInALongLinesMiddle)
    ->ArgNames({"MB", "plain"})
    ->Args({5, 0})
    ->Args({5, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One line of plain words of `mb` megabytes, then a short line, with LF or
// CR LF endings: the shape of a file that is one huge line.
std::vector<std::uint8_t> wordsLine(std::size_t mb, bool crlf) {
    const char* words[] = {"alpha", "beta", "gamma", "delta", "notes", "project", "review", "plan",
                           "market", "budget", "draft", "meeting", "report", "garden", "travel", "river"};
    const std::string eol = crlf ? "\r\n" : "\n";
    std::string text;
    text.reserve((mb << 20) + 64);
    std::uint32_t state = 4242;
    while (text.size() < (mb << 20)) {
        text += words[((state = state * 1103515245u + 12345u) >> 16) % std::size(words)];
        text += ' ';
    }
    text += "end." + eol + "short" + eol;
    return {text.begin(), text.end()};
}

// The keys that move and select in a line of megabytes, at its start, in
// its middle and at its end (the worst of five presses of each, the caret
// put back before each): Down and Up, Shift+Right, End and Home; Up from
// the short line below into it; and a Return in its middle with the
// BackSpace that joins it again, and one at its end with the BackSpace that
// removes the empty line it made. Each should cost what it costs in a file
// of short lines.
void BM_MovesInLongLine(benchmark::State& state) {
    application();
    const bool crlf = state.range(1) != 0;
    const auto bytes = wordsLine(static_cast<std::size_t>(state.range(0)), crlf);
    const std::string text(bytes.begin(), bytes.end());
    const auto lineEnd = static_cast<std::int64_t>(text.find(crlf ? "\r\n" : "\n"));
    // Between two words in the middle.
    auto middle = static_cast<std::int64_t>(text.find(' ', bytes.size() / 2) + 1);
    OrgEditor editor{DocumentState(bytes, programSettings())};
    auto* view = shownAt(editor, middle);
    struct Key {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{"down", Qt::Key_Down, {}},         {"up", Qt::Key_Up, {}},
                        {"shift_right", Qt::Key_Right, Qt::ShiftModifier}, {"end", Qt::Key_End, {}},
                        {"home", Qt::Key_Home, {}}};
    const std::pair<const char*, std::int64_t> places[] = {{"start", 0}, {"middle", middle}, {"end", lineEnd}};
    const auto putCaret = [&](std::int64_t at) {
        editor.setSelection({at, at});
        view->scrollToCaret();
        paintNow(view);
    };
    for (auto _ : state) {
        for (const auto& [where, at] : places) {
            for (const Key& key : keys) {
                std::vector<double> times;
                for (int k = 0; k < 5; ++k) {
                    putCaret(at);
                    times.push_back(press(view, key.key, key.modifiers));
                }
                state.counters[std::string(where) + "_" + key.name + "_ms"] = worst(times);
            }
        }
        std::vector<double> intoLine;
        for (int k = 0; k < 5; ++k) {
            putCaret(lineEnd + (crlf ? 2 : 1) + 2);
            intoLine.push_back(press(view, Qt::Key_Up));
        }
        state.counters["up_into_line_ms"] = worst(intoLine);
        // A Return with the BackSpace after it, five times at a place.
        const auto returnAndJoin = [&](const std::string& name, std::int64_t at) {
            std::vector<double> returns, joins;
            putCaret(at);
            for (int k = 0; k < 5; ++k) {
                returns.push_back(press(view, Qt::Key_Return, {}, QStringLiteral("\r")));
                joins.push_back(press(view, Qt::Key_Backspace));
            }
            state.counters[name + "return_ms"] = worst(returns);
            state.counters[name + "join_ms"] = worst(joins);
        };
        returnAndJoin("", middle);
        // At the line's end, over the short line: a Return makes an empty
        // line between the two, and the BackSpace removes it again.
        returnAndJoin("end_", lineEnd);
        // A letter typed at the line's end, then Down out of the line.
        std::vector<double> downs;
        for (int k = 0; k < 5; ++k) {
            putCaret(lineEnd + k);
            press(view, Qt::Key_X, {}, QStringLiteral("x"));
            downs.push_back(press(view, Qt::Key_Down));
        }
        state.counters["down_after_letter_ms"] = worst(downs);
    }
    view->hide();
}
// Megabytes of the line, and LF (0) or CR LF (1).
BENCHMARK(BM_MovesInLongLine)
    ->ArgNames({"MB", "crlf"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Megabytes of the line, whether the plain widget runs beside it, and
// whether the line is prose (0), plain words without markup (1) or one
// phrase over and over (2).
BENCHMARK(BM_LetterInLongLine)
    ->ArgNames({"MB", "peer", "shape"})
    ->Args({5, 1, 0})
    ->Args({50, 0, 0})
    ->Args({5, 0, 1})
    ->Args({50, 0, 1})
    ->Args({5, 0, 2})
    ->Args({50, 0, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

// The first letters typed into a huge line of markup. Its styling goes on in
// chunks between events after the first screen, and a key pressed meanwhile
// waits for the chunk under way: letters are typed near the line's start
// for `s` seconds, each after the chunk the loop runs before it, and timed
// with it ("during"). Then the rest of the line is styled and letters are
// typed at its start and in its middle ("styled"): with every run of the
// line in place, the runs after the edit are what an edit moves.
void BM_FirstLettersInAHugeLine(benchmark::State& state) {
    application();
    const auto bytes = longText(static_cast<std::size_t>(state.range(0)) << 20, Shape::prose);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto start = static_cast<std::int64_t>(text.find(" over ", 4096) + 3);
    const auto middle = static_cast<std::int64_t>(text.find(" over ", text.size() / 2) + 3);
    OrgEditor editor{DocumentState(bytes, programSettings())};
    auto* view = shownAt(editor, start);
    std::vector<double> chunks;
    editor.onChunkTiming = [&chunks](std::chrono::nanoseconds d) {
        chunks.push_back(static_cast<double>(d.count()) / 1e6);
    };
    const auto letter = [&] { return press(view, Qt::Key_X, {}, QStringLiteral("x")); };
    for (auto _ : state) {
        std::vector<double> during;
        const auto began = SteadyClock::now();
        while (msSince(began) < static_cast<double>(state.range(1)) * 1000 &&
               editor.styledUpTo() < editor.editorText().length()) {
            const auto key = SteadyClock::now();
            QCoreApplication::processEvents();
            const double waited = msSince(key);
            during.push_back(waited + letter());
        }
        state.counters["during_p50_ms"] = percentile(during, 0.5);
        state.counters["during_p95_ms"] = percentile(during, 0.95);
        state.counters["chunk_p95_ms"] = chunks.empty() ? 0 : percentile(chunks, 0.95);
        state.counters["chunk_max_ms"] = chunks.empty() ? 0 : worst(chunks);
        editor.finishStyling();
        for (const auto& [where, at] : {std::pair{"start", start}, std::pair{"middle", middle}}) {
            editor.setSelection({at, at});
            view->scrollToCaret();
            paintNow(view);
            std::vector<double> styled;
            for (int k = 0; k < 20; ++k) styled.push_back(letter());
            state.counters[std::string("styled_") + where + "_p50_ms"] = percentile(styled, 0.5);
            state.counters[std::string("styled_") + where + "_p95_ms"] = percentile(styled, 0.95);
        }
    }
    editor.onChunkTiming = nullptr;
    view->hide();
}
// Megabytes of the line, and seconds of typing while it is styled.
BENCHMARK(BM_FirstLettersInAHugeLine)
    ->ArgNames({"MB", "s"})
    ->Args({50, 5})
    ->Args({200, 5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
