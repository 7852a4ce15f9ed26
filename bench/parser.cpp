#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#if QUIVANE_BENCH_MD4C
#include <md4c.h>
#endif

#include "OrgCore/Export/MarkdownExport.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

struct Corpus {
    std::string utf8;
    std::u16string text;
};

const Corpus& corpus(std::size_t bytes) {
    static Corpus one, ten;
    Corpus& c = bytes <= 1'000'000 ? one : ten;
    if (c.utf8.empty()) {
        c.utf8 = bench::OrgCorpus().generate(bytes);
        c.text = utf8ToUtf16(c.utf8);
    }
    return c;
}

struct TreeCounts {
    std::size_t nodes = 0;
    std::size_t tokens = 0;
    // As a general-purpose allocator would spend them: each node's request
    // plus an 8-byte chunk header, rounded up to 16.
    std::size_t allocatorBytes = 0;
};

TreeCounts countTree(const GreenNode& root) {
    TreeCounts counts;
    std::vector<const GreenNode*> pending{&root};
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        ++counts.nodes;
        counts.allocatorBytes += (n->allocatedBytes() + 8 + 15) / 16 * 16;
        for (const auto c : n->children()) {
            if (c.isNode())
                pending.push_back(c.node);
            else
                ++counts.tokens;
        }
    }
    return counts;
}

void reportTree(benchmark::State& state, const OrgTree& tree, std::size_t utf8Bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8Bytes));
    const auto bytes = static_cast<double>(tree.green()->treeBytes());
    const auto counts = countTree(*tree.green());
    state.counters["tree_MB"] = bytes / 1e6;
    state.counters["tree_bytes_per_input_byte"] = bytes / static_cast<double>(utf8Bytes);
    state.counters["with_allocator"] =
        static_cast<double>(counts.allocatorBytes) / static_cast<double>(utf8Bytes);
    state.counters["nodes"] = static_cast<double>(counts.nodes);
    state.counters["tokens"] = static_cast<double>(counts.tokens);
    state.counters["bytes_per_node"] = bytes / static_cast<double>(counts.nodes);
    state.counters["input_MB"] = static_cast<double>(utf8Bytes) / 1e6;
}

// Parses `text` once an iteration and gives the last tree's counters; the
// freeing of the previous tree is not part of a parse.
template <class Text>
void parseEach(benchmark::State& state, const Text& text, std::size_t utf8Bytes) {
    std::optional<OrgTree> last;
    for (auto _ : state) {
        state.PauseTiming();
        last.reset();
        state.ResumeTiming();
        last = OrgParser::parse(text, OrgSettings::defaults());
        benchmark::DoNotOptimize(last->green().get());
    }
    reportTree(state, *last, utf8Bytes);
}

// Full parse of a generated document; bytes processed count its UTF-8 size.
void BM_ParseCorpus(benchmark::State& state) {
    const auto& c = corpus(static_cast<std::size_t>(state.range(0)));
    parseEach(state, c.text, c.utf8.size());
}
BENCHMARK(BM_ParseCorpus)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// The same parse as the program makes of a file it opens: from the decoded
// text, held once and shared, that the tree's tokens point into. Its tree's
// counters are those of the tree a large file keeps while it is open.
void BM_ParseCorpusShared(benchmark::State& state) {
    const auto& c = corpus(static_cast<std::size_t>(state.range(0)));
    const SharedUnits units = std::make_shared<const std::u16string>(c.text);
    parseEach(state, units, c.utf8.size());
}
BENCHMARK(BM_ParseCorpusShared)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

#if QUIVANE_BENCH_MD4C
// A peer a person would compare with: md4c parsing the same bytes as Markdown,
// with callbacks that do nothing, so its time is its parse alone.
void md4cParse(const std::string& utf8) {
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    md_parse(utf8.data(), static_cast<MD_SIZE>(utf8.size()), &parser, nullptr);
}

// A real corpus: every .org file under BENCH_PARSER_CORPUS (a folder), one
// after another; without it, the notes written for this under bench/notes.
const Corpus* realCorpus() {
    static const Corpus c = [] {
        Corpus r;
        const char* folder = std::getenv("BENCH_PARSER_CORPUS");
#if defined(QUIVANE_BENCH_NOTES)
        if (folder == nullptr) folder = QUIVANE_BENCH_NOTES;
#endif
        if (folder == nullptr) return r;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".org") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            r.utf8.append(std::istreambuf_iterator<char>(in), {});
            if (!r.utf8.empty() && r.utf8.back() != '\n') r.utf8 += '\n';
        }
        r.text = utf8ToUtf16(r.utf8);
        return r;
    }();
    return c.utf8.empty() ? nullptr : &c;
}

// The Markdown the program exports from a corpus, as UTF-8: the same text in
// the form md4c is written for, made once a corpus.
const std::string& markdownOf(const Corpus& c) {
    static std::mutex lock;
    static std::map<const Corpus*, std::string> made;
    const std::lock_guard<std::mutex> hold(lock);
    auto [at, fresh] = made.try_emplace(&c);
    if (fresh)
        at->second = utf16ToUtf8(MarkdownExport::document(c.text, OrgSettings::defaults(), std::nullopt,
                                                          std::chrono::system_clock::time_point{}, false));
    return at->second;
}

