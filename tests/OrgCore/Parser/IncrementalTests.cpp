#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <unordered_set>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"
#include "tests/OrgCore/Parser/IncrementalTesting.h"
#include "tests/OrgCore/Parser/TreeDump.h"

using namespace quivane;
using namespace quivane::incremental_testing;

namespace {

// Random documents: the benchmark corpus (with and without its settings
// header) and documents made of lines that exercise every kind of element.
class Documents {
public:
    explicit Documents(std::uint32_t seed) : rng_(seed) {}

    std::u16string next() {
        switch (rng_() % 3) {
        case 0: {
            bench::OrgCorpus corpus(rng_());
            return utf8ToUtf16(corpus.generate(1500 + rng_() % 3000));
        }
        case 1: {
            bench::OrgCorpus corpus(rng_());
            std::u16string t = utf8ToUtf16(corpus.generate(1500 + rng_() % 3000));
            // Without the settings lines, structural edits take the local strategies.
            return t.substr(t.find(u"\n\n") + 2);
        }
        default: return pieces();
        }
    }

    std::u16string pieces() {
        static const char16_t* lines[] = {
            u"* A\n", u"** B :tag:\n", u"*** TODO C\n", u"* DONE [#A] D\n", u"text line\n", u"more *bold* text\n",
            u"- item\n", u"  - sub item\n", u"- tag :: desc\n", u"1. [ ] box\n", u"   continued\n",
            u"| a | b |\n", u"|---+---|\n", u"| 1 | 2 |\n", u"#+TBLFM: $1=2\n", u"#+BEGIN_SRC c\n", u"#+END_SRC\n",
            u"#+begin_quote\n", u"#+end_quote\n", u":PROPERTIES:\n", u":ID: 1\n", u":END:\n", u":LOGBOOK:\n",
            u"CLOCK: [2024-01-01 Mon 10:00]\n", u"SCHEDULED: <2024-01-01 Mon>\n", u"# comment\n", u": fixed\n",
            u"-----\n", u"[fn:1] note\n", u"#+NAME: x\n", u"#+CAPTION: c\n", u"\n", u"\n", u"\n", u"<<<radio>>>\n",
            u"a radio word\n", u"#+TODO: A | B\n", u"#+BEGIN: clock\n", u"#+END:\n", u"\\begin{equation}\n",
            u"\\end{equation}\n", u"*************** Inline task\n", u"*************** END\n", u"+--+--+\n",
            u"|  |  |\n", u"%%(diary)\n", u"[[link][desc]] and <2024-02-02>\n", u"\tx\n", u"  indented text\n",
            u"#+STARTUP: overview\n", u"A. alpha\n", u"#+KEY: value\n", u"-\n",
            u"caf\u00e9 \U0001F600 e\u0301\n", u"* \U0001F600 emoji heading\n"};
        std::u16string t;
        const auto count = 5 + rng_() % 40;
        for (std::size_t k = 0; k < count; ++k) t += lines[rng_() % std::size(lines)];
        if (rng_() % 4 == 0 && !t.empty()) t.pop_back(); // no final line feed
        if (rng_() % 5 == 0) {
            // Carriage returns before the line feeds.
            std::u16string crlf;
            for (char16_t u : t) {
                if (u == u'\n') crlf += u'\r';
                crlf += u;
            }
            t = std::move(crlf);
        }
        return t;
    }

private:
    std::mt19937 rng_;
};

// Random edits of the kinds users make.
class Edits {
public:
    explicit Edits(std::uint32_t seed) : rng_(seed) {}

    TextEdit next(const std::u16string& text) {
        const auto size = static_cast<std::int64_t>(text.size());
        auto pos = [&] { return static_cast<std::int64_t>(rng_() % (text.size() + 1)); };
        auto lineStarts = [&] {
            std::vector<std::int64_t> out{0};
            for (std::size_t p = 0; p < text.size(); ++p)
                if (text[p] == u'\n' && p + 1 < text.size()) out.push_back(static_cast<std::int64_t>(p) + 1);
            return out;
        };
        auto lineEnd = [&](std::int64_t s) {
            const auto p = text.find(u'\n', static_cast<std::size_t>(s));
            return p == std::u16string::npos ? size : static_cast<std::int64_t>(p) + 1;
        };
        auto find = [&](std::u16string_view what) -> std::optional<std::int64_t> {
            std::vector<std::int64_t> hits;
            for (auto p = text.find(what); p != std::u16string::npos; p = text.find(what, p + 1))
                hits.push_back(static_cast<std::int64_t>(p));
            if (hits.empty()) return std::nullopt;
            return hits[rng_() % hits.size()];
        };
        static const char16_t typed[] = u"abcxyz  *:|-#+[]<>/=~_\n\t1.\r\u0301\u00e9";
        static const char16_t* inserted[] = {u"* ",      u"** New\n",     u"#+BEGIN_SRC\n", u"#+END_SRC\n",
                                             u":END:\n", u"| 3 | 4 |\n",  u"- ",            u" :: ",
                                             u"[ ] ",    u"<<<",          u">>>",           u"#+TODO: X | Y\n",
                                             u"\n\n",    u"\\end{equation}\n", u":PROPERTIES:\n", u"[fn:2] "};
        switch (rng_() % 12) {
        case 0:
        case 1:
        case 2: { // a typed character
            const auto p = pos();
            return {{p, p}, std::u16string(1, typed[rng_() % (std::size(typed) - 1)])};
        }
        case 3: { // a new line
            const auto p = pos();
            return {{p, p}, u"\n"};
        }
        case 4: { // a deletion
            const auto p = pos();
            const auto q = std::min(size, p + 1 + static_cast<std::int64_t>(rng_() % 12));
            return {{p, q}, u""};
        }
        case 5: { // a replacement
            const auto p = pos();
            const auto q = std::min(size, p + static_cast<std::int64_t>(rng_() % 30));
            return {{p, q}, inserted[rng_() % std::size(inserted)]};
        }
        case 6: { // "* " or a star at a line start
            const auto starts = lineStarts();
            const auto s = starts[rng_() % starts.size()];
            return {{s, s}, rng_() % 2 ? u"* " : u"*"};
        }
        case 7: { // a deleted ":END:" line
            if (auto p = find(u":END:")) return {{*p, lineEnd(*p)}, u""};
            break;
        }
        case 8: { // a new table row
            if (auto p = find(u"|")) {
                const auto s = text.rfind(u'\n', static_cast<std::size_t>(*p));
                const auto at = s == std::u16string::npos ? 0 : static_cast<std::int64_t>(s) + 1;
                return {{at, at}, u"| 7 | 8 |\n"};
            }
            break;
        }
        case 9: { // a heading promoted or demoted
            if (auto p = find(u"* ")) {
                if (rng_() % 2) return {{*p, *p}, u"*"};
                if (*p > 0 && text[static_cast<std::size_t>(*p) - 1] == u'*') return {{*p - 1, *p}, u""};
            }
            break;
        }
        case 10: { // a whole line deleted
            const auto starts = lineStarts();
            const auto s = starts[rng_() % starts.size()];
            return {{s, lineEnd(s)}, u""};
        }
        default: { // an inserted piece
            const auto p = pos();
            return {{p, p}, inserted[rng_() % std::size(inserted)]};
        }
        }
        const auto p = pos();
        return {{p, p}, u"x"};
    }

private:
    std::mt19937 rng_;
};

// Documents dense in the lines whose effect reaches past their neighbours:
// begin and end lines, drawers, grid tables, inline tasks and keywords.
std::u16string structuralDocument(std::mt19937& rng) {
    static const char16_t* lines[] = {
        u"* A\n", u"** B\n", u"text line\n", u"more text\n", u"- item\n", u"  - sub item\n", u"  continued\n",
        u"#+BEGIN_SRC c\n", u"#+END_SRC\n", u"#+BEGIN_SRX\n", u"#+begin_quote\n", u"#+end_quote\n", u":PROPERTIES:\n",
        u":ID: 1\n", u":END:\n", u":LOGBOOK:\n", u":DRAWER:\n", u"#+BEGIN: clock\n", u"#+END:\n",
        u"\\begin{equation}\n", u"\\end{equation}\n", u"*************** TODO Inline task\n", u"*************** END\n",
        u"+--+--+\n", u"|  |  |\n", u"| a | b |\n", u"+1 agreed\n", u"|---+---|\n", u"#+TBLFM: $1=2\n",
        u"# comment\n", u"# \n", u"#+KEY: value\n", u"#+NAME: x\n", u"\n", u"\n", u"[fn:1] note\n", u": fixed\n"};
    std::u16string t;
    const auto count = 4 + rng() % 30;
    for (std::size_t k = 0; k < count; ++k) t += lines[rng() % std::size(lines)];
    return t;
}

// Edits aimed at the lines above: each is broken, mended, commented out,
// emptied, deleted, or has another such line put before it.
class AimedEdits {
public:
    explicit AimedEdits(std::uint32_t seed) : rng_(seed) {}

