#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "OrgCore/Parser/Parser.h"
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

// Full parse of a generated document; bytes processed count its UTF-8 size.
void BM_ParseCorpus(benchmark::State& state) {
    const auto& c = corpus(static_cast<std::size_t>(state.range(0)));
    std::optional<OrgTree> last;
    for (auto _ : state) {
        state.PauseTiming(); // freeing the previous tree is not part of a parse
        last.reset();
        state.ResumeTiming();
        last = OrgParser::parse(c.text, OrgSettings::defaults());
        benchmark::DoNotOptimize(last->green().get());
    }
    reportTree(state, *last, c.utf8.size());
}
BENCHMARK(BM_ParseCorpus)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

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
    std::optional<OrgTree> last;
    for (auto _ : state) {
        state.PauseTiming();
        last.reset();
        state.ResumeTiming();
        last = OrgParser::parse(text, OrgSettings::defaults());
        benchmark::DoNotOptimize(last->green().get());
    }
    reportTree(state, *last, text.size());
}
BENCHMARK(BM_Pathological)
    ->ArgName("input")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond);

} // namespace
