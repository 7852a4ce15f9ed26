// The editor on the 10 MB corpus, offscreen: opening with the first screen
// painted, a keystroke to the end of its repaint (p50 and p95), styling the
// rest in chunks, and the view data kept beyond the document state; the same
// with pictures and typeset formulas shown, and the accessible text; keys at
// the end of a file of one long section (paragraphs, or one list).
//
// The keystrokes have a peer in the same rounds: Qt's QPlainTextEdit holding
// the same file, offscreen at the same size, its caret at the same place, the
// same key events sent to it and timed to the end of its repaint. Ours and
// the peer's keys alternate, so that a load on the machine falls on both;
// the ratios (ours over the peer's) are the figures to compare.
//
// BENCH_EDITOR_MB sets the corpus size in megabytes (default 10), so that
// the same keys can be timed in a much larger file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/AccessibleText.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "bench/BenchApp.h"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "bench/OrgCorpus.h"
#pragma GCC diagnostic pop

using namespace quivane;
using SteadyClock = std::chrono::steady_clock;

namespace {

QApplication& application() {
    static char name[] = "bench_editor";
    return bench::application(name);
}

std::size_t corpusBytes() {
    const char* mb = std::getenv("BENCH_EDITOR_MB");
    std::size_t megabytes = 10;
    if (mb) std::from_chars(mb, mb + std::strlen(mb), megabytes);
    return std::max<std::size_t>(megabytes, 1) * 1'000'000;
}

const std::vector<std::uint8_t>& corpus() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::string text = bench::OrgCorpus().generate(corpusBytes());
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Paints the view's whole viewport now. The offscreen platform never exposes
// a window without an event loop, so repaint() would draw nothing: rendering
// into an image runs the same paint event.
void paintNow(OrgTextView* view) {
    static QImage image;
    QSize size = view->viewport()->size();
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    view->viewport()->render(&image);
}

// From a document state already parsed to the first screen painted.
void BM_OpenAndFirstPaint(benchmark::State& state) {
    application();
    {
        // The program is running when a file opens: fonts and glyph caches
        // are warm from a first small editor.
        std::string small = "* Heading\nSome *text*.\n";
        OrgEditor warm(DocumentState(std::vector<std::uint8_t>(small.begin(), small.end()), OrgSettings{}));
        warm.textView()->resize(1280, 860);
        warm.textView()->show();
        paintNow(warm.textView());
        warm.textView()->hide();
    }
    for (auto _ : state) {
        DocumentState document(corpus(), OrgSettings{});
        auto began = SteadyClock::now();
        OrgEditor editor(std::move(document));
        editor.setShowMarkup(false);
        auto* view = editor.textView();
        view->resize(1280, 860);
        view->show();
        paintNow(view);
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - began).count());
        view->hide();
    }
}
BENCHMARK(BM_OpenAndFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

struct Typing {
    std::unique_ptr<OrgEditor> editor;
    OrgTextView* view = nullptr;
};

// An editor of `text` as the program shows a file: markup hidden, styled
// whole, its view shown at the benchmarks' size.
Typing shownEditor(DocumentState text) {
    Typing made;
    made.editor = std::make_unique<OrgEditor>(std::move(text));
    made.editor->setShowMarkup(false);
    made.editor->finishStyling();
    made.view = made.editor->textView();
    made.view->resize(1280, 860);
    made.view->show();
    return made;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The benchmarks' editors live as long as the process, as the application
// does: destroyed at exit, after Qt's own statics made since, a shown
// widget's hide reaches accessibility objects that are already gone.
Typing& typingEditor() {
    static Typing& t = *new Typing([] {
        application();
        return shownEditor(DocumentState(corpus(), OrgSettings{}));
    }());
    return t;
}

// The peer: a plain text widget with the corpus, shown at the editor's size.
QPlainTextEdit& peer() {
    static QPlainTextEdit* made = [] {
        application();
        auto* edit = new QPlainTextEdit;
        const std::vector<std::uint8_t>& bytes = corpus();
        edit->setPlainText(QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<qsizetype>(bytes.size())));
        edit->resize(1280, 860);
        edit->show();
        return edit;
    }();
    return *made;
}

// Puts the peer's caret at `offset` (a UTF-16 offset of the same text) and shows it.
void placePeer(std::int64_t offset) {
    QPlainTextEdit& edit = peer();
    QTextCursor cursor(edit.document());
    cursor.setPosition(static_cast<int>(offset));
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
}

void paintPeer() {
    static QImage image;
    QWidget* viewport = peer().viewport();
    if (image.size() != viewport->size()) image = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    viewport->render(&image);
}

// One key to the editor's view, timed to the end of its repaint, in
// milliseconds.
double keyToPaint(OrgTextView* view, int key, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
    auto began = SteadyClock::now();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(view, &press);
    paintNow(view);
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
}

// One key to the peer, timed to the end of its repaint, in milliseconds.
double peerKey(int key, const QString& text) {
    auto began = SteadyClock::now();
    QKeyEvent press(QEvent::KeyPress, key, {}, text);
    QApplication::sendEvent(&peer(), &press);
    paintPeer();
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
}

void peerCounters(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& theirs,
                  const std::string& prefix = "") {
    state.counters[prefix + "peer_p50_ms"] = percentile(theirs, 0.5);
    state.counters[prefix + "peer_p95_ms"] = percentile(theirs, 0.95);
    state.counters[prefix + "ratio_p50"] = percentile(ours, 0.5) / percentile(theirs, 0.5);
    state.counters[prefix + "ratio_p95"] = percentile(ours, 0.95) / percentile(theirs, 0.95);
}

// A caret in the middle of the file, at the end of a plain paragraph line.
std::int64_t paragraphCaret(const std::u16string& text) {
    std::size_t at = text.size() / 2;
    while (true) {
        std::size_t nl = text.find(u'\n', at);
        std::size_t next = text.find(u'\n', nl + 1);
        std::u16string_view line(text.data() + nl + 1, next - nl - 1);
        if (line.size() > 20 && line.front() >= u'A' && line.front() <= u'Z') return static_cast<std::int64_t>(next);
        at = next;
    }
}

void typeKeys(benchmark::State& state, int key, const QString& text, bool atHeading) {
    Typing& t = typingEditor();
    std::int64_t caret = 0;
    {
        const std::u16string doc = t.editor->text();
        caret = atHeading ? static_cast<std::int64_t>(doc.find(u"\n* ", doc.size() / 2) + 3) : paragraphCaret(doc);
    }
    // The peer's copy of the text follows its own keys: its caret goes to
    // the same line of the file, as far from the file's start.
    placePeer(caret);
    paintPeer();
    std::vector<double> peerTimes;
    // The file opens folded to an overview: the caret's section is opened as
    // a user would, the rest stays folded.
    t.editor->reveal(caret);
    t.view->scrollToCaret();
    paintNow(t.view);
    std::vector<double> times, edits;
    t.editor->onEditTiming = [&](std::chrono::nanoseconds d) { edits.push_back(static_cast<double>(d.count()) / 1e6); };
    for (auto _ : state) {
        auto began = SteadyClock::now();
        QKeyEvent press(QEvent::KeyPress, key, {}, text);
        QApplication::sendEvent(t.view, &press);
        paintNow(t.view);
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        peerTimes.push_back(peerKey(key, text));
    }
    t.editor->onEditTiming = nullptr;
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["edit_p95_ms"] = edits.empty() ? 0 : percentile(edits, 0.95);
    peerCounters(state, times, peerTimes);
}

// An incremental search for a string the file does not hold, as a person
// types it from the top: C-s, five letters, then C-g twice, each key to the
// end of its repaint. Every key of it searches and shows the other matches
// over the whole text.
void BM_ISearchThatFails(benchmark::State& state) {
    Typing& t = typingEditor();
    std::vector<double> keys;
    const auto press = [&](int key, Qt::KeyboardModifiers mods, const QString& text) {
        const auto began = SteadyClock::now();
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(t.view, &event);
        paintNow(t.view);
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        keys.push_back(ms);
        return ms;
    };
    for (auto _ : state) {
        t.view->setCaret(0);
        double ms = press(Qt::Key_S, Qt::ControlModifier, {});
        for (const char c : std::string("zqxjw")) ms += press(Qt::Key_A + (c - 'a'), {}, QString(QChar(c)));
        ms += press(Qt::Key_G, Qt::ControlModifier, {});
        ms += press(Qt::Key_G, Qt::ControlModifier, {});
        state.SetIterationTime(ms / 1000);
    }
    state.counters["key_p50_ms"] = percentile(keys, 0.5);
    state.counters["key_max_ms"] = percentile(keys, 1.0);
}
BENCHMARK(BM_ISearchThatFails)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The commands a person gives on a heading between letters typed into it:
// a letter at the end of a heading's line in the middle of the file, then
// C-c C-t (the TODO state), then M-RET (a new heading) and its undo. A
// letter first makes each command meet a text version no command has seen,
// as when a person types and then changes the state.
void BM_CommandsOnAHeadingBetweenLetters(benchmark::State& state) {
    Typing& t = typingEditor();
    std::int64_t heading = 0;
    {
        const std::u16string doc = t.editor->text();
        heading = static_cast<std::int64_t>(doc.find(u"\n* ", doc.size() / 2) + 1);
    }
    std::vector<double> letters, todo, newHeading, undo;
    for (auto _ : state) {
        t.view->setCaret(heading);
        keyToPaint(t.view, Qt::Key_E, {}, Qt::ControlModifier);
        double ms = keyToPaint(t.view, Qt::Key_X, "x");
        letters.push_back(ms);
        const double cycle =
            keyToPaint(t.view, Qt::Key_C, {}, Qt::ControlModifier) + keyToPaint(t.view, Qt::Key_T, {}, Qt::ControlModifier);
        todo.push_back(cycle);
        const double inserted = keyToPaint(t.view, Qt::Key_Return, "\r", Qt::AltModifier);
        newHeading.push_back(inserted);
        const double undone = keyToPaint(t.view, Qt::Key_Slash, "/", Qt::ControlModifier);
        undo.push_back(undone);
        ms += cycle + inserted + undone;
        state.SetIterationTime(ms / 1000);
    }
    state.counters["letter_p50_ms"] = percentile(letters, 0.5);
    state.counters["todo_p50_ms"] = percentile(todo, 0.5);
    state.counters["todo_p95_ms"] = percentile(todo, 0.95);
    state.counters["new_heading_p50_ms"] = percentile(newHeading, 0.5);
    state.counters["new_heading_p95_ms"] = percentile(newHeading, 0.95);
    state.counters["undo_p50_ms"] = percentile(undo, 0.5);
}
BENCHMARK(BM_CommandsOnAHeadingBetweenLetters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TypeLetterInParagraph(benchmark::State& state) { typeKeys(state, Qt::Key_A, "a", false); }
BENCHMARK(BM_TypeLetterInParagraph)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_TypeReturnInParagraph(benchmark::State& state) { typeKeys(state, Qt::Key_Return, "\r", false); }
BENCHMARK(BM_TypeReturnInParagraph)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_TypeBackspaceInParagraph(benchmark::State& state) { typeKeys(state, Qt::Key_Backspace, "\b", false); }
BENCHMARK(BM_TypeBackspaceInParagraph)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_TypeLetterInHeading(benchmark::State& state) { typeKeys(state, Qt::Key_B, "b", true); }
BENCHMARK(BM_TypeLetterInHeading)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// Keys at the end of a file that is one long section: 10 MB of paragraphs
// without a heading (argument 0), or one heading over a list of 10 MB of
// items (argument 1). Letters, Return and BackSpace in turn at the end of
// the last line, so the text returns to where it began every three keys.
void BM_TypeAtEndOfOneSection(benchmark::State& state) {
    application();
    const bool list = state.range(0) == 1;
    std::string text = list ? "* List\n" : "";
    for (int k = 0; text.size() < corpusBytes(); ++k) {
        const std::string words = "alpha beta gamma " + std::to_string(k) + " garden budget chapter sketch";
        text += list ? "- item " + words + "\n" : words + " note plan\n" + words + "\n\n";
    }
    static std::unique_ptr<OrgEditor> editors[2];
    auto& editor = editors[list ? 1 : 0];
    editor = std::make_unique<OrgEditor>(DocumentState(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings{}));
    editor->setShowMarkup(false);
    editor->finishStyling();
    OrgTextView* view = editor->textView();
    view->resize(1280, 860);
    view->show();
    const std::u16string doc = editor->text();
    view->setCaret(static_cast<std::int64_t>(doc.find_last_not_of(u'\n') + 1));
    view->scrollToCaret();
    paintNow(view);
    static const std::pair<int, const char*> keys[] = {{Qt::Key_A, "a"}, {Qt::Key_Return, "\r"}, {Qt::Key_Backspace, "\b"}};
    std::vector<double> times;
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [key, typed] = keys[k++ % 3];
        auto began = SteadyClock::now();
        QKeyEvent press(QEvent::KeyPress, key, {}, typed);
        QApplication::sendEvent(view, &press);
        paintNow(view);
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    view->hide();
}
BENCHMARK(BM_TypeAtEndOfOneSection)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// Return in the middle of a folded heading's title and BackSpace joining the
// line again, in turn, with the rest of the file folded to an overview:
// each makes and unmakes heading text, so the folds around it are looked at
// again. Timed apart, each to the end of its repaint.
void BM_ReturnAndBackspaceInFoldedTitle(benchmark::State& state) {
    Typing& t = typingEditor();
    const std::u16string doc = t.editor->text();
    t.editor->setFolds({});
    t.editor->run(u"org.cycle-global"); // overview: every top-level heading folded
    const auto heading = static_cast<std::int64_t>(doc.find(u"\n* ", doc.size() / 2) + 1);
    const auto title = static_cast<std::int64_t>(doc.find(u' ', static_cast<std::size_t>(heading) + 2));
    t.view->setCaret(title + 1);
    t.view->scrollToCaret();
    paintNow(t.view);
    placePeer(title + 1);
    paintPeer();
    std::vector<double> returns, backspaces, peerReturns, peerBackspaces;
    bool ret = true;
    for (auto _ : state) {
        auto began = SteadyClock::now();
        QKeyEvent press(QEvent::KeyPress, ret ? Qt::Key_Return : Qt::Key_Backspace, {}, ret ? "\r" : "\b");
        QApplication::sendEvent(t.view, &press);
        paintNow(t.view);
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        (ret ? returns : backspaces).push_back(ms);
        state.SetIterationTime(ms / 1000);
        (ret ? peerReturns : peerBackspaces)
            .push_back(peerKey(ret ? Qt::Key_Return : Qt::Key_Backspace, ret ? "\r" : "\b"));
        ret = !ret;
    }
    state.counters["return_p50_ms"] = percentile(returns, 0.5);
    state.counters["return_p95_ms"] = percentile(returns, 0.95);
    state.counters["backspace_p50_ms"] = percentile(backspaces, 0.5);
    state.counters["backspace_p95_ms"] = percentile(backspaces, 0.95);
    peerCounters(state, returns, peerReturns, "return_");
    peerCounters(state, backspaces, peerBackspaces, "backspace_");
    t.editor->setFolds({});
}
BENCHMARK(BM_ReturnAndBackspaceInFoldedTitle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// BackSpace at the start of a folded drawer's first line, with every drawer
// of the file folded: it joins the line with the one before and unmakes the
// drawer, so its fold goes and the folds around it are found again. Timed to
// the end of the repaint; between keys (untimed) the join is undone and the
// drawer folded again, and the peer's BackSpace is undone by a Return.
void BM_BackspaceJoiningAFoldedDrawer(benchmark::State& state) {
    Typing& t = typingEditor();
    const std::u16string doc = t.editor->text();
    FoldState folds;
    for (auto at = doc.find(u"\n:LOGBOOK:\n"); at != std::u16string::npos; at = doc.find(u"\n:LOGBOOK:\n", at + 1))
        folds.wrapperFolds.insert(static_cast<std::int64_t>(at) + 1);
    const auto drawer = static_cast<std::int64_t>(doc.find(u"\n:LOGBOOK:\n", doc.size() / 2) + 1);
    t.editor->setFolds(folds);
    t.view->setCaret(drawer);
    t.view->scrollToCaret();
    paintNow(t.view);
    placePeer(drawer);
    paintPeer();
    std::vector<double> times, peerTimes;
    for (auto _ : state) {
        t.editor->undoManager().breakCoalescing();
        t.view->setCaret(drawer);
        paintNow(t.view);
        auto began = SteadyClock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, {}, "\b");
        QApplication::sendEvent(t.view, &press);
        paintNow(t.view);
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        peerTimes.push_back(peerKey(Qt::Key_Backspace, "\b"));
        peerKey(Qt::Key_Return, "\r");
        t.editor->undo();
        FoldState again = t.editor->foldState();
        again.wrapperFolds.insert(drawer);
        t.editor->setFolds(again);
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    peerCounters(state, times, peerTimes);
    t.editor->setFolds({});
}
BENCHMARK(BM_BackspaceJoiningAFoldedDrawer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Styling the whole corpus in the schedule's chunks, and what the view keeps.
void BM_StyleEverything(benchmark::State& state) {
    application();
    DocumentState document(corpus(), OrgSettings{});
    OrgEditor editor(std::move(document));
    editor.setShowMarkup(false);
    for (auto _ : state) {
        auto began = SteadyClock::now();
        editor.restyleEverything();
        editor.finishStyling();
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - began).count());
    }
    const auto& et = editor.editorText();
    double textBytes = static_cast<double>(et.length()) * sizeof(char16_t);
    double viewBytes = static_cast<double>(et.attributes().bytesUsed() + et.lines().bytesUsed() +
                                           editor.textView()->layout().bytesUsed());
    state.counters["view_MB"] = viewBytes / 1e6;
    state.counters["view_bytes_per_text_byte"] = viewBytes / textBytes;
    state.counters["MB_per_s"] = benchmark::Counter(textBytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StyleEverything)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The corpus with 200 picture lines and 200 formulas spread through it, a
// picture file beside it, pictures and formulas shown (MathJax when the
// build has it).
struct Media {
    std::unique_ptr<OrgEditor> editor;
    OrgTextView* view = nullptr;
    double maxChunkMs = 0;
    double styleMs = 0;
    int chunks = 0;
    std::vector<double> chunkMs;
    double imagesKeyMs = 0; // the keys that turn pictures and formulas on
    double latexKeyMs = 0;
};

Media& mediaEditor() {
    static Media& m = *new Media([] {
        application();
        auto folder = std::filesystem::temp_directory_path() / "bench-editor-media";
        std::filesystem::create_directories(folder);
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(QString::fromStdString((folder / "picture.png").string()));
        std::string text(corpus().begin(), corpus().end());
        // After every n-th line break in a paragraph region: a picture line, then a formula line.
        std::size_t step = text.size() / 201, placed = 0;
        std::string out;
        out.reserve(text.size() + 200 * 80);
        std::size_t at = 0;
        while (placed < 200) {
            std::size_t nl = text.find("\n\n", at + step);
            if (nl == std::string::npos) break;
            out.append(text, at, nl + 1 - at);
            out += "[[file:picture.png]]\nSo $x_{" + std::to_string(placed % 20) + "}^2 + \\frac{a}{b}$ holds.\n";
            at = nl + 1;
            ++placed;
        }
        out.append(text, at, std::string::npos);
        Media made;
        made.editor = std::make_unique<OrgEditor>(DocumentState(std::vector<std::uint8_t>(out.begin(), out.end()), OrgSettings{}));
        made.editor->setShowMarkup(false);
        made.editor->setBaseDirectory(utf8ToUtf16(folder.string()));
        made.view = made.editor->textView();
        made.view->resize(1280, 860);
        made.view->show();
        auto toggled = SteadyClock::now();
        made.editor->run(u"org.toggle-inline-images");
        made.imagesKeyMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - toggled).count();
        toggled = SteadyClock::now();
        made.editor->run(u"org.latex-preview");
        made.latexKeyMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - toggled).count();
        // The rest is styled in the chunks the editor schedules between
        // events, each timed: a key pressed meanwhile waits for the chunk
        // under way. New formulas are typeset on a worker meanwhile.
        made.editor->onChunkTiming = [&made](std::chrono::nanoseconds d) {
            made.maxChunkMs = std::max(made.maxChunkMs, static_cast<double>(d.count()) / 1e6);
            ++made.chunks;
            made.chunkMs.push_back(static_cast<double>(d.count()) / 1e6);
        };
        auto all = SteadyClock::now();
        while (made.editor->styledUpTo() < made.editor->editorText().length())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        made.styleMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - all).count();
        made.editor->onChunkTiming = nullptr;
        return made;
    }());
    return m;
}

