// The workspace index over a generated workspace of 2,000 Org files, 100 MB:
// indexing it from scratch (a full reconcile pass into a new index.sqlite,
// with the process's peak memory), searching it, and a path pass over ten
// changed files.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgIndex/IndexStore.h"
#include "OrgIndex/Reconciler.h"
#include "OrgIndex/SearchText.h"
#include "bench/OrgCorpus.h"

using namespace quivane;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t fileCount = 2'000;
constexpr std::size_t workspaceBytes = 100'000'000;

// Words of a long-tailed vocabulary mixed into the generated text, so that
// searches meet words of every frequency, as in real notes (the corpus
// generator alone repeats a few dozen words everywhere). A word is made of
// syllables, so that words share prefixes as real words do.
std::string vocabularyWord(std::uint64_t rank) {
    static const char* syllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "vo", "ri", "pe", "gu",
                                      "ba", "do", "fi", "ho", "ju", "ze", "wa", "ty", "cu", "xo"};
    std::string word;
    do {
        word += syllables[rank % 20];
        rank /= 20;
    } while (rank > 0 || word.size() < 4);
    return word;
}

std::string tailWord(std::uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
    // Zipf-like: rank = 20000^u, so rare words are many and frequent ones few.
    return vocabularyWord(static_cast<std::uint64_t>(std::pow(20'000.0, u)));
}

std::string withTail(const std::string& text, std::uint64_t seed) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::uint64_t state = seed;
    std::size_t words = 0;
    for (const char c : text) {
        out += c;
        if (c == ' ' && ++words % 6 == 0) out += tailWord(state) + ' ';
    }
    return out;
}

struct Workspace {
    fs::path root;
    std::vector<std::string> files;
    std::size_t bytes = 0;

    explicit Workspace(std::size_t totalBytes, const std::string& name = "") {
        root = fs::temp_directory_path() / ("quivane-bench-index-" + std::to_string(::getpid()) + name);
        fs::remove_all(root);
        const std::size_t perFile = totalBytes / fileCount;
        for (std::size_t i = 0; i < fileCount; ++i) {
            const auto folder = root / ("folder" + std::to_string(i / 100));
            fs::create_directories(folder);
            const auto text = withTail(bench::OrgCorpus(0x5eed + i).generate(perFile * 7 / 8), i + 1);
            const auto path = folder / ("notes" + std::to_string(i) + ".org");
            std::ofstream(path, std::ios::binary) << text;
            files.push_back(path.string());
            bytes += text.size();
        }
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Workspace& workspace() {
    static Workspace w(workspaceBytes);
    return w;
}

IndexSettings indexSettings() {
    return IndexSettings::with(OrgSettings::defaults());
}
ScanRules scanRules() {
    return ScanRules{true, ScanRules::defaultIgnoredFolders()};
}

double peakResidentMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// An index of the whole workspace, built once for the searches and passes.
struct BuiltIndex {
    fs::path file;
    std::shared_ptr<IndexStore> store;
    explicit BuiltIndex(const Workspace& w) {
        file = w.root.string() + "-index.sqlite";
        fs::remove(file);
        store = std::make_shared<IndexStore>(file.string());
        Reconciler{store, indexSettings(), scanRules()}.reconcile(w.root.string());
        // The searches measured are those of a store whose terms are ready
        // (BM_SearchTermsOnOpen measures the wait for them).
        store->awaitSearchTerms();
    }
    ~BuiltIndex() {
        store.reset();
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(file.string() + suffix, ec);
    }
};

BuiltIndex& builtIndex() {
    static BuiltIndex b(workspace());
    return b;
}

void BM_IndexWorkspaceFromScratch(benchmark::State& state) {
    auto& w = workspace();
    const double before = peakResidentMB();
    std::size_t indexed = 0;
    std::uintmax_t databaseBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto file = w.root.string() + "-scratch.sqlite";
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(file + suffix);
        auto store = std::make_shared<IndexStore>(file);
        state.ResumeTiming();
        const auto report = Reconciler{store, indexSettings(), scanRules()}.reconcile(w.root.string());
        state.PauseTiming();
        indexed = report.indexed.size();
        store.reset();
        databaseBytes = fs::file_size(file) + (fs::exists(file + "-wal") ? fs::file_size(file + "-wal") : 0);
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(file + suffix);
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(indexed);
    state.counters["workspace_MB"] = static_cast<double>(w.bytes) / 1e6;
    state.counters["database_MB"] = static_cast<double>(databaseBytes) / 1e6;
    state.counters["peak_RSS_MB"] = peakResidentMB();
    state.counters["RSS_before_MB"] = before;
}
BENCHMARK(BM_IndexWorkspaceFromScratch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Each query's worst time over the rounds, in milliseconds; with
// QUIVANE_BENCH_DETAIL set, each is printed.
template <typename Index>
std::vector<double> worstTimes(benchmark::State& state, Index& index, const std::vector<std::u16string>& queries) {
    std::vector<double> times(queries.size(), 0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < queries.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(index.store->search(queries[i], {}, 50));
            times[i] = std::max(
                times[i],
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    if (getenv("QUIVANE_BENCH_DETAIL"))
        for (std::size_t i = 0; i < queries.size(); ++i)
            fprintf(stderr, "%-20s %7.2f ms\n", utf16ToUtf8(queries[i]).c_str(), times[i]);
    return times;
}

// Typical searches: words of the long tail at several frequencies, two-word
// searches and a prefix; the median over the set is the figure to check.
void BM_SearchTypical(benchmark::State& state) {
    auto& index = builtIndex();
    std::vector<std::u16string> queries;
    for (const std::uint64_t rank : {60, 150, 400, 900, 1500, 2500, 4000, 6000, 9000, 12000, 16000, 19000})
        queries.push_back(utf8ToUtf16(vocabularyWord(rank)));
    queries.push_back(utf8ToUtf16(vocabularyWord(300) + " " + vocabularyWord(700)));
    queries.push_back(utf8ToUtf16(vocabularyWord(2000) + " plan"));
    queries.push_back(utf8ToUtf16(vocabularyWord(5000) + " meeting"));
    queries.push_back(utf8ToUtf16(vocabularyWord(80) + " " + vocabularyWord(11000)));
    std::vector<double> times;
    std::size_t results = 0;
    for (auto _ : state) {
        for (const auto& query : queries) {
            const auto start = std::chrono::steady_clock::now();
            results += index.store->search(query, {}, 50).size();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    if (getenv("QUIVANE_BENCH_DETAIL"))
        for (std::size_t i = 0; i < queries.size(); ++i)
            fprintf(stderr, "%-24s %7.2f ms %zu hits\n", utf16ToUtf8(queries[i]).c_str(), times[i],
                    index.store->search(queries[i], {}, 100000).size());
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    state.counters["worst_ms"] = times.back();
    state.counters["results"] = static_cast<double>(results) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchTypical)->Unit(benchmark::kMillisecond);

// Searches of two and more words and of words that are phrases of several
// tokens (a date, a tag, a hyphenated pair), of common words and short
// prefixes, and pieces with a leading "-", double quotes or "*", which the
// search reads as plain words: each answers in bounded time (the worst is
// the figure to check).
void BM_SearchWordsAndPhrases(benchmark::State& state) {
    auto& index = builtIndex();
    const std::vector<std::u16string> queries = {
        u"the meeting", u"project plan",  u"meeting notes the", u"the and with", u"p m",
        u"t a c",       u"plan -budget",  u"\"project plan\"",  u"tag:work",     u"2024-06",
        u"2024-0",      u"the-and",       u"meeting-the p",     u"pl* the",      u"café über",
        u"NAÏVE Plan",  u"budget OR bug", u"review draft notes", u"me me",       u"2024-06-1 meeting"};
    const std::vector<double> times = worstTimes(state, index, queries);
    auto sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["worst_ms"] = sorted.back();
}
BENCHMARK(BM_SearchWordsAndPhrases)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening the built index again: the terms one-word searches rank from are
// built in the background; this is the time until they are ready, with
// their memory, and the first search of a short prefix right after opening
// (ranked in SQL while they are built).
void BM_SearchTermsOnOpen(benchmark::State& state) {
    auto& index = builtIndex();
    double firstSearch = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        IndexStore store(index.file.string());
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.search(u"p", {}, 50));
        firstSearch =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        store.awaitSearchTerms();
        bytes = store.searchTermBytes();
    }
    state.counters["first_search_ms"] = firstSearch;
    state.counters["terms_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SearchTermsOnOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Opening the built index as the program does at start: the time until the
// store answers the file list the window shows (`open_ms`), with the check of
// every page put off, and the check itself (`check_ms`), which the program
// runs on a worker meanwhile.
void BM_OpenIndex(benchmark::State& state) {
    auto& index = builtIndex();
    double opened = 0, checked = 0;
    std::size_t files = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        IndexStore store(index.file.string(), IndexStore::Check::later);
        files = store.files().size();
        const auto listed = std::chrono::steady_clock::now();
        store.check();
        const auto end = std::chrono::steady_clock::now();
        opened = std::chrono::duration<double, std::milli>(listed - start).count();
        checked = std::chrono::duration<double, std::milli>(end - listed).count();
    }
    state.counters["open_ms"] = opened;
    state.counters["check_ms"] = checked;
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_OpenIndex)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Words that occur in nearly every heading: ranking every match dominates.
void BM_SearchCommonWord(benchmark::State& state) {
    auto& index = builtIndex();
    for (auto _ : state)
        benchmark::DoNotOptimize(index.store->search(u"meeting", {}, 50));
}
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);

// A wider list of queries whose results two builds should share: every one-
// to three-letter prefix of a word of the workspace, the 50 most common
// words, each alone and with a rare word or another common one, and pieces
// with capitals, diacritics or punctuation.
std::vector<std::u16string> comparedQueries(const Workspace& w) {
    std::map<std::u16string, std::size_t> counts;
    for (const auto& path : w.files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (auto& word : searchWords(utf8ToUtf16(text.str())))
            ++counts[word];
    }
    std::set<std::u16string> prefixes;
    std::vector<std::pair<std::size_t, std::u16string>> byCount;
    for (const auto& [word, count] : counts) {
        for (std::size_t k = 1; k <= 3 && k <= word.size(); ++k)
            prefixes.insert(word.substr(0, k));
        byCount.emplace_back(count, word);
    }
    std::sort(byCount.rbegin(), byCount.rend());
    std::vector<std::u16string> out(prefixes.begin(), prefixes.end()), common, rare;
    for (std::size_t i = 0; i < 50 && i < byCount.size(); ++i)
        common.push_back(byCount[i].second);
    for (std::size_t i = byCount.size() / 2; i < byCount.size() && rare.size() < 20; i += 97)
        rare.push_back(byCount[i].second);
    out.insert(out.end(), common.begin(), common.end());
    for (std::size_t i = 0; i < common.size() && !rare.empty(); ++i)
        out.push_back(common[i] + u" " + rare[i % rare.size()]);
    for (std::size_t i = 0; i < 20 && i < common.size(); ++i)
        out.push_back(common[i] + u" " + common[(i * 7 + 3) % common.size()]);
    for (const char16_t* query :
         {u"P", u"The", u"MEETING", u"Caf", u"café", u"naï", u"über", u"ub", u"the-and", u"tag:work", u"pro:",
          u"\"the\"", u"m p", u"t a c", u"me me", u"pl*", u"-p"})
        out.push_back(query);
    return out;
}

// Changes to compare searches after: some files lose their second half
// (and the headings in it), some gain headings of common words, a few are
// removed, and one path pass takes them in. The same on every build.
void editAndRemove(Workspace& w, BuiltIndex& index) {
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto& path = w.files[7 + i * 251];
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        auto kept = text.str();
        if (i % 2 == 0) kept.resize(kept.size() / 2);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << kept << "\n* Meeting about the project " << i << "\nThe notes with the plan, the meeting and "
            << "the project.\n** P\np pa pl me th the\n";
        changed.push_back(path);
    }
    for (const std::size_t i : {13, 413, 813, 1213, 1613}) {
        fs::remove(w.files[i]);
        changed.push_back(w.files[i]);
    }
    Reconciler{index.store, indexSettings(), scanRules()}.reconcile(w.root.string(), changed);
}

// One- and two-letter prefixes and the most common words, as typed into the
// search field: each answers in bounded time. QUIVANE_BENCH_RESULTS=file
// writes every query's results in order, and those of the wider list above,
// to compare two builds.
void BM_SearchShortAndCommon(benchmark::State& state) {
    auto& index = builtIndex();
    const std::vector<std::u16string> queries = {u"p",       u"m",   u"t",   u"k",     u"a",   u"c",
                                                 u"pl",      u"me",  u"ka",  u"su",    u"th",  u"meeting",
                                                 u"project", u"the", u"and", u"notes", u"with"};
    const std::vector<double> times = worstTimes(state, index, queries);
    if (const char* file = getenv("QUIVANE_BENCH_RESULTS")) {
        std::ofstream out(file, std::ios::binary);
        auto compared = queries;
        for (auto& query : comparedQueries(workspace()))
            compared.push_back(std::move(query));
        const auto write = [&](const char* when) {
            for (const std::int64_t limit : {50, 120})
                for (const auto& query : compared)
                    for (const auto& hit : index.store->search(query, {}, limit))
                        out << when << '\t' << limit << '\t' << utf16ToUtf8(query) << '\t'
                            << fs::relative(hit.path, workspace().root).string() << '\t' << hit.ordinal
                            << '\t' << utf16ToUtf8(hit.title) << '\t' << hit.start << '\t'
                            << (hit.snippet ? utf16ToUtf8(hit.snippet->text) : "") << '\n';
        };
        write("built");
        editAndRemove(workspace(), index);
        write("edited");
    }
    auto sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["worst_ms"] = sorted.back();
}
BENCHMARK(BM_SearchShortAndCommon)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchOneLetterPrefix(benchmark::State& state) {
    auto& index = builtIndex();
    for (auto _ : state)
        benchmark::DoNotOptimize(index.store->search(u"p", {}, 50));
}
BENCHMARK(BM_SearchOneLetterPrefix)->Unit(benchmark::kMillisecond);

// The record of a 40 MB file the program just wrote from an open document:
// made from the document's tree and model (how a pass takes a written
// version), then from the file's bytes as a pass reads any other file
// (decoding, parsing and modelling it again). Each reports its time and how
// far it raised the process's peak memory over the document already held.
struct OpenDocument {
    std::vector<std::uint8_t> bytes;
    std::u16string text;
    OrgTree tree;
    DocumentModel model;
    OpenDocument()
        : bytes(makeBytes()), text(SourceText(bytes).text), tree(OrgParser::parse(text, indexSettings().org)),
          model(tree, indexSettings().semantic) {}
    static std::vector<std::uint8_t> makeBytes() {
        const std::string text = bench::OrgCorpus(0x40).generate(40'000'000);
        return {text.begin(), text.end()};
    }
};

OpenDocument& openDocument() {
    static OpenDocument document;
    return document;
}

void BM_RecordOfAWrittenFileFromItsDocument(benchmark::State& state) {
    auto& document = openDocument();
    const double before = peakResidentMB();
    std::size_t headings = 0;
    for (auto _ : state) {
        const auto bytes = FileRecord::treeBytes(*document.tree.green(), false);
        const auto record = FileRecord::ofTree("/w/big.org", "/w", FileKind::org, *document.tree.green(),
                                               document.model, bytes, 1, indexSettings());
        headings = record.headings.size();
    }
    state.counters["headings"] = static_cast<double>(headings);
    state.counters["peak_growth_MB"] = peakResidentMB() - before;
}
BENCHMARK(BM_RecordOfAWrittenFileFromItsDocument)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_RecordOfAWrittenFileFromItsBytes(benchmark::State& state) {
    auto& document = openDocument();
    const double before = peakResidentMB();
    std::size_t headings = 0;
    for (auto _ : state) {
        const FileRecord record("/w/big.org", "/w", FileKind::org, document.bytes, 1, indexSettings());
        headings = record.headings.size();
    }
    state.counters["headings"] = static_cast<double>(headings);
    state.counters["peak_growth_MB"] = peakResidentMB() - before;
}
BENCHMARK(BM_RecordOfAWrittenFileFromItsBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A path pass over the watcher's batch: ten of the 2,000 files changed, in
// the 100 MB workspace (files of 50 KB) and in one of 10 MB (files of 5 KB,
// closer to most notes). Its cost follows the text of the changed files: the
// full-text table tokenizes their old rows to delete them and the new ones.
void pathPass(benchmark::State& state, Workspace& w, BuiltIndex& index) {
    const Reconciler reconciler{index.store, indexSettings(), scanRules()};
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < 10; ++i)
        changed.push_back(w.files[i * 197]);
    std::size_t round = 0, indexed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (const auto& path : changed)
            std::ofstream(path, std::ios::app) << "\n* Appended " << round << "\nmore text " << round << "\n";
        state.ResumeTiming();
        indexed = reconciler.reconcile(w.root.string(), changed).indexed.size();
    }
    std::uintmax_t changedBytes = 0;
    for (const auto& path : changed)
        changedBytes += fs::file_size(path);
    state.counters["indexed"] = static_cast<double>(indexed);
    state.counters["changed_KB"] = static_cast<double>(changedBytes) / 1e3;
}

void BM_PathPassTenChanged(benchmark::State& state) {
    pathPass(state, workspace(), builtIndex());
}
BENCHMARK(BM_PathPassTenChanged)->Unit(benchmark::kMillisecond);

void BM_PathPassTenChangedSmallNotes(benchmark::State& state) {
    static Workspace small(workspaceBytes / 10, "-small");
    static BuiltIndex index(small);
    pathPass(state, small, index);
}
BENCHMARK(BM_PathPassTenChangedSmallNotes)->Unit(benchmark::kMillisecond);

} // namespace
