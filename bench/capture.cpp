#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

// A generated file of about `bytes` bytes with a journal heading and its
// date tree at the end, so that every search crosses the whole text.
const std::u16string& target(std::size_t bytes) {
    static std::map<std::size_t, std::u16string> cache;
    auto& text = cache[bytes];
    if (text.empty()) {
        text = utf8ToUtf16(bench::OrgCorpus(0x5eed).generate(bytes));
        text += u"\n* Journal\n** 2024\n*** 2024-05 May\n**** 2024-05-01 Wednesday\n";
    }
    return text;
}

const CalendarContext& utc() {
    static const CalendarContext calendar = CalendarContext::utc();
    return calendar;
}

// One placement into a date tree under an outline path: the headings are
// found or made and the entry inserted; the whole new text is returned.
void placeIntoDateTree(benchmark::State& state) {
    const std::u16string& text = target(static_cast<std::size_t>(state.range(0)));
    const CaptureTemplate capture(
        u"j", u"Journal", CaptureTemplate::Kind::entry,
        CaptureTemplate::Target::DateTree{u"j.org", {u"Journal"}, CaptureTemplate::TreeType::day()}, u"");
    const Instant now = *utc().instant(2024, 5, 6, 9, 30);
    for (auto _ : state) {
        auto placed =
            Capture::placement(u"* Entry\nbody\n", capture, text, OrgSettings::defaults(), now, utc());
        benchmark::DoNotOptimize(placed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size() * 2));
}

// A table row appended under a heading found by its outline path.
void placeTableLine(benchmark::State& state) {
    std::u16string text = target(static_cast<std::size_t>(state.range(0)));
    text += u"* Log\n| day | n |\n|-----+---|\n| mon | 1 |\n";
    const CaptureTemplate capture(u"t", u"Log", CaptureTemplate::Kind::tableLine,
                                  CaptureTemplate::Target::Outline{u"j.org", {u"Log"}}, u"");
    const Instant now = *utc().instant(2024, 5, 6, 9, 30);
    for (auto _ : state) {
        auto placed = Capture::placement(u"tue | 2", capture, text, OrgSettings::defaults(), now, utc());
        benchmark::DoNotOptimize(placed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size() * 2));
}

// Questions and filling of a template with escapes, prompts and Lisp.
void fillTemplate(benchmark::State& state) {
    CaptureContext context(*utc().instant(2024, 5, 6, 9, 30), utc(), u"selected\ntext",
                           u"[[file:/n/a.org][a]]", u"clip", u"/n/a.org", u"Ada", u"", u"", {}, {}, -77);
    const std::u16string_view templateText = u"* TODO %^{Title|Untitled} %^g\n:PROPERTIES:\n:CREATED: "
                                             u"%U\n:END:\n%(concat \"from \" (user-full-name))\n"
                                             u"%i\n%a\n%?";
    for (auto _ : state) {
        auto questions = Capture::questions(templateText, context);
        auto filled = Capture::fill(templateText, context, {u"Write report", u"work"});
        benchmark::DoNotOptimize(questions);
        benchmark::DoNotOptimize(filled);
    }
}

} // namespace

BENCHMARK(placeIntoDateTree)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(placeTableLine)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(fillTemplate)->Unit(benchmark::kMicrosecond);