// Typing beside a picture and a formula, with 200 of each shown in the file.
void BM_TypeWithPicturesAndFormulas(benchmark::State& state) {
    Media& m = mediaEditor();
    const std::u16string doc = m.editor->text();
    auto picture = doc.find(u"[[file:picture.png]]", doc.size() / 2);
    auto caret = static_cast<std::int64_t>(doc.find(u" holds.", picture) + 6);
    m.editor->reveal(caret);
    m.view->setCaret(caret);
    m.view->scrollToCaret();
    paintNow(m.view);
    std::vector<double> times;
    for (auto _ : state) {
        auto began = SteadyClock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, {}, "a");
        QApplication::sendEvent(m.view, &press);
        paintNow(m.view);
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["max_chunk_ms"] = m.maxChunkMs;
    state.counters["style_all_ms"] = m.styleMs;
    state.counters["chunks"] = m.chunks;
    state.counters["chunk_p95_ms"] = m.chunkMs.empty() ? 0 : percentile(m.chunkMs, 0.95);
    state.counters["images_key_ms"] = m.imagesKeyMs;
    state.counters["latex_key_ms"] = m.latexKeyMs;
}
BENCHMARK(BM_TypeWithPicturesAndFormulas)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The accessible text of the styled corpus, built once per change.
void BM_AccessibleText(benchmark::State& state) {
    Media& m = mediaEditor();
    for (auto _ : state) {
        auto began = SteadyClock::now();
        AccessibleText text = AccessibleText::of(m.editor->editorText());
        benchmark::DoNotOptimize(text.string.data());
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - began).count());
    }
}
BENCHMARK(BM_AccessibleText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One table of 10 MB of aligned rows (three columns, no heading), the caret
// in its last row: a letter, BackSpace and Return (to a new row) in turn,
// each to the end of its repaint, and the resident memory the open table
// holds.
struct BigTable : Typing {
    double openedMB = 0;
};

double residentMB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtod(line + 6, nullptr);
    std::fclose(status);
    return kb / 1024;
}

