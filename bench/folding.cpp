// Global folding of the 10 MB corpus in the editor, offscreen: each step of
// "org.cycle-global" (overview, contents, show all) from the command to the
// end of the repaint. Folding thousands of headings changes the heights of
// about a hundred thousand lines through the height map, laying none out.
// Then Return typed at the end of a folded title in the overview, which
// opens that one fold: it should cost what the opened section shows, not
// what the file holds. Then the outline keys on a heading of a large file
// of TODO headings as it opens.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <span>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>


#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/FoldOffsets.h"
#include "OrgEditorQt/HiddenRanges.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "OrgPresentation/Display/Folding.h"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "bench/OrgCorpus.h"
#pragma GCC diagnostic pop

using namespace quivane;
using SteadyClock = std::chrono::steady_clock;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_folding";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// S-TAB through its three states once an iteration, each step timed from
// the command to the end of `paint`; the times by step.
template <typename Paint>
std::array<std::vector<double>, 3> cycleGlobalSteps(benchmark::State& state, OrgEditor& editor, Paint paint) {
    std::array<std::vector<double>, 3> steps;
    for (auto _ : state) {
        double total = 0;
        for (auto& step : steps) {
            auto began = SteadyClock::now();
            editor.run(u"org.cycle-global");
            paint();
            double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
            step.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 3000);
    }
    return steps;
}

