// The board: its table rows over 10,000 entries sorted by two comparators
// (target under 5 ms, on the main thread at every draw), and a warm load of
// 500 files holding 50,000 headings, the work of one keystroke in the match
// field (target under 100 ms, off the main thread), with the main thread's
// share of it and the three open 5 MB documents handed over as shared texts.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Board/BoardRows.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs each job on a thread of its own and waits for it, counting the time
// spent there, so the rest is the main thread's share.
class TimedExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override {
        const auto start = Clock::now();
        std::thread(std::move(work)).join();
        worker += Clock::now() - start;
        then();
    }
    Clock::duration worker{};
};

const char* const keywords[] = {"TODO", "NEXT", "WAIT", "DONE", "CANCELLED"};

// `count` headings: most with a keyword, a few with tags, planning or an effort.
std::string headings(std::size_t file, std::size_t count, std::size_t padding) {
    std::string text = "#+TODO: TODO NEXT WAIT | DONE CANCELLED\n";
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = file * count + i;
        text += "* ";
        if (n % 7 != 0) text += std::string(keywords[n % 5]) + " ";
        if (n % 11 == 0) text += "[#" + std::string(1, char('A' + n % 3)) + "] ";
        text += "Entry " + std::to_string(n * 7919 % 100'003);
        if (n % 3 == 0) text += " :work:";
        if (n % 5 == 1) text += " :home:errand:";
        text += "\n";
        if (n % 4 == 0) text += "  SCHEDULED: <2026-03-" + std::to_string(10 + n % 18) + " Tue>\n";
        if (n % 9 == 0) text += ":PROPERTIES:\n:EFFORT: 0:" + std::to_string(10 + n % 50) + "\n:END:\n";
        text += std::string(padding, 'x') + "\n";
    }
    return text;
}

// 500 files of 100 headings (about 20 MB) in one root, written once.
struct BoardWorkspace {
    fs::path root;
    std::unique_ptr<WorkspaceModel> model;
    BoardWorkspace() {
        root = fs::temp_directory_path() / ("quivane-bench-board-" + std::to_string(::getpid()));
        fs::create_directories(root / "notes");
        for (std::size_t f = 0; f < 500; ++f)
            std::ofstream(root / "notes" / ("b" + std::to_string(f) + ".org"), std::ios::binary)
                << headings(f, 100, 300);
        model = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings::with(OrgSettings::defaults()),
                                                 std::make_shared<InlineExecutor>());
        model->addRoot((root / "notes").string());
    }
    ~BoardWorkspace() {
        model.reset();
        fs::remove_all(root);
    }
};

BoardWorkspace& workspace() {
    static BoardWorkspace w;
    return w;
}

void BM_BoardRows10000TwoComparators(benchmark::State& state) {
    std::vector<BoardEntry> entries;
    for (std::size_t n = 0; n < 10'000; ++n) {
        BoardEntry e;
        e.path = u"/notes/b" + utf8ToUtf16(std::to_string(n / 100)) + u".org";
        e.headingOffset = std::int64_t(n % 100) * 400;
        e.title = u"Entry " + utf8ToUtf16(std::to_string(n * 7919 % 100'003));
        if (n % 7 != 0) e.todo = utf8ToUtf16(keywords[n % 5]);
        if (n % 3 == 0) e.tags = {u"work", u"home"};
        entries.push_back(std::move(e));
    }
    const std::vector<std::u16string> order = {u"TODO", u"NEXT", u"WAIT", u"DONE", u"CANCELLED"};
    const BoardSortOrder sort = BoardRows::initialOrder();
    for (auto _ : state)
        benchmark::DoNotOptimize(BoardRows::rows(entries, order, sort));
    state.counters["rows"] = double(entries.size());
}
BENCHMARK(BM_BoardRows10000TwoComparators)->Unit(benchmark::kMillisecond);

// One load after the first, nothing changed on disk: every source comes from
// the board's cache and only the match runs again. Arguments: the match
// ("" or "+work/!TODO"), and whether three of the files are open as 5 MB
// documents, whose texts are handed over as the documents' own snapshots.
void BM_BoardLoadWarm500Files(benchmark::State& state) {
    BoardWorkspace& w = workspace();
    const std::u16string match = state.range(0) ? u"+work/!TODO" : u"";
    auto executor = std::make_shared<TimedExecutor>();
    AgendaModel model(*w.model, std::make_shared<AgendaSourceCache>(), executor);
    std::vector<DocumentState> open;
    AgendaModel::SharedOpen texts;
    for (std::size_t f = 0; f < (state.range(1) ? 3u : 0u); ++f) {
        const std::string bytes = headings(1000 + f, 12'000, 400);
        open.emplace_back(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), OrgSettings::defaults());
        texts.emplace(utf8ToUtf16((w.root / "notes" / ("b" + std::to_string(f) + ".org")).string()),
                      open.back().sharedText());
    }
    // As the window keeps them: the new entries shown, the old ones freed on a worker.
    std::vector<BoardEntry> shown;
    const auto keep = [&](std::vector<BoardEntry> e, std::vector<std::u16string>) {
        auto old = std::make_shared<std::vector<BoardEntry>>(std::move(shown));
        shown = std::move(e);
        executor->run([old = std::move(old)]() mutable { old.reset(); }, [] {});
    };
    const auto load = [&] { model.board(texts, match, keep); };
    load();
    const std::int64_t parsed = model.cache()->parses;
    double main = 0, worker = 0;
    for (auto _ : state) {
        executor->worker = {};
        // What the window does on each keystroke: share the open texts, then load.
        const auto start = Clock::now();
        AgendaModel::SharedOpen shared;
        for (const auto& [path, text] : texts)
            shared.emplace(path, text);
        model.board(shared, match, keep);
        main = milliseconds(Clock::now() - start - executor->worker);
        worker = milliseconds(executor->worker);
    }
    state.counters["entries"] = double(shown.size());
    state.counters["main_ms"] = main;
    state.counters["worker_ms"] = worker;
    state.counters["parsed_again"] = double(model.cache()->parses - parsed);
}
BENCHMARK(BM_BoardLoadWarm500Files)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
