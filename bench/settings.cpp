// Writing the settings back into config.toml: the whole template read,
// compared and, with one changed setting, one line rewritten.
#include <benchmark/benchmark.h>

#include <map>

#include <QCoreApplication>

#include "OrgApp/Settings/ConfigSync.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Support/Utf.h"

namespace {

using namespace quivane;

// Files in memory, so that the figure is the text work and not the disk's.
class MemoryFiles : public FileSystem {
  public:
    std::optional<Bytes> read(const std::filesystem::path& file) override {
        const auto found = files.find(file);
        return found == files.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<Bytes> replace(const std::filesystem::path& file, const Bytes& bytes) override {
        std::optional<Bytes> old = read(file);
        files[file] = bytes;
        return old;
    }
    std::map<std::filesystem::path, Bytes> files;
};

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

void WriteBackUnchanged(benchmark::State& state) {
    app();
    SettingsStore store;
    auto files = std::make_shared<MemoryFiles>();
    ConfigSync sync("/config/config.toml", store, files);
    sync.start(false);
    for (auto _ : state) {
        sync.writeBack();
    }
    state.SetLabel(std::to_string(files->files.at("/config/config.toml").size()) + " bytes");
}
BENCHMARK(WriteBackUnchanged)->Unit(benchmark::kMicrosecond);

void WriteBackOneChange(benchmark::State& state) {
    app();
    SettingsStore store;
    auto files = std::make_shared<MemoryFiles>();
    ConfigSync sync("/config/config.toml", store, files);
    sync.start(false);
    std::int64_t column = 72;
    for (auto _ : state) {
        state.PauseTiming();
        store.set("fillColumn", column);
        column = column == 72 ? 73 : 72;
        state.ResumeTiming();
        sync.writeBack();
    }
}
BENCHMARK(WriteBackOneChange)->Unit(benchmark::kMicrosecond);

} // namespace