    TextEdit next(const std::u16string& text) {
        std::vector<std::pair<std::int64_t, std::int64_t>> targets, all; // line start, line end
        for (std::size_t s = 0; s < text.size();) {
            const auto lf = text.find(u'\n', s);
            const std::size_t e = lf == std::u16string::npos ? text.size() : lf + 1;
            const std::u16string_view line(text.data() + s, e - s);
            all.emplace_back(static_cast<std::int64_t>(s), static_cast<std::int64_t>(e));
            std::size_t k = 0;
            while (k < line.size() && (line[k] == u' ' || line[k] == u'\t')) ++k;
            const auto rest = line.substr(k);
            if (rest.starts_with(u"#+") || rest.starts_with(u":") || rest.starts_with(u"\\") ||
                rest.starts_with(u"+") || rest.starts_with(u"|") || rest.starts_with(u"***************") ||
                rest.starts_with(u"# ") || rest.starts_with(u"- "))
                targets.emplace_back(static_cast<std::int64_t>(s), static_cast<std::int64_t>(e));
            s = e;
        }
        if (all.empty()) return {{0, 0}, u"#+BEGIN_SRC\n"};
        const auto [s, e] = targets.empty() ? all[rng_() % all.size()] : targets[rng_() % targets.size()];
        const auto content = text[static_cast<std::size_t>(e) - 1] == u'\n' ? e - 1 : e;
        static const char16_t* before[] = {u"#+BEGIN_SRC\n", u"#+END_SRC\n", u":END:\n", u":PROPERTIES:\n",
                                           u"+--+\n", u"| x |\n", u"*************** task\n",
                                           u"*************** END\n", u"#+BEGIN: clock\n", u"#+END:\n", u"# c\n",
                                           u"\\begin{x}\n", u"- \n"};
        switch (rng_() % 9) {
        case 0: return {{s, std::min(s + 2, content)}, u"# "};            // commented out ("#+" made "# ")
        case 1: return {{s, content}, u""};                                // emptied
        case 2: return {{s, e}, u""};                                      // deleted
        case 3: {                                                          // a character broken
            const auto p = s + static_cast<std::int64_t>(rng_() % static_cast<std::uint32_t>(content - s + 1));
            return {{p, std::min(p + 1, content)}, u"_"};
        }
        case 4: return {{s, s}, u"+"};                                     // a rule or a grid line started
        case 5: return {{s, s}, u"|"};
        case 6: return {{s, s}, u"#+"};                                    // a comment mended into a keyword
        case 7: {                                                          // an "N" typed back
            const auto p = text.find(u"BEGI_", static_cast<std::size_t>(s));
            if (p != std::u16string::npos && static_cast<std::int64_t>(p) < content)
                return {{static_cast<std::int64_t>(p) + 4, static_cast<std::int64_t>(p) + 4}, u"N"};
            return {{s, s}, u"#+BEGIN_SRC\n"};
        }
        default: return {{s, s}, before[rng_() % std::size(before)]};
        }
    }

private:
    std::mt19937 rng_;
};

} // namespace