BigTable& bigTable() {
    static BigTable& t = *new BigTable([] {
        application();
        static const char* words[] = {"alpha", "beta", "gamma", "delta", "garden", "budget", "chapter", "sketch"};
        std::string text;
        std::uint32_t seed = 7;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 100000; };
        char row[64];
        while (text.size() < corpusBytes()) {
            std::snprintf(row, sizeof row, "| %3u | %-7s | %5u |\n", next() % 1000, words[next() % 8], next());
            text += row;
        }
        const double before = residentMB();
        BigTable made{shownEditor(DocumentState(bytesOf(text), OrgSettings{}))};
        made.openedMB = residentMB() - before;
        return made;
    }());
    return t;
}

void BM_TypeAtTheEndOfABigTable(benchmark::State& state) {
    BigTable& t = bigTable();
    // In the last row's second field, after its word.
    const std::u16string doc = t.editor->text();
    const std::size_t last = doc.rfind(u'\n', doc.size() - 2) + 1;
    const auto caret = static_cast<std::int64_t>(doc.find(u' ', doc.find(u'|', last + 1) + 2));
    t.view->setCaret(caret);
    t.view->scrollToCaret();
    paintNow(t.view);
    struct Key {
        int key;
        const char* text;
    };
    // A letter and BackSpace leave the row as wide as before, so that each
    // Return aligns the lines it touched and not a wider column.
    const Key keys[] = {{Qt::Key_X, "x"}, {Qt::Key_Backspace, "\b"}, {Qt::Key_Return, "\r"}};
    std::vector<double> letters, backspaces, returns;
    std::size_t k = 0;
    for (auto _ : state) {
        const Key& key = keys[k++ % 3];
        const double ms = keyToPaint(t.view, key.key, key.text);
        (key.key == Qt::Key_Return ? returns : key.key == Qt::Key_Backspace ? backspaces : letters).push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["letter_p95_ms"] = percentile(letters, 0.95);
    state.counters["backspace_p95_ms"] = percentile(backspaces, 0.95);
    state.counters["return_p50_ms"] = percentile(returns, 0.5);
    state.counters["return_p95_ms"] = percentile(returns, 0.95);
    state.counters["opened_MB"] = t.openedMB;
}
BENCHMARK(BM_TypeAtTheEndOfABigTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(45);

// The same table, a letter typed at the end of the first row's first field,
// which is the widest of its column, then TAB: the column grows by one and
// every row is aligned again. Each TAB to the end of its repaint.
void BM_WidenAColumnOfABigTable(benchmark::State& state) {
    BigTable& t = bigTable();
    for (auto _ : state) {
        const std::u16string doc = t.editor->text();
        const std::size_t content = doc.find_first_not_of(u' ', 1);
        t.view->setCaret(static_cast<std::int64_t>(doc.find(u' ', content)));
        t.view->scrollToCaret();
        keyToPaint(t.view, Qt::Key_9, "9");
        state.SetIterationTime(keyToPaint(t.view, Qt::Key_Tab, "\t") / 1000);
    }
}
BENCHMARK(BM_WidenAColumnOfABigTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// A table of the same rows under a heading, with a paragraph after it: the
// table commands run on its lines with a tree cut from the document's. A
// TAB from the first field to the second, which widens nothing and leaves
// the text as it is, then a letter at the end of the first row's first
// field, the widest of its column, and TAB: every row aligned again. Each
// TAB to the end of its repaint.
Typing& headedTable() {
    static Typing& t = *new Typing([] {
        application();
        std::string text = "* Table\n";
        std::uint32_t seed = 7;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 100000; };
        char row[64];
        while (text.size() < corpusBytes()) {
            std::snprintf(row, sizeof row, "| %5u | word | %5u |\n", next(), next());
            text += row;
        }
        text += "Some words after the table.\nAnd a second line.\n";
        return shownEditor(DocumentState(bytesOf(text), OrgSettings{}));
    }());
    return t;
}

void BM_TabInABigTableUnderAHeading(benchmark::State& state) {
    Typing& t = headedTable();
    std::vector<double> widening;
    for (auto _ : state) {
        const std::u16string doc = t.editor->text();
        const std::size_t row = doc.find(u'\n') + 1;
        t.view->setCaret(static_cast<std::int64_t>(row + 2));
        t.view->scrollToCaret();
        paintNow(t.view);
        state.SetIterationTime(keyToPaint(t.view, Qt::Key_Tab, "\t") / 1000);

        const std::size_t content = doc.find_first_not_of(u' ', row + 1);
        t.view->setCaret(static_cast<std::int64_t>(doc.find(u' ', content)));
        keyToPaint(t.view, Qt::Key_9, "9");
        widening.push_back(keyToPaint(t.view, Qt::Key_Tab, "\t"));
    }
    state.counters["widening_tab_p50_ms"] = percentile(widening, 0.5);
}
BENCHMARK(BM_TabInABigTableUnderAHeading)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A table of six columns under a heading after a title line, with a heading
// after it, the caret in a field of its middle row: a letter, BackSpace,
// TAB, Return, M-<down> and M-<up> in turn, each to the end of its repaint
// (C-c C-c recalculates the table on a worker, whose result only the
// program's event loop takes in). The argument is the table's shape: 0, too
// large to align (5x the corpus size); 1, the same with a startup line after
// the title, which the file's settings come from; 2, the largest that is
// aligned (150,000 rows, 900,000 cells). What a key costs in a table too
// large to align is what the rows it touches cost, not the table's size.
Typing& sixColumnTable(int shape) {
    static Typing* made[3] = {};
    if (made[shape]) return *made[shape];
    made[shape] = new Typing([shape] {
        application();
        std::string text = "#+TITLE: one big table\n";
        if (shape == 1) text += "#+STARTUP: showall\n";
        text += "\n* The table\n| n | name | amount | ratio | date | state |\n"
                "|---+------+--------+-------+------+-------|\n";
        std::uint32_t seed = 7;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 100000; };
        char row[128];
        const auto more = [&](unsigned n) { return shape == 2 ? n < 150'000 - 2 : text.size() < 5 * corpusBytes(); };
        for (unsigned n = 0; more(n); ++n) {
            std::snprintf(row, sizeof row, "| %u | item number %u | %u | 0.%04u | <2027-01-%02u> | done |\n", n, n,
                          next(), next() % 10000, n % 28 + 1);
            text += row;
        }
        text += "\n* After the table\nText after.\n";
        return shownEditor(DocumentState(bytesOf(text), OrgSettings{}));
    }());
    return *made[shape];
}

void BM_KeysInTheMiddleOfASixColumnTable(benchmark::State& state) {
    Typing& t = sixColumnTable(static_cast<int>(state.range(0)));
    const std::u16string doc = t.editor->text();
    const std::size_t middle = doc.find(u'\n', doc.size() / 2) + 1;
    // In the third field of the middle row, after its number.
    const std::size_t third = doc.find(u'|', doc.find(u'|', middle + 1) + 1);
    t.view->setCaret(static_cast<std::int64_t>(doc.find(u' ', third + 2)));
    t.view->scrollToCaret();
    paintNow(t.view);
    struct Key {
        const char* name;
        int key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
    };
    // TAB and Return move on to the next row; M-<up> brings the row moved
    // down back. The caret wanders down a row per round.
    const Key keys[] = {{"letter", Qt::Key_X, "x", {}},
                        {"backspace", Qt::Key_Backspace, "\b", {}},
                        {"tab", Qt::Key_Tab, "\t", {}},
                        {"return", Qt::Key_Return, "\r", {}},
                        {"row_down", Qt::Key_Down, "", Qt::AltModifier},
                        {"row_up", Qt::Key_Up, "", Qt::AltModifier}};
    constexpr std::size_t count = std::size(keys);
    std::vector<std::vector<double>> times(count);
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t at = k++ % count;
        const Key& key = keys[at];
        const double ms = keyToPaint(t.view, key.key, key.text, key.modifiers);
        times[at].push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    for (std::size_t i = 0; i < count; ++i)
        if (!times[i].empty()) state.counters[std::string(keys[i].name) + "_p95_ms"] = percentile(times[i], 0.95);
}
BENCHMARK(BM_KeysInTheMiddleOfASixColumnTable)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(35);

} // namespace