// Times the parse of `c` against md4c's of `peerBytes` in paired rounds.
void pairWithMd4c(benchmark::State& state, const Corpus& c, const std::string& peerBytes) {
    // Parsed as the program parses a file it opens: from the decoded text,
    // held once and shared, that the tree's tokens point into, as md4c's
    // spans point into its input.
    const SharedUnits units = std::make_shared<const std::u16string>(c.text);
    using Clock = std::chrono::steady_clock;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto tree = OrgParser::parse(units, OrgSettings::defaults());
        benchmark::DoNotOptimize(tree.green().get());
        const auto parsed = Clock::now();
        md4cParse(peerBytes);
        const auto peered = Clock::now();
        ours += std::chrono::duration<double>(parsed - start).count();
        peer += std::chrono::duration<double>(peered - parsed).count();
        state.SetIterationTime(std::chrono::duration<double>(parsed - start).count());
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / rounds * 1e3;
    state.counters["md4c_ms"] = peer / rounds * 1e3;
    state.counters["ratio_to_md4c"] = ours / peer;
    state.counters["input_MB"] = static_cast<double>(c.utf8.size()) / 1e6;
    state.counters["md4c_input_MB"] = static_cast<double>(peerBytes.size()) / 1e6;
    state.counters["cores"] = static_cast<double>(coreCount());
}

// The parse against md4c's in paired rounds, so that the ratio holds on a
// shared, loaded machine. Range 0 is the corpus (0 the generated 10 MB, 1 the
// real one), range 1 what md4c parses: the same bytes (0), or the program's
// Markdown export of the same text (1). scripts/bench runs these once on every
// core and once pinned to one core (taskset), where the parse takes no other
// thread; "cores" says which run a line is from.
void BM_ParseVsMd4c(benchmark::State& state) {
    const Corpus* c = state.range(0) == 0 ? &corpus(10'000'000) : realCorpus();
    if (c == nullptr) {
        state.SkipWithError("BENCH_PARSER_CORPUS names no folder of .org files");
        return;
    }
    const std::string& peerBytes = state.range(1) == 0 ? c->utf8 : markdownOf(*c);
    pairWithMd4c(state, *c, peerBytes);
}
BENCHMARK(BM_ParseVsMd4c)
    ->ArgNames({"real", "markdown"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Documents of one shape each that the notes corpora hold little of, against
// md4c on the same bytes: 0 headings nested 5,000 deep (a line of one star to
// one of 5,000), 1 a table of 500,000 rows, 2 one paragraph of 200,000 short
// lines, 3 one line of 20 million units of words. The last three are each
// one element of more children or units than a node that points into the
// shared text can hold, whose text the builder copies: the shapes where the
// parse loses the most against md4c.
const Corpus& shape(std::int64_t which) {
    static std::mutex lock;
    static std::map<std::int64_t, Corpus> made;
    const std::lock_guard<std::mutex> hold(lock);
    auto [at, fresh] = made.try_emplace(which);
    if (!fresh) return at->second;
    std::string& s = at->second.utf8;
    const char* words[] = {"alpha", "beta", "note", "the", "and", "plan", "draft"};
    std::size_t w = 0;
    const auto word = [&] { return words[w++ % std::size(words)]; };
    switch (which) {
    case 0:
        for (std::size_t level = 1; level <= 5000; ++level) s.append(level, '*') += " h\n";
        break;
    case 1:
        for (std::size_t row = 0; row < 500'000; ++row)
            s += "| " + std::to_string(row) + " | " + word() + " | 42 | x |\n";
        break;
    case 2:
        for (std::size_t line = 0; line < 200'000; ++line)
            for (int k = 0; k < 8; ++k) (s += word()) += k < 7 ? ' ' : '\n';
        break;
    default:
        while (s.size() < 20'000'000) (s += word()) += ' ';
        s += '\n';
        break;
    }
    at->second.text = utf8ToUtf16(s);
    return at->second;
}

void BM_ParseShapeVsMd4c(benchmark::State& state) {
    const Corpus& c = shape(state.range(0));
    pairWithMd4c(state, c, c.utf8);
}
BENCHMARK(BM_ParseShapeVsMd4c)
    ->ArgName("shape")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

std::u16string repeated(std::u16string_view piece, std::size_t bytes, std::u16string_view tail = u"") {
    std::u16string s;
    s.reserve(bytes + piece.size() + tail.size());
    while (s.size() < bytes) s += piece;
    s += tail;
    return s;
}

// About 1 MB each of inputs that a naive parser handles in quadratic time.
void BM_Pathological(benchmark::State& state) {
    static const std::u16string inputs[] = {
        repeated(u"#+begin_x\n", 1'000'000),
        repeated(u":X:\n", 1'000'000, u":END:\n"),
        repeated(u"+--+\n", 1'000'000, u"|\n"),
        repeated(u"*a ", 1'000'000),
        repeated(u"[[a][", 1'000'000),
    };
    const auto& text = inputs[static_cast<std::size_t>(state.range(0))];
    parseEach(state, text, text.size());
}
BENCHMARK(BM_Pathological)
    ->ArgName("input")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond);

} // namespace