// The backbone: after every edit of a random sequence the reparsed tree is the
// tree of a full parse, with the same settings.
TEST(Reparse, RandomEditSequencesMatchFullParses) {
    // QUIVANE_REPARSE_SEED picks other sequences, for longer runs by hand.
    const char* seed = std::getenv("QUIVANE_REPARSE_SEED");
    Documents documents(seed ? static_cast<std::uint32_t>(std::atoi(seed)) : 2024);
    Edits edits(seed ? static_cast<std::uint32_t>(std::atoi(seed)) + 1 : 99);
    int checked = 0;
    for (int doc = 0; doc < 60; ++doc) {
        Step step = parsed(documents.next());
        for (int k = 0; k < 80; ++k) {
            const TextEdit e = edits.next(step.text);
            OrgTree next = step.tree;
            ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << "document " << doc << ", edit " << k;
            step.text = e.apply(step.text);
            step.tree = std::move(next);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 60 * 80);
}

// A tree parsed from shared units, as a file just opened is, points into
// them for its long tokens' text; it is the tree a copying parse makes, on
// one thread or several, LF or CR LF, and so are its reparses after edits at
// the start, the middle and the end and random ones. The units go with the
// last tree that points into them.
TEST(Reparse, TreesPointingIntoTheirTextMatchCopyingParses) {
    Documents documents(31);
    Edits edits(32);
    for (int doc = 0; doc < 24; ++doc) {
        SCOPED_TRACE(doc);
        const std::u16string text = form(documents.next(), doc % 2 == 1);
        auto units = std::make_shared<const std::u16string>(text);
        const std::weak_ptr<const std::u16string> held = units;
        {
            const OrgTree copied = OrgParser::parse(text, defaults());
            Step step{text, OrgParser::parse(units, defaults())};
            Parser onThreads(*units, defaults());
            onThreads.builder.shareSource(units);
            units.reset();
            ASSERT_TRUE(*step.tree.green() == *copied.green());
            ASSERT_TRUE(*onThreads.run(3).green() == *copied.green());
            EXPECT_EQ(step.tree.green()->text(), text);
            EXPECT_LT(step.tree.green()->treeBytes(), copied.green()->treeBytes());
            const auto size = static_cast<std::int64_t>(text.size());
            const TextEdit aimed[] = {{{0, 0}, u"* new first\n"},
                                      {{size / 2, size / 2 + 3}, u"middle words"},
                                      {{size, size}, u"\nlast words"}};
            for (int k = 0; k < 20; ++k) {
                const TextEdit e = k < 3 ? aimed[k] : edits.next(step.text);
                OrgTree next = step.tree;
                ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << "edit " << k;
                step.text = e.apply(step.text);
                step.tree = std::move(next);
            }
        }
        EXPECT_TRUE(held.expired());
    }
}

// A node of thousands of children parsed from shared units (a paragraph of
// emphasised words, a line of them, a block of lines) keeps its groups
// pointing into the units: edits before, in and after it, and each undone,
// give the trees of full parses, and the units go with the last tree that
// points into them, however many of the old groups the edits kept.
TEST(Reparse, GroupedNodesPointingIntoTheirTextMatchCopyingParses) {
    const auto repeated = [](std::u16string_view head, std::u16string_view piece, int n, std::u16string_view tail) {
        std::u16string t(head);
        for (int k = 0; k < n; ++k) t += piece;
        return t += tail;
    };
    struct Case {
        const char* name;
        std::u16string text;
    };
    const Case cases[] = {
        {"paragraph of lines", repeated(u"* h\n", u"some words *bold* and more words\n", 3000, u"\nafter\n")},
        {"one line", repeated(u"before\n\n", u"long words here /it/ ", 3000, u"\n")},
        {"block", repeated(u"#+begin_example\n", u"    value = compute(line)\n", 2000, u"#+end_example\nafter\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto units = std::make_shared<const std::u16string>(c.text);
        const std::weak_ptr<const std::u16string> held = units;
        {
            const OrgTree copied = OrgParser::parse(c.text, defaults());
            Step step{c.text, OrgParser::parse(units, defaults())};
            units.reset();
            ASSERT_TRUE(*step.tree.green() == *copied.green());
            EXPECT_LT(step.tree.green()->treeBytes() + c.text.size(), copied.green()->treeBytes());
            const auto size = static_cast<std::int64_t>(c.text.size());
            const TextEdit edits[] = {{{0, 0}, u"new "},
                                      {{size / 2, size / 2 + 4}, u"typed"},
                                      {{size / 2, size / 2}, u"\n"},
                                      {{size - 1, size - 1}, u" last"}};
            for (const TextEdit& e : edits) {
                SCOPED_TRACE(e.range.start);
                const std::u16string removed = step.text.substr(static_cast<std::size_t>(e.range.start),
                                                                static_cast<std::size_t>(e.range.length()));
                OrgTree next = step.tree;
                ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next));
                const std::u16string edited = e.apply(step.text);
                const TextEdit undo{
                    {e.range.start, e.range.start + static_cast<std::int64_t>(e.replacement.size())}, removed};
                OrgTree undone = next;
                ASSERT_TRUE(reparsesLikeFullParse(next, edited, undo, &undone));
                EXPECT_TRUE(*undone.green() == *step.tree.green());
                step.text = edited;
                step.tree = std::move(next);
            }
        }
        EXPECT_TRUE(held.expired());
    }
}

// Edits aimed at begin, end, drawer, grid-rule, task and keyword lines: their
// effect may reach far past the lines they touch.
TEST(Reparse, AimedEditSequencesMatchFullParses) {
    const char* seed = std::getenv("QUIVANE_REPARSE_SEED");
    std::mt19937 documents(seed ? static_cast<std::uint32_t>(std::atoi(seed)) : 7);
    AimedEdits edits(seed ? static_cast<std::uint32_t>(std::atoi(seed)) + 1 : 11);
    for (int doc = 0; doc < 150; ++doc) {
        Step step = parsed(structuralDocument(documents));
        for (int k = 0; k < 30; ++k) {
            const TextEdit e = edits.next(step.text);
            OrgTree next = step.tree;
            ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << "document " << doc << ", edit " << k;
            step.text = e.apply(step.text);
            step.tree = std::move(next);
        }
    }
}

// A document of many top-level sections, which its root holds in groups:
// edits that make, join, move or drop sections there, one across most of
// them, and a random stream after them, each give the tree of a full parse;
// a typed letter leaves every node off its path shared.
TEST(Reparse, EditsAmongManyTopLevelSectionsMatchFullParses) {
    std::u16string text;
    for (int k = 0; k < 1500; ++k) {
        text += u"* Section " + utf8ToUtf16(std::to_string(k)) + u"\n";
        if (k % 3 == 0) text += u"Some words here.\n";
        if (k % 7 == 0) text += u"** Sub\nmore\n";
        if (k % 10 == 0) text += u"\n";
    }
    Step step = parsed(text);
    const auto heading = [&](int k) {
        const std::u16string line = u"* Section " + utf8ToUtf16(std::to_string(k)) + u"\n";
        return static_cast<std::int64_t>(step.text.find(line));
    };
    struct Aimed {
        const char* name;
        std::function<TextEdit()> edit;
    };
    const Aimed aimed[] = {
        {"letter typed in a paragraph", [&] { return TextEdit{{heading(750) + 18, heading(750) + 18}, u"x"}; }},
        {"heading split by a new one", [&] { return TextEdit{{heading(751) + 14, heading(751) + 14}, u"* New\n"}; }},
        {"heading made a line of the section before", [&] { return TextEdit{{heading(752), heading(752) + 2}, u""}; }},
        {"heading demoted into the section before", [&] { return TextEdit{{heading(754), heading(754)}, u"*"}; }},
        {"sections pasted", [&] { return TextEdit{{heading(900), heading(900)}, u"* P1\n* P2\n** P3\n* P4\n"}; }},
        {"most sections removed", [&] { return TextEdit{{heading(100), heading(1400)}, u""}; }},
        {"the first heading demoted", [&] { return TextEdit{{0, 0}, u"*"}; }},
        {"text before the first heading", [&] { return TextEdit{{0, 0}, u"intro\n"}; }},
        {"the last section edited", [&] { return TextEdit{{heading(1499) + 3, heading(1499) + 3}, u"y"}; }},
        {"the removed sections put back", [&] { return TextEdit{{heading(1400), heading(1400)}, text.substr(static_cast<std::size_t>(text.find(u"* Section 100\n")), static_cast<std::size_t>(text.find(u"* Section 1400\n") - text.find(u"* Section 100\n")))}; }},
    };
    for (const auto& a : aimed) {
        const TextEdit e = a.edit();
        ASSERT_GE(e.range.start, 0) << a.name;
        OrgTree next = step.tree;
        ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << a.name;
        if (e.replacement == u"x") {
            EXPECT_EQ(unsharedOffPath(*step.tree.green(), *next.green(), e.range.start), std::vector<std::string>{});
        }
        step.text = e.apply(step.text);
        step.tree = std::move(next);
    }
    Edits edits(5);
    for (int k = 0; k < 150; ++k) {
        const TextEdit e = edits.next(step.text);
        OrgTree next = step.tree;
        ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << "edit " << k;
        step.text = e.apply(step.text);
        step.tree = std::move(next);
    }
}

// A file that is one long section: paragraphs without a heading, or one
// heading over one list, with LF or CR LF line ends. Its section and list hold
// their children in groups; the edits at its start, middle and end are
// parsed in place, and pairs of begin and end lines far apart (more than a
// block of reading) still send an edit to the wider strategies.
TEST(Reparse, EditsInOneLongSectionMatchFullParses) {
    const auto shape = [](int kind, bool crlf) {
        std::u16string t = kind == 1   ? u"* List\n"
                           : kind == 2 ? u"#+begin_src\n:D:\n#+end_src\n"
                           : kind == 3 ? u"* Drawer\n:PROPERTIES:\n"
                                       : u"";
        for (int k = 0; k < 3000; ++k) {
            const std::u16string n = utf8ToUtf16(std::to_string(k));
            t += kind == 1   ? u"- item " + n + u" alpha beta\n"
                 : kind == 3 ? u":KEY" + n + u": alpha beta\n"
                             : u"alpha beta " + n + u" gamma delta\nmore words\n\n";
        }
        if (kind == 2 || kind == 3) t += u":END:\ntail\n";
        if (!crlf) return t;
        std::u16string out;
        for (char16_t u : t) {
            if (u == u'\n') out += u'\r';
            out += u;
        }
        return out;
    };
    for (int kind : {0, 1, 2, 3})
        for (bool crlf : {false, true}) {
            Step step = parsed(shape(kind, crlf));
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            const auto middle = [&] { return static_cast<std::int64_t>(step.text.find(nl, step.text.size() / 2)); };
            const auto lastLine = [&] {
                return static_cast<std::int64_t>(step.text.rfind(nl, step.text.size() - nl.size() - 1) + nl.size());
            };
            const auto end = [&] { return static_cast<std::int64_t>(step.text.size()); };
            const auto firstEnd = [&] { return static_cast<std::int64_t>(step.text.find(nl)); };
            struct Aimed {
                const char* name;
                std::function<TextEdit()> edit;
            };
            const Aimed aimed[] = {
                {"letter at the first line's end", [&] { return TextEdit{{firstEnd(), firstEnd()}, u"x"}; }},
                {"line break at the first line's end", [&] { return TextEdit{{firstEnd(), firstEnd()}, nl}; }},
                {"line break in the first line", [&] { return TextEdit{{firstEnd() - 1, firstEnd() - 1}, nl}; }},
                {"letter in the middle", [&] { return TextEdit{{middle(), middle()}, u"x"}; }},
                {"line break in the middle", [&] { return TextEdit{{middle(), middle()}, nl}; }},
                {"line break taken back", [&] { return TextEdit{{middle() - static_cast<std::int64_t>(nl.size()), middle()}, u""}; }},
                {"lines joined in the middle", [&] { return TextEdit{{middle(), middle() + static_cast<std::int64_t>(nl.size())}, u""}; }},
                {"line typed at the end", [&] { return TextEdit{{end(), end()}, u"new" + nl}; }},
                {"letter on the last line", [&] { return TextEdit{{lastLine(), lastLine()}, u"y"}; }},
                {"last line removed", [&] { return TextEdit{{lastLine(), end()}, u""}; }},
                {"item typed at the end", [&] { return TextEdit{{end(), end()}, u"- more" + nl}; }},
                {"heading typed at the end", [&] { return TextEdit{{end(), end()}, u"* H" + nl}; }},
                {"text at the start", [&] { return TextEdit{{0, 0}, u"intro" + nl}; }},
            };
            for (const auto& a : aimed) {
                const TextEdit e = a.edit();
                OrgTree next = step.tree;
                ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << a.name << " kind " << kind << " crlf " << crlf;
                step.text = e.apply(step.text);
                step.tree = std::move(next);
            }
        }
}

// A heading typed into a long section (M-RET at the text's end, or a new
// heading line among its paragraphs) splits it: the section keeps its
// children before the heading, and the trees equal full parses, whether the
// heading closes the section or the subsection, goes below them, or comes
// before a drawer, a block or a list.
TEST(Reparse, AHeadingTypedInALongSectionKeepsTheChildrenBeforeIt) {
    const std::u16string body = u"* Top\nfirst paragraph\nof two lines\n\n"
                                u"second *bold\nacross* lines\n\n"
                                u"before drawer\n\n:NOTES:\nx\n:END:\n"
                                u"before block\n\n#+begin_quote\nq\n#+end_quote\n"
                                u"before list\n\n- a\n- b\n\nlast words\n";
    struct Case {
        const char* name;
        std::u16string text;   // the text before the edit
        std::u16string at;     // the edit goes before this text (the end when empty)
        std::u16string typed;
        bool keeps;            // whether the first paragraph stays the old node
    };
    const std::u16string sub = body + u"** Sub\nsub text\n\nmore sub\n";
    const std::u16string tail = u"* Next\nnext text\n";
    const Case cases[] = {
        {"top heading at the end", body, u"", u"* New\n", true},
        {"top heading after a last line without a line end", body.substr(0, body.size() - 1), u"", u"\n* New", false},
        {"bare stars at the end", body, u"", u"* ", true},
        {"subheading at the end", body, u"", u"** New\nnew text\n", true},
        {"heading closing a subsection", sub, u"", u"* New\n", true},
        {"heading inside a subsection", sub, u"", u"*** Deep\n", true},
        {"sibling of the subsection", sub, u"", u"** Other\n", true},
        {"heading before a later section", body + tail, u"* Next", u"** Mid\n", true},
        {"heading deeper than a later section", body + u"** Next\n", u"** Next", u"*** Mid\n", false},
        {"heading in the middle", body, u"before drawer", u"** Mid\n", true},
        {"heading before a drawer", body, u":NOTES:", u"** Mid\n", true},
        {"heading before a block", body, u"#+begin_quote", u"** Mid\n", true},
        {"heading before a list", body, u"- a", u"** Mid\n", true},
        {"heading splitting a paragraph", body, u"of two lines", u"** Mid\n", false},
        {"heading splitting an emphasis", body, u"across*", u"** Mid\n", true},
        {"paragraph typed at the end", body, u"", u"new words\n", true},
        {"heading freeing a settings line from a block", body + u"#+begin_example\n#+TODO: WAIT | OK\n#+end_example\n* WAIT x\n",
         u"#+end_example", u"* H\n", false},
        {"planning typed below a heading", body + u"* H\n", u"", u"SCHEDULED: <2024-01-01 Mon>\n", true},
    };
    for (const auto& c : cases)
        for (bool crlf : {false, true}) {
            const Step s = parsed(form(c.text, crlf));
            const std::u16string at = form(c.at, crlf);
            const auto pos = static_cast<std::int64_t>(at.empty() ? s.text.size() : s.text.find(at));
            ASSERT_NE(pos, static_cast<std::int64_t>(std::u16string::npos)) << c.name;
            const TextEdit e{{pos, pos}, form(c.typed, crlf)};
            OrgTree re = s.tree;
            ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, e, &re)) << c.name << (crlf ? " (CR LF)" : "");
            if (!c.keeps) continue;
            const auto first = [](const OrgTree& t) { return t.green()->childAt(0).node->childAt(1).node; };
            EXPECT_EQ(first(re), first(s.tree)) << c.name << (crlf ? " (CR LF)" : "");
        }
}

