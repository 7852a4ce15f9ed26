// The key layer's per-keystroke work: the command palette's ranking over the
// real command table for a few queries (target under 1 ms), the caret's line
// and column at the end of a 10 MB text counted from the start (under 4 ms)
// and as the mode line reads it from the line index, and the agenda
// sidebar's main-thread part of a refresh over 200 cached files, the agenda
// computation on the worker left out (under 2 ms), and the editor's typing
// on the 10 MB corpus with the mode line and the agenda sidebar shown, the
// sidebar refreshing on worker threads after every key (p95 under 16 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/LineIndex.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "Quivane/Agenda/AgendaSidebar.h"
#include "Quivane/Agenda/AgendaSidebarView.h"
#include "Quivane/KeyLayer/ModeLine.h"
#include "Quivane/KeyLayer/ModeLineModel.h"
#include "Quivane/KeyLayer/PaletteModel.h"
#include "bench/BenchApp.h"
#include "bench/BenchSession.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

QApplication& application() {
    static char name[] = "bench_key_layer";
    return bench::application(name);
}

void BM_PaletteMatches(benchmark::State& state, const char16_t* query) {
    const PaletteModel model;
    std::size_t shown = 0;
    for (auto _ : state) {
        shown = model.matches(query).size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["commands"] = static_cast<double>(model.entries().size());
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK_CAPTURE(BM_PaletteMatches, empty, u"")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaletteMatches, c, u"c")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaletteMatches, clo, u"clo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaletteMatches, org_todo, u"org todo")->Unit(benchmark::kMicrosecond);

void BM_CaretPositionAtTheEndOf10MB(benchmark::State& state) {
    const std::u16string text = utf8ToUtf16(bench::OrgCorpus().generate(10 * 1024 * 1024));
    const auto end = static_cast<std::int64_t>(text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(ModeLineModel::positionIn(text, end));
}
BENCHMARK(BM_CaretPositionAtTheEndOf10MB)->Unit(benchmark::kMillisecond);

// The mode line's refresh of its place as the program wires it: the line
// from the editor's line index, only the caret's line read for the column.
void BM_ModeLinePlaceAtTheEndOf10MB(benchmark::State& state) {
    application();
    const auto text =
        std::make_shared<const std::u16string>(utf8ToUtf16(bench::OrgCorpus().generate(10 * 1024 * 1024)));
    const LineIndex lines(*text);
    const auto end = static_cast<std::int64_t>(text->size());
    ModeLineModel::Inputs in;
    in.editorText = [&text] { return text; };
    in.selection = [end] { return TextRange{end, end}; };
    in.lineAt = [&lines](std::int64_t offset) {
        const std::int64_t line = lines.line(offset);
        return std::optional(ModeLineModel::LineStart{line, lines.start(line)});
    };
    const ModeLineModel model(std::move(in));
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.positionText());
        benchmark::DoNotOptimize(model.positionTooltip());
    }
}
BENCHMARK(BM_ModeLinePlaceAtTheEndOf10MB)->Unit(benchmark::kMicrosecond);

