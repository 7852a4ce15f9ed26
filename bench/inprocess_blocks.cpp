// Code blocks run without their programs: a fresh quivane-jsrun for
// console.log(1) (process start, JavaScriptCore and the shim), the CPU an
// idle timer costs, how soon a caller regains control at a short limit, and
// SQLite's list mode and .import at 100k rows.

#include "OrgPrograms/JavaScriptBlocks.h"
#include "OrgPrograms/SQLiteBlocks.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quivane;

BabelJob jsJob(std::u16string source) {
    BabelJob job;
    job.language = u"js";
    job.runner = BabelJob::Process{u"node", {}};
    job.script = std::move(source);
    job.finish.output = true;
    return job;
}

// The SQL travels in the job's input, where the JavaScript job fills its script field.
BabelJob sqliteJob(std::u16string sql) {
    BabelJob job;
    job.language = u"sqlite";
    job.input = std::move(sql);
    job.sqlite = Babel::SQLiteCommand{u"sqlite3", std::vector<std::u16string>{u"-noheader", u"-list"}};
    return job;
}

// The static's initializer runs once, on the first call, so all jobs and the CSV file share one
// temporary directory.
std::string folder() {
    static const std::string made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quivane-bench-XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    return made;
}

// RUSAGE_CHILDREN counts only children that have ended and been waited for, so the difference of
// two calls covers a run only once its process is reaped. User 1.7 s plus system 0.6 s comes out
// as 1 + 1,300,000 / 1e6 = 2.3.
double childSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void FreshJavaScriptRun(benchmark::State& state) {
    const BabelJob job = jsJob(u"console.log(1)");
    for (auto _ : state)
        benchmark::DoNotOptimize(JavaScriptBlocks::run(job, folder(), JavaScriptBlocks::Seconds(300)));
}
BENCHMARK(FreshJavaScriptRun)->Unit(benchmark::kMillisecond);

void IdleTimerCpu(benchmark::State& state) {
    const BabelJob job = jsJob(u"setTimeout(() => {}, 2000)");
    double cpu = 0;
    for (auto _ : state) {
        const double before = childSeconds();
        benchmark::DoNotOptimize(JavaScriptBlocks::run(job, folder(), JavaScriptBlocks::Seconds(300)));
        cpu += childSeconds() - before;
    }
    // kAvgIterations divides the sum by the iteration count, giving CPU seconds per run.
    state.counters["child_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(IdleTimerCpu)->Unit(benchmark::kMillisecond)->Iterations(2);

void ControlBackAtTheLimit(benchmark::State& state) {
    const BabelJob job = jsJob(u"while (true) {}");
    for (auto _ : state) {
        try {
            // The script never ends by itself, so the run is expected to leave through Stopped;
            // time beyond 200 ms is the cost of stopping it.
            JavaScriptBlocks::run(job, folder(), JavaScriptBlocks::Seconds(0.2));
        } catch (const JavaScriptBlocks::Stopped&) {
        }
    }
}
BENCHMARK(ControlBackAtTheLimit)->Unit(benchmark::kMillisecond)->Iterations(5);

void SQLiteListMode100k(benchmark::State& state) {
    // The recursion ends at x = 100000, giving exactly 100,000 rows of five columns.
    const BabelJob job =
        sqliteJob(u"with recursive c(x) as (select 1 union all select x + 1 from c where x < 100000) "
                  u"select x, x * 2, 'abc', x || 'y', x / 3.0 from c;");
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLiteBlocks::run(job, folder(), SQLiteBlocks::Seconds(300), {}));
}
BENCHMARK(SQLiteListMode100k)->Unit(benchmark::kMillisecond);

void SQLiteImport100k(benchmark::State& state) {
    const std::string csv = folder() + "/rows.csv";
    {
        // The enclosing block closes the stream, so buffered rows are written out before the
        // import reads the file.
        std::ofstream out(csv);
        // The quotes keep "a, b" one field despite its comma, so each row has the five fields
        // table t expects.
        for (int i = 0; i < 100000; ++i)
            out << i << ",name " << i << "," << i * 3 << ",\"a, b\",x\n";
    }
    // The table is created without "if not exists", so every iteration relies on starting from an
    // empty database.
    const BabelJob job =
        sqliteJob(u"create table t(a, b, c, d, e);\n.import --csv rows.csv t\nselect count(*) from t;");
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLiteBlocks::run(job, folder(), SQLiteBlocks::Seconds(300), {}));
}
BENCHMARK(SQLiteImport100k)->Unit(benchmark::kMillisecond);

} // namespace
