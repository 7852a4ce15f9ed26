// Quick open scores every workspace file on each keystroke; it should stay
// well under a frame (16 ms) for 10,000 files, non-ASCII names included.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "OrgApp/Workspace/FileTree.h"

namespace {

using quivane::FileEntry;

std::vector<FileEntry> workspaceFiles(int count) {
    std::vector<FileEntry> files;
    files.reserve(static_cast<std::size_t>(count));
    const char* folders[] = {"projects", "journal/2024", "areas/health", "notes/reading-list", "archive/old"};
    for (int i = 0; i < count; ++i) {
        std::string name = (i % 20 == 0 ? "caf\xc3\xa9-r\xc3\xa9sum\xc3\xa9-" : "meeting-notes-") +
                           std::to_string(i) + ".org";
        files.push_back({"/home/me/org/" + std::string(folders[i % 5]) + "/" + name, "/home/me/org",
                         quivane::FileKind::org});
    }
    return files;
}

void quickOpen(benchmark::State& state, const char16_t* query) {
    const std::vector<FileEntry> files = workspaceFiles(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quivane::FuzzyMatch::rank(query, files, 50));
    }
}

void treeOfARoot(benchmark::State& state) {
    const std::vector<FileEntry> files = workspaceFiles(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quivane::FileTreeNode::build("/home/me/org", files, {}));
    }
}

} // namespace

BENCHMARK_CAPTURE(quickOpen, oneCharacter, u"m")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpen, fourCharacters, u"prmt")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpen, twelveCharacters, u"projmeeting9")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpen, accented, u"r\u00e9sum\u00e9")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(treeOfARoot)->Arg(10000)->Unit(benchmark::kMillisecond);

// A checkout touching 1,000 files while 20 are open: one reconcile of the
// changed paths, then the announcements, each handed to the open documents.
// Only the main thread's share is timed; the reconcile pass runs elsewhere
// in the program.
#include <filesystem>
#include <fstream>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"

namespace {

namespace fs = std::filesystem;

// Runs the off-thread half of each job outside the timing.
struct UntimedWork : quivane::BackgroundExecutor {
    benchmark::State* state = nullptr;
    int passes = 0;
    void run(std::function<void()> work, std::function<void()> then) override {
        if (!state) {
            work();
            then();
            return;
        }
        state->PauseTiming();
        work();
        ++passes;
        state->ResumeTiming();
        then();
    }
};

void announcements(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("quivane-bench-" + quivane::newUUID());
    const fs::path notes = root / "notes";
    std::vector<std::string> changed;
    for (int i = 0; i < 1000; ++i) {
        const fs::path file =
            notes / ("folder" + std::to_string(i % 10)) / ("file" + std::to_string(i) + ".org");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "* Heading " << i << "\nSome text.\n";
        changed.push_back(file.string());
    }
    auto executor = std::make_shared<UntimedWork>();
    quivane::WorkspaceModel workspace(root / "data", quivane::IndexSettings{}, executor);
    workspace.addRoot(notes.string());
    quivane::DocumentSession session(std::make_shared<quivane::CoordinatedFileSystem>(false),
                                     std::make_shared<quivane::FileRecoveryStore>(root / "Recovery", 20),
                                     std::make_shared<quivane::VirtualScheduler>());
    for (int i = 0; i < 20; ++i)
        session.open(quivane::utf8ToUtf16(changed[static_cast<std::size_t>(i * 50)]));
    QObject::connect(&workspace, &quivane::WorkspaceModel::changedFileChanged,
                     [&] { session.fileChanged(quivane::utf8ToUtf16(workspace.changedFile()->path)); });
    executor->state = &state;
    for (auto _ : state) {
        executor->passes = 0;
        workspace.reconcileChanges(changed, {});
    }
    state.counters["passes"] = executor->passes;
    fs::remove_all(root);
}

} // namespace

BENCHMARK(announcements)->Unit(benchmark::kMillisecond);