// A letter typed at the end of a line of 50 MB and the mode line's place
// drawn after it, the place read from the editor's text version (1) or, as
// before, from a copy of the caret's line up to the caret (0).
void BM_ModeLinePlaceTypingAtTheEndOfA50MBLine(benchmark::State& state) {
    application();
    std::u16string flat = u"* A\n";
    while (flat.size() < 50u * 1024 * 1024)
        flat += u"plain words of a long line ";
    const std::int64_t lineStart = 4;
    ChunkedText text(flat + u"\n* B\n");
    std::int64_t end = static_cast<std::int64_t>(flat.size());
    flat.clear();
    ModeLineModel::Inputs in;
    in.selection = [&end] { return TextRange{end, end}; };
    in.lineAt = [lineStart](std::int64_t) { return std::optional(ModeLineModel::LineStart{2, lineStart}); };
    in.editorUnits = [&text](std::int64_t from, std::int64_t to) {
        return std::optional(
            std::make_pair(static_cast<std::int64_t>(text.size()),
                           text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))));
    };
    if (state.range(0) == 1) in.editorContent = [&text] { return std::optional(text); };
    const ModeLineModel model(std::move(in));
    benchmark::DoNotOptimize(model.positionText());
    for (auto _ : state) {
        text = text.replaced(static_cast<std::size_t>(end), static_cast<std::size_t>(end), u"x");
        ++end;
        benchmark::DoNotOptimize(model.positionText());
        benchmark::DoNotOptimize(model.positionTooltip());
    }
}
BENCHMARK(BM_ModeLinePlaceTypingAtTheEndOfA50MBLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The mode line's word count of a file that is one line of 50 MB, as after
// an edit in the line: the section holding it is counted again whole. The
// line is one phrase over and over (0), words with marks and kana among
// them (1), or words among emphasis and links (2).
void BM_WordCountOfA50MBLine(benchmark::State& state) {
    static const char16_t* const phrases[] = {
        u"the quick brown fox jumps over the lazy dog ",
        u"coffee window na\u00EFve river caf\u00E9 \u304B\u306A budget meeting ",
        u"*bold* word [[https://example.org/x][a link]] /it/ x plan delta draft ",
    };
    std::u16string flat = u"* A\n";
    while (flat.size() < 50u * 1024 * 1024)
        flat += phrases[state.range(0)];
    flat += u"\n";
    const OrgTree tree = OrgParser::parse(flat, OrgSettings{});
    flat.clear();
    const auto count = [](std::u16string_view piece) { return TextStats::region(piece); };
    for (auto _ : state) {
        ModeLineModel::SectionTallies kept;
        benchmark::DoNotOptimize(ModeLineModel::countTree(*tree.green(), kept, count).words);
    }
}
BENCHMARK(BM_WordCountOfA50MBLine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

using bench::TimedExecutor;

using Session = bench::EmptySession;

void BM_SidebarRefreshMainThreadOver200Files(benchmark::State& state) {
    application();
    const fs::path root =
        fs::temp_directory_path() / ("quivane-bench-key-layer-" + std::to_string(::getpid()));
    fs::create_directories(root / "notes");
    for (int f = 0; f < 200; ++f) {
        std::string text;
        for (int i = 0; i < 20; ++i)
            text += "* TODO Entry " + std::to_string(f * 20 + i) + "\n  SCHEDULED: <2030-01-0" +
                    std::to_string(1 + i % 9) + " Tue>\n";
        std::ofstream(root / "notes" / ("f" + std::to_string(f) + ".org"), std::ios::binary) << text;
    }
    ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
    {
        Session session;
        AppCommands hub;
        SettingsStore store;
        WorkspaceModel workspace(root / "data", IndexSettings::with(OrgSettings::defaults()),
                                 std::make_shared<InlineExecutor>());
        workspace.addRoot((root / "notes").string());
        auto executor = std::make_shared<TimedExecutor>();
        AgendaSidebar sidebar(workspace, session, hub, store, executor, AgendaSidebar::Clock{});
        sidebar.viewsFile = root / "config" / "views.toml";
        sidebar.appear(); // parses the 200 files once into the sidebar's cache
        for (auto _ : state) {
            executor->worker = {};
            const auto start = Clock::now();
            sidebar.refresh();
            const auto mainThread = (Clock::now() - start) - executor->worker;
            state.SetIterationTime(std::chrono::duration<double>(mainThread).count());
        }
        state.counters["files"] = static_cast<double>(workspace.files().size());
    }
    std::error_code error;
    fs::remove_all(root, error);
}
BENCHMARK(BM_SidebarRefreshMainThreadOver200Files)->UseManualTime()->Unit(benchmark::kMillisecond);

// The session of one open file, the editor's.
class EditingSession : public Session {
  public:
    std::vector<std::u16string> openPaths() const override { return {path}; }
    std::shared_ptr<const std::u16string> sharedText(const std::u16string& p) const override {
        return p == path ? editor->document().sharedText() : nullptr;
    }
    std::u16string path;
    OrgEditor* editor = nullptr;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void paint(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&image);
}

// A key to the end of the editor's, the mode line's and the sidebar's
// repaints, about eight keys a second; between keys the event loop runs,
// where the sidebar's results arrive, and its longest turn is reported too.
void BM_TypingWithModeLineAndAgendaSidebar(benchmark::State& state) {
    using namespace std::chrono_literals;
    application();
    const fs::path root =
        fs::temp_directory_path() / ("quivane-bench-key-layer-typing-" + std::to_string(::getpid()));
    fs::create_directories(root / "notes");
    const std::string corpus = bench::OrgCorpus().generate(10'000'000);
    std::ofstream(root / "notes" / "corpus.org", std::ios::binary) << corpus;
    ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
    {
        EditingSession session;
        session.path = utf8ToUtf16((root / "notes" / "corpus.org").string());
        AppCommands hub;
        SettingsStore store;
        WorkspaceModel workspace(root / "data", IndexSettings::with(OrgSettings::defaults()),
                                 std::make_shared<InlineExecutor>());
        workspace.addRoot((root / "notes").string());
        OrgEditor editor(
            DocumentState(std::vector<std::uint8_t>(corpus.begin(), corpus.end()), OrgSettings{}));
        editor.setShowMarkup(false);
        editor.finishStyling();
        session.editor = &editor;
        OrgTextView* view = editor.textView();
        view->resize(1100, 860);
        view->show();

        const ShellSession::Pane pane = session.focused();
        ModeLineModel::Inputs in;
        in.path = [&] { return std::optional(session.path); };
        in.isDirty = [&] { return editor.document().isDirty(); };
        in.isReadOnly = [] { return false; };
        in.editVersion = [&] { return pane->editVersion(); };
        in.outline = [&]() -> const std::vector<OutlineEntry>* { return &pane->outline(); };
        in.editorText = [&] { return editor.document().sharedText(); };
        in.editorTree = [&] { return editor.document().tree().green(); };
        in.lineAt = [&](std::int64_t offset) {
            const LineIndex& lines = editor.editorText().lines();
            const std::int64_t line = lines.line(offset);
            return std::optional(ModeLineModel::LineStart{line, lines.start(line)});
        };
        in.document = [&]() -> std::optional<ModeLineModel::Document> {
            return ModeLineModel::Document{editor.document().tree().green(), false};
        };
        in.selection = [&] { return editor.selection(); };
        in.editorState = [] { return std::optional<std::u16string>(); };
        in.clock = [] { return std::optional<ModeLineModel::RunningClock>(); };
        in.timer = [] { return std::optional<OrgTimer>(); };
        ModeLine modeLine(
            std::move(in), [](const std::u16string&) {}, [](const std::u16string&) {});
        modeLine.resize(1100, 22);
        modeLine.show();
        QObject::connect(pane.get(), &EditorPane::editVersionChanged, &modeLine.model(),
                         &ModeLineModel::inputsChanged);

        auto sidebar = std::make_unique<AgendaSidebar>(
            workspace, session, hub, store, std::make_shared<ThreadExecutor>(), AgendaSidebar::Clock{});
        sidebar->viewsFile = root / "config" / "views.toml";
        AgendaSidebar& agenda = *sidebar;
        AgendaSidebarView side(
            std::move(sidebar), [] { return true; }, [](bool) {}, [] {});
        side.resize(280, 860);
        side.show();
        agenda.appear();
        // The first refresh parses the corpus on the worker.
        for (auto until = Clock::now() + 60s;
             (agenda.agenda().isComputing() || agenda.refreshes() == 0) && Clock::now() < until;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        const std::u16string& text = editor.text();
        std::size_t at = text.size() / 2;
        for (;;) {
            const std::size_t nl = text.find(u'\n', at);
            const std::size_t next = text.find(u'\n', nl + 1);
            if (next - nl > 20 && text[nl + 1] >= u'A' && text[nl + 1] <= u'Z') {
                at = next;
                break;
            }
            at = next;
        }
        editor.reveal(static_cast<std::int64_t>(at));
        view->setCaret(static_cast<std::int64_t>(at));
        view->scrollToCaret();
        paint(view->viewport());

        std::vector<double> keys, turns;
        const std::int64_t refreshesBefore = agenda.refreshes();
        for (auto _ : state) {
            const auto began = Clock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, {}, QStringLiteral("a"));
            QApplication::sendEvent(view, &press);
            // What the window does on every edit: the pane's version moves on.
            pane->setEditVersion(pane->editVersion() + 1);
            paint(view->viewport());
            paint(&modeLine);
            paint(side.list()->viewport());
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
            keys.push_back(ms);
            state.SetIterationTime(ms / 1000);
            for (const auto until = began + 125ms; Clock::now() < until;) {
                const auto turn = Clock::now();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                turns.push_back(std::chrono::duration<double, std::milli>(Clock::now() - turn).count());
                std::this_thread::sleep_for(1ms);
            }
        }
        state.counters["p50_ms"] = percentile(keys, 0.5);
        state.counters["p95_ms"] = percentile(keys, 0.95);
        state.counters["turn_max_ms"] = turns.empty() ? 0 : *std::max_element(turns.begin(), turns.end());
        state.counters["refreshes"] = static_cast<double>(agenda.refreshes() - refreshesBefore);
        state.counters["rows"] = side.list()->count();
        // Let the last computation end before the editor goes.
        for (auto until = Clock::now() + 60s; agenda.agenda().isComputing() && Clock::now() < until;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        agenda.disappear();
    }
    std::error_code error;
    fs::remove_all(root, error);
}
BENCHMARK(BM_TypingWithModeLineAndAgendaSidebar)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);

} // namespace
