// The note walks that run on the GUI thread at every command: the daily
// notes of a folder, a free Denote identifier and the sequence-file scan,
// each over 10,000 notes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OrgApp/Notes/Dailies.h"
#include "OrgApp/Notes/DenoteNote.h"
#include "OrgCore/Commands/Notes/DenoteSequence.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Utf.h"

namespace {

namespace fs = std::filesystem;
using namespace quivane;

constexpr int noteCount = 10000;

// A folder of empty note files, made once per process.
const fs::path& folder() {
    static const fs::path root = [] {
        char pattern[] = "/tmp/quivane-bench-notes-XXXXXX";
        const fs::path made = ::mkdtemp(pattern);
        fs::create_directories(made / "daily");
        fs::create_directories(made / "denote");
        for (int i = 0; i < noteCount; ++i) {
            const int day = i % 28 + 1, month = i / 28 % 12 + 1, year = 2000 + i / 336;
            char daily[64];
            std::snprintf(daily, sizeof daily, "daily/%04d-%02d-%02d-%d.org", year, month, day, i);
            std::ofstream(made / daily);
            char note[96];
            std::snprintf(note, sizeof note, "denote/20250305T%02d%02d%02d==%d=%d--note-%d__k.org",
                          i / 3600 % 24, i / 60 % 60, i % 60, i / 100 + 1, i % 100 + 1, i);
            std::ofstream(made / note);
        }
        std::atexit([] { fs::remove_all(root); });
        return made;
    }();
    return root;
}

void DailyFiles(benchmark::State& state) {
    const Dailies dailies{utf8ToUtf16((folder() / "daily").string()), u"", u"", u"", std::nullopt};
    for (auto _ : state) {
        benchmark::DoNotOptimize(dailies.files());
    }
}
BENCHMARK(DailyFiles)->Unit(benchmark::kMillisecond);

void UnusedIdentifier(benchmark::State& state) {
    const std::vector<std::u16string> roots{utf8ToUtf16((folder() / "denote").string())};
    const Instant at = *CalendarContext::utc().instant(2025, 3, 5);
    for (auto _ : state) {
        // Every second of the first 10,000 is taken: the search steps past all of them.
        benchmark::DoNotOptimize(DenoteNote::unusedIdentifier(at, roots, CalendarContext::utc()));
    }
}
BENCHMARK(UnusedIdentifier)->Unit(benchmark::kMillisecond);

void SequenceScan(benchmark::State& state) {
    const std::vector<std::u16string> roots{utf8ToUtf16((folder() / "denote").string())};
    for (auto _ : state) {
        benchmark::DoNotOptimize(DenoteSequence::files(Denote::files(roots)));
    }
}
BENCHMARK(SequenceScan)->Unit(benchmark::kMillisecond);

} // namespace
