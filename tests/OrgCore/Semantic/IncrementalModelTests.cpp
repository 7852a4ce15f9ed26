#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"
#include "tests/LineEndTesting.h"

using namespace quivane;
using quivane::testing::toCRLF;

namespace {

::testing::AssertionResult sameModel(const DocumentModel& a, const DocumentModel& b) {
    if (a.headings.size() != b.headings.size())
        return ::testing::AssertionFailure() << a.headings.size() << " headings against " << b.headings.size();
    for (std::size_t k = 0; k < a.headings.size(); ++k)
        if (!(a.headings[k] == b.headings[k]))
            return ::testing::AssertionFailure() << "heading " << k << " \"" << utf16ToUtf8(a.headings[k].title)
                                                 << "\" differs";
    if (a.fileTags != b.fileTags) return ::testing::AssertionFailure() << "file tags differ";
    if (a.fileProperties != b.fileProperties) return ::testing::AssertionFailure() << "file properties differ";
    if (a.tables != b.tables) return ::testing::AssertionFailure() << "tables differ";
    if (a.srcBlocks != b.srcBlocks) return ::testing::AssertionFailure() << "source blocks differ";
    if (a.links != b.links) return ::testing::AssertionFailure() << "links differ";
    return ::testing::AssertionSuccess();
}

// Documents with everything the model reads: the benchmark corpus, and lines
// that make file tags and properties, inherited header arguments and links.
std::u16string document(std::mt19937& rng) {
    if (rng() % 2) {
        bench::OrgCorpus corpus(rng());
        return utf8ToUtf16(corpus.generate(2000 + rng() % 6000));
    }
    static const char16_t* lines[] = {
        u"* A\n", u"** B :t:\n", u"*** TODO C\n", u"* DONE D\n", u"text [[https://x.org][x]]\n", u"<2024-01-02 Tue>\n",
        u":PROPERTIES:\n", u":header-args: :results silent\n", u":CATEGORY: c\n", u":END:\n",
        u"SCHEDULED: <2024-01-01 Mon>\n", u"#+BEGIN_SRC sh :dir /tmp\n", u"echo\n", u"#+END_SRC\n", u"#+NAME: n\n",
        u"| a | b |\n", u"|---+---|\n", u"#+TBLFM: $1=1\n", u"#+FILETAGS: :f:\n", u"#+PROPERTY: header-args :var x=1\n",
        u"CLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\n", u"\n", u"- item\n"};
    std::u16string t;
    const auto count = 5 + rng() % 40;
    for (std::size_t k = 0; k < count; ++k) t += lines[rng() % std::size(lines)];
    return t;
}

TextEdit edit(std::mt19937& rng, const std::u16string& text) {
    static const char16_t* inserted[] = {u"x",          u"\n",         u"* ",        u"*",  u"** New\n",
                                         u":END:\n",    u"| 1 | 2 |\n", u"#+FILETAGS: :g:\n", u"TODO ",
                                         u"[[y]]",      u"#+BEGIN_SRC python\n", u"<2024-03-03>", u":ID: 7\n",
                                         u":PROPERTIES:\n"};
    const auto size = static_cast<std::int64_t>(text.size());
    const auto p = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(size + 1));
    switch (rng() % 4) {
    case 0: return {{p, std::min(size, p + 1 + static_cast<std::int64_t>(rng() % 20))}, u""};
    default: return {{p, p}, inserted[rng() % std::size(inserted)]};
    }
}

// An edit found by the text it replaces.
struct Edit {
    std::u16string_view what, by;
};

// Replaces the first `what` in `text` by `by` (both written with LF ends,
// turned to CR LF for a CR LF text) and brings the tree and the model up
// to date with the edit.
::testing::AssertionResult replaceFirst(std::u16string& text, OrgTree& tree, DocumentModel& model,
                                        std::u16string_view what, std::u16string_view by, bool crlf,
                                        const OrgSettings& settings = OrgSettings::defaults()) {
    const std::u16string from = crlf ? toCRLF(what) : std::u16string(what);
    const std::u16string to = crlf ? toCRLF(by) : std::u16string(by);
    const auto at = text.find(from);
    if (at == std::u16string::npos) return ::testing::AssertionFailure() << "no " << utf16ToUtf8(from);
    const auto start = static_cast<std::int64_t>(at);
    const TextEdit edit{{start, start + static_cast<std::int64_t>(from.size())}, to};
    OrgTree next = OrgParser::reparse(tree, text, edit, settings);
    text = edit.apply(text);
    model = DocumentModel::updated(std::move(model), tree, next);
    tree = std::move(next);
    return ::testing::AssertionSuccess();
}

} // namespace