// Tangling a document again when nothing changed: 20 target files of
// 200 KB each, all already on disk with the tangled text. Nothing is
// written; the time is the comparison (and, for the session, the tangle
// run over the 4 MB document before it).
#include "OrgApp/Session/TangleWriter.h"

namespace {

struct TangleProject {
    fs::path root = fs::temp_directory_path() / ("quivane-bench-tangle-" + quivane::newUUID());
    std::u16string doc;
    TangleProject() {
        fs::create_directories(root);
        std::string text;
        for (int f = 0; f < 20; ++f) {
            text += "#+begin_src sh :tangle out" + std::to_string(f) + ".sh\n";
            std::size_t size = 0;
            for (int line = 0; size < 200 * 1024; ++line) {
                const std::string row = "echo \"line " + std::to_string(line) + " of file " +
                                        std::to_string(f) + " with some padding to make it longer\"\n";
                text += row;
                size += row.size();
            }
            text += "#+end_src\n\n";
        }
        doc = quivane::utf8ToUtf16((root / "doc.org").string());
        std::ofstream(root / "doc.org", std::ios::binary) << text;
    }
    ~TangleProject() { fs::remove_all(root); }
};

void secondTangleWrite(benchmark::State& state) {
    TangleProject project;
    std::ifstream in(quivane::utf16ToUtf8(project.doc), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto result =
        quivane::Tangle::run(quivane::utf8ToUtf16(text), project.doc, quivane::Tangle::Scope::all());
    const auto& output = std::get<quivane::Tangle::Output>(result);
    quivane::TangleWriter::write(output, project.doc);
    for (auto _ : state)
        benchmark::DoNotOptimize(quivane::TangleWriter::write(output, project.doc));
}

void secondTangleSession(benchmark::State& state) {
    TangleProject project;
    quivane::DocumentSession session(
        std::make_shared<quivane::CoordinatedFileSystem>(false),
        std::make_shared<quivane::FileRecoveryStore>(project.root / "Recovery", 20),
        std::make_shared<quivane::VirtualScheduler>());
    session.open(project.doc);
    session.tangle(quivane::Tangle::Scope::all());
    for (auto _ : state)
        benchmark::DoNotOptimize(session.tangle(quivane::Tangle::Scope::all()));
}

} // namespace

BENCHMARK(secondTangleWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(secondTangleSession)->Unit(benchmark::kMillisecond);

// Refile targets: the default rules (headings to level 3 of every file)
// come from one index query and should stay under 50 ms for 10,000 files; a
// tag rule reads and parses every file instead (1,000 files here). An edit
// at a path in a closed 1 MB file reads, changes and saves it: under 100 ms.
#include "OrgApp/Workspace/RefileSettings.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "bench/OrgCorpus.h"

namespace {

struct RefileWorkspace {
    fs::path root = fs::temp_directory_path() / ("quivane-bench-refile-" + quivane::newUUID());
    std::unique_ptr<quivane::WorkspaceModel> model;
    explicit RefileWorkspace(int files) {
        for (int i = 0; i < files; ++i) {
            const fs::path file =
                root / "notes" / ("area" + std::to_string(i % 50)) / ("f" + std::to_string(i) + ".org");
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "* Project " << i << " :work:\n** Task one\n*** Step\nText.\n** Task two\n"
                                << "* Someday " << i << "\n** Idea\n";
        }
        model = std::make_unique<quivane::WorkspaceModel>(root / "data", quivane::IndexSettings{},
                                                          std::make_shared<quivane::InlineExecutor>());
        model->addRoot((root / "notes").string());
    }
    ~RefileWorkspace() {
        model.reset();
        fs::remove_all(root);
    }
};

void refileTargetsDefault(benchmark::State& state) {
    RefileWorkspace workspace(static_cast<int>(state.range(0)));
    const quivane::RefileSettings settings;
    std::size_t count = 0;
    for (auto _ : state)
        count = workspace.model->refileTargets(std::nullopt, std::nullopt, settings).size();
    state.counters["targets"] = static_cast<double>(count);
}

void refileTargetsTag(benchmark::State& state) {
    RefileWorkspace workspace(static_cast<int>(state.range(0)));
    quivane::RefileSettings settings;
    settings.targets = {{quivane::RefileSettings::Workspace{}, quivane::RefileSettings::Spec::tag(u"work")}};
    std::size_t count = 0;
    for (auto _ : state)
        count = workspace.model->refileTargets(std::nullopt, std::nullopt, settings).size();
    state.counters["targets"] = static_cast<double>(count);
}

void performOnAClosedFile(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("quivane-bench-perform-" + quivane::newUUID());
    fs::create_directories(root);
    const std::string text = quivane::bench::OrgCorpus().generate(1024 * 1024);
    const std::u16string path = quivane::utf8ToUtf16((root / "big.org").string());
    std::ofstream(root / "big.org", std::ios::binary) << text;
    quivane::DocumentSession session(std::make_shared<quivane::CoordinatedFileSystem>(false),
                                     std::make_shared<quivane::FileRecoveryStore>(root / "Recovery", 20),
                                     std::make_shared<quivane::VirtualScheduler>());
    std::u16string current = quivane::utf8ToUtf16(text);
    const std::int64_t at = static_cast<std::int64_t>(current.size() / 2);
    for (auto _ : state) {
        // Alternately adds and removes one character in the middle.
        std::u16string next = current;
        if (next[static_cast<std::size_t>(at)] == u'@')
            next.erase(static_cast<std::size_t>(at), 1);
        else
            next.insert(static_cast<std::size_t>(at), u"@");
        const auto step = session.perform(quivane::ReplaceText(current, next), path, 0, std::nullopt, {},
                                          quivane::Instant{});
        if (!step.isCommit()) state.SkipWithError("the edit did not commit");
        current = std::move(next);
    }
    fs::remove_all(root);
}

} // namespace

BENCHMARK(refileTargetsDefault)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(refileTargetsTag)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(performOnAClosedFile)->Unit(benchmark::kMillisecond);
// The one index query the default rules rest on, alone: the floor under
// refileTargetsDefault.
namespace {
void indexOutlineOnly(benchmark::State& state) {
    RefileWorkspace workspace(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace.model->index().compactOutline(3));
}
} // namespace
BENCHMARK(indexOutlineOnly)->Arg(10000)->Unit(benchmark::kMillisecond);
// The mode line asks for the branch of the focused file every 5 seconds:
// one answer, climbing from a file 20 folders deep, should take well under
// a millisecond, inside a checkout (found at the top) and outside any
// repository (every folder up to "/" tried).
#include "OrgApp/Workspace/GitBranch.h"
namespace {
std::string deepFile(const std::filesystem::path& top) {
    std::filesystem::path folder = top;
    for (int i = 0; i < 20; ++i)
        folder /= "level" + std::to_string(i);
    std::filesystem::create_directories(folder);
    return (folder / "note.org").string();
}
void gitBranch(benchmark::State& state, bool inCheckout) {
    const std::filesystem::path top =
        std::filesystem::temp_directory_path() / ("quivane-bench-git-" + quivane::newUUID());
    const std::string file = deepFile(top);
    if (inCheckout) {
        std::filesystem::create_directories(top / ".git");
        std::ofstream(top / ".git" / "HEAD") << "ref: refs/heads/main\n";
    }
    for (auto _ : state) {
        const std::optional<std::string> branch = quivane::GitBranch::current(file);
        if (branch.has_value() != inCheckout) state.SkipWithError("unexpected answer");
        benchmark::DoNotOptimize(branch);
    }
    std::filesystem::remove_all(top);
}
} // namespace
BENCHMARK_CAPTURE(gitBranch, inACheckout, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gitBranch, outsideAnyRepository, false)->Unit(benchmark::kMicrosecond);
