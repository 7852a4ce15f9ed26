// The HTML exporter over a generated corpus, and against pandoc on the same
// document. pandoc is given that document in Markdown, our own Markdown
// export of it written to a temporary file, and runs `-f markdown -t html`:
// the owner of this project does not allow running other programs' readers
// of Org files, so the peer converts the same content from the one format of
// ours it reads. Its time is a whole process, start-up included, as a person
// converting a file would see it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/MarkdownExport.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

struct Corpus {
    std::string utf8;
    std::u16string text;
};

// The generated notes plus the constructs the exporter has most work with:
// math, scripts, entities, footnotes and numbered code with labels.
const Corpus& corpus(std::size_t bytes) {
    static Corpus one, ten;
    Corpus& c = bytes <= 1'000'000 ? one : ten;
    if (c.utf8.empty()) {
        c.utf8 = "#+AUTHOR: Bench\n#+OPTIONS: toc:2 num:3\n#+MACRO: greet hello $1\n";
        c.utf8 += bench::OrgCorpus().generate(bytes);
        c.utf8 += "\n* Extras\nH_2O, x^{2}, \\alpha, $x+1$, {{{greet(you)}}} and a note[fn:x].\n\n"
                  "#+begin_src c -n\nint main() { return 0; } (ref:main)\n#+end_src\n\n[fn:x] The note.\n";
        c.text = utf8ToUtf16(c.utf8);
    }
    return c;
}

void report(benchmark::State& state, const Corpus& c, std::size_t outputUnits) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.utf8.size()));
    state.counters["input_MB"] = static_cast<double>(c.utf8.size()) / 1e6;
    state.counters["output_units"] = static_cast<double>(outputUnits);
}

void page(benchmark::State& state, std::size_t bytes) {
    const auto& c = corpus(bytes);
    std::size_t units = 0;
    for (auto _ : state) {
        auto html = HTMLExport::page(c.text, u"Bench", OrgSettings::defaults(), std::nullopt,
                                     std::chrono::system_clock::time_point{}, false, std::nullopt, u"en");
        units = html.size();
        benchmark::DoNotOptimize(html);
    }
    report(state, c, units);
}

void BM_HtmlPage_10MB(benchmark::State& state) { page(state, 10'000'000); }
void BM_HtmlPage_1MB(benchmark::State& state) { page(state, 1'000'000); }

void BM_HtmlBody_10MB(benchmark::State& state) {
    const auto& c = corpus(10'000'000);
    std::size_t units = 0;
    for (auto _ : state) {
        auto html = HTMLExport::body(c.text, OrgSettings::defaults());
        units = html.size();
        benchmark::DoNotOptimize(html);
    }
    report(state, c, units);
}

// The parse alone, the floor an export cannot go below.
void BM_Parse_10MB(benchmark::State& state) {
    const auto& c = corpus(10'000'000);
    for (auto _ : state) {
        auto tree = OrgParser::parse(c.text, OrgSettings::defaults());
        benchmark::DoNotOptimize(tree);
    }
    report(state, c, 0);
}

// The path of an executable named `name` on PATH, or empty.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string folders(path);
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t colon = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, colon - start) + "/" + name;
        if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = colon + 1;
    }
    return {};
}

// The corpus as our Markdown export, in a private temporary folder that goes
// with the object.
struct MarkdownFile {
    std::filesystem::path folder, file;
    explicit MarkdownFile(const Corpus& c) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quivane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return; // mkdtemp makes the folder 0700
        folder = pattern;
        file = folder / "corpus.md";
        const auto markdown = utf16ToUtf8(MarkdownExport::document(c.text, OrgSettings::defaults(), std::nullopt,
                                                                   std::chrono::system_clock::time_point{}, false));
        std::ofstream(file, std::ios::binary) << markdown;
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    ~MarkdownFile() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    MarkdownFile(const MarkdownFile&) = delete;
    MarkdownFile& operator=(const MarkdownFile&) = delete;
};

// Runs pandoc on the file with its output thrown away; false when it could
// not be started or failed.
bool runPandoc(const std::string& pandoc, const std::filesystem::path& input) {
    std::vector<std::string> args{pandoc, "-f", "markdown", "-t", "html", input.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pandoc.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Our page of the corpus against pandoc's conversion of the same document
// from Markdown, in paired rounds so that the ratio holds on a loaded machine.
void BM_HtmlVsPandoc(benchmark::State& state) {
    const std::string pandoc = onPath("pandoc");
    if (pandoc.empty()) {
        state.SkipWithError("pandoc is not installed, so there is no peer to time");
        return;
    }
    const auto& c = corpus(static_cast<std::size_t>(state.range(0)));
    const MarkdownFile markdown(c);
    if (markdown.folder.empty()) {
        state.SkipWithError("no temporary folder could be made for pandoc's input");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto html = HTMLExport::page(c.text, u"Bench", OrgSettings::defaults(), std::nullopt,
                                     std::chrono::system_clock::time_point{}, false, std::nullopt, u"en");
        benchmark::DoNotOptimize(html);
        const auto exported = Clock::now();
        if (!runPandoc(pandoc, markdown.file)) {
            state.SkipWithError("pandoc failed on the Markdown export of the corpus");
            return;
        }
        const auto peered = Clock::now();
        ours += std::chrono::duration<double>(exported - start).count();
        peer += std::chrono::duration<double>(peered - exported).count();
        state.SetIterationTime(std::chrono::duration<double>(exported - start).count());
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / rounds * 1e3;
    state.counters["pandoc_ms"] = peer / rounds * 1e3;
    state.counters["times_faster_than_pandoc"] = peer / ours;
    state.counters["input_MB"] = static_cast<double>(c.utf8.size()) / 1e6;
}

} // namespace

BENCHMARK(BM_HtmlPage_10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HtmlPage_1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HtmlBody_10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Parse_10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// pandoc takes about a minute and over a gigabyte for the 10 MB document.
BENCHMARK(BM_HtmlVsPandoc)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HtmlVsPandoc)->Arg(10'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