// After every edit of a random stream the model brought up to date from the
// previous one equals a model made afresh from the new tree.
TEST(IncrementalModel, FollowsRandomEditStreamsLikeAFreshModel) {
    std::mt19937 rng(31);
    const OrgSettings& defaults = OrgSettings::defaults();
    for (int doc = 0; doc < 40; ++doc) {
        std::u16string text = document(rng);
        OrgTree tree = OrgParser::parse(text, defaults);
        DocumentModel model(tree);
        for (int k = 0; k < 40; ++k) {
            const TextEdit e = edit(rng, text);
            OrgTree next = OrgParser::reparse(tree, text, e, defaults);
            text = e.apply(text);
            model = DocumentModel::updated(std::move(model), tree, next);
            tree = std::move(next);
            ASSERT_TRUE(sameModel(model, DocumentModel(tree))) << "document " << doc << ", edit " << k;
        }
    }
}

// The same for a document of many top-level sections, which the tree holds
// in groups: only the changed sections are read again, found among groups.
TEST(IncrementalModel, FollowsEditsAmongManyTopLevelSections) {
    std::mt19937 rng(8);
    const OrgSettings& defaults = OrgSettings::defaults();
    // Short pieces of every kind, each under a top-level heading of its own.
    std::u16string text;
    for (int parts = 0; parts < 620;) {
        const std::u16string piece = document(rng);
        if (piece.size() > 1200) continue;
        text += u"* Part\n" + piece;
        ++parts;
    }
    OrgTree tree = OrgParser::parse(text, defaults);
    ASSERT_GT(tree.green()->childCount(), 600u);
    DocumentModel model(tree);
    for (int k = 0; k < 30; ++k) {
        // One to three edits before the model follows, as when it lags.
        OrgTree next = tree;
        for (std::uint32_t n = 1 + rng() % 3; n-- > 0;) {
            const TextEdit e = edit(rng, text);
            next = OrgParser::reparse(next, text, e, defaults);
            text = e.apply(text);
        }
        model = DocumentModel::updated(std::move(model), tree, next);
        tree = std::move(next);
        ASSERT_TRUE(sameModel(model, DocumentModel(tree))) << "edit " << k;
    }
}

