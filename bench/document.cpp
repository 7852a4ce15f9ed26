#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <malloc.h>

#include <QApplication>

#include "OrgApp/Session/DiffView.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"
#include "OrgDocument/Saving.h"
#include "Quivane/Sheets/DiffWidget.h"
// g++ 12 at -O3 reports false -Wrestrict overlaps in the generator's string
// concatenations once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "bench/OrgCorpus.h"
#pragma GCC diagnostic pop

using namespace quivane;

namespace {

constexpr std::size_t corpusBytes = 10'000'000;

const std::string& corpus() {
    static const std::string c = bench::OrgCorpus().generate(corpusBytes);
    return c;
}

// The start of a paragraph's second word near the middle of the text: where
// a letter is typed.
std::int64_t typingPoint(const std::u16string& text) {
    const auto paragraph = text.find(u"\n\n", text.size() / 2);
    std::size_t p = paragraph + 2;
    while (text[p] == u'*' || text[p] == u'#' || text[p] == u':' || text[p] == u'|' || text[p] == u'-')
        p = text.find(u"\n\n", p) + 2;
    return static_cast<std::int64_t>(text.find(u' ', p) + 1);
}

// One letter typed into a paragraph of a 10 MB document through the document
// state: the edit, the reparse, the undo record and the dirty check.
void BM_TypeLetter10MB(benchmark::State& state) {
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()), OrgSettings::defaults());
    const std::int64_t at = typingPoint(document.text());
    bool dirty = false;
    for (auto _ : state) {
        document.apply({TextEdit{{at, at}, u"x"}}, document.revision());
        dirty = document.isDirty();
        benchmark::DoNotOptimize(dirty);
    }
    state.counters["dirty"] = dirty;
}
BENCHMARK(BM_TypeLetter10MB)->Unit(benchmark::kMicrosecond);

// The same with a reader holding a snapshot of the text at every key: the
// text is then copied once per edit.
void BM_TypeLetterWithSnapshot10MB(benchmark::State& state) {
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()), OrgSettings::defaults());
    const std::int64_t at = typingPoint(document.text());
    for (auto _ : state) {
        auto snapshot = document.sharedText();
        document.apply({TextEdit{{at, at}, u"x"}}, document.revision());
        benchmark::DoNotOptimize(snapshot.get());
    }
}
BENCHMARK(BM_TypeLetterWithSnapshot10MB)->Unit(benchmark::kMicrosecond);

// One key's edit through the document state by the size of the file, from 1
// to 200 MB: a letter typed into a paragraph near the middle and taken back
// with BackSpace, in turn, so that the text keeps its size. Each iteration is
// one edit with its reparse, undo record and dirty check; the time should
// not grow with the file.
void BM_EditBySize(benchmark::State& state) {
    const std::string bytes = bench::OrgCorpus().generate(static_cast<std::size_t>(state.range(0)) << 20);
    DocumentState document(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), OrgSettings::defaults());
    const std::int64_t at = typingPoint(document.text());
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            document.apply({TextEdit{{at, at + 1}, u""}}, document.revision());
        else
            document.apply({TextEdit{{at, at}, u"x"}}, document.revision());
        typed = !typed;
        benchmark::DoNotOptimize(document.isDirty());
    }
    state.counters["MB"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_EditBySize)->Arg(1)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The document model after one typed letter, brought up to date from the one
// before it; the edit itself is not timed.
void BM_ModelAfterLetter10MB(benchmark::State& state) {
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()), OrgSettings::defaults());
    const std::int64_t at = typingPoint(document.text());
    std::size_t headings = document.model().headings.size();
    for (auto _ : state) {
        state.PauseTiming();
        document.apply({TextEdit{{at, at}, u"x"}}, document.revision());
        state.ResumeTiming();
        headings = document.model().headings.size();
        benchmark::DoNotOptimize(headings);
    }
    state.counters["headings"] = static_cast<double>(headings);
}
BENCHMARK(BM_ModelAfterLetter10MB)->Unit(benchmark::kMicrosecond);

// The document model after a letter typed at the top of the file and one at
// its end (as after undos at the top and then keys at the end), brought up
// to date from the model before both: only the two changed sections are read
// again, the many between them kept.
void BM_ModelAfterEditsAtBothEnds10MB(benchmark::State& state) {
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()), OrgSettings::defaults());
    const auto top = static_cast<std::int64_t>(document.text().find(u"Opening words") + 8);
    std::size_t headings = document.model().headings.size();
    for (auto _ : state) {
        state.PauseTiming();
        document.apply({TextEdit{{top, top}, u"x"}}, document.revision());
        const auto end = static_cast<std::int64_t>(document.text().size()) - 1;
        document.apply({TextEdit{{end, end}, u"y"}}, document.revision());
        state.ResumeTiming();
        headings = document.model().headings.size();
        benchmark::DoNotOptimize(headings);
    }
    state.counters["headings"] = static_cast<double>(headings);
}
BENCHMARK(BM_ModelAfterEditsAtBothEnds10MB)->Unit(benchmark::kMicrosecond);

