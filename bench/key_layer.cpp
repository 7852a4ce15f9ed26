// The key layer's per-keystroke work: the command palette's ranking over the
// real command table for a few queries (target under 1 ms), the caret's line
// and column at the end of a 10 MB text (under 4 ms), and the agenda
// sidebar's main-thread part of a refresh over 200 cached files, the agenda
// computation on the worker left out (under 2 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <QApplication>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaSidebar.h"
#include "Quivane/KeyLayer/ModeLineModel.h"
#include "Quivane/KeyLayer/PaletteModel.h"
#include "bench/BenchApp.h"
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

using bench::TimedExecutor;

class Session : public ShellSession {
  public:
    Session() : pane_(std::make_shared<EditorPane>()) {}
    std::vector<Pane> panes() const override { return {pane_}; }
    Pane focused() const override { return pane_; }
    void setFocused(const Pane&) override {}
    Pane makePane() override { return pane_; }
    void closePane(const Pane&) override {}
    void open(const std::u16string&) override {}
    void open(const std::u16string&, const Pane&) override {}
    void kill(const std::u16string&) override {}
    void reveal(std::int64_t) override {}
    std::vector<std::u16string> openPaths() const override { return {}; }
    std::optional<std::u16string> path() const override { return std::nullopt; }
    std::optional<std::int64_t> caret(const std::u16string&) const override { return std::nullopt; }
    bool isDirty() const override { return false; }
    std::set<std::u16string> dirtyPaths() const override { return {}; }
    bool savesAutomatically() const override { return true; }
    bool save() override { return true; }
    bool save(const std::u16string&) override { return true; }
    std::optional<DocumentState> document(const std::u16string&) const override { return std::nullopt; }
    void attach(const std::u16string&, std::shared_ptr<DocumentBuffer>) override {}
    void bufferChanged(const std::u16string&) override {}
    std::optional<std::u16string> takeLastError() override { return std::nullopt; }

  private:
    Pane pane_;
};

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

} // namespace