// A model that lags behind several edits (the worker's model, brought up to
// date once the keys pause) is brought up to date from the tree it was made
// of, whatever places the edits touched.
TEST(IncrementalModel, CatchesUpOverEditsAtSeveralPlaces) {
    const OrgSettings& defaults = OrgSettings::defaults();
    std::u16string base = u"#+FILETAGS: :f:\nOpening [[zero]] words.\n";
    for (int k = 0; k < 400; ++k) {
        const std::u16string n = utf8ToUtf16(std::to_string(k));
        base += u"* TODO Part " + n + u" :t" + n + u":\n:PROPERTIES:\n:header-args: :dir d" + n +
                u"\n:END:\n** Child [[link" + n + u"]]\n| a | " + n + u" |\n#+begin_src sh\necho\n#+end_src\n";
    }
    const auto at = [&](const std::u16string& text, std::u16string_view what) {
        return static_cast<std::int64_t>(text.find(what));
    };
    const auto end = static_cast<std::int64_t>(base.size());
    struct Case {
        const char* name;
        std::vector<TextEdit> edits; // at places in the first text, applied from the last
    };
    const std::int64_t top = at(base, u"Part 3 "), middle = at(base, u"Part 200 "), last = at(base, u"Part 399 ");
    const Case cases[] = {
        {"a letter at both ends", {{{top, top}, u"x"}, {{end, end}, u"y"}}},
        {"before the first heading and at the end", {{{10, 10}, u"w"}, {{end - 2, end - 2}, u"z"}}},
        {"inside one section", {{{middle + 5, middle + 5}, u"new words "}}},
        {"three places, each a line break", {{{top, top}, u"\n"}, {{middle, middle}, u"\n"}, {{last, last}, u"\n"}}},
        {"a section added in the middle and one at the end",
         {{{middle - 7, middle - 7}, u"* Added\n"}, {{end, end}, u"* Last\n"}}},
        {"a section taken away at the top and text at the end",
         {{{at(base, u"* TODO Part 1 "), at(base, u"* TODO Part 2 ")}, u""}, {{end - 60, end - 60}, u"q"}}},
        {"a heading's level raised and one lowered",
         {{{top - 7, top - 7}, u"*"}, {{at(base, u"** Child [[link300"), at(base, u"** Child [[link300") + 1}, u""}}},
        {"file tags changed at the end", {{{top, top}, u"x"}, {{end, end}, u"#+FILETAGS: :g:\n"}}},
        {"a property of the file in a section", {{{middle - 7, middle - 7}, u"#+PROPERTY: header-args :x 1\n"}}},
        {"a keyword changed, a priority added and a tag taken away",
         {{{top - 5, top - 1}, u"DONE"},
          {{middle, middle}, u"[#B] "},
          {{at(base, u":t399:"), at(base, u":t399:") + 6}, u""}}},
    };
    for (const Case& c : cases) {
        std::u16string text = base;
        const OrgTree first = OrgParser::parse(text, defaults);
        OrgTree tree = first;
        std::vector<TextEdit> edits = c.edits;
        std::sort(edits.begin(), edits.end(),
                  [](const TextEdit& a, const TextEdit& b) { return a.range.start > b.range.start; });
        for (const TextEdit& e : edits) {
            tree = OrgParser::reparse(tree, text, e, defaults);
            text = e.apply(text);
        }
        const DocumentModel model = DocumentModel::updated(DocumentModel(first), first, tree);
        EXPECT_TRUE(sameModel(model, DocumentModel(OrgParser::parse(text, defaults)))) << c.name;
    }
}

// Given settings stay with the model; a tree with other settings is read again.
TEST(IncrementalModel, KeepsGivenSettingsAndRereadsOnNewSettings) {
    const OrgSettings& defaults = OrgSettings::defaults();
    std::u16string text = u"* A\n:PROPERTIES:\n:X: 1\n:END:\n** B\n* C\n";
    OrgTree tree = OrgParser::parse(text, defaults);
    SemanticSettings all;
    all.propertyInheritance.kind = SemanticSettings::PropertyInheritance::Kind::all;
    DocumentModel model(tree, all);
    const TextEdit e{{static_cast<std::int64_t>(text.find(u"* C")) + 2, static_cast<std::int64_t>(text.find(u"* C")) + 2},
                     u"x"};
    OrgTree next = OrgParser::reparse(tree, text, e, defaults);
    model = DocumentModel::updated(std::move(model), tree, next);
    EXPECT_TRUE(sameModel(model, DocumentModel(next, all)));
    ASSERT_TRUE(model.property(u"X", 1));
    EXPECT_EQ(model.property(u"X", 1)->value, u"1");

    const std::u16string other = u"#+TODO: A | C\n" + e.apply(text);
    const OrgTree reread = OrgParser::parse(other, defaults);
    const DocumentModel fresh = DocumentModel::updated(DocumentModel(next), next, reread);
    EXPECT_TRUE(sameModel(fresh, DocumentModel(reread)));
    EXPECT_EQ(fresh.headings[0].todo, std::optional<std::u16string>(u"A"));
}

