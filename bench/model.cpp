#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include <malloc.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Semantic/ModelParts.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

constexpr std::size_t corpusBytes = 10'000'000;

struct Corpus {
    std::string utf8;
    std::u16string text;
    std::optional<OrgTree> tree;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        out.utf8 = bench::OrgCorpus().generate(corpusBytes);
        out.text = utf8ToUtf16(out.utf8);
        out.tree = OrgParser::parse(out.text, OrgSettings::defaults());
        return out;
    }();
    return c;
}

// The heap in use, from the allocator's count of blocks in use (large ones
// are mapped on their own and counted apart).
double heapInUse() {
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().utf8.size()));
    state.counters["input_MB"] = static_cast<double>(corpus().utf8.size()) / 1e6;
}

// Parsing the corpus, the reference for the model's cost.
void BM_ParseCorpus10MB(benchmark::State& state) {
    const auto& c = corpus();
    std::optional<OrgTree> last;
    for (auto _ : state) {
        last.reset();
        last = OrgParser::parse(c.text, OrgSettings::defaults());
        benchmark::DoNotOptimize(last->green().get());
    }
    report(state);
}
BENCHMARK(BM_ParseCorpus10MB)->Unit(benchmark::kMillisecond);

// Building the document model of the parsed corpus.
void BM_ModelCorpus10MB(benchmark::State& state) {
    const auto& c = corpus();
    std::size_t headings = 0, blocks = 0, tables = 0;
    for (auto _ : state) {
        const DocumentModel model(*c.tree);
        headings = model.headings.size();
        blocks = model.srcBlocks.size();
        tables = model.tables.size();
        benchmark::DoNotOptimize(model.headings.data());
    }
    report(state);
    // The heap the model holds.
    const double before = heapInUse();
    std::optional<DocumentModel> held(std::in_place, *c.tree);
    state.counters["model_MB"] = (heapInUse() - before) / 1e6;
    held.reset();
    state.counters["headings"] = static_cast<double>(headings);
    state.counters["src_blocks"] = static_cast<double>(blocks);
    state.counters["tables"] = static_cast<double>(tables);
}
BENCHMARK(BM_ModelCorpus10MB)->Unit(benchmark::kMillisecond);

// Reading the same model a part of 2048 headings at a time, as the index
// does for a large file: the file's facts first, then every part.
void BM_ModelCorpusInParts10MB(benchmark::State& state) {
    const auto& c = corpus();
    std::size_t headings = 0, parts = 0;
    for (auto _ : state) {
        ModelParts reading(*c.tree, std::nullopt, 2048);
        headings = parts = 0;
        while (std::optional<ModelParts::Part> part = reading.next()) {
            headings += part->model.headings.size();
            ++parts;
            benchmark::DoNotOptimize(part->model.headings.data());
        }
    }
    report(state);
    state.counters["headings"] = static_cast<double>(headings);
    state.counters["parts"] = static_cast<double>(parts);
}
BENCHMARK(BM_ModelCorpusInParts10MB)->Unit(benchmark::kMillisecond);

// A file of short TODO headings opened as the program opens one (parsed from
// shared units): keywords, tags of a few kinds, planning lines, property
// drawers and logbooks, about 230,000 headings in 20 MB.
struct TodoFile {
    std::shared_ptr<const std::u16string> units;
    std::optional<OrgTree> tree;
};
const TodoFile& todoFile() {
    static const TodoFile f = [] {
        static const char* const words[] = {"alpha", "beta", "notes", "project", "review", "plan", "market",
                                            "budget", "draft", "meeting", "report", "garden", "travel"};
        static const char* const tags[] = {" :work:", " :home:", " :work:urgent:", " :errand:", "", " :read:", " :call:"};
        static const char* const keywords[] = {"TODO", "DONE", "NEXT", "WAIT", "TODO", "TODO"};
        std::string utf8;
        for (std::size_t i = 1; utf8.size() < 20'000'000; ++i) {
            const std::string d = (i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28);
            utf8 += std::string("* ") + keywords[i % 6] + " " + words[i % 13] + " " + words[(i / 13) % 13] + " " +
                    words[(i / 169) % 13] + " " + std::to_string(i) + tags[i % 7] + "\n";
            if (i % 3 == 0) utf8 += "DEADLINE: <2027-01-" + d + " Mon> SCHEDULED: <2026-12-" + d + " Sun>\n";
            if (i % 5 == 0) utf8 += ":PROPERTIES:\n:ID: id-" + std::to_string(i) + "\n:END:\n";
            if (i % 7 == 0)
                utf8 += ":LOGBOOK:\nCLOCK: [2026-12-" + d + " Sun 09:00]--[2026-12-" + d + " Sun 10:00] =>  1:00\n:END:\n";
            if (i % 4 == 0) utf8 += "notes alpha travel report plan draft report delta\n";
        }
        TodoFile out;
        out.units = std::make_shared<const std::u16string>(utf8ToUtf16(utf8));
        out.tree = OrgParser::parse(out.units, OrgSettings::defaults());
        return out;
    }();
    return f;
}

// Building the model of that file, and the heap the model holds.
void BM_ModelTodoHeadings20MB(benchmark::State& state) {
    const auto& f = todoFile();
    std::size_t headings = 0;
    for (auto _ : state) {
        const DocumentModel model(*f.tree);
        headings = model.headings.size();
        benchmark::DoNotOptimize(model.headings.data());
    }
    const double before = heapInUse();
    std::optional<DocumentModel> held(std::in_place, *f.tree);
    state.counters["model_MB"] = (heapInUse() - before) / 1e6;
    held.reset();
    state.counters["headings"] = static_cast<double>(headings);
}
BENCHMARK(BM_ModelTodoHeadings20MB)->Unit(benchmark::kMillisecond);

} // namespace
