#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

// A generated workspace: 2,000 files of 50 KB, 100 MB in all.
constexpr std::size_t fileCount = 2000;
constexpr std::size_t fileBytes = 50'000;

struct Workspace {
    std::vector<std::u16string> paths;
    std::vector<std::u16string> texts;
    std::size_t bytes = 0;
};

const Workspace& workspace() {
    static const Workspace w = [] {
        Workspace out;
        for (std::size_t i = 0; i < fileCount; ++i) {
            const auto utf8 = bench::OrgCorpus(0x5eed + i).generate(fileBytes);
            out.bytes += utf8.size();
            out.paths.push_back(u"/workspace/notes-" + u16(std::to_string(i)) + u".org");
            out.texts.push_back(utf8ToUtf16(utf8));
        }
        return out;
    }();
    return w;
}

// Runs `work(i)` for every file on every core.
template <typename F> void onAllCores(std::size_t count, F&& work) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++)
                work(i);
        });
    for (auto& th : pool)
        th.join();
}

std::vector<AgendaSource> buildSources() {
    const auto& w = workspace();
    std::vector<AgendaSource> sources(w.texts.size());
    onAllCores(w.texts.size(), [&](std::size_t i) {
        sources[i] = AgendaSource(w.paths[i], w.texts[i], OrgSettings::defaults());
    });
    return sources;
}