// Blocks whose arguments come out the same share one map, and keep sharing
// it when an edit above them moves the headings their values come from.
TEST(IncrementalModel, BlocksAlikeShareTheirArguments) {
    const std::u16string text = u"* top\n"
                                u"* h\n:PROPERTIES:\n:header-args: :results output\n:END:\n"
                                u"#+begin_src sh\n#+end_src\n#+begin_src sh\n#+end_src\n"
                                u"#+begin_src sh :cache yes\n#+end_src\n#+begin_src sh\n#+end_src\n";
    const auto check = [](const DocumentModel& m, std::int64_t heading) {
        ASSERT_EQ(m.srcBlocks.size(), 4u);
        const auto& blocks = m.srcBlocks;
        EXPECT_TRUE(blocks[0].headerArguments.sharesWith(blocks[1].headerArguments));
        EXPECT_TRUE(blocks[0].headerArguments.sharesWith(blocks[3].headerArguments));
        EXPECT_FALSE(blocks[0].headerArguments.sharesWith(blocks[2].headerArguments));
        const auto value = [](const SrcBlockInfo& block, const std::u16string& key) {
            const auto found = block.headerArguments.find(key);
            return found == block.headerArguments.end() ? std::nullopt : std::optional(found->second);
        };
        for (const auto& block : blocks)
            EXPECT_EQ(value(block, u":results"),
                      Resolved<std::u16string>(u"output", ValueSource::heading(heading)));
        EXPECT_EQ(value(blocks[2], u":cache"), Resolved<std::u16string>(u"yes", ValueSource::element()));
    };
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    const DocumentModel model(tree);
    check(model, 1);

    // The sections below the new one keep their nodes, so only their indices move.
    const TextEdit edit{{0, 0}, u"* new\n"};
    const OrgTree next = OrgParser::reparse(tree, text, edit, OrgSettings::defaults());
    const DocumentModel moved = DocumentModel::updated(model, tree, next);
    check(moved, 2);
    EXPECT_EQ(moved.srcBlocks, DocumentModel(next).srcBlocks);
    // The earlier model keeps its own values.
    check(model, 1);
}

// A file of CR LF line ends gives the model of the same file with LF ends,
// offsets apart, after edits of keywords, priorities, tags and properties at
// its start, in its middle and at its end; and the model brought up to date
// equals a fresh one.
TEST(IncrementalModel, CrLfFilesGiveTheModelOfLfFiles) {
    const OrgSettings& defaults = OrgSettings::defaults();
    std::u16string lf;
    for (int k = 0; k < 60; ++k) {
        const std::u16string n = utf8ToUtf16(std::to_string(k));
        lf += u"* TODO [#A] Part " + n + u" :t" + n + u":\n:PROPERTIES:\n:ID: i" + n +
              u"\n:END:\n** Child [[link" + n + u"]]\nSCHEDULED: <2024-01-02 Tue>\n";
    }
    // Each edit is found by the text it replaces, in either form.
    const Edit edits[] = {
        {u"TODO [#A] Part 0 ", u"DONE Part 0 "},
        {u":ID: i30", u":ID: moved\n:CREATED: [2024-01-01]"},
        {u"Part 31 :t31:", u"Part 31 :u:v:"},
        {u"* TODO [#A] Part 59", u"* NEXT [#C] Part 59"},
    };
    for (const bool crlf : {false, true}) {
        std::u16string text = crlf ? toCRLF(lf) : lf;
        OrgTree tree = OrgParser::parse(text, defaults);
        DocumentModel model(tree);
        for (const Edit& e : edits) {
            ASSERT_TRUE(replaceFirst(text, tree, model, e.what, e.by, crlf));
            ASSERT_TRUE(sameModel(model, DocumentModel(tree))) << (crlf ? "CR LF" : "LF");
        }
        std::u16string lfText = text;
        std::erase(lfText, u'\r');
        const DocumentModel same(OrgParser::parse(lfText, defaults));
        ASSERT_EQ(model.headings.size(), same.headings.size());
        for (std::size_t k = 0; k < same.headings.size(); ++k) {
            const HeadingInfo &a = model.headings[k], &b = same.headings[k];
            EXPECT_TRUE(a.todo == b.todo && a.priority() == b.priority() && a.title == b.title && a.level == b.level &&
                        a.parent == b.parent && a.localTags == b.localTags && a.properties() == b.properties() &&
                        a.links() == b.links() && a.scheduled() == b.scheduled())
                << "heading " << k << (crlf ? " of the CR LF file" : "");
        }
    }
}