// The same model made afresh, for comparison.
void BM_ModelFresh10MB(benchmark::State& state) {
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()), OrgSettings::defaults());
    for (auto _ : state) {
        const DocumentModel model(document.tree());
        benchmark::DoNotOptimize(model.headings.data());
    }
}
BENCHMARK(BM_ModelFresh10MB)->Unit(benchmark::kMillisecond);

// Runs the work handed to it when told, and its end apart, so that the
// main thread's share of a job can be timed without the worker's.
class SplitExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override {
        jobs_.push_back({std::move(work), std::move(then)});
    }
    // The work of every job so far, as a worker would do it.
    void work() {
        for (auto& job : jobs_)
            if (job.first) std::exchange(job.first, nullptr)();
    }
    // Their ends, as the main thread takes them in.
    void finish() {
        while (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.erase(jobs_.begin());
            if (job.first) job.first();
            job.second();
        }
    }

  private:
    std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs_;
};

// Outside changes of a large file through the document session: a clean
// buffer reloading, and a dirty one merging a change far from its own. The
// time is the main thread's: on the spot, the whole of it; for a text that
// takes changes in off the main thread, the hand-off and the taking in of
// the result, without the worker's decoding, merging and parsing.
void outsideChange(benchmark::State& state, bool dirty, std::size_t bytes, bool background) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("quivane-bench-" + newUUID());
    fs::create_directories(folder);
    const fs::path file = folder / "big.org";
    std::string text = bench::OrgCorpus().generate(bytes);
    text.insert(0, "first line\n");
    std::ofstream(file, std::ios::binary) << text;
    DocumentSession session(std::make_shared<CoordinatedFileSystem>(false),
                            std::make_shared<FileRecoveryStore>(folder / "Recovery", 20),
                            std::make_shared<VirtualScheduler>());
    auto executor = std::make_shared<SplitExecutor>();
    session.setExecutor(executor);
    session.setBackgroundChangeSize(background ? 1 : std::uintmax_t{1} << 40);
    const std::u16string path = utf8ToUtf16(file.string());
    session.open(path);
    auto buffer = std::make_shared<StateBuffer>(*session.document(path));
    session.attach(buffer, path);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (dirty) {
            buffer->update([](DocumentState& s) { s.apply({TextEdit{{0, 5}, u"FIRST"}}, s.revision()); });
        }
        std::string disk = text;
        disk.replace(disk.size() / 2, 0, "outside line " + std::to_string(++round) + "\n");
        disk.insert(disk.find('\n', disk.size() / 2) + 1, "more\n");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << disk;
        state.ResumeTiming();
        session.fileChanged(path);
        state.PauseTiming();
        executor->work();
        state.ResumeTiming();
        executor->finish();
    }
    fs::remove_all(folder);
}
BENCHMARK_CAPTURE(outsideChange, reload, false, 1'000'000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(outsideChange, merge, true, 1'000'000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(outsideChange, reload8MB, false, 8'000'000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(outsideChange, merge8MB, true, 8'000'000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(outsideChange, reload8MBOffTheMainThread, false, 8'000'000, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(outsideChange, merge8MBOffTheMainThread, true, 8'000'000, true)
    ->Unit(benchmark::kMillisecond);

// The merge of a change on disk with the user's edits when another program
// appends a line to a large file: ours typed a letter in the middle, theirs
// added a line at the end. This is what each append costs a dirty buffer.
void mergeAppend(benchmark::State& state, std::size_t bytes) {
    const std::u16string base = utf8ToUtf16(bench::OrgCorpus().generate(bytes));
    std::u16string ours = base;
    ours.insert(static_cast<std::size_t>(typingPoint(ours)), u"x");
    const std::u16string theirs = base + u"appended by another program\n";
    bool merged = false;
    for (auto _ : state) {
        const MergeResult result = threeWayMerge(base, ours, theirs);
        merged = result.isMerged();
        benchmark::DoNotOptimize(result.text.data());
    }
    state.counters["merged"] = merged;
}
BENCHMARK_CAPTURE(mergeAppend, 3MB, 3'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mergeAppend, 8MB, 8'000'000)->Unit(benchmark::kMillisecond);

// The whole of taking such an append into a dirty buffer: reading the
// bytes, the merge, the new tree and the saved text, as the worker (or the
// main thread, on the spot) does it.
void diskAppend(benchmark::State& state, std::size_t bytes) {
    const std::string text = bench::OrgCorpus().generate(bytes);
    DocumentState document(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings::defaults());
    document.apply({TextEdit{{0, 0}, u"x"}}, document.revision());
    std::string disk = text;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        disk += "appended line " + std::to_string(++round) + "\n";
        const std::vector<std::uint8_t> bytes(disk.begin(), disk.end());
        state.ResumeTiming();
        const auto change = document.diskChanged(bytes);
        benchmark::DoNotOptimize(change.kind);
    }
}
BENCHMARK_CAPTURE(diskAppend, 3MB, 3'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(diskAppend, 8MB, 8'000'000)->Unit(benchmark::kMillisecond);

std::u16string numberedLines(int count, int changeEvery) {
    std::u16string out;
    for (int i = 0; i < count; ++i) {
        out += (changeEvery && i % changeEvery == 0 ? u"changed line " : u"line of text number ");
        out += utf8ToUtf16(std::to_string(i));
        out += u'\n';
    }
    return out;
}

// The rows of a 100,000-line diff with 1 % of its lines changed, from a
// diff taken once.
void diffRows(benchmark::State& state) {
    const DiffView diff(numberedLines(100'000, 0), numberedLines(100'000, 100));
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<DiffView>(diff);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->shown().size());
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(diffRows)->Unit(benchmark::kMillisecond);

// A version sheet's diff rebuilt at 10,000 lines, 1 % changed: the diff
// taken and its rows put into the widget.
void sheetRebuild(benchmark::State& state) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    const std::u16string before = numberedLines(10'000, 0), after = numberedLines(10'000, 100);
    DiffWidget widget;
    for (auto _ : state) {
        widget.setDiff(DiffView(before, after));
    }
}
BENCHMARK(sheetRebuild)->Unit(benchmark::kMillisecond);

// The process's resident memory and its high-water mark, in bytes.
std::pair<double, double> residentAndPeak() {
    std::ifstream status("/proc/self/status");
    std::string key;
    double rss = 0, hwm = 0, value = 0;
    while (status >> key) {
        if (key == "VmRSS:" && status >> value) rss = value * 1024;
        if (key == "VmHWM:" && status >> value) hwm = value * 1024;
        status.ignore(1 << 16, '\n');
    }
    return {rss, hwm};
}

// A save of the 10 MB document off the main thread after a typed letter:
// the snapshot, the write (the check read, the replacement, the read back;
// after the first, the file known by the stamp the last write left, as the
// session keeps it) and the state taking the outcome in. added_MB is the most the process's
// resident memory rose above where it stood before a save (the high-water
// mark is reset first), first_added_MB the same for the first save, which
// also keeps the hourly recovery snapshot of the file it replaces.
void BM_SaveOffTheMainThread10MB(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("quivane-bench-" + newUUID());
    fs::create_directories(folder);
    const fs::path file = folder / "big.org";
    std::ofstream(file, std::ios::binary) << corpus();
    Saver saver(std::make_shared<CoordinatedFileSystem>(false),
                std::make_shared<FileRecoveryStore>(folder / "Recovery", 20));
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()),
                           OrgSettings::defaults());
    const std::int64_t at = typingPoint(document.text());
    // Freed blocks go back to the system at once, so that each save starts
    // from the same resident memory.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    double first = -1, most = 0;
    std::optional<Saver::Known> known;
    for (auto _ : state) {
        state.PauseTiming();
        document.apply({TextEdit{{at, at}, u"x"}}, document.revision());
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = residentAndPeak().first;
        state.ResumeTiming();
        Saver::Snapshot snapshot = Saver::snapshot(document);
        std::optional<Saver::Written> written = saver.write(snapshot, file, known);
        if (!written) {
            state.SkipWithError("the file changed under the save");
        } else {
            // The file as this write left it, as the session keeps it for the next.
            std::optional<Saver::Known> left = Saver::known(*written);
            if (saver.finish(document, snapshot, std::move(*written), file).kind == SaveOutcome::Kind::saved)
                known = std::move(left);
        }
        state.PauseTiming();
        const double added = residentAndPeak().second - before;
        if (first < 0)
            first = added;
        else
            most = std::max(most, added);
        state.ResumeTiming();
    }
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    state.counters["first_added_MB"] = first / 1e6;
    state.counters["added_MB"] = most / 1e6;
    state.counters["file_MB"] = static_cast<double>(corpus().size()) / 1e6;
    fs::remove_all(folder);
}
BENCHMARK(BM_SaveOffTheMainThread10MB)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace
