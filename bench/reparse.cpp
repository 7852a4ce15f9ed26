#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Syntax/LineDiff.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/Utf.h"
// g++ 12 at -O3 reports false -Wrestrict overlaps in the generator's string
// concatenations once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "bench/OrgCorpus.h"
#pragma GCC diagnostic pop

using namespace quivane;

namespace {

// A generated document (it holds "#+TODO:" and "#+STARTUP:" lines) and its tree.
struct Document {
    std::u16string text;
    std::optional<OrgTree> tree;
};

// Times the reparse of `d` for `edit`, once an iteration; freeing the
// previous result is not part of the edit.
void timeReparse(benchmark::State& state, const Document& d, const TextEdit& edit) {
    std::optional<OrgTree> last;
    for (auto _ : state) {
        state.PauseTiming();
        last.reset();
        state.ResumeTiming();
        last = OrgParser::reparse(*d.tree, d.text, edit, OrgSettings::defaults());
        benchmark::DoNotOptimize(last->green().get());
    }
}

const Document& document(std::size_t bytes) {
    static Document one, ten;
    Document& d = bytes <= 1'000'000 ? one : ten;
    if (!d.tree) {
        d.text = utf8ToUtf16(bench::OrgCorpus().generate(bytes));
        d.tree = OrgParser::parse(d.text, OrgSettings::defaults());
    }
    return d;
}

struct Found {
    const GreenNode* node;
    std::int64_t offset;
};

// The first node of a kind at or after the middle of the document whose
// parent has the given kind.
Found findNear(const OrgTree& tree, std::int64_t from, SyntaxKind kind, SyntaxKind parent) {
    std::vector<std::pair<const GreenNode*, std::int64_t>> pending{{tree.green().get(), 0}};
    std::optional<Found> best;
    while (!pending.empty()) {
        auto [n, offset] = pending.back();
        pending.pop_back();
        for (const auto c : n->children()) {
            if (c.isNode()) {
                if (c.kind == kind && n->kind() == parent && offset >= from && (!best || offset < best->offset))
                    best = Found{c.node, offset};
                if (offset + c.length > from) pending.emplace_back(c.node, offset);
            }
            offset += c.length;
        }
    }
    if (!best) throw std::runtime_error("no such node in the corpus");
    return *best;
}

enum class EditKind { letterInParagraph, newLineInParagraph, newTableRow, demoteHeading, letterInHeading };

TextEdit makeEdit(const Document& d, EditKind kind) {
    const auto middle = static_cast<std::int64_t>(d.text.size() / 2);
    switch (kind) {
    case EditKind::letterInParagraph: {
        const auto p = findNear(*d.tree, middle, SyntaxKind::paragraph, SyntaxKind::section);
        return {{p.offset + 2, p.offset + 2}, u"x"};
    }
    case EditKind::newLineInParagraph: {
        const auto p = findNear(*d.tree, middle, SyntaxKind::paragraph, SyntaxKind::section);
        // After the first space, so that the new line starts with a word.
        const auto space = d.text.find(u' ', static_cast<std::size_t>(p.offset));
        return {{static_cast<std::int64_t>(space) + 1, static_cast<std::int64_t>(space) + 1}, u"\n"};
    }
    case EditKind::newTableRow: {
        const auto t = findNear(*d.tree, middle, SyntaxKind::table, SyntaxKind::section);
        const auto lastRow = t.offset + t.node->length() - t.node->childAt(t.node->childCount() - 1).length;
        return {{lastRow, lastRow}, u"| 1 | 2 |\n"};
    }
    case EditKind::demoteHeading: {
        // A level-1 heading: "* A" made "** A".
        for (auto from = middle;;) {
            const auto s = findNear(*d.tree, from, SyntaxKind::section, SyntaxKind::document);
            if (d.text[static_cast<std::size_t>(s.offset) + 1] == u' ') return {{s.offset, s.offset}, u"*"};
            from = s.offset + 1;
        }
    }
    case EditKind::letterInHeading: {
        const auto h = findNear(*d.tree, middle, SyntaxKind::heading, SyntaxKind::section);
        const auto end = h.offset + h.node->length() - 1; // before its line feed
        return {{end, end}, u"x"};
    }
    }
    return {};
}

void BM_Reparse(benchmark::State& state) {
    const Document& d = document(static_cast<std::size_t>(state.range(0)));
    const TextEdit edit = makeEdit(d, static_cast<EditKind>(state.range(1)));
    timeReparse(state, d, edit);
}

void reparseArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "edit"});
    for (std::int64_t bytes : {1'000'000, 10'000'000})
        for (std::int64_t kind = 0; kind <= 4; ++kind) b->Args({bytes, kind});
}
// edit: 0 a letter in a paragraph, 1 a new line in a paragraph, 2 a new table
// row, 3 "* A" made "** A", 4 a letter typed into a heading.
BENCHMARK(BM_Reparse)->Apply(reparseArgs)->Unit(benchmark::kMicrosecond);

