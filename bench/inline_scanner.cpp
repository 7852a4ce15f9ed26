/*
 * Times the inline scanner over synthetic texts of about a million UTF-16 code units: mixed prose,
 * prose with radio targets, openers without closers, and nested emphasis. Each benchmark builds
 * its text first and hands it to one shared loop, which scans the whole of it into a new tree per
 * iteration. Throughput is reported in UTF-8 bytes.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// Appends whole units until the text holds at least the given number of UTF-16 code units, so it
// can run over by less than one unit: "*a " at 1,000,000 gives 333,334 copies, 1,000,002 code
// units. The unit must not be empty, or the loop would never end.
std::u16string repeated(std::u16string_view unit, size_t bytes) {
    std::u16string text;
    while (text.size() < bytes)
        text += unit;
    return text;
}

void scanOnce(benchmark::State& state, const std::u16string& text,
              const std::vector<std::u16string>& radioTargets = {}) {
    for (auto _ : state) {
        // Built inside the loop, so whatever the constructor does with the text and targets is
        // timed along with the scan.
        InlineScanner scanner(text, radioTargets);
        GreenBuilder builder;
        builder.start(SyntaxKind::paragraph);
        scanner.scan({0, scanner.count()}, builder, false);
        builder.finish();
        benchmark::DoNotOptimize(builder.root().get());
    }
    // The conversion to UTF-8 runs after the loop and stays out of the measured time.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(utf16ToUtf8(text).size()));
}

} // namespace

// Ordinary paragraph text with a realistic share of objects.
static void BM_InlineProse(benchmark::State& state) {
    const std::u16string text =
        repeated(u"Some *bold* and /italic/ words, a [[https://example.org][link]] and a plain "
                 u"https://example.org/page, a footnote[fn:1], a stamp <2024-03-05 Tue 10:00>, "
                 u"=verbatim=, ~code~, \\alpha, x^2 and a_{i}, a cookie [2/5] and more text here.\n",
                 1'000'000);
    scanOnce(state, text);
}
BENCHMARK(BM_InlineProse)->Unit(benchmark::kMillisecond);

static void BM_InlineProseWithRadioTargets(benchmark::State& state) {
    const std::u16string text =
        repeated(u"The project plan names the Release Manager and the build server twice.\n", 1'000'000);
    // Three of the targets occur in the text, one of them in different case; "milestone" never
    // does.
    scanOnce(state, text, {u"release manager", u"build server", u"project plan", u"milestone"});
}
BENCHMARK(BM_InlineProseWithRadioTargets)->Unit(benchmark::kMillisecond);

// Paragraphs of openers that never close: each must stay linear.
static void BM_InlineOpeners(benchmark::State& state, std::u16string unit) {
    scanOnce(state, repeated(unit, 1'000'000));
}
BENCHMARK_CAPTURE(BM_InlineOpeners, emphasis, std::u16string(u"*a "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, link, std::u16string(u"[[a]["))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, citation, std::u16string(u"[cite:["))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, latex, std::u16string(u"\\("))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, dollars, std::u16string(u"$$x "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, snippet, std::u16string(u"@@b:"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, macro, std::u16string(u"{{{m("))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, source, std::u16string(u"src_a{"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, call, std::u16string(u"call_f("))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, footnote, std::u16string(u"[fn::"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineOpeners, diary, std::u16string(u"<%%("))->Unit(benchmark::kMillisecond);

// Emphasis nested as deep as the text allows.
static void BM_InlineDeepNesting(benchmark::State& state) {
    // 500,000 markers open before the single letter and as many close after it in mirrored order,
    // 1,000,001 code units in all.
    std::u16string text;
    for (int i = 0; i < 250'000; ++i)
        text += u"*/";
    text += u"a";
    for (int i = 0; i < 250'000; ++i)
        text += u"/*";
    scanOnce(state, text);
}
BENCHMARK(BM_InlineDeepNesting)->Unit(benchmark::kMillisecond);