// Edits inside a list re-parse a few of its items: each edit here changes
// where items, the list or the elements after it end, with LF and CR LF.
TEST(Reparse, EditsAmongAListsItemsMatchFullParses) {
    const std::u16string list = u"* L\n- a one\n- b two\n  cont\n- c three\n\n- d four\n  - d1 sub\n  - d2 sub\n"
                                u"- e five\n- f six\n- g seven\n- h eight\ntail words\n";
    struct Case {
        const char* name;
        const char16_t* at; // the edit starts after the first of these
        std::int64_t removed;
        const char16_t* inserted;
    };
    const Case cases[] = {
        {"line break ending the list", u"- e ", 0, u"\n"},
        {"two blank lines ending the list", u"c three\n", 0, u"\n"},
        {"blank line between items removed", u"c three\n", 1, u""},
        {"item indented under the one before", u"sub\n", 0, u"  "},
        {"bullet removed", u"sub\n", 2, u""},
        {"item inserted", u"f six\n", 0, u"- new\n"},
        {"sub-item inserted", u"b two\n", 0, u"  - sub\n"},
        {"continuation line unindented", u"two\n", 2, u""},
        {"begin line with its end two items on", u"d four\n", 0, u"  #+begin_src\n"},
        {"drawer begin with no end", u"e five\n", 0, u"  :D:\n"},
        {"ordered item typed", u"g seven\n", 0, u"1. x\n"},
        {"check box typed", u"- f ", 0, u"[ ] "},
        {"description tag typed", u"- e ", 0, u"t :: "},
        {"heading-free paragraph typed at the end", u"h eight\n", 0, u"after\n"},
        {"blank line and paragraph typed at the end", u"h eight\n", 0, u"\nafter\n"},
        {"letter typed on a new last line", u"h eight\n", 0, u"x"},
        {"item lines joined", u"e five", 1, u" "},
        {"two items removed", u"- e five\n", 18, u""},
        {"line typed after the paragraph after the list", u"tail words\n", 0, u"d"},
        {"paragraph after the list made an item", u"h eight\n", 0, u"- "},
    };
    std::u16string withEnd = list;
    withEnd.insert(withEnd.find(u"- h eight"), u"  #+end_src\n");
    const auto crlfOf = [](std::u16string_view x) {
        std::u16string out;
        for (char16_t u : x) {
            if (u == u'\n') out += u'\r';
            out += u;
        }
        return out;
    };
    for (bool crlf : {false, true})
        for (const std::u16string& text : {list, withEnd})
            for (const auto& c : cases) {
                const auto from = text.find(c.at) + std::u16string_view(c.at).size();
                const std::u16string before = text.substr(0, from), cut = text.substr(from, static_cast<std::size_t>(c.removed));
                const std::u16string after = text.substr(from + cut.size());
                const auto form = [&](std::u16string_view x) { return crlf ? crlfOf(x) : std::u16string(x); };
                const Step s = parsed(form(before) + form(cut) + form(after));
                const auto start = static_cast<std::int64_t>(form(before).size());
                const TextEdit e{{start, start + static_cast<std::int64_t>(form(cut).size())}, form(c.inserted)};
                EXPECT_TRUE(reparsesLikeFullParse(s.tree, s.text, e)) << c.name << (crlf ? " (CR LF)" : "");
            }
    // Random edits among a long list's items, nested ones among them.
    std::u16string text = u"* List\n";
    for (int k = 0; k < 300; ++k)
        text += (k % 7 == 3 ? u"  - sub " : u"- item ") + utf8ToUtf16(std::to_string(k)) + (k % 11 == 5 ? u"\n\n" : u"\n");
    Step step = parsed(text);
    Edits edits(11);
    for (int k = 0; k < 300; ++k) {
        const TextEdit e = edits.next(step.text);
        OrgTree next = step.tree;
        ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << "edit " << k;
        step.text = e.apply(step.text);
        step.tree = std::move(next);
    }
}