// Scanning every file of the workspace into its agenda source.
void BM_AgendaSources2000Files100MB(benchmark::State& state) {
    const auto& w = workspace();
    std::size_t headings = 0;
    for (auto _ : state) {
        const auto sources = buildSources();
        headings = 0;
        for (const auto& s : sources)
            headings += s.headings.size();
    }
    state.counters["input_MB"] = static_cast<double>(w.bytes) / 1e6;
    state.counters["headings"] = static_cast<double>(headings);
    state.counters["threads"] = std::max(1u, std::thread::hardware_concurrency());
}
BENCHMARK(BM_AgendaSources2000Files100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Processor time used so far by every thread of the process, user and
// system, in milliseconds.
double processMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The same files scanned from their UTF-8 bytes, as the agenda reads files
// from disk, on `state.range(0)` threads (0: every core). cpu_ms is the
// processor time of a round on all threads: on a loaded machine an opening
// over many files follows it more than its wall time.
void BM_AgendaSourcesFromBytes2000Files(benchmark::State& state) {
    const auto& w = workspace();
    std::vector<std::shared_ptr<const std::string>> bytes;
    bytes.reserve(w.texts.size());
    for (const auto& text : w.texts)
        bytes.push_back(std::make_shared<const std::string>(utf16ToUtf8(text)));
    const std::size_t threads = state.range(0) == 0 ? coreCount() : std::size_t(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        std::vector<AgendaSource> sources(bytes.size());
        const double before = processMilliseconds();
        forEachOnThreads(bytes.size(), threads, [&](std::size_t i) {
            sources[i] = AgendaSource(w.paths[i], bytes[i], OrgSettings::defaults());
        });
        cpu += processMilliseconds() - before;
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    state.counters["threads"] = double(threads);
}
BENCHMARK(BM_AgendaSourcesFromBytes2000Files)->Arg(1)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same files read by the full parse (the tree and the document model,
// then the scan), which the line-table reading stands in for, in rounds
// alternating with it; the sources of both are compared once, and a
// difference fails the benchmark. full_over_quick is the pair's ratio.
bool sameRecords(const AgendaSource& a, const AgendaSource& b) {
    return a.headings == b.headings && a.stamps == b.stamps && a.sexps == b.sexps && a.blocks == b.blocks &&
           a.progress == b.progress && a.archiveKeyword == b.archiveKeyword &&
           a.archiveProperties == b.archiveProperties && a.keywords == b.keywords;
}

void BM_AgendaSourcesQuickAndFull2000Files(benchmark::State& state) {
    const auto& w = workspace();
    std::vector<AgendaSource> full(w.texts.size());
    const auto readFull = [&] {
        onAllCores(w.texts.size(), [&](std::size_t i) {
            const OrgTree tree = OrgParser::parse(w.texts[i], OrgSettings::defaults());
            full[i] = AgendaSource(w.paths[i], w.texts[i], tree, DocumentModel(tree));
        });
    };
    readFull();
    const auto quick = buildSources();
    for (std::size_t i = 0; i < quick.size(); ++i)
        if (!sameRecords(quick[i], full[i])) {
            state.SkipWithError("the line-table reading differs from the full parse");
            return;
        }
    double quickMs = 0, fullMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buildSources().data());
        quickMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        readFull();
        fullMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double rounds = double(state.iterations());
    state.counters["quick_ms"] = quickMs / rounds;
    state.counters["full_ms"] = fullMs / rounds;
    state.counters["full_over_quick"] = fullMs / quickMs;
}
BENCHMARK(BM_AgendaSourcesQuickAndFull2000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Bytes in use on the heap, the blocks of their own mapping included.
std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// What one scanned 10 MB file holds on the heap, its text included: every
// open document keeps its source between keys, so this is memory the
// program holds for as long as the file is open.
void BM_AgendaSourceHeld10MB(benchmark::State& state) {
    const std::u16string text = utf8ToUtf16(bench::OrgCorpus().generate(10u << 20));
    double held = 0;
    std::size_t headings = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        {
            const AgendaSource source(u"/workspace/corpus.org", text, OrgSettings::defaults());
            held = static_cast<double>(heapInUse() - before);
            headings = source.headings.size();
        }
    }
    state.counters["held_MB"] = held / 1e6;
    state.counters["text_MB"] = static_cast<double>(text.size() * sizeof(char16_t)) / 1e6;
    state.counters["headings"] = static_cast<double>(headings);
}
BENCHMARK(BM_AgendaSourceHeld10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same file open: its source read from the document's tree and model,
// which the document holds anyway, so nothing is parsed and the text is not
// kept. The time is the read alone; held_MB is what the source adds.
void BM_AgendaSourceFromTree10MB(benchmark::State& state) {
    const std::u16string text = utf8ToUtf16(bench::OrgCorpus().generate(10u << 20));
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    const DocumentModel model(tree);
    double held = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        {
            const AgendaSource source(u"/workspace/corpus.org", text, tree, model);
            held = static_cast<double>(heapInUse() - before);
        }
    }
    state.counters["held_MB"] = held / 1e6;
}
BENCHMARK(BM_AgendaSourceFromTree10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same source from the tree alone, its text written a stretch at a
// time, as the agenda reads an open document: the time includes writing the
// text, which the read above is given.
void BM_AgendaSourceFromTreeInStretches10MB(benchmark::State& state) {
    const std::u16string text = utf8ToUtf16(bench::OrgCorpus().generate(10u << 20));
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    const DocumentModel model(tree);
    double held = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        {
            const AgendaSource source(u"/workspace/corpus.org", tree, model);
            held = static_cast<double>(heapInUse() - before);
        }
    }
    state.counters["held_MB"] = held / 1e6;
}
BENCHMARK(BM_AgendaSourceFromTreeInStretches10MB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// An open 10 MB file's source after each letter typed in its middle, brought
// up from the source of the version before, as the agenda reads an open
// document after a pause: the time is the reading alone.
void BM_AgendaSourceFollowingAnEdit10MB(benchmark::State& state) {
    const std::string utf8 = bench::OrgCorpus().generate(10u << 20);
    DocumentState document(std::vector<std::uint8_t>(utf8.begin(), utf8.end()), OrgSettings::defaults());
    AgendaSource source(u"/workspace/corpus.org", document.tree(), *document.sharedModel());
    const auto middle = document.text().find(u"\n* ", document.text().size() / 2);
    std::int64_t at = std::int64_t(document.text().find(u'\n', middle + 1));
    for (auto _ : state) {
        state.PauseTiming();
        document.apply({{{at, at}, u"x"}}, document.revision());
        ++at;
        state.ResumeTiming();
        source = AgendaSource::following(std::move(source), document.tree(), *document.sharedModel());
        benchmark::DoNotOptimize(source.headings.data());
    }
    state.counters["headings"] = static_cast<double>(source.headings.size());
}
BENCHMARK(BM_AgendaSourceFollowingAnEdit10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The week of Monday 10 June 2024, in the middle of the corpus's dates.
const std::int64_t weekStart = Days::absolute(2024, 6, 10);
const std::int64_t today = Days::absolute(2024, 6, 12);

// A file of 100,000 TODO headings whose deadlines lie from ten days before
// today to twenty after, so that today warns of most of them.
std::string deadlinesText() {
    std::string text;
    for (std::int64_t h = 0; h < 100'000; ++h) {
        const Days::Date at = Days::date(today + h % 31 - 10);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "<%04d-%02d-%02d>", int(at.year), int(at.month), int(at.day));
        text += "* TODO Deliverable " + std::to_string(h) + " :work:\n  DEADLINE: " + stamp +
                "\n  Notes on deliverable " + std::to_string(h) + ".\n";
    }
    return text;
}

std::size_t lineCount(const std::vector<AgendaDay>& days) {
    std::size_t n = 0;
    for (const auto& d : days)
        n += d.items.size();
    return n;
}

// A week agenda from cold: the sources scanned on every core, then the week.
void BM_AgendaWeekCold2000Files(benchmark::State& state) {
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto sources = buildSources();
        lines = lineCount(Agenda::list(sources, weekStart, 7, today, {10, 0}, AgendaOptions()));
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AgendaWeekCold2000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The week agenda over sources already scanned, without remembered lines.
void BM_AgendaWeekSourcesCached(benchmark::State& state) {
    static const auto sources = buildSources();
    std::size_t lines = 0;
    for (auto _ : state)
        lines = lineCount(Agenda::list(sources, weekStart, 7, today, {10, 0}, AgendaOptions()));
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AgendaWeekSourcesCached)->Unit(benchmark::kMillisecond)->UseRealTime();

// Days shown again over scanned sources whose lines a first showing kept.
void timeRemembered(benchmark::State& state, const std::vector<AgendaSource>& sources, std::int64_t days) {
    Agenda::Memo memo;
    Agenda::list(sources, weekStart, days, today, {10, 0}, AgendaOptions(), &memo);
    std::size_t lines = 0;
    for (auto _ : state)
        lines = lineCount(Agenda::list(sources, weekStart, days, today, {10, 0}, AgendaOptions(), &memo));
    state.counters["lines"] = static_cast<double>(lines);
}

// The week agenda again over scanned sources whose lines are remembered.
void BM_AgendaWeekRemembered(benchmark::State& state) {
    static const auto sources = buildSources();
    timeRemembered(state, sources, 7);
}
BENCHMARK(BM_AgendaWeekRemembered)->Unit(benchmark::kMillisecond)->UseRealTime();

// Twenty thousand small files of 700 bytes, a folder of many notes.
const std::vector<AgendaSource>& twentyThousandSmallSources() {
    static const auto sources = [] {
        std::vector<AgendaSource> made(20000);
        onAllCores(made.size(), [&](std::size_t i) {
            made[i] = AgendaSource(u"/bench/many/notes-" + utf8ToUtf16(std::to_string(i)) + u".org",
                                   utf8ToUtf16(bench::OrgCorpus(0x5eed + i).generate(700)), OrgSettings::defaults());
        });
        return made;
    }();
    return sources;
}

// The agenda window's first ten days over them: every file's lines of
// every day made and kept in a memo that holds none yet, as the window
// opened over the folder does.
void BM_AgendaFirstDaysThroughTheMemo20000SmallFiles(benchmark::State& state) {
    const auto& sources = twentyThousandSmallSources();
    std::size_t lines = 0;
    for (auto _ : state) {
        auto memo = std::make_unique<Agenda::Memo>();
        lines = lineCount(Agenda::list(sources, weekStart, 10, today, {10, 0}, AgendaOptions(), memo.get()));
        state.PauseTiming();
        memo.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AgendaFirstDaysThroughTheMemo20000SmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ten days shown again, as the window reopened over that folder
// is: every file's lines are found in the memo the first showing filled.
void BM_AgendaDaysAgainThroughTheMemo20000SmallFiles(benchmark::State& state) {
    timeRemembered(state, twentyThousandSmallSources(), 10);
}
BENCHMARK(BM_AgendaDaysAgainThroughTheMemo20000SmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The agenda window's first week over a folder of 2,000 small files and one
// of 100,000 headings whose deadlines lie from ten days before today to
// twenty after, so that today warns of most of them: every line made
// through a memo that holds none yet, as the window first opened does.
void BM_AgendaFirstWeek100000DeadlinesAmong2000Files(benchmark::State& state) {
    static const std::vector<AgendaSource> sources = [] {
        std::vector<AgendaSource> out(2001);
        onAllCores(out.size(), [&](std::size_t i) {
            std::string text;
            if (i == 0) {
                text = deadlinesText();
            } else {
                text = bench::OrgCorpus(0xd1e + i).generate(10'000);
            }
            out[i] = AgendaSource(u"/workspace/f" + u16(std::to_string(i)) + u".org", utf8ToUtf16(text),
                                  OrgSettings::defaults());
        });
        return out;
    }();
    std::size_t lines = 0;
    for (auto _ : state) {
        auto memo = std::make_unique<Agenda::Memo>();
        auto days = Agenda::list(sources, today, 7, today, {10, 0}, AgendaOptions(), memo.get());
        lines = lineCount(days);
        state.PauseTiming();
        std::vector<AgendaDay>().swap(days);
        memo.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AgendaFirstWeek100000DeadlinesAmong2000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

// The widget pass's week over one big file long after its dates: today
// holds every open entry as overdue. The time includes freeing the week;
// held_MB is what the week holds.
void BM_AgendaWeekOneFile10MB(benchmark::State& state) {
    static const std::vector<AgendaSource> sources{
        AgendaSource(u"/workspace/corpus.org", utf8ToUtf16(bench::OrgCorpus().generate(10u << 20)),
                     OrgSettings::defaults())};
    const std::int64_t later = Days::absolute(2026, 12, 28);
    std::size_t lines = 0;
    double held = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto days = Agenda::list(sources, later, 7, later, {10, 0}, AgendaOptions());
        held = static_cast<double>(heapInUse() - before);
        lines = lineCount(days);
        std::vector<AgendaDay>().swap(days);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["held_MB"] = held / 1e6;
}
BENCHMARK(BM_AgendaWeekOneFile10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's ten days over a folder of a thousand small files and one
// file of 90 MB, long after their dates: the big file's today holds its
// whole overdue past, which alone outlasted every other day and file.
void BM_AgendaTenDaysBigFileAmong1000(benchmark::State& state) {
    static const std::vector<AgendaSource> sources = [] {
        std::vector<AgendaSource> out(1001);
        onAllCores(out.size(), [&](std::size_t i) {
            const auto bytes = i == 0 ? std::size_t{90'000'000} : std::size_t{10'000};
            out[i] = AgendaSource(u"/workspace/f" + u16(std::to_string(i)) + u".org",
                                  utf8ToUtf16(bench::OrgCorpus(0xb16 + i).generate(bytes)), OrgSettings::defaults());
        });
        return out;
    }();
    const std::int64_t later = Days::absolute(2026, 12, 28);
    std::size_t lines = 0;
    for (auto _ : state) {
        auto days = Agenda::list(sources, later, 10, later, {10, 0}, AgendaOptions());
        lines = lineCount(days);
        std::vector<AgendaDay>().swap(days);
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AgendaTenDaysBigFileAmong1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// An open 50 MB document's week read in parts from its tree, as the
// reminders and widgets read a big open file after a pause in the typing,
// long after its dates: the time is the reading and the week's lines. On
// one thread, and (argument 0) in runs side by side on every core.
void BM_AgendaWeekInParts50MB(benchmark::State& state) {
    const std::size_t threads = state.range(0) == 0 ? coreCount() : std::size_t(state.range(0));
    static const std::u16string text = utf8ToUtf16(bench::OrgCorpus().generate(50u << 20));
    static const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    static const DocumentModel model(tree);
    const std::int64_t later = Days::absolute(2026, 12, 28);
    const std::vector<Agenda::DaysWanted> wanted{{later, 7, later, AgendaOptions()}};
    std::size_t lines = 0;
    for (auto _ : state) {
        Agenda::PartLines read =
            Agenda::linesInParts(u"/workspace/corpus.org", tree, model, wanted, std::size_t{1} << 20, nullptr, threads);
        lines = 0;
        for (const auto& day : read.lines.front())
            lines += day.size();
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_AgendaWeekInParts50MB)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

// Text search over the scanned 100 MB: a boolean query, a plain phrase, a
// regexp and a heading-only word.
void BM_TextSearch100MB(benchmark::State& state, std::u16string query) {
    static const auto sources = buildSources();
    std::size_t found = 0;
    for (auto _ : state)
        found = Agenda::textSearch(sources, query, false, AgendaOptions()).size();
    state.counters["items"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_TextSearch100MB, boolean, u"+meeting -budget")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TextSearch100MB, phrase, u"project plan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextSearch100MB, regexp, u"{pla[nt]s?}")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextSearch100MB, headings, u"*release")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextSearch100MB, everything, u"")->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The application's agenda model over files on disk ---

#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Agenda/AgendaSnapshot.h"
#include "OrgApp/Workspace/WorkspaceModel.h"

namespace {

// Runs each job's work on a thread of its own and waits for it, counting the
// time spent there, so the rest of a refresh is the main thread's share.
class TimedExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override {
        const auto start = std::chrono::steady_clock::now();
        std::thread(std::move(work)).join();
        worker += std::chrono::steady_clock::now() - start;
        then();
    }
    std::chrono::steady_clock::duration worker{};
};

// 1,000 files of 20 KB in one workspace root, written once per process.
struct DiskWorkspace {
    std::filesystem::path root;
    std::unique_ptr<WorkspaceModel> model;
    DiskWorkspace() {
        root =
            std::filesystem::temp_directory_path() / ("quivane-bench-agenda-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "notes");
        for (std::size_t i = 0; i < 1000; ++i)
            std::ofstream(root / "notes" / ("n" + std::to_string(i) + ".org"), std::ios::binary)
                << bench::OrgCorpus(0xa9e0 + i).generate(20'000);
        model = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings::with(OrgSettings::defaults()),
                                                 std::make_shared<InlineExecutor>());
        model->addRoot((root / "notes").string());
    }
    ~DiskWorkspace() {
        model.reset();
        std::filesystem::remove_all(root);
    }
};

DiskWorkspace& diskWorkspace() {
    static DiskWorkspace w;
    return w;
}

const CalendarContext benchZone = CalendarContext::utc();
const Instant benchNow = *benchZone.instant(2024, 6, 12, 10, 0);

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A refresh with a new cache each time: every file read and parsed.
void BM_AgendaModelRefreshCold1000Files(benchmark::State& state) {
    DiskWorkspace& w = diskWorkspace();
    double main = 0;
    for (auto _ : state) {
        auto executor = std::make_shared<TimedExecutor>();
        AgendaModel model(*w.model, std::make_shared<AgendaSourceCache>(), executor);
        const auto start = std::chrono::steady_clock::now();
        model.refresh({}, benchNow, benchZone);
        main = milliseconds(std::chrono::steady_clock::now() - start - executor->worker);
        benchmark::DoNotOptimize(model.days());
    }
    state.counters["files"] = 1000;
    state.counters["main_ms"] = main;
}
BENCHMARK(BM_AgendaModelRefreshCold1000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Times refreshing again over the kept cache after a first refresh: the
// main thread's share of the last refresh goes to main_ms, the texts parsed
// again to parsed_again.
void timeWarmRefreshes(benchmark::State& state, WorkspaceModel& workspace) {
    auto executor = std::make_shared<TimedExecutor>();
    AgendaModel model(workspace, std::make_shared<AgendaSourceCache>(), executor);
    model.refresh({}, benchNow, benchZone);
    const std::int64_t parsed = model.cache()->parses;
    double main = 0;
    for (auto _ : state) {
        executor->worker = {};
        const auto start = std::chrono::steady_clock::now();
        model.refresh({}, benchNow, benchZone);
        main = milliseconds(std::chrono::steady_clock::now() - start - executor->worker);
    }
    state.counters["main_ms"] = main;
    state.counters["parsed_again"] = static_cast<double>(model.cache()->parses - parsed);
}

// The same refresh again over the kept cache: one stat per file, nothing parsed.
void BM_AgendaModelRefreshWarm1000Files(benchmark::State& state) {
    timeWarmRefreshes(state, *diskWorkspace().model);
}
BENCHMARK(BM_AgendaModelRefreshWarm1000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20,000 small files in one workspace root, written once per process.
struct ManySmallFiles {
    std::filesystem::path root;
    ManySmallFiles() {
        root = std::filesystem::temp_directory_path() / ("quivane-bench-agenda-many-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        for (std::size_t i = 0; i < 20000; ++i)
            std::ofstream(root / ("notes-" + std::to_string(i) + ".org"), std::ios::binary)
                << bench::OrgCorpus(0x5eed + i).generate(700);
    }
    ~ManySmallFiles() { std::filesystem::remove_all(root); }
};

// The agenda window opened again over them unchanged on disk: one look at
// each file and at its cache entry, the sources gathered anew and the
// published days kept.
void BM_AgendaModelRefreshWarm20000SmallFiles(benchmark::State& state) {
    static const ManySmallFiles files;
    WorkspaceModel workspace(std::nullopt, IndexSettings::with(OrgSettings::defaults()),
                             std::make_shared<InlineExecutor>());
    workspace.addRoot(files.root.string());
    timeWarmRefreshes(state, workspace);
}
BENCHMARK(BM_AgendaModelRefreshWarm20000SmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The day groups asked again with nothing changed: one comparison of the key.
void BM_AgendaDayGroupsRemembered31Days(benchmark::State& state) {
    DiskWorkspace& w = diskWorkspace();
    AgendaModel model(*w.model, std::make_shared<AgendaSourceCache>(), std::make_shared<TimedExecutor>());
    model.setSpan(31);
    model.refresh({}, benchNow, benchZone);
    std::size_t items = 0;
    for (const AgendaDay& d : model.days())
        items += d.items.size();
    const AgendaFilter filter;
    model.groups(false, filter);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.groups(false, filter).size());
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_AgendaDayGroupsRemembered31Days)->Unit(benchmark::kMicrosecond);

// 2,000 files of 10 kB and the file of deadlines, written once per process.
struct DeadlinesFolder {
    std::filesystem::path root;
    std::unique_ptr<WorkspaceModel> model;
    DeadlinesFolder() {
        root = std::filesystem::temp_directory_path() /
               ("quivane-bench-agenda-deadlines-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        std::ofstream(root / "deadlines.org", std::ios::binary) << deadlinesText();
        for (std::size_t i = 0; i < 2000; ++i)
            std::ofstream(root / ("notes-" + std::to_string(i) + ".org"), std::ios::binary)
                << bench::OrgCorpus(0x5eed + i).generate(10'000);
        model = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings::with(OrgSettings::defaults()),
                                                 std::make_shared<InlineExecutor>());
        model->addRoot(root.string());
    }
    ~DeadlinesFolder() {
        model.reset();
        std::filesystem::remove_all(root);
    }
};

// The agenda window's first week, right after the widgets' week from today
// over the same cache and files: what the window computes of its own.
void BM_AgendaWindowAfterTheWidgets100000Deadlines(benchmark::State& state) {
    static DeadlinesFolder folder;
    std::size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_shared<AgendaSourceCache>();
        auto executor = std::make_shared<TimedExecutor>();
        auto widgets = std::make_unique<AgendaModel>(*folder.model, cache, executor);
        widgets->setMode(AgendaMode::agenda(7, 0));
        widgets->setStartOnWeekday(std::nullopt);
        widgets->refresh({}, benchNow, benchZone);
        widgets->releaseResults();
        AgendaModel window(*folder.model, cache, executor);
        window.setPreparedGroups(std::pair(false, AgendaFilter()));
        state.ResumeTiming();
        window.refresh({}, benchNow, benchZone);
        state.PauseTiming();
        items = 0;
        for (const AgendaDay& d : window.days())
            items += d.items.size();
        widgets.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_AgendaWindowAfterTheWidgets100000Deadlines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Row r of a TODO entry of /n/a.org, as the widgets' snapshot takes rows.
AgendaRow snapshotRow(int r, std::u16string gutter, std::u16string title) {
    AgendaRow row;
    row.id = u"/n/a.org\u001f" + u16(std::to_string(r));
    row.gutter = std::move(gutter);
    row.title = std::move(title);
    row.category = u"work";
    row.todo = u"TODO";
    AgendaItem item;
    item.path = SharedText(u"/n/a.org");
    item.headingOffset = r * 100;
    row.item = item;
    return row;
}

// agenda.json holding seven days of 100 rows: read, decoded and compared
// with an equal snapshot, and so left alone.
void BM_AgendaSnapshotUnchanged7x100(benchmark::State& state) {
    std::vector<AgendaDayGroup> groups;
    const std::int64_t today = Days::absolute(2024, 6, 12);
    for (std::int64_t d = 0; d < 7; ++d) {
        AgendaDayGroup g;
        g.day = today + d;
        g.header = u"Day " + u16(std::to_string(d));
        for (int r = 0; r < 100; ++r) {
            AgendaRow row = snapshotRow(r, u"10:00", u"Entry number " + u16(std::to_string(r)));
            row.start = 1000;
            row.end = 1130;
            g.rows.push_back(std::move(row));
        }
        groups.push_back(std::move(g));
    }
    const AgendaSnapshot snapshot = AgendaSnapshot::build(groups, today, AgendaSnapshot::dayCount,
                                                          ThemeSpec::defaults(), benchNow, benchZone);
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("quivane-bench-snapshot-" + std::to_string(::getpid())) /
                                       "agenda.json";
    snapshot.write(file);
    for (auto _ : state)
        benchmark::DoNotOptimize(snapshot.write(file));
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_AgendaSnapshotUnchanged7x100)->Unit(benchmark::kMillisecond);

// agenda.json of a week whose today holds 185,000 overdue rows, as a big
// file long after its dates makes it: the rows made into the snapshot from
// groups handed over a day at a time, then written to a file not seen
// before. bytes is the file's size.
void BM_AgendaSnapshotBigToday185000(benchmark::State& state) {
    const std::int64_t today = Days::absolute(2024, 6, 12);
    const auto makeGroups = [&] {
        std::vector<AgendaDayGroup> groups;
        for (std::int64_t d = 0; d < 7; ++d) {
            AgendaDayGroup g;
            g.day = today + d;
            g.header = u"Day " + u16(std::to_string(d));
            const int count = d == 0 ? 185'000 : 100;
            for (int r = 0; r < count; ++r) {
                AgendaRow row = snapshotRow(r, d == 0 ? u"Sched. 40x" : u"10:00",
                                            u"Entry number " + u16(std::to_string(r)) + u" with a few more words");
                if (d == 0) {
                    row.status = AgendaRow::Status::overdue;
                } else {
                    row.start = 1000;
                    row.end = 1130;
                }
                (d == 0 ? g.overdue : g.rows).push_back(std::move(row));
            }
            groups.push_back(std::move(g));
        }
        return groups;
    };
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quivane-bench-big-today-" + std::to_string(::getpid()));
    std::uintmax_t bytes = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<AgendaDayGroup> groups = makeGroups();
        const std::filesystem::path file = folder / std::to_string(run++) / "agenda.json";
        state.ResumeTiming();
        AgendaSnapshot::Builder builder(today, AgendaSnapshot::dayCount, ThemeSpec::defaults(), benchZone, 12,
                                        true);
        for (AgendaDayGroup& g : groups) {
            builder.add(std::move(g));
            g = AgendaDayGroup{};
        }
        const AgendaSnapshot snapshot = builder.take(benchNow);
        benchmark::DoNotOptimize(snapshot.write(file));
        state.PauseTiming();
        bytes = std::filesystem::file_size(file);
        std::filesystem::remove_all(file.parent_path());
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AgendaSnapshotBigToday185000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