void BM_CycleGlobal(benchmark::State& state) {
    application();
    std::string text = bench::OrgCorpus().generate(10'000'000);
    OrgEditor editor(DocumentState(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings{}));
    editor.setShowMarkup(false);
    auto* view = editor.textView();
    view->resize(1280, 860);
    view->show();
    view->setCaret(static_cast<std::int64_t>(editor.text().size() / 2));
    view->scrollToCaret();
    view->viewport()->repaint();
    const auto steps = cycleGlobalSteps(state, editor, [view] { view->viewport()->repaint(); });
    // The first cycle after an edit also walks the new tree for its drawers and blocks.
    std::vector<double> afterEdit;
    for (int i = 0; i < 5; ++i) {
        std::int64_t middle = static_cast<std::int64_t>(editor.text().size() / 2);
        editor.replaceText(middle, middle, u"x");
        for (int step = 0; step < 3; ++step) {
            auto began = SteadyClock::now();
            editor.run(u"org.cycle-global");
            view->viewport()->repaint();
            double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
            if (step == 0) afterEdit.push_back(ms);
        }
    }
    state.counters["first_after_edit_p50_ms"] = percentile(afterEdit, 0.5);
    const char* names[] = {"overview", "contents", "show_all"};
    for (int i = 0; i < 3; ++i) {
        state.counters[std::string(names[i]) + "_p50_ms"] = percentile(steps[i], 0.5);
        state.counters[std::string(names[i]) + "_p95_ms"] = percentile(steps[i], 0.95);
    }
    state.counters["headings"] = static_cast<double>(Presentation::outline(editor.document().tree()).size());
    state.counters["lines"] = static_cast<double>(editor.editorText().lines().count());
    view->hide();
}
BENCHMARK(BM_CycleGlobal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Paints the whole viewport now: the offscreen platform exposes no window
// without an event loop, so rendering into an image runs the paint event.
void paintNow(OrgTextView* view) {
    static QImage image;
    QSize size = view->viewport()->size();
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    view->viewport()->render(&image);
}

// An editor of the text shown in a window, in the overview (every heading
// folded), as the fold benchmarks start from.
std::unique_ptr<OrgEditor> overviewOf(const std::string& text) {
    auto editor = std::make_unique<OrgEditor>(
        DocumentState(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings{}));
    editor->setShowMarkup(false);
    editor->textView()->resize(1280, 860);
    editor->textView()->show();
    editor->setFolds({});
    editor->run(u"org.cycle-global");
    return editor;
}

// This many short TODO headings, each over a planning line, a third of
// them over a property drawer too.
std::string todoHeadings(int n) {
    std::string text;
    for (int k = 0; k < n; ++k) {
        text += "* TODO [#A] Task " + std::to_string(k) + " :home:\nSCHEDULED: <2027-01-01 Fri 09:00>\n";
        if (k % 3 == 0) text += ":PROPERTIES:\n:ID: " + std::to_string(k) + "\n:END:\n";
    }
    return text;
}

// S-TAB through its three states in a file of this many TODO headings,
// each step from the command to the end of the repaint: every heading's
// fold changes at once.
void BM_CycleGlobalOfTodoHeadings(benchmark::State& state) {
    application();
    const auto owned = overviewOf(todoHeadings(static_cast<int>(state.range(0))));
    OrgEditor& editor = *owned;
    auto* view = editor.textView();
    view->setCaret(static_cast<std::int64_t>(editor.text().size() / 2));
    view->scrollToCaret();
    paintNow(view);
    const auto steps = cycleGlobalSteps(state, editor, [view] { paintNow(view); });
    // From the overview the benchmark's editor started in.
    const char* names[] = {"contents", "show_all", "overview"};
    for (int i = 0; i < 3; ++i)
        state.counters[std::string(names[i]) + "_p50_ms"] = percentile(steps[i], 0.5);
    view->hide();
}
BENCHMARK(BM_CycleGlobalOfTodoHeadings)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The outline of a file of this many TODO headings made again after a
// letter typed in a title in its middle (removed again the next iteration),
// as the session does some time after each key: the whole walk (mode 0) or
// the list made from the previous one (mode 1). cpu_ms counts the process's
// time on every thread.
void BM_OutlineAfterLetter(benchmark::State& state) {
    const std::u16string base = utf8ToUtf16(todoHeadings(static_cast<int>(state.range(0))));
    const bool fromPrevious = state.range(1) == 1;
    std::u16string text = base;
    OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    std::vector<OutlineEntry> entries = Presentation::outline(tree);
    const auto at = static_cast<std::int64_t>(text.find(u"Task", text.size() / 2));
    const auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    std::vector<double> cpu;
    bool typed = false;
    for (auto _ : state) {
        const TextEdit edit = typed ? TextEdit{{at, at + 1}, u""} : TextEdit{{at, at}, u"x"};
        typed = !typed;
        OrgTree next = OrgParser::reparse(tree, text, edit, OrgSettings::defaults());
        text = edit.apply(text);
        const double cpuBegan = cpuNow();
        const auto began = SteadyClock::now();
        auto made = fromPrevious ? Presentation::outline(next, *tree.green(), entries) : Presentation::outline(next);
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - began).count());
        cpu.push_back(cpuNow() - cpuBegan);
        entries = std::move(made);
        tree = std::move(next);
    }
    state.counters["cpu_p50_ms"] = percentile(cpu, 0.5);
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_OutlineAfterLetter)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Each iteration types Return at the end of another folded top-level title,
// from the middle of the file on, and times it to the end of the repaint.
void BM_ReturnOpensFoldedTitle(benchmark::State& state) {
    application();
    std::string text = bench::OrgCorpus().generate(10'000'000);
    const auto owned = overviewOf(text);
    OrgEditor& editor = *owned;
    auto* view = editor.textView();
    std::vector<double> times, opened;
    std::size_t from = editor.text().size() / 2;
    for (auto _ : state) {
        const std::u16string& doc = editor.text();
        const std::size_t heading = doc.find(u"\n* ", from);
        if (heading == std::u16string::npos) {
            state.SkipWithError("no folded heading left");
            break;
        }
        const std::size_t lineEnd = doc.find(u'\n', heading + 1);
        const auto caret = static_cast<std::int64_t>(lineEnd);
        // The next section starts after this one: the one opened now stays open.
        const std::size_t next = doc.find(u"\n* ", lineEnd);
        opened.push_back(static_cast<double>((next == std::u16string::npos ? doc.size() : next) - lineEnd));
        from = lineEnd + 1;
        view->setCaret(caret);
        view->scrollToCaret();
        paintNow(view);
        auto began = SteadyClock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, {}, "\r");
        QApplication::sendEvent(view, &press);
        paintNow(view);
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (editor.hidden().holds(caret + 1)) {
            state.SkipWithError("the new line stayed hidden");
            break;
        }
    }
    if (times.empty()) return;
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["worst_ms"] = percentile(times, 1.0);
    state.counters["section_units_p50"] = percentile(opened, 0.5);
    state.counters["lines"] = static_cast<double>(editor.editorText().lines().count());
    view->hide();
}
BENCHMARK(BM_ReturnOpensFoldedTitle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// C-c C-n from the middle of an overview of this many short TODO headings,
// each folded over a planning line and a drawer, to the end of the repaint.
// The move asks about a few headings only: it should cost nothing that grows
// with the number of folds.
void BM_NextHeadingInOverview(benchmark::State& state) {
    application();
    const auto n = static_cast<int>(state.range(0));
    const auto owned = overviewOf(todoHeadings(n));
    OrgEditor& editor = *owned;
    auto* view = editor.textView();
    view->setCaret(static_cast<std::int64_t>(editor.text().size() / 2));
    view->scrollToCaret();
    paintNow(view);
    std::vector<double> times;
    for (auto _ : state) {
        const std::int64_t before = view->caret();
        auto began = SteadyClock::now();
        editor.run(u"org.heading.next");
        paintNow(view);
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (view->caret() <= before) {
            state.SkipWithError("the caret did not move on");
            break;
        }
    }
    if (times.empty()) return;
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["folds"] = static_cast<double>(editor.hidden().ranges().size());
    view->hide();
}
BENCHMARK(BM_NextHeadingInOverview)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The given commands by turns on a heading in the middle of an overview of
// this many short TODO headings with drawers, as C-c C-n's file, each timed
// to the end of the repaint; each must open or close the heading.
void foldStepsOnHeadingInOverview(benchmark::State& state, std::span<const std::u16string> commands) {
    application();
    const auto owned = overviewOf(todoHeadings(static_cast<int>(state.range(0))));
    OrgEditor& editor = *owned;
    auto* view = editor.textView();
    const std::size_t middle = editor.text().find(u"\n* ", editor.text().size() / 2) + 1;
    const auto heading = static_cast<std::int64_t>(middle);
    view->setCaret(heading + 2);
    view->scrollToCaret();
    paintNow(view);
    std::vector<double> times;
    std::size_t step = 0;
    for (auto _ : state) {
        const std::u16string& command = commands[step++ % commands.size()];
        const bool wasFolded = editor.isFoldedHeading(heading);
        auto began = SteadyClock::now();
        editor.run(command);
        paintNow(view);
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (editor.isFoldedHeading(heading) == wasFolded) {
            state.SkipWithError("the heading did not open or close");
            break;
        }
    }
    if (times.empty()) return;
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    view->hide();
}

// Tab on that heading opens and closes it by turns, and should cost what its
// section holds, not what the file does.
void BM_TabOnHeadingInOverview(benchmark::State& state) {
    const std::u16string commands[] = {u"org.cycle"};
    foldStepsOnHeadingInOverview(state, commands);
}
BENCHMARK(BM_TabOnHeadingInOverview)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The fold commands on it, like Tab: toggle opens it, close folds it, open
// opens it and toggle folds it again.
void BM_FoldCommandsOnHeadingInOverview(benchmark::State& state) {
    const std::u16string commands[] = {u"org.fold.toggle", u"org.fold.close", u"org.fold.open", u"org.fold.toggle"};
    foldStepsOnHeadingInOverview(state, commands);
}
BENCHMARK(BM_FoldCommandsOnHeadingInOverview)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// M-RET at the end of a heading's title and the C-/ that takes the new
// heading back, then M-<down> and the M-<up> that moves the subtree back
// (the keys Mac puts on M-S-<down> and M-S-<up>), on a heading of a file of
// this many TODO headings as it opens (its drawers folded), near the top of
// the file (position 0), in its middle (1) or near its end (2), each timed
// to the end of the repaint: none should cost what the file holds.
void BM_OutlineKeysAmongTodoHeadings(benchmark::State& state) {
    application();
    const std::string text = todoHeadings(static_cast<int>(state.range(0)));
    OrgEditor editor(DocumentState(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings{}));
    editor.setShowMarkup(false);
    auto* view = editor.textView();
    view->resize(1280, 860);
    view->show();
    editor.finishStyling();
    const std::u16string doc = editor.text();
    const std::size_t from = state.range(1) == 0   ? 1000
                             : state.range(1) == 1 ? doc.size() / 2
                                                   : doc.size() - 1000;
    const auto lineEnd = static_cast<std::int64_t>(doc.find(u'\n', doc.find(u"\n* ", from) + 1));
    const auto key = [&](int code, const QString& typed, Qt::KeyboardModifiers modifiers) {
        auto began = SteadyClock::now();
        QKeyEvent press(QEvent::KeyPress, code, modifiers, typed);
        QApplication::sendEvent(view, &press);
        paintNow(view);
        return std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
    };
    std::vector<double> inserted, undone, down, up;
    for (auto _ : state) {
        view->setCaret(lineEnd);
        view->scrollToCaret();
        paintNow(view);
        const std::int64_t revision = editor.document().revision();
        inserted.push_back(key(Qt::Key_Return, "\r", Qt::AltModifier));
        undone.push_back(key(Qt::Key_Slash, "/", Qt::ControlModifier));
        view->setCaret(lineEnd);
        down.push_back(key(Qt::Key_Down, {}, Qt::AltModifier));
        up.push_back(key(Qt::Key_Up, {}, Qt::AltModifier));
        state.SetIterationTime((inserted.back() + undone.back() + down.back() + up.back()) / 1000);
        if (editor.document().revision() != revision + 4 ||
            editor.editorText().length() != static_cast<std::int64_t>(doc.size())) {
            state.SkipWithError("a key changed nothing, or the text did not come back");
            break;
        }
    }
    if (inserted.empty()) return;
    state.counters["mret_p50_ms"] = percentile(inserted, 0.5);
    state.counters["undo_p50_ms"] = percentile(undone, 0.5);
    state.counters["down_p50_ms"] = percentile(down, 0.5);
    state.counters["up_p50_ms"] = percentile(up, 0.5);
    view->hide();
}
BENCHMARK(BM_OutlineKeysAmongTodoHeadings)
    ->ArgNames({"headings", "at"})
    ->Args({100'000, 1})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The fold maps of an overview with this many folded headings (about 3,000
// for each 1 MB of notes) through one keystroke in the middle: the fold and
// body starts, the hidden ranges, the folded headings and a drawer fold for
// every fourth heading, each moved through a letter typed and taken back.
void BM_FoldMapsThroughKey(benchmark::State& state) {
    const auto n = static_cast<std::int64_t>(state.range(0));
    std::vector<std::int64_t> starts;
    std::vector<TextRange> ranges;
    std::vector<WrapperFolds::Entry> drawers;
    for (std::int64_t k = 0; k < n; ++k) {
        starts.push_back(k * 300);
        ranges.push_back({k * 300 + 40, k * 300 + 290});
        if (k % 4 == 0) drawers.push_back({k * 300 + 100, {k * 300 + 110, k * 300 + 200}});
    }
    FoldOffsets folds(starts), bodies(starts);
    HiddenRanges hidden;
    hidden.setRanges(ranges);
    FoldedHeadings folded;
    folded.setStarts(starts);
    WrapperFolds wrappers;
    wrappers.add(drawers);
    const std::int64_t at = n / 2 * 300 + 20;
    bool typed = false;
    for (auto _ : state) {
        const TextEdit edit = typed ? TextEdit{{at, at + 1}, u""} : TextEdit{{at, at}, u"x"};
        folds.map(edit);
        bodies.map(edit);
        hidden.map(edit);
        folded.map(edit);
        wrappers.map(edit);
        typed = !typed;
    }
}
BENCHMARK(BM_FoldMapsThroughKey)->Arg(30'000)->Arg(600'000)->Unit(benchmark::kMicrosecond);

} // namespace
