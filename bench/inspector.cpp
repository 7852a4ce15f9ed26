// The inspector column on the main thread: after every edit of the focused
// file it shows the whole file's column view and every heading's clocked
// time again. Measured on a 10 MB file of 20,000 headings and 5,000 CLOCK
// lines: the two summaries computed from nothing, the pane's first refresh
// of the file, and its refresh after a keystroke, which reads again only the
// section the keystroke changed.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchApp.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/InspectorPane.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

char programName[] = "bench-inspector";

Instant noon() {
    return *CalendarContext::utc().instant(2024, 5, 6, 12, 0);
}

// 20,000 headings on four levels with efforts, tags and prose; every fourth
// has a logbook with one CLOCK line, some of them today, padded to 10 MB.
std::string clockedFile() {
    std::string out = "#+TITLE: Inspector\n#+COLUMNS: %40ITEM %TODO %EFFORT{:} %CLOCKSUM %TAGS\n\n";
    const std::string prose = "Notes about the plan, the budget and the next meeting with the team; "
                              "a line of ordinary text that takes up room the way real entries do.\n";
    for (int h = 0; h < 20000; ++h) {
        const int level = 1 + h % 4;
        out += std::string(static_cast<std::size_t>(level), '*') + (h % 3 == 0 ? " TODO" : "") + " Entry " +
               std::to_string(h) + (h % 5 == 0 ? " :work:" : "") + "\n";
        out += ":PROPERTIES:\n:EFFORT: " + std::to_string(h % 4) + ":" + (h % 2 ? "30" : "00") + "\n:END:\n";
        if (h % 4 == 0) {
            const int day = 1 + (h / 4) % 6;
            out += ":LOGBOOK:\nCLOCK: [2024-05-0" + std::to_string(day) + " Mon 09:00]--[2024-05-0" +
                   std::to_string(day) + " Mon 09:45] =>  0:45\n:END:\n";
        }
        out += prose;
        while (out.size() < static_cast<std::size_t>(h + 1) * 500)
            out += prose;
    }
    return out;
}

struct Inspected {
    fs::path folder = fs::temp_directory_path() / ("quivane-bench-inspector-" + std::to_string(::getpid()));
    SettingsStore settings;
    AppCommands hub;
    std::unique_ptr<DocumentSession> session;
    std::unique_ptr<InspectorPane> pane;

    Inspected() {
        bench::application(programName);
        fs::create_directories(folder);
        std::ofstream(folder / "big.org", std::ios::binary) << clockedFile();
        session =
            std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                              std::make_shared<FileRecoveryStore>(folder / "Recovery", 20),
                                              std::make_shared<VirtualScheduler>());
        // The settings the program opens files with.
        session->setDefaults(OrgPreferences::orgSettings(settings));
        session->open(utf8ToUtf16((folder / "big.org").string()));
        pane = std::make_unique<InspectorPane>(*session, hub, settings);
        pane->setClock(noon, CalendarContext::utc());
        pane->resize(340, 800);
    }
    ~Inspected() {
        pane.reset();
        session.reset();
        fs::remove_all(folder);
    }
};

void BM_InspectorSummaries10MB(benchmark::State& state) {
    Inspected i;
    const DocumentState document = *i.session->document();
    std::size_t rows = 0, clocked = 0;
    for (auto _ : state) {
        const InspectorPane::Summary summary = InspectorPane::summarize(
            document, std::nullopt, false, InspectorPane::Span::all, noon(), CalendarContext::utc());
        rows = summary.columns ? summary.columns->rows.size() : 0;
        clocked = summary.clocked.size();
        benchmark::DoNotOptimize(summary);
    }
    if (rows != 20000 || clocked != 5000) state.SkipWithError("the summaries are not those of the file");
}
BENCHMARK(BM_InspectorSummaries10MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// The two halves of the summaries apart.
void BM_InspectorColumnView10MB(benchmark::State& state) {
    Inspected i;
    const DocumentState document = *i.session->document();
    ColumnView::CaptureOptions options;
    options.global = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ColumnView::capture(document.text(), document.tree(), 0, options, noon(),
                                                     CalendarContext::utc()));
    }
}
BENCHMARK(BM_InspectorColumnView10MB)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_InspectorClockLines10MB(benchmark::State& state) {
    Inspected i;
    const DocumentState document = *i.session->document();
    // The model is the document's own, built once; only the reading is measured.
    const DocumentModel& model = document.model();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClockReport::entries(document.text(), model));
    }
}
BENCHMARK(BM_InspectorClockLines10MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// The file coming into the pane: everything is captured and measured.
void BM_InspectorFirstRefresh10MB(benchmark::State& state) {
    Inspected i;
    for (auto _ : state) {
        state.PauseTiming();
        // A new pane keeps nothing of the last one's rows.
        i.pane.reset();
        i.pane = std::make_unique<InspectorPane>(*i.session, i.hub, i.settings);
        i.pane->setClock(noon, CalendarContext::utc());
        i.pane->resize(340, 800);
        state.ResumeTiming();
        i.pane->refresh();
    }
    if (!i.pane->columns() || i.pane->columns()->rows.size() != 20000)
        state.SkipWithError("the pane shows something else");
}
BENCHMARK(BM_InspectorFirstRefresh10MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// Types one character into a heading's prose.
struct Insert final : OrgCommand {
    std::u16string id() const override { return u"bench.insert"; }
    std::u16string title() const override { return u"Insert"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override {
        const std::int64_t at = context.caret();
        return CommandStep::commit(
            EditResult{context.revision(), {TextEdit{{at, at}, u"x"}}, std::nullopt, {}});
    }
};

// A keystroke in the middle of the file, then the pane's refresh: the model
// follows the edit, both summaries are computed and the tables take them.
void BM_InspectorRefresh10MB(benchmark::State& state) {
    Inspected i;
    const std::u16string path = *i.session->path();
    const std::u16string text = i.session->document()->text();
    const std::int64_t middle = static_cast<std::int64_t>(text.find(u"Notes about", text.size() / 2));
    i.pane->refresh();
    for (auto _ : state) {
        state.PauseTiming();
        i.session->perform(Insert{}, path, middle, std::nullopt, {}, noon());
        state.ResumeTiming();
        i.pane->refresh();
    }
    if (!i.pane->columns() || i.pane->columns()->rows.size() != 20000 || i.pane->clocked().empty())
        state.SkipWithError("the pane shows something else");
}
BENCHMARK(BM_InspectorRefresh10MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same keystroke in subtree scope: the subtree at the caret is captured
// each time, the rest of the file is not read.
void BM_InspectorRefreshSubtree10MB(benchmark::State& state) {
    Inspected i;
    i.settings.set("inspectorColumnsScope", true);
    const std::u16string path = *i.session->path();
    const std::u16string text = i.session->document()->text();
    const std::int64_t middle = static_cast<std::int64_t>(text.find(u"Notes about", text.size() / 2));
    i.hub.setSelection({middle, middle});
    i.pane->refresh();
    for (auto _ : state) {
        state.PauseTiming();
        i.session->perform(Insert{}, path, middle, std::nullopt, {}, noon());
        state.ResumeTiming();
        i.pane->refresh();
    }
    if (!i.pane->columns() || i.pane->columns()->rows.empty() || i.pane->columns()->rows.size() > 4)
        state.SkipWithError("the pane shows something else");
}
BENCHMARK(BM_InspectorRefreshSubtree10MB)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace quivane