namespace {

// Every fact of two headings, read through the record's accessors; the
// ranges only when `withRanges` (a CR LF file's offsets differ).
::testing::AssertionResult sameFacts(const HeadingInfo& a, const HeadingInfo& b, bool withRanges) {
    const auto differs = [](const char* what) { return ::testing::AssertionFailure() << what << " differs"; };
    if (withRanges && !(a.sectionRange() == b.sectionRange() && a.headingRange == b.headingRange))
        return differs("a range");
    if (a.level != b.level || !(a.parent == b.parent) || a.isDone != b.isDone) return differs("the outline");
    if (!(a.todo == b.todo) || !(a.priority() == b.priority())) return differs("a word");
    if (!(a.title == b.title) || !(a.localTags == b.localTags)) return differs("the title or tags");
    if (!(a.properties() == b.properties())) return differs("properties");
    if (a.scheduled() != b.scheduled() || a.deadline() != b.deadline() || a.closed() != b.closed())
        return differs("planning");
    if (!(a.clocks() == b.clocks()) || !(a.timestamps() == b.timestamps())) return differs("clocks or stamps");
    if (!(a.links() == b.links())) return differs("links");
    return ::testing::AssertionSuccess();
}

} // namespace

// Edits that give plain headings their first rare fact (a priority, a
// planning line, properties, a clock, a stamp, a link), take the last one
// away, or move a heading's facts to a heading put in above them leave every
// heading's facts as a fresh model reads them, in LF and CR LF files alike.
TEST(IncrementalModel, HeadingsGainingAndLosingRareFacts) {
    const OrgSettings& defaults = OrgSettings::defaults();
    std::u16string lf;
    for (int k = 0; k < 8; ++k) {
        const std::u16string n = utf8ToUtf16(std::to_string(k));
        lf += u"* TODO Plain " + n + u" :t:\n* NEXT Full " + n + u"\nSCHEDULED: <2024-01-02 Tue>\n:PROPERTIES:\n:ID: i" +
              n + u"\n:END:\n";
    }
    const Edit edits[] = {
        {u"TODO Plain 1 ", u"TODO [#A] Plain 1 "},
        {u"Plain 2 :t:\n", u"Plain 2 :t:\nDEADLINE: <2024-03-01 Fri>\n"},
        {u"Plain 3 :t:\n", u"Plain 3 :t:\n:PROPERTIES:\n:A: 1\n:END:\n"},
        {u"Plain 4 :t:\n",
         u"Plain 4 :t:\n:LOGBOOK:\nCLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\n:END:\n"
         u"see <2024-01-01 Mon> [[x]]\n"},
        {u"Full 5\nSCHEDULED: <2024-01-02 Tue>\n:PROPERTIES:\n:ID: i5\n:END:\n", u"Full 5\n"},
        {u":ID: i6\n", u""},
        {u"[#A] Plain 1", u"Plain 1"},
        {u"* NEXT Full 7\n", u"* NEXT Full 7\n* Inserted\n"},
        {u"* TODO Plain 0 :t:\n", u""},
        {u"Plain 2 :t:\nDEADLINE: <2024-03-01 Fri>", u"Plain 2 :t:\nDEADLINE: <2024-03-01 Fri 10:00 +1w>"},
    };
    std::vector<HeadingInfo> lfHeadings;
    for (const bool crlf : {false, true}) {
        std::u16string text = crlf ? toCRLF(lf) : lf;
        OrgTree tree = OrgParser::parse(text, defaults);
        DocumentModel model(tree);
        for (const Edit& e : edits) {
            ASSERT_TRUE(replaceFirst(text, tree, model, e.what, e.by, crlf));
            const DocumentModel fresh(tree);
            ASSERT_EQ(model.headings.size(), fresh.headings.size());
            for (std::size_t k = 0; k < fresh.headings.size(); ++k) {
                EXPECT_TRUE(sameFacts(model.headings[k], fresh.headings[k], true))
                    << "heading " << k << " after \"" << utf16ToUtf8(e.by) << "\"" << (crlf ? " in CR LF" : "");
                EXPECT_TRUE(model.headings[k] == fresh.headings[k]);
            }
        }
        if (!crlf) {
            lfHeadings = model.headings;
            continue;
        }
        ASSERT_EQ(model.headings.size(), lfHeadings.size());
        for (std::size_t k = 0; k < lfHeadings.size(); ++k)
            EXPECT_TRUE(sameFacts(model.headings[k], lfHeadings[k], false)) << "heading " << k << " of the CR LF file";
    }
}