// One heading over one list whose items nest five deep. Edits that change
// the nesting in the first items, the middle and the last ones match full
// parses, with LF and CR LF, and each parses again only the items around it:
// the list's other items keep their nodes.
TEST(Reparse, EditsInADeeplyNestedListMatchFullParsesAndKeepFarItems) {
    constexpr int tops = 60;
    const auto make = [](bool crlf) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        std::u16string t = u"* L" + nl;
        for (int k = 0; k < tops; ++k)
            for (int depth = 0; depth < 5; ++depth)
                t += std::u16string(static_cast<std::size_t>(2 * depth), u' ') + u"- i" + utf8ToUtf16(std::to_string(k)) +
                     u" d" + utf8ToUtf16(std::to_string(depth)) + u" words" + nl;
        return t;
    };
    // The item nodes of `now` that `before` does not hold.
    const auto itemsMade = [](const GreenNode& before, const GreenNode& now) {
        const auto old = allNodes(before);
        int made = 0;
        for (const auto* n : allNodes(now)) made += n->kind() == SyntaxKind::item && !old.count(n) ? 1 : 0;
        return made;
    };
    struct Case {
        const char* name;
        int depth;       // of the line the edit is on
        bool atLineEnd;  // else at its start
        int removed;
        const char16_t* inserted; // "\n" stands for the text's line end
    };
    const Case cases[] = {
        {"line indented", 2, false, 0, u"  "},
        {"line outdented", 3, false, 2, u""},
        {"line outdented to the margin's list", 4, false, 8, u""},
        {"new item", 2, true, 0, u"\n    - new"},
        {"item ending three sublists", 4, true, 0, u"\n  - back"},
        {"new top item", 4, true, 0, u"\n- top"},
        {"blank line in an item", 3, true, 0, u"\n"},
        {"line at the margin cutting the list", 3, true, 0, u"\nik"},
        {"bullet removed", 1, false, 4, u""},
        {"two lines joined", 2, true, 1, u" "},
    };
    const auto lineOf = [](const std::u16string& t, const std::u16string& nl, int top, int depth) {
        const std::u16string tag = u"- i" + utf8ToUtf16(std::to_string(top)) + u" d" + utf8ToUtf16(std::to_string(depth)) + u" ";
        const auto at = t.find(tag);
        return std::make_pair(t.rfind(nl, at) + nl.size(), t.find(nl, at));
    };
    for (bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        const Step s = parsed(make(crlf));
        for (int top : {0, 1, tops / 2, tops - 1})
            for (const auto& c : cases) {
                const auto [start, end] = lineOf(s.text, nl, top, c.depth);
                auto from = static_cast<std::int64_t>(c.atLineEnd ? end : start);
                std::u16string inserted = c.inserted;
                for (std::size_t k = inserted.find(u'\n'); crlf && k != std::u16string::npos; k = inserted.find(u'\n', k + 2))
                    inserted.insert(k, u"\r");
                // Lines joined: the line end removed, whichever it is.
                const std::int64_t removed = c.atLineEnd && c.removed ? static_cast<std::int64_t>(nl.size()) : c.removed;
                const TextEdit e{{from, from + removed}, inserted};
                OrgTree re = s.tree;
                ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, e, &re)) << c.name << " in item " << top << " crlf " << crlf;
                EXPECT_LE(itemsMade(*s.tree.green(), *re.green()), 25) << c.name << " in item " << top << " crlf " << crlf;
            }
        // A line typed at the margin in the second item, then keys at the
        // text's end: a line of letters, Return, a letter taken back.
        Step step = s;
        const auto n = static_cast<std::int64_t>(nl.size());
        const auto margin = static_cast<std::int64_t>(lineOf(step.text, nl, 1, 3).second);
        const auto textEnd = [&] { return static_cast<std::int64_t>(step.text.size()); };
        const std::vector<std::function<TextEdit()>> keys = {
            [&] { return TextEdit{{margin, margin}, nl}; },
            [&] { return TextEdit{{margin + n, margin + n}, u"i"}; },
            [&] { return TextEdit{{textEnd(), textEnd()}, u"a"}; },
            [&] { return TextEdit{{textEnd(), textEnd()}, u"b"}; },
            [&] { return TextEdit{{textEnd(), textEnd()}, nl}; },
            [&] { return TextEdit{{textEnd(), textEnd()}, u"d"}; },
            [&] { return TextEdit{{textEnd() - 1, textEnd()}, u""}; },
            [&] { return TextEdit{{margin + n, margin + n + 1}, u""}; },
        };
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const TextEdit e = keys[k]();
            OrgTree next = step.tree;
            ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << "key " << k << " crlf " << crlf;
            EXPECT_LE(itemsMade(*step.tree.green(), *next.green()), 25) << "key " << k << " crlf " << crlf;
            step.text = e.apply(step.text);
            step.tree = std::move(next);
        }
        // Random changes of nesting: lines indented, outdented, typed at
        // the margin or removed, items and blank lines put in.
        std::mt19937 rng(crlf ? 7 : 3);
        for (int k = 0; k < 400; ++k) {
            std::vector<std::int64_t> starts{0};
            for (auto at = step.text.find(nl); at != std::u16string::npos && at + n < step.text.size();
                 at = step.text.find(nl, at + 1))
                starts.push_back(static_cast<std::int64_t>(at) + n);
            const std::int64_t ls = starts[1 + rng() % (starts.size() - 1)];
            const auto le = static_cast<std::int64_t>(step.text.find(nl, static_cast<std::size_t>(ls)));
            const std::u16string spaces(2 * (rng() % 6), u' ');
            TextEdit e{{ls, ls}, u"  "};
            switch (rng() % 6) {
            case 0: break;
            case 1: e.range.end = step.text.compare(static_cast<std::size_t>(ls), 2, u"  ") == 0 ? ls + 2 : ls; e.replacement = u""; break;
            case 2: e.replacement = spaces + u"- n" + nl; break;
            case 3: e = {{le, le}, nl + (rng() % 2 ? spaces + u"x" : u"")}; break;
            case 4: e = {{ls, le + n}, u""}; break;
            default: e = {{le, le + n}, u""}; break;
            }
            OrgTree next = step.tree;
            ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << "random " << k << " crlf " << crlf;
            step.text = e.apply(step.text);
            step.tree = std::move(next);
        }
    }
}