// The full parse that the reparse saves, on the same documents.
// One heading holding one element of about 10 MB: a python source block,
// or a LOGBOOK drawer of CLOCK lines.
const Document& oneElement(bool drawer) {
    static Document block, logbook;
    Document& d = drawer ? logbook : block;
    if (!d.tree) {
        std::u16string& t = d.text;
        t = drawer ? u"* Work\n:LOGBOOK:\n" : u"* Code\n#+begin_src python\n";
        for (int k = 0; t.size() < 10'000'000; ++k)
            t += drawer ? u"CLOCK: [2026-03-01 Sun 09:00]--[2026-03-01 Sun 10:30] =>  1:30\n"
                        : u"    value = compute(" + utf8ToUtf16(std::to_string(k)) + u", factor)  # step\n";
        t += drawer ? u":END:\n" : u"#+end_src\n";
        d.tree = OrgParser::parse(t, OrgSettings::defaults());
    }
    return d;
}

// A key typed into the middle of the element (a letter at a line's end,
// Return there, or a new line of text), or a letter below the element.
void BM_ReparseInOneElement(benchmark::State& state) {
    const Document& d = oneElement(state.range(0) != 0);
    const auto below = state.range(1) == 3;
    const auto at = static_cast<std::int64_t>(below ? d.text.size() : d.text.find(u'\n', d.text.size() / 2));
    const char16_t* typed[] = {u"x", u"\n", u"\na note", u"x"};
    const TextEdit edit{{at, at}, typed[state.range(1)]};
    timeReparse(state, d, edit);
}
// drawer: 0 a source block, 1 a LOGBOOK; edit: 0 a letter, 1 Return, 2 a line
// of text, 3 a letter below the element.
BENCHMARK(BM_ReparseInOneElement)
    ->ArgNames({"drawer", "edit"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

// One heading and then one paragraph of about 10 MB over many lines, with
// no blank line (a log, or generated text).
const Document& oneParagraph() {
    static Document d;
    if (!d.tree) {
        const char16_t* words[] = {u"alpha", u"budget", u"call", u"delta", u"file", u"garden", u"http", u"note"};
        std::u16string& t = d.text;
        t = u"* Text\n";
        for (std::size_t k = 0; t.size() < 10'000'000; ++k) {
            t += words[k % 8];
            t += k % 11 == 10 ? u"\n" : u" ";
        }
        t += u"end\n";
        d.tree = OrgParser::parse(t, OrgSettings::defaults());
    }
    return d;
}

// A key in the middle of the paragraph: a letter at a line's end, Return
// there (a blank line, which splits the paragraph), a line feed deleted
// (two lines joined), or a letter on a new line after the text's end.
void BM_ReparseInOneParagraph(benchmark::State& state) {
    const Document& d = oneParagraph();
    const auto lineEnd = static_cast<std::int64_t>(d.text.find(u'\n', d.text.size() / 2));
    const auto size = static_cast<std::int64_t>(d.text.size());
    const TextEdit edits[] = {{{lineEnd, lineEnd}, u"x"},
                              {{lineEnd, lineEnd}, u"\n"},
                              {{lineEnd, lineEnd + 1}, u""},
                              {{size, size}, u"x"}};
    const TextEdit& edit = edits[state.range(0)];
    timeReparse(state, d, edit);
}
// edit: 0 a letter, 1 Return, 2 a line feed deleted, 3 a letter after the end.
BENCHMARK(BM_ReparseInOneParagraph)->ArgName("edit")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// One heading over one list of about 10 MB whose items nest five deep
// ("- " indented by 0, 2, 4, 6 and 8 spaces in turn), with `prepared` typed
// at the point where the key goes: the end of a line four deep in the
// list's second item or in its middle, or the text's end. In the fourth
// shape a line typed at the margin in the second item has cut the list in
// two before the keys at the end.
struct NestedCase {
    Document d;
    std::int64_t at = 0;
};
const NestedCase& nestedList(int where, std::u16string_view prepared) {
    static std::map<std::pair<int, std::u16string>, NestedCase> made;
    NestedCase& c = made[{where, std::u16string(prepared)}];
    if (c.d.tree) return c;
    std::u16string& t = c.d.text;
    t = u"* List\n";
    for (int k = 0; t.size() < 10'000'000; ++k)
        for (int depth = 0; depth < 5; ++depth)
            t += std::u16string(static_cast<std::size_t>(2 * depth), u' ') + u"- item " +
                 utf8ToUtf16(std::to_string(k)) + u" alpha beta gamma delta words\n";
    const auto fourDeep = [&](std::size_t from) { return t.find(u'\n', t.find(u"\n      - ", from) + 1); };
    if (where == 3) t.insert(fourDeep(t.find(u"\n- item 1 ")), u"\nik");
    const std::size_t at = where == 0 ? fourDeep(t.find(u"\n- item 1 ")) : where == 1 ? fourDeep(t.size() / 2) : t.size();
    t.insert(at, prepared);
    c.at = static_cast<std::int64_t>(at + prepared.size());
    c.d.tree = OrgParser::parse(t, OrgSettings::defaults());
    return c;
}

// A key in a deeply nested list: a letter at a line's end, Return there, a
// letter on the blank line Return made; at the text's end a letter on a new
// last line, a second letter there, Return after three.
void BM_ReparseNestedList(benchmark::State& state) {
    const int where = static_cast<int>(state.range(0)), kind = static_cast<int>(state.range(1));
    const bool atEnd = where >= 2;
    const char16_t* prepared = kind < 2 ? u"" : u"\n";
    if (atEnd) prepared = kind == 0 ? u"" : kind == 1 ? u"a" : u"abc";
    const char16_t* typed = atEnd ? (kind == 2 ? u"\n" : u"x") : (kind == 1 ? u"\n" : u"x");
    const NestedCase& c = nestedList(where, prepared);
    const TextEdit edit{{c.at, c.at}, typed};
    timeReparse(state, c.d, edit);
}
// where: 0 the second item, 1 the middle, 2 the end, 3 the end of the list
// cut in two; edit as above.
BENCHMARK(BM_ReparseNestedList)
    ->ArgNames({"where", "edit"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// One heading over about 10 MB of short paragraphs between blank lines.
const Document& manyParagraphs() {
    static Document d;
    if (!d.tree) {
        std::u16string& t = d.text;
        t = u"* Notes\n";
        for (int k = 0; t.size() < 10'000'000; ++k)
            t += u"A note " + utf8ToUtf16(std::to_string(k)) + u" with some words\nand a second line\n\n";
        d.tree = OrgParser::parse(t, OrgSettings::defaults());
    }
    return d;
}

// 5,000 headings, each one level under the one before (up to 5,000 stars),
// each over a line of text: about 12 MB.
const Document& deepNesting() {
    static Document d;
    if (!d.tree) {
        std::u16string& t = d.text;
        for (std::size_t level = 1; level <= 5000; ++level)
            t += std::u16string(level, u'*') + u" Level " + utf8ToUtf16(std::to_string(level)) + u"\ntext\n";
        d.tree = OrgParser::parse(t, OrgSettings::defaults());
    }
    return d;
}

// A letter or Return at the end of the heading line above a huge body, or
// Return in its middle (after its fourth character):
// short paragraphs, one long paragraph, a source block, a LOGBOOK, or the
// first heading of the deeply nested file.
void BM_ReparseAtHeadingEnd(benchmark::State& state) {
    const int body = static_cast<int>(state.range(0));
    const Document& d = body == 0   ? manyParagraphs()
                        : body == 1 ? oneParagraph()
                        : body == 4 ? deepNesting()
                                    : oneElement(body == 3);
    const auto lineEnd = static_cast<std::int64_t>(d.text.find(u'\n'));
    const std::int64_t at = state.range(1) == 2 ? 4 : lineEnd;
    const TextEdit edit{{at, at}, state.range(1) == 0 ? u"x" : u"\n"};
    timeReparse(state, d, edit);
}
// body: 0 short paragraphs, 1 one paragraph, 2 a source block, 3 a LOGBOOK,
// 4 nested headings; edit: 0 a letter, 1 Return, 2 Return in the middle.
BENCHMARK(BM_ReparseAtHeadingEnd)
    ->ArgNames({"body", "edit"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

void BM_FullParse(benchmark::State& state) {
    const Document& d = document(static_cast<std::size_t>(state.range(0)));
    std::optional<OrgTree> last;
    for (auto _ : state) {
        state.PauseTiming();
        last.reset();
        state.ResumeTiming();
        last = OrgParser::parse(d.text, OrgSettings::defaults());
        benchmark::DoNotOptimize(last->green().get());
    }
}
BENCHMARK(BM_FullParse)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// Letters typed one after another in a line of 5 MB of prose with links,
// emphasis and timestamps, after a short line of a paragraph that goes on
// with a 1 MB line of the same: right after a link in the line's middle
// (the first key and those after it), each reparsed from the tree the one
// before made. Counters: the first key's time, p50 and p95 of 40, in ms.
void BM_ReparseLettersAmongALongLinesObjects(benchmark::State& state) {
    const char16_t* words[] = {u"the", u"quick", u"brown", u"fox", u"jumps", u"over", u"a", u"lazy", u"dog",
                               u"while", u"notes", u"are", u"*saved*", u"in", u"/plain/", u"text", u"=code=",
                               u"[[https://example.org][link]]", u"<2024-03-05 Tue>", u"[2024-03-06 Wed 10:00]"};
    std::u16string base = u"* A heading\na short line\n";
    std::uint32_t seed = 12345;
    for (const std::size_t mb : {1, 5}) {
        const std::size_t end = base.size() + (mb << 20);
        while (base.size() < end) {
            seed = seed * 1103515245u + 12345u;
            base.append(words[(seed >> 16) % std::size(words)]);
            base.push_back(u' ');
        }
        base.append(u"end.\na short line\n");
    }
    const std::size_t middle = base.size() - (5u << 19);
    const auto at = static_cast<std::int64_t>(base.find(u"]] ", middle) + 2);
    for (auto _ : state) {
        state.PauseTiming();
        std::u16string text = base;
        std::optional<OrgTree> tree = OrgParser::parse(text, OrgSettings::defaults());
        std::vector<double> times;
        state.ResumeTiming();
        for (std::int64_t k = 0; k < 40; ++k) {
            const TextEdit edit{{at + k, at + k}, u"x"};
            const auto start = std::chrono::steady_clock::now();
            OrgTree next = OrgParser::reparse(*tree, text, edit, OrgSettings::defaults());
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            state.PauseTiming();
            tree.reset();
            tree = std::move(next);
            text.insert(static_cast<std::size_t>(at + k), u"x");
            state.ResumeTiming();
        }
        state.counters["first_ms"] = times.front();
        std::sort(times.begin(), times.end());
        state.counters["p50_ms"] = times[times.size() / 2];
        state.counters["p95_ms"] = times[times.size() * 95 / 100];
    }
}
BENCHMARK(BM_ReparseLettersAmongALongLinesObjects)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keys on a text held in chunks as the editor holds it, each reparsed from
// the tree the one before made; the reparse alone is timed, by key name.
struct ChunkedKeys {
    ChunkedText text;
    std::optional<OrgTree> tree;
    const OrgSettings& settings;
    benchmark::State& state;
    std::map<std::string, std::vector<double>> times;

    void key(const std::string& name, std::int64_t from, std::int64_t to, std::u16string_view with) {
        const TextEdit edit{{from, to}, std::u16string(with)};
        const auto start = std::chrono::steady_clock::now();
        OrgTree next = OrgParser::reparse(*tree, text, edit, settings);
        times[name].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        tree.reset();
        tree = std::move(next);
        text = text.replaced(static_cast<std::size_t>(from), static_cast<std::size_t>(to), with);
        state.ResumeTiming();
    }
    // p50 and p95 of each key, in ms.
    void report() {
        for (auto& [name, list] : times) {
            std::sort(list.begin(), list.end());
            state.counters[name + "_p50_ms"] = list[list.size() / 2];
            state.counters[name + "_p95_ms"] = list[list.size() * 95 / 100];
        }
    }
};

// A line of `megabytes` of words picked at random, or of one phrase said
// over and over.
std::u16string wordsOrPhrase(std::int64_t megabytes, bool phrase) {
    const char16_t* words[] = {u"alpha", u"beta", u"gamma", u"delta", u"notes", u"project", u"review",
                               u"plan",  u"market", u"budget", u"draft", u"meeting", u"report", u"garden"};
    const auto bytes = static_cast<std::size_t>(megabytes) << 20;
    std::u16string base;
    base.reserve(bytes + 64);
    std::uint32_t seed = 142;
    while (base.size() < bytes) {
        if (!phrase) {
            seed = seed * 1103515245u + 12345u;
            base.append(words[(seed >> 16) % std::size(words)]);
            base.push_back(u' ');
        } else {
            base.append(u"the quick brown fox jumps over the lazy dog ");
        }
    }
    return base;
}

// Keys at the two ends of a file that is one line of megabytes, held in
// chunks as the editor holds it, each reparsed from the tree the one before
// made: letters typed at the line's start, a Return at its end and the
// BackSpace that joins the new line again, in turns, then letters at its
// end. The line is words picked at random (0) or one phrase said over and
// over (1). Counters: p50 and p95 of each key, in ms.
void BM_ReparseAtALongLinesEnds(benchmark::State& state) {
    std::u16string base = wordsOrPhrase(state.range(0), state.range(1) != 0);
    base.append(u"end.\n");
    // The program's settings: letters count as list bullets there.
    OrgSettings settings;
    settings.listAllowAlphabetical = true;
    const OrgTree first = OrgParser::parse(base, settings);
    for (auto _ : state) {
        ChunkedKeys keys{ChunkedText(base), first, settings, state};
        const auto key = [&](const std::string& name, std::int64_t from, std::int64_t to, std::u16string_view with) {
            keys.key(name, from, to, with);
        };
        for (std::int64_t k = 0; k < 20; ++k) key("start", k, k, u"x");
        for (int k = 0; k < 20; ++k) {
            const auto end = static_cast<std::int64_t>(keys.text.size()) - 1;
            key("return", end, end, u"\n");
            key("join", end, end + 1, u"");
        }
        for (int k = 0; k < 20; ++k) {
            const auto end = static_cast<std::int64_t>(keys.text.size()) - 1;
            key("end", end, end, u"x");
        }
        keys.report();
    }
}
BENCHMARK(BM_ReparseAtALongLinesEnds)
    ->ArgNames({"MB", "phrase"})
    ->Args({5, 0})
    ->Args({5, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A Return between two words of a file that is one line of megabytes, held
// in chunks as the editor holds it, and the BackSpace that joins the line
// again, in turns at five places from a fifth of the line to its last
// fifth, each reparsed from the tree the one before made. The line is words
// picked at random (0) or one phrase said over and over (1), with LF (0) or
// CR LF (1). Counters: p50 and p95 of each key, in ms.
void BM_ReparseReturnInALongLine(benchmark::State& state) {
    const std::u16string nl = state.range(2) ? u"\r\n" : u"\n";
    std::u16string base = wordsOrPhrase(state.range(0), state.range(1) != 0);
    base.append(u"end." + nl);
    OrgSettings settings;
    settings.listAllowAlphabetical = true;
    const OrgTree first = OrgParser::parse(base, settings);
    for (auto _ : state) {
        ChunkedKeys keys{ChunkedText(base), first, settings, state};
        for (int place = 1; place <= 5; ++place) {
            // Just after a space, about place / 6 of the way along.
            const auto at = static_cast<std::int64_t>(base.find(u' ', base.size() * place / 6) + 1);
            for (int k = 0; k < 4; ++k) {
                keys.key("return", at, at, nl);
                keys.key("join", at, at + static_cast<std::int64_t>(nl.size()), u"");
            }
        }
        keys.report();
    }
}
BENCHMARK(BM_ReparseReturnInALongLine)
    ->ArgNames({"MB", "phrase", "crlf"})
    ->Args({50, 0, 0})
    ->Args({50, 1, 0})
    ->Args({50, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Line edits between two versions of a file that differ in one line.
void BM_LineEditsOneChangedLine(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    std::u16string from;
    // Appended piece by piece: concatenating literals trips -Wrestrict in g++ 12.
    for (std::size_t k = 0; k < lines; ++k) {
        from.append(u"line number ");
        from.append(utf8ToUtf16(std::to_string(k)));
        from.append(u" of the file\n");
    }
    std::u16string to = from;
    std::u16string middle(u"number ");
    middle.append(utf8ToUtf16(std::to_string(lines / 2)));
    middle.push_back(u' ');
    to.insert(to.find(middle), u"changed ");
    for (auto _ : state) {
        auto edits = lineEdits(from, to);
        benchmark::DoNotOptimize(edits.data());
    }
}
BENCHMARK(BM_LineEditsOneChangedLine)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

} // namespace

// Keys inside the objects of a line of megabytes dense with links and
// emphasis that starts the text, held in chunks as the editor holds it, each
// reparsed from the tree the one before made: a Return in the middle of a
// link's target, of its description, of a bold word and among plain words,
// each with the BackSpace that joins the line again, in turns. Counters: p50
// and p95 of each key, in ms.
void BM_ReparseInsideALongLinesObjects(benchmark::State& state) {
    const char16_t* words[] = {u"alpha", u"plan", u"delta", u"draft", u"*bold* word", u"/it/ x",
                               u"[[https://example.org/x][a link]]", u"garden", u"notes", u"window"};
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    std::u16string base;
    base.reserve(bytes + 64);
    std::uint32_t seed = 26;
    while (base.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        base.append(words[(seed >> 16) % std::size(words)]);
        base.push_back(u' ');
    }
    base.append(u"end.\n");
    const std::size_t link = base.find(u"[[https://", base.size() / 2);
    const std::size_t bold = base.find(u"*bold*", base.size() / 2);
    const std::size_t plain = base.find(u" garden ", base.size() / 2);
    const std::vector<std::pair<std::string, std::int64_t>> places{
        {"target", static_cast<std::int64_t>(link + 13)},
        {"description", static_cast<std::int64_t>(link + 28)},
        {"bold", static_cast<std::int64_t>(bold + 3)},
        {"words", static_cast<std::int64_t>(plain + 4)}};
    // The program's settings.
    const OrgSettings settings = [] {
        OrgSettings program;
        program.listAllowAlphabetical = true;
        return program;
    }();
    const OrgTree first = OrgParser::parse(base, settings);
    for (auto _ : state) {
        ChunkedKeys keys{ChunkedText(base), first, settings, state};
        for (const auto& [name, at] : places)
            for (int k = 0; k < 5; ++k) {
                keys.key(name + "_return", at, at, u"\n");
                keys.key(name + "_join", at, at + 1, u"");
            }
        keys.report();
    }
}
BENCHMARK(BM_ReparseInsideALongLinesObjects)
    ->ArgNames({"MB"})
    ->Arg(5)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
