#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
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
// md4c on the same bytes, about 10 MB or more each. Several are one element of
// more children or units than a node that points into the shared text can
// hold, whose text the builder copies; the others lean on one recogniser (a
// block's lines, an inline markup, a timestamp) far more than notes do.
struct Shape {
    const char* name;
    void (*make)(std::string&);
};

const char* const shapeWords[] = {"alpha", "beta", "note", "the", "and", "plan", "draft"};
const char* shapeWord(std::size_t k) { return shapeWords[k % std::size(shapeWords)]; }

const Shape shapes[] = {
    {"nested headings", // a line of one star to one of 5,000
     [](std::string& s) {
         for (std::size_t level = 1; level <= 5000; ++level) s.append(level, '*') += " h\n";
     }},
    {"table of 500,000 rows",
     [](std::string& s) {
         for (std::size_t row = 0; row < 500'000; ++row)
             s += "| " + std::to_string(row) + " | " + shapeWord(row) + " | 42 | x |\n";
     }},
    {"paragraph of 200,000 short lines",
     [](std::string& s) {
         std::size_t w = 0;
         for (std::size_t line = 0; line < 200'000; ++line)
             for (int k = 0; k < 8; ++k) (s += shapeWord(w++)) += k < 7 ? ' ' : '\n';
     }},
    {"line of 20 M units of words",
     [](std::string& s) {
         for (std::size_t w = 0; s.size() < 20'000'000; ++w) (s += shapeWord(w)) += ' ';
         s += '\n';
     }},
    {"example and source blocks",
     [](std::string& s) {
         for (std::size_t block = 0; s.size() < 10'000'000; ++block) {
             const bool source = block % 2 == 0;
             s += source ? "#+begin_src python -n\n" : "#+begin_example\n";
             for (int line = 0; line < 20; ++line)
                 s += "    value = compute(" + std::to_string(line) + ", \"" + shapeWord(block + line) + "\")\n";
             s += source ? "#+end_src\n\n" : "#+end_example\n\n";
         }
     }},
    {"paragraph of 10 MB of base64 lines",
     [](std::string& s) {
         const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
         std::uint32_t state = 12345;
         while (s.size() < 10'000'000) {
             for (int k = 0; k < 76; ++k) {
                 state = state * 1103515245u + 12345u;
                 s += digits[(state >> 16) % 64];
             }
             s += '\n';
         }
     }},
    {"emphasis on every word",
     [](std::string& s) {
         const char* marks = "*/_=~+";
         for (std::size_t w = 0; s.size() < 10'000'000; ++w) {
             const char mark = marks[w % 6];
             ((((s += mark) += shapeWord(w)) += mark) += w % 12 == 11 ? '\n' : ' ');
         }
     }},
    {"timestamps",
     [](std::string& s) {
         for (std::size_t k = 0; s.size() < 10'000'000; ++k) {
             const auto day = std::to_string(10 + k % 18);
             // Paragraphs of a few lines: one of megabytes of brackets is
             // quadratic for md4c.
             s += "Met <2027-01-" + day + " Mon 10:00-11:30 +1w> and [2027-02-" + day + " Tue 09:15]--[2027-02-" +
                  day + " Tue 17:45] " + shapeWord(k) + (k % 4 == 3 ? "\n\n" : "\n");
         }
     }},
    {"JSON on one line",
     [](std::string& s) {
         s += '[';
         for (std::size_t k = 0; s.size() < 10'000'000; ++k)
             s += "{\"id\":" + std::to_string(k) + ",\"name\":\"" + shapeWord(k) +
                  "\",\"tags\":[\"a\",\"b\"],\"score\":{\"x\":1.5,\"y\":null}},";
         s += "{}]\n";
     }},
    {"combining marks",
     [](std::string& s) {
         // Letters each with a combining acute, grave, diaeresis or tilde.
         const char* letters[] = {"e\xcc\x81", "a\xcc\x80", "o\xcc\x88", "n\xcc\x83"};
         for (std::size_t k = 0; s.size() < 10'000'000; ++k) {
             for (int c = 0; c < 6; ++c) s += letters[(k + c) % 4];
             s += k % 10 == 9 ? '\n' : ' ';
         }
     }},
    {"plain headings",
     [](std::string& s) {
         for (std::size_t k = 0; s.size() < 10'000'000; ++k)
             ((((s.append(1 + k % 3, '*') += ' ') += shapeWord(k)) += ' ') += shapeWord(k + 3)) += " heading\n";
     }},
    {"line of 20 M units of varied words",
     [](std::string& s) {
         // The words above repeat every 33 units, too short a period for a
         // cut between pieces of a long run ever to fall in it (the line
         // stays one token): these come in an order that does not repeat.
         std::uint32_t state = 12345;
         while (s.size() < 20'000'000) {
             state = state * 1103515245u + 12345u;
             (s += shapeWord(state >> 16)) += ' ';
         }
         s += '\n';
     }},
    {"paragraph of 10 MB with emoji",
     [](std::string& s) {
         // A character outside the basic plane every few words: two units
         // each, which the inline scan maps to positions of its own.
         for (std::size_t k = 0; s.size() < 10'000'000; ++k) {
             (s += shapeWord(k)) += k % 4 == 3 ? " \xf0\x9f\x98\x80 " : " ";
             if (k % 12 == 11) s += '\n';
         }
     }},
    {"line of 20 M units of CJK text",
     [](std::string& s) {
         // No place in it is one a run of plain text is cut at (each cut
         // lies between ASCII letters or digits), so the line stays one
         // token of 20 M units, which the tree keeps in the shared text.
         std::uint32_t state = 12345;
         std::u16string units;
         for (std::size_t k = 0; k < 20'000'000; ++k) {
             state = state * 1103515245u + 12345u;
             units += static_cast<char16_t>(0x4E00 + (state >> 16) % 0x5000);
         }
         s += utf16ToUtf8(units) + '\n';
     }},
};

const Corpus& shape(std::int64_t which) {
    static std::mutex lock;
    static std::map<std::int64_t, Corpus> made;
    const std::lock_guard<std::mutex> hold(lock);
    auto [at, fresh] = made.try_emplace(which);
    if (fresh) {
        shapes[which].make(at->second.utf8);
        at->second.text = utf8ToUtf16(at->second.utf8);
    }
    return at->second;
}

void BM_ParseShapeVsMd4c(benchmark::State& state) {
    const Corpus& c = shape(state.range(0));
    state.SetLabel(shapes[state.range(0)].name);
    pairWithMd4c(state, c, c.utf8);
}
BENCHMARK(BM_ParseShapeVsMd4c)
    ->ArgName("shape")
    ->DenseRange(0, std::size(shapes) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Letting go of the tree of a file just opened, as closing it does: the
// parse is not timed, only the release of its last reference. A fixed
// count of rounds: a tree freed in microseconds would have the untimed
// parse run tens of thousands of times.
void BM_FreeShapeTree(benchmark::State& state) {
    const Corpus& c = shape(state.range(0));
    state.SetLabel(shapes[state.range(0)].name);
    const SharedUnits units = std::make_shared<const std::u16string>(c.text);
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<OrgTree> tree = OrgParser::parse(units, OrgSettings::defaults());
        benchmark::DoNotOptimize(tree->green().get());
        state.ResumeTiming();
        tree.reset();
    }
}
BENCHMARK(BM_FreeShapeTree)
    ->ArgName("shape")
    ->DenseRange(0, std::size(shapes) - 1)
    ->Iterations(10)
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