// Cases that once made a local strategy differ from a full parse.
TEST(Reparse, KnownHardCases) {
    struct Case {
        const char* name;
        std::u16string text;
        TextEdit edit;
    };
    const Case cases[] = {
        {"file properties after a comment", u"\n\n# c\n:PROPERTIES:\n:ID: 1\n:END:\nText\n", {{36, 36}, u"\nmore"}},
        {"comment before file properties undone", u"# c\n:PROPERTIES:\n:ID: 1\n:END:\nText\n", {{0, 1}, u"x"}},
        {"paragraph before a drawer made a comment", u"x\n:PROPERTIES:\n:ID: 1\n:END:\nText\n", {{0, 1}, u"#"}},
        {"line before a section's drawer deleted", u"* H\nx\n:PROPERTIES:\n:ID: 1\n:END:\n", {{4, 6}, u""}},
        {"line before planning deleted", u"* H\nx\nSCHEDULED: <2024-01-01>\n", {{4, 6}, u""}},
        {"end line deleted", u"* H\ntext\n#+BEGIN_SRC\ncode\n#+END_SRC\nafter\n", {{26, 36}, u""}},
        {"begin line typed", u"* H\n\nfirst\n\nsecond\n\nthird\n", {{13, 13}, u"#+BEGIN_SRC\n"}},
        {"end line typed", u"* H\n\n#+BEGIN_SRC\ncode\n\nmore\n", {{21, 21}, u"#+END_SRC\n"}},
        {"demoted first heading", u"** A\ntext\n** B\n** C\n", {{0, 0}, u"*"}},
        {"promoted first heading", u"** A\ntext\n*** B\n** C\n* D\n", {{0, 1}, u""}},
        {"last heading demoted", u"* A\n* B\nx\n* C\ny\n", {{11, 11}, u"**"}},
        {"demoted with subsections into the previous section", u"* P\np\n** P1\n* A\na\n** A1\n*** A2\n* B\n",
         {{13, 13}, u"*"}},
        {"demoted below the previous section's last subsection", u"* P\n** P1\n* A\n* B\n", {{10, 10}, u"**"}},
        {"demoted to the level of the previous section", u"** P\n* A\n* B\n", {{5, 5}, u"*"}},
        {"description item separator", u"- a b\n", {{3, 3}, u":: "}},
        {"check box typed", u"- a b\n", {{2, 2}, u"[ ] "}},
        {"joined paragraph lines", u"* H\n\npara one\npara two\n\nend\n", {{13, 14}, u""}},
        {"radio target typed", u"a radio word\nradio\n", {{13, 13}, u"<<<"}},
        {"todo keyword line", u"* A\n#+TODO: X | Y\n* X b\n", {{13, 14}, u"Z"}},
        {"settings line pushed into a block", u"* A\n#+TODO: X | Y\n#+END_SRC\n* X b\n", {{4, 4}, u"#+BEGIN_SRC\n"}},
        // Heading lines edited above settings lines, inside a block or not.
        {"letter at a heading's end above a block", u"* A\n#+BEGIN_SRC\n#+TODO: X | Y\n#+END_SRC\n* X b\n",
         {{3, 3}, u"x"}},
        {"Return at a heading's end above a settings line", u"* A\n#+TODO: X | Y\n* X b\n", {{3, 3}, u"\n"}},
        {"heading split in two above a block", u"* A B\n#+BEGIN_SRC\n#+TODO: X | Y\n#+END_SRC\n* X b\n",
         {{3, 4}, u"\n** "}},
        {"heading made text above a stray end line", u"* A\n#+END_SRC\n#+TODO: X | Y\n* X b\n", {{0, 1}, u"x"}},
        // Return and BackSpace at a heading's end: the blank lines between
        // the heading and a planning line or a property drawer decide
        // whether those belong to the heading.
        {"Return at a heading's end above planning", u"* H\nSCHEDULED: <2024-01-01 Mon>\ntext\n", {{3, 3}, u"\n"}},
        {"Return at a heading's end above a property drawer", u"* H\n:PROPERTIES:\n:ID: 1\n:END:\ntext\n",
         {{3, 3}, u"\n"}},
        {"blank line below a heading removed above planning", u"* H\n\nSCHEDULED: <2024-01-01 Mon>\n", {{3, 4}, u""}},
        {"blank line below a heading removed above a drawer", u"* H\n\n:PROPERTIES:\n:ID: 1\n:END:\n", {{3, 4}, u""}},
        {"blank line below a heading removed above text", u"* H\n\n\npara\n", {{3, 4}, u""}},
        {"Return at a subsection's heading end", u"* A\n** B\ntext\n*** C\nx\n* D\n", {{8, 8}, u"\n"}},
        {"Return at a heading's end above the next heading", u"* A\n* B\n", {{3, 3}, u"\n"}},
        {"Return at the last heading's end", u"* A\nx\n* B", {{9, 9}, u"\n"}},
        {"Return at a heading's end (CR LF)", u"* H\r\ntext\r\n", {{3, 3}, u"\r\n"}},
        {"Return between a heading's CR and LF", u"* H\r\ntext\r\n", {{4, 4}, u"\n"}},
        {"heading's level changed with a Return", u"* A\ntext\n** B\n", {{0, 3}, u"** A\n"}},
        // Return in the middle of a heading, or lines typed right below it:
        // the new lines may join the first elements, or let the heading take
        // in a planning line or a property drawer.
        {"Return in a heading above text", u"* A B\ntext\n\nmore\n** S\nx\n", {{3, 4}, u"\n"}},
        {"Return in a heading above a subsection", u"* A B\n** S\nx\n", {{3, 4}, u"\n"}},
        {"Return in the last heading", u"* A\nx\n* B C", {{9, 10}, u"\n"}},
        {"Return in a heading above planning", u"* A B\nSCHEDULED: <2024-01-01 Mon>\ntext\n", {{3, 4}, u"\n"}},
        {"Return in a heading above a property drawer", u"* A B\n:PROPERTIES:\n:ID: 1\n:END:\ntext\n",
         {{3, 4}, u"\n"}},
        {"line below a heading removed above a drawer", u"* H\nx\n:PROPERTIES:\n:ID: 1\n:END:\ntext\n",
         {{3, 5}, u""}},
        {"line below a heading removed above planning", u"* H\nx\n\nSCHEDULED: <2024-01-01 Mon>\nmore\n",
         {{3, 5}, u""}},
        {"Return in a heading makes an item above a list", u"* A - b\n- c\n- d\n\ntext\n", {{3, 4}, u"\n"}},
        {"Return in a heading makes a keyword above a table", u"* A #+NAME: t\n| a |\n| b |\n", {{3, 4}, u"\n"}},
        {"Return in a heading makes a footnote above text", u"* A [fn:1] b\ntext\n\n\nmore\n", {{3, 4}, u"\n"}},
        {"Return in a heading (CR LF)", u"* A B\r\ntext\r\n** S\r\n", {{3, 4}, u"\r\n"}},
        // The first element after the new lines is a drawer or block: the
        // new lines end above it, take it in, or pair with its end line.
        {"Return in a heading above a logbook", u"* A B\n:LOGBOOK:\nCLOCK: x\n\n\n:END:\ntext\n", {{3, 4}, u"\n"}},
        {"Return in a heading above a block (CR LF)", u"* A B\r\n#+BEGIN_QUOTE\r\nq\r\n#+END_QUOTE\r\nt\r\n",
         {{3, 4}, u"\r\n"}},
        {"Return in a heading above a dynamic block", u"* A B\n#+BEGIN: clocktable\nx\n#+END:\n", {{3, 4}, u"\n"}},
        {"Return in a heading above an environment", u"* A B\n\\begin{equation}\nx\n\\end{equation}\n",
         {{3, 4}, u"\n"}},
        {"Return in a heading makes an item over an indented drawer", u"* A - b\n  :D:\n  x\n  :END:\n  more\ntext\n",
         {{3, 4}, u"\n"}},
        {"Return in a heading makes an item above a drawer", u"* A - b\n:D:\nx\n:END:\ntext\n", {{3, 4}, u"\n"}},
        {"Return in a heading makes a footnote over a drawer", u"* A [fn:1] b\n:D:\nx\n:END:\nmore\n\n\nend\n",
         {{3, 4}, u"\n"}},
        {"Return in a heading makes a keyword above a block", u"* A #+NAME: n\n#+BEGIN_SRC\ncode\n#+END_SRC\n",
         {{3, 4}, u"\n"}},
        {"Return in a heading makes a begin line over a drawer", u"* A #+BEGIN_SRC\n:D:\nx\n:END:\n#+END_SRC\n",
         {{3, 4}, u"\n"}},
        {"Return in a heading makes a drawer line above a drawer", u"* A :X:\n:D:\nx\n:END:\ntext\n",
         {{3, 4}, u"\n"}},
        {"Return in a heading above a drawer without its end", u"* A B\n:D:\nx\n#+BEGIN_SRC\n#+END_SRC\n",
         {{3, 4}, u"\n"}},
        {"line below a heading removed above a logbook", u"* A\nB\n:LOGBOOK:\nCLOCK: x\n:END:\n", {{3, 5}, u" "}},
        {"Return in a heading above a property drawer made a logbook",
         u"* A B\n:PROPERTIES:\n:ID: 1\n:END:\n:LOGBOOK:\nx\n:END:\n", {{3, 4}, u"\n"}},
        {"Return in a subsection's heading", u"* A\n** B C\ntext\n*** D\nx\n* E\n", {{8, 9}, u"\n"}},
        {"heading made text below a begin line", u"#+BEGIN_SRC\n* A\n#+TODO: X | Y\n#+END_SRC\n* X b\n",
         {{12, 13}, u"x"}},
        // A key that upper-cases to a settings key only under full case mapping.
        {"non-ASCII settings key pushed into a block", u"* A\n#+\u017Ftartup: fold\n#+END_SRC\n* B\n",
         {{4, 4}, u"#+BEGIN_SRC\n"}},
        // Edits whose effect reaches past the lines they touch.
        {"plus typed under a grid", u"* H\n+--+\n| a |\n+--+\n1 agreed\n", {{20, 20}, u"+"}},
        {"grid's top rule typed last", u"* H\n| a |\n| b |\n+--+\n", {{4, 4}, u"+--+\n"}},
        {"stray begin line mended inside a drawer",
         u"* H\n:D:\n#+BEGI_SRC\n:END:\ntext\n#+BEGIN_SRC\ncode\n#+END_SRC\n", {{14, 14}, u"N"}},
        {"dynamic block end broken below its drawer",
         u"* H\n:D:\n#+BEGIN: x\npara one\n\npara two\n:END:\n#+END:\n", {{44, 45}, u"_"}},
        {"block begin broken over an inline task",
         u"* H\n#+BEGIN_SRC\n*************** TODO task\ncode\n#+END_SRC\nbody\n*************** END\n",
         {{5, 6}, u"_"}},
        {"drawer begin broken over an inline task",
         u"* H\n:D:\n*************** TODO task\n:END:\nbody\n*************** END\n", {{4, 5}, u"_"}},
        {"latex begin broken over an inline task",
         u"* H\n\\begin{x}\n*************** TODO task\n\\end{x}\nbody\n*************** END\n", {{4, 5}, u"_"}},
        {"begin line above the file's drawer commented out",
         u"#+BEGIN_SRC\n:PROPERTIES:\n:ID: 1\n:END:\n#+END_SRC\ntext\n* H\n", {{0, 2}, u"# "}},
        {"item line holding the file's drawer emptied", u"- a\n  :PROPERTIES:\n  :ID: 1\n  :END:\ntext\n* H\n",
         {{0, 3}, u""}},
        // A check box ends its line's text; a letter after it, even between
        // the CR and the LF, makes it plain text.
        {"letter typed after a check box", u"- [ ]\n more\n", {{5, 5}, u"0"}},
        {"letter typed after a check box (CR LF)", u"- [ ]\r\n more\r\n", {{5, 5}, u"0"}},
        {"letter typed between a check box's CR and LF", u"x\r\n- [ ]\r\n more\r\nafter\r\n", {{9, 9}, u"0"}},
        {"letter removed between a check box's CR and LF", u"- [ ]\r0\n more\r\n", {{6, 7}, u""}},
        {"line feed removed after a check box's CR", u"- [ ]\r\n more\r\n", {{6, 7}, u""}},
        // A heading line longer than the blocks the pairing check reads
        // back through, above a line that may end a pair and one made an item.
        {"item typed below a very long heading line", u"* H " + std::u16string(70000, u'h') + u"\n\\a\nc d\n",
         {{70008, 70008}, u"- "}},
        {"item typed below a very long heading line (CR LF)",
         u"* H " + std::u16string(70000, u'h') + u"\r\n\\a\r\nc d\r\n", {{70010, 70010}, u"- "}},
    };
    for (const auto& c : cases) {
        const Step s = parsed(c.text);
        EXPECT_TRUE(reparsesLikeFullParse(s.tree, s.text, c.edit)) << c.name;
    }
}

