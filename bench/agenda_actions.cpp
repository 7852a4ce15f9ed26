// The agenda window's bulk TODO change over 100 marked entries spread over
// 10 closed files of 1 MB each, through the bulk question as a person
// answers it (target under 2 s): every entry is found again in its file,
// changed and written back before the next.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <QApplication>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaActions.h"
#include "bench/BenchApp.h"
#include "bench/BenchSession.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;

QApplication& application() {
    static char name[] = "bench_agenda_actions";
    return bench::application(name);
}

// Nothing is open in any pane.
using NoPanes = bench::EmptySession;

struct Marked {
    std::u16string path;
    std::int64_t offset = 0;
    std::u16string title;
};

void BM_BulkTodoOver100MarkedEntries(benchmark::State& state) {
    application();
    const fs::path root =
        fs::temp_directory_path() / ("quivane-bench-agenda-actions-" + std::to_string(::getpid()));
    fs::create_directories(root / "notes");
    std::vector<Marked> entries;
    const std::string body(200, 'x');
    for (int f = 0; f < 10; ++f) {
        const fs::path file = root / "notes" / ("f" + std::to_string(f) + ".org");
        std::string text;
        std::size_t n = 0;
        while (text.size() < 1'000'000) {
            const std::string title = "Entry " + std::to_string(f) + "-" + std::to_string(n);
            // Ten entries of each file are marked, spread through it.
            if (n % 400 == 0 && n / 400 < 10)
                entries.push_back(
                    {utf8ToUtf16(file.string()), std::int64_t(text.size()), utf8ToUtf16(title)});
            text += "* TODO " + title + "\n  " + body + "\n";
            ++n;
        }
        std::ofstream(file, std::ios::binary) << text;
    }
    ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
    SettingsStore store;
    AppCommands hub;
    NoPanes panes;
    WorkspaceModel workspace(root / "data", IndexSettings::with(OrgSettings::defaults()),
                             std::make_shared<InlineExecutor>());
    DocumentSession session(std::make_shared<CoordinatedFileSystem>(false),
                            std::make_shared<FileRecoveryStore>(root / "Recovery", 20),
                            std::make_shared<VirtualScheduler>());
    session.setExecutor(std::make_shared<InlineExecutor>());
    AgendaView view(workspace, panes, hub, store, std::make_shared<InlineExecutor>(),
                    AgendaView::Clock::system());
    auto* actions = new AgendaActions(view, session, nullptr, &view);
    const auto answer = [&view](const std::u16string& text) {
        view.textAnswer = text;
        view.answerText();
        QApplication::processEvents();
    };
    bool done = false;
    for (auto _ : state) {
        // TODO and DONE are as long as each other: the offsets stay.
        const std::u16string from = done ? u"DONE" : u"TODO", to = done ? u"TODO" : u"DONE";
        std::vector<AgendaView::EntryRef> marks;
        for (const Marked& m : entries)
            marks.push_back({m.path, u"* " + from + u" " + m.title, m.offset});
        view.setMarked(std::move(marks));
        actions->askBulk();
        answer(u"t");
        answer(to);
        done = !done;
    }
    const std::string said = view.message() ? utf16ToUtf8(*view.message()) : "";
    if (said != "Done with 100 entries") state.SkipWithError(("the bulk action said: " + said).c_str());
    state.counters["entries"] = double(entries.size());
    std::error_code error;
    fs::remove_all(root, error);
}
BENCHMARK(BM_BulkTodoOver100MarkedEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
