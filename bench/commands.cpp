#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "OrgCore/Commands/Editing/ElectricPair.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Outline/HeadingCommands.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

// An outline of headings with a few lines of body each, about `bytes` UTF-16 units.
std::u16string document(size_t units) {
    std::u16string text;
    text.reserve(units + 200);
    for (int i = 0; text.size() < units; ++i) {
        text += (i % 5 == 0 ? u"* TODO Heading " : u"** Sub heading ") + std::u16string(1, u'a' + i % 26) + u" :tag:\n";
        text += u"Some body text with a [[https://example.org][link]] and *bold* words.\n";
        text += u"- item one\n- item two\n\n";
    }
    return text;
}

EditContext contextFor(std::u16string text) {
    auto shared = std::make_shared<const std::u16string>(std::move(text));
    return EditContext(1, shared, OrgParser::parse(*shared, OrgSettings::defaults()), {{0, 0}}, Instant{},
                       CalendarContext::utc(), {}, {}, EditingOptions::org());
}

// A one-character insert in the middle of the document, run as a command: the
// buffer shares the text until the edit, copies it once, and the diff looks
// only between the unchanged bounds.
void BM_CommitBufferInsertMiddle(benchmark::State& state) {
    const auto context = contextFor(document(static_cast<size_t>(state.range(0))));
    const std::int64_t middle = static_cast<std::int64_t>(context.text().size() / 2);
    for (auto _ : state) {
        auto step = commitBuffer(context, [&](EmacsBuffer& b) {
            b.setPoint(middle);
            b.insert(u"x");
        });
        benchmark::DoNotOptimize(step);
    }
}
BENCHMARK(BM_CommitBufferInsertMiddle)->Arg(10'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

// M-S-down on a top-level heading in the middle of the document: the command
// (argument 1) against its body run on the whole text (argument 0).
void BM_MoveSubtreeDownMiddle(benchmark::State& state) {
    const std::u16string text = document(10'000'000);
    const auto heading = static_cast<std::int64_t>(text.find(u"\n* ", text.size() / 2) + 1);
    auto shared = std::make_shared<const std::u16string>(text);
    const EditContext context(1, shared, OrgParser::parse(*shared, OrgSettings::defaults()), {{heading, heading}},
                              Instant{}, CalendarContext::utc(), {}, {}, EditingOptions::org());
    const MoveSubtreeDown command;
    for (auto _ : state) {
        auto step = state.range(0) == 1 ? command.run(context)
                                        : commitBuffer(context, [](EmacsBuffer& b) { moveSubtree(b, 1); });
        if (!step.editResult() || step.editResult()->edits.empty()) state.SkipWithError("nothing moved");
        benchmark::DoNotOptimize(step);
    }
}
BENCHMARK(BM_MoveSubtreeDownMiddle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The diff step alone: finding the single edit from the unchanged bounds.
void BM_MinimalEditInsertMiddle(benchmark::State& state) {
    const std::u16string before = document(static_cast<size_t>(state.range(0)));
    const auto middle = static_cast<std::int64_t>(before.size() / 2);
    std::u16string after = before;
    after.insert(static_cast<size_t>(middle), u"x");
    const auto suffix = static_cast<std::int64_t>(before.size()) - middle;
    for (auto _ : state) {
        auto edit = minimalEdit(before, after, middle, suffix);
        benchmark::DoNotOptimize(edit);
    }
}
BENCHMARK(BM_MinimalEditInsertMiddle)->Arg(10'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kNanosecond);

// Walking every heading of a document with 10,000 headings.
void BM_OutlineNextHeading(benchmark::State& state) {
    std::u16string text;
    for (int i = 0; i < 10'000; ++i)
        text += (i % 3 ? u"** Heading\n" : u"* Heading\n") + std::u16string(u"Body line one.\nBody line two.\n");
    EmacsBuffer buffer(text, 0, OrgSettings::defaults());
    for (auto _ : state) {
        buffer.setPoint(0);
        int headings = 0;
        while (buffer.outlineNextHeading()) ++headings;
        benchmark::DoNotOptimize(headings);
    }
}
BENCHMARK(BM_OutlineNextHeading)->Unit(benchmark::kMicrosecond);

// A cached pattern matched at point, as commands do many times per run.
void BM_LookingAtCachedPattern(benchmark::State& state) {
    EmacsBuffer buffer(document(1'000'000), 0, OrgSettings::defaults());
    const auto pattern = buffer.todoLinePattern();
    for (auto _ : state) {
        auto m = buffer.lookingAt(pattern);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_LookingAtCachedPattern)->Unit(benchmark::kNanosecond);

} // namespace

namespace {

// Looking up an in-buffer keyword that the document does not have: the whole
// text is searched.
void BM_KeywordAbsent(benchmark::State& state) {
    EmacsBuffer buffer(document(static_cast<size_t>(state.range(0))), 0, OrgSettings::defaults());
    for (auto _ : state) {
        auto value = keyword(buffer, u"FILETAGS");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_KeywordAbsent)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A pair key typed in the middle of the 10 MB corpus: what it costs should
// not grow with the file.
void BM_ElectricPairKeyMiddle(benchmark::State& state) {
    static const auto text = std::make_shared<const std::u16string>(utf8ToUtf16(bench::OrgCorpus().generate(10'000'000)));
    static const auto tree = OrgParser::parse(*text, OrgSettings::defaults());
    const std::int64_t middle = static_cast<std::int64_t>(text->size() / 2);
    EditingOptions options = EditingOptions::org();
    options.electricPair = true;
    const EditContext context(1, text, tree, {{middle, middle}}, Instant{}, CalendarContext::utc(), {}, {}, options);
    const ElectricPairKey key(std::u16string(1, static_cast<char16_t>(state.range(0))));
    for (auto _ : state) {
        auto step = key.run(context);
        benchmark::DoNotOptimize(step);
    }
}
BENCHMARK(BM_ElectricPairKeyMiddle)->Arg('"')->Arg('[')->Unit(benchmark::kMicrosecond);

// A pair key typed in the middle of the corpus (third argument 0) or near
// the start of one line of words (1) held in chunks, as the editor holds it,
// with a key of its own memo: each round types into a version that differs
// from the last one by a letter just before the caret, so what the keys
// before learnt holds up to there.
void BM_ElectricPairKeyInChunks(benchmark::State& state) {
    const auto units = static_cast<std::size_t>(state.range(1));
    std::u16string text;
    if (state.range(2) == 0) {
        text = utf8ToUtf16(bench::OrgCorpus().generate(units));
    } else {
        static const std::u16string_view words[] = {u"alpha ", u"river ", u"budget ", u"kitchen ", u"draft "};
        for (std::size_t i = 0; text.size() < units; ++i) text += words[(i * 7 + i / 3) % std::size(words)];
        text += u"\n";
    }
    const std::size_t middle = state.range(2) == 0 ? text.size() / 2 : 4000;
    const ChunkedText first(text), second = first.replaced(middle - 1, middle - 1, u"x");
    const OrgTree firstTree = OrgParser::parse(text, OrgSettings::defaults());
    const OrgTree secondTree = OrgParser::parse(second.flat(), OrgSettings::defaults());
    EditingOptions options = EditingOptions::org();
    options.electricPair = true;
    const auto contextOf = [&](const ChunkedText& content, const OrgTree& tree, std::int64_t caret) {
        return EditContext(
            1, content, [content] { return std::make_shared<const std::u16string>(content.flat()); }, tree,
            {{caret, caret}}, Instant{}, CalendarContext::utc(), {}, {}, options);
    };
    const EditContext contexts[] = {contextOf(first, firstTree, std::int64_t(middle)),
                                    contextOf(second, secondTree, std::int64_t(middle) + 1)};
    const ElectricPairKey key(std::u16string(1, static_cast<char16_t>(state.range(0))), ElectricPair::newMemo());
    std::size_t round = 0;
    for (auto _ : state) {
        auto step = key.run(contexts[round++ % 2]);
        benchmark::DoNotOptimize(step);
    }
}
BENCHMARK(BM_ElectricPairKeyInChunks)
    ->ArgsProduct({{'"', '['}, {10'000'000, 50'000'000}, {0}})
    ->Args({'"', 50'000'000, 1})
    ->Args({'(', 50'000'000, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