TEST(Reparse, ElementStrategySharesEverythingOffThePath) {
    bench::OrgCorpus corpus(5);
    std::u16string text = utf8ToUtf16(corpus.generate(20000));
    text = text.substr(text.find(u"\n\n") + 2);
    const Step s = parsed(text);
    // A letter typed inside the opening paragraph.
    const auto at = static_cast<std::int64_t>(text.find(u"words"));
    const TextEdit e{{at, at}, u"x"};
    OrgTree re = s.tree;
    ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, e, &re));
    EXPECT_EQ(unsharedOffPath(*s.tree.green(), *re.green(), at), std::vector<std::string>{});
}

// Which edits the narrowest strategy takes: when it does, every node off the
// path to the edit is shared; when it declines, the wider strategies parse
// the element before the edited one again too.
TEST(Reparse, ElementStrategyTakesOnlyEditsThatKeepLineClasses) {
    const std::u16string text = u"* H\n\nintro words\n\n- a b\n- c d\n\nlast one\nline two\n* Next\n";
    auto at = [&](std::u16string_view what) { return static_cast<std::int64_t>(text.find(what)); };
    struct Case {
        const char* name;
        TextEdit edit;
        bool elementOnly;
    };
    const Case cases[] = {
        {"letter inside an item's paragraph", {{at(u"a b") + 2, at(u"a b") + 2}, u"x"}, true},
        {"letter in the last paragraph", {{at(u"two"), at(u"two")}, u"x"}, true},
        {"description separator typed", {{at(u"a b") + 1, at(u"a b") + 1}, u" ::"}, false},
        {"check box typed", {{at(u"a b"), at(u"a b")}, u"[ ] "}, false},
        {"first character after the bullet", {{at(u"a b"), at(u"a b")}, u"x"}, false},
        {"two lines joined", {{at(u"\nline two"), at(u"\nline two") + 1}, u" "}, false},
        // The line feed splices into the paragraph, which keeps its tokens.
        {"line split", {{at(u"one"), at(u"one")}, u"\n"}, true},
        {"heading demoted", {{at(u"* Next"), at(u"* Next")}, u"*"}, false},
    };
    const Step s = parsed(text);
    for (const auto& c : cases) {
        OrgTree re = s.tree;
        ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, c.edit, &re)) << c.name;
        EXPECT_EQ(unsharedOffPath(*s.tree.green(), *re.green(), c.edit.range.start).empty(), c.elementOnly) << c.name;
    }
}
