#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"
// g++ 12 at -O3 reports false -Wrestrict overlaps in the generator's string
// concatenations once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "bench/OrgCorpus.h"
#pragma GCC diagnostic pop

using namespace quivane;

namespace {

constexpr std::size_t corpusBytes = 10'000'000;

const std::string& corpus() {
    static const std::string c = bench::OrgCorpus().generate(corpusBytes);
    return c;
}

// The start of a paragraph's second word near the middle of the text: where
// a letter is typed.
std::int64_t typingPoint(const std::u16string& text) {
    const auto paragraph = text.find(u"\n\n", text.size() / 2);
    std::size_t p = paragraph + 2;
    while (text[p] == u'*' || text[p] == u'#' || text[p] == u':' || text[p] == u'|' || text[p] == u'-')
        p = text.find(u"\n\n", p) + 2;
    return static_cast<std::int64_t>(text.find(u' ', p) + 1);
}

// One letter typed into a paragraph of a 10 MB document through the document
// state: the edit, the reparse, the undo record and the dirty check.
void BM_TypeLetter10MB(benchmark::State& state) {
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()), OrgSettings::defaults());
    const std::int64_t at = typingPoint(document.text());
    bool dirty = false;
    for (auto _ : state) {
        document.apply({TextEdit{{at, at}, u"x"}}, document.revision());
        dirty = document.isDirty();
        benchmark::DoNotOptimize(dirty);
    }
    state.counters["dirty"] = dirty;
}
BENCHMARK(BM_TypeLetter10MB)->Unit(benchmark::kMicrosecond);

// The same with a reader holding a snapshot of the text at every key: the
// text is then copied once per edit.
void BM_TypeLetterWithSnapshot10MB(benchmark::State& state) {
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()), OrgSettings::defaults());
    const std::int64_t at = typingPoint(document.text());
    for (auto _ : state) {
        auto snapshot = document.sharedText();
        document.apply({TextEdit{{at, at}, u"x"}}, document.revision());
        benchmark::DoNotOptimize(snapshot.get());
    }
}
BENCHMARK(BM_TypeLetterWithSnapshot10MB)->Unit(benchmark::kMicrosecond);

// The document model after one typed letter, brought up to date from the one
// before it; the edit itself is not timed.
void BM_ModelAfterLetter10MB(benchmark::State& state) {
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()), OrgSettings::defaults());
    const std::int64_t at = typingPoint(document.text());
    std::size_t headings = document.model().headings.size();
    for (auto _ : state) {
        state.PauseTiming();
        document.apply({TextEdit{{at, at}, u"x"}}, document.revision());
        state.ResumeTiming();
        headings = document.model().headings.size();
        benchmark::DoNotOptimize(headings);
    }
    state.counters["headings"] = static_cast<double>(headings);
}
BENCHMARK(BM_ModelAfterLetter10MB)->Unit(benchmark::kMicrosecond);

// The same model made afresh, for comparison.
void BM_ModelFresh10MB(benchmark::State& state) {
    DocumentState document(std::vector<std::uint8_t>(corpus().begin(), corpus().end()), OrgSettings::defaults());
    for (auto _ : state) {
        const DocumentModel model(document.tree());
        benchmark::DoNotOptimize(model.headings.data());
    }
}
BENCHMARK(BM_ModelFresh10MB)->Unit(benchmark::kMillisecond);

} // namespace
