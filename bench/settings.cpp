// Writing the settings back into config.toml: the whole template read,
// compared and, with one changed setting, one line rewritten. The settings
// window: its font lists built from 2,000 families, and typing into its TODO
// keywords field, with the store's file and config.toml written at most once
// per turn of the event loop.
#include <benchmark/benchmark.h>

#include <map>

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "OrgApp/Settings/ConfigSync.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Settings/SettingsWindow.h"
#include "bench/BenchApp.h"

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
    std::map<std::filesystem::path, std::int64_t> writes;
};

// Counts the writes of each file as well.
class CountingFiles : public MemoryFiles {
  public:
    std::optional<Bytes> replace(const std::filesystem::path& file, const Bytes& bytes) override {
        ++writes[file];
        return MemoryFiles::replace(file, bytes);
    }
};

QApplication& app() {
    static char name[] = "bench_settings";
    return bench::application(name);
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

// The installed families repeated up to 2,000 names, as the lists are built
// on a system with that many fonts.
void FontListsOf2000Families(benchmark::State& state) {
    app();
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (int i = 0; families.size() < 2000; ++i) {
        families.push_back(installed.isEmpty() ? QStringLiteral("Family %1").arg(i)
                                               : installed[i % installed.size()]);
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        const FontLists lists = FontLists::build(families);
        listed = lists.monospaced.size() + lists.proportional.size();
        benchmark::DoNotOptimize(listed);
    }
    state.SetLabel(std::to_string(listed) + " of 2000 listed");
}
BENCHMARK(FontListsOf2000Families)->Unit(benchmark::kMillisecond);

// 100 characters typed into the TODO keywords field, one key per turn of the
// event loop: the counters are the writes of settings.json and config.toml per key.
void TypingTodoKeywords(benchmark::State& state) {
    app();
    auto files = std::make_shared<CountingFiles>();
    SettingsStore store("/config/settings.json", files);
    ConfigSync sync("/config/config.toml", store, files);
    sync.start(false);
    SettingsWindow::Context context;
    context.store = &store;
    context.sync = &sync;
    context.fonts = FontLists{};
    store.set("settingsTab", std::u16string(u"editing"));
    SettingsWindow window(context);
    window.show();
    auto* field = window.findChild<QPlainTextEdit*>(QStringLiteral("todoKeywords"));
    field->setFocus();
    QApplication::processEvents();
    std::int64_t keys = 0;
    std::int64_t turns = 0;
    files->writes.clear();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const QString letter(QChar(u'a' + i % 26));
            QKeyEvent down(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, letter);
            QApplication::sendEvent(field, &down);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, letter);
            QApplication::sendEvent(field, &up);
            // With a range argument of 1 each key is its own turn; else all 100 share one.
            if (state.range(0) == 1) QApplication::processEvents();
            ++keys;
        }
        QApplication::processEvents();
        ++turns;
        state.PauseTiming();
        field->clear();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    // The clearing between rounds is one more turn with a write of each.
    const double perTurn = static_cast<double>(state.range(0) == 1 ? keys + turns : 2 * turns);
    state.counters["settings.json writes per turn"] =
        static_cast<double>(files->writes["/config/settings.json"]) / perTurn;
    state.counters["config.toml writes per turn"] =
        static_cast<double>(files->writes["/config/config.toml"]) / perTurn;
}
BENCHMARK(TypingTodoKeywords)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
