#include <gtest/gtest.h>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgDocument/ViewState.h"
#include "OrgPresentation/Display/Folding.h"
#include "tests/LineEndTesting.h"
#include "tests/OrgPresentation/Display/Printing.h"
#include "tests/OrgPresentation/PresentationTesting.h"

using namespace quivane;
using namespace quivane::Presentation;

namespace {

OrgTree parse(std::u16string_view text) {
    return OrgParser::parse(text, OrgSettings::defaults());
}

std::int64_t at(std::u16string_view text, std::u16string_view what) {
    const auto p = text.find(what);
    EXPECT_NE(p, std::u16string_view::npos) << "fixture lacks a piece";
    return static_cast<std::int64_t>(p);
}

using Set = std::set<std::int64_t>;

// Three levels: A holds A1 (which holds A1x) and A2; B stands alone.
const std::u16string outlineText =
    u"Intro\n* A\na body\n** A1\na1 body\n*** A1x\nx body\n** A2\n* B\nb body\n";

struct Outline {
    std::u16string text = outlineText;
    OrgTree tree = parse(outlineText);
    std::int64_t a = at(text, u"* A\n"), a1 = at(text, u"** A1\n"), a1x = at(text, u"*** A1x"),
                 a2 = at(text, u"** A2"), b = at(text, u"* B");
};

} // namespace

TEST(Outline, EntriesCarryLevelsTitlesEndsAndParents) {
    const Outline o;
    const auto entries = outline(o.tree);
    const auto len = static_cast<std::int64_t>(o.text.size());
    const std::vector<OutlineEntry> expected = {
        {o.a, 1, u"A", o.b, std::nullopt, true}, {o.a1, 2, u"A1", o.a2, 0, false},
        {o.a1x, 3, u"A1x", o.a2, 1, false},      {o.a2, 2, u"A2", o.b, 0, false},
        {o.b, 1, u"B", len, std::nullopt, true},
    };
    EXPECT_EQ(entries, expected);
}

TEST(Outline, EdgeDocuments) {
    EXPECT_TRUE(outline(parse(u"just text\n")).empty());
    // The first heading of two stars is still top level, and overview folds it.
    const auto deep = parse(u"** Deep *bold* title :tag:\n* Next\n");
    const auto entries = outline(deep);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, 2);
    EXPECT_EQ(entries[0].title, u"Deep *bold* title");
    EXPECT_TRUE(entries[0].isTopLevel);
    EXPECT_EQ(foldState(GlobalVisibility::overview, deep).folds, (Set{0, entries[1].start}));
    // A heading with nothing after its stars has an empty title.
    const auto bare = outline(parse(u"* \n"));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].title, u"");
}

// An entry's title is read from the tree, not copied; titles still compare
// by their text, from one tree or two or made by hand, so that a list shown
// is mended only where a title really changed.
TEST(Outline, TitlesCompareByText) {
    const auto first = outline(parse(u"* Deep *bold* title\n* A\n* \n"));
    const auto again = outline(parse(u"Intro\n* Deep *bold* title\n* B\n* \n"));
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(first[0].title.text(), u"Deep *bold* title");
    EXPECT_EQ(first[0].title, again[0].title);
    EXPECT_EQ(first[0].title, OutlineTitle(u"Deep *bold* title"));
    EXPECT_NE(first[1].title, again[1].title); // same length, another text
    EXPECT_NE(first[1].title, OutlineTitle(u"AB"));
    EXPECT_NE(first[1].title, OutlineTitle());
    EXPECT_TRUE(first[2].title.empty());
    EXPECT_EQ(first[2].title, OutlineTitle());
    EXPECT_EQ(first[2].title, again[2].title);
}

// A large document's sections are walked in runs side by side: the entries
// and their parents are those of one walk, across the runs' seams too.
TEST(Outline, ALargeDocumentsEntriesAreThoseOfOneWalk) {
    const std::u16string part = u"* A\na body\n** A1\n*** A1x\nx body\n** A2\n* B\nb body\n";
    std::u16string text = u"Intro\n";
    const std::size_t parts = (std::size_t{17} << 20) / part.size();
    for (std::size_t k = 0; k < parts; ++k)
        text += part;
    const auto entries = outline(parse(text));
    ASSERT_EQ(entries.size(), parts * 5);
    const auto len = static_cast<std::int64_t>(part.size());
    const std::int64_t a1 = at(part, u"** A1"), a1x = at(part, u"*** A1x"), a2 = at(part, u"** A2"),
                       b = at(part, u"* B");
    for (std::size_t k = 0; k < parts; ++k) {
        const std::int64_t base = 6 + static_cast<std::int64_t>(k) * len;
        const auto first = static_cast<std::int64_t>(k * 5);
        const std::vector<OutlineEntry> expected = {
            {base, 1, u"A", base + b, std::nullopt, true},
            {base + a1, 2, u"A1", base + a2, first, false},
            {base + a1x, 3, u"A1x", base + a2, first + 1, false},
            {base + a2, 2, u"A2", base + b, first, false},
            {base + b, 1, u"B", base + len, std::nullopt, true},
        };
        const std::vector<OutlineEntry> found(entries.begin() + first, entries.begin() + first + 5);
        ASSERT_EQ(found, expected) << "part " << k;
    }
}

// The outline made from the previous one after each edit is the one a whole
// walk gives: edits chained in a row, each from the list the last one made,
// in LF and CR LF text of enough top-level sections for the root to group
// them, before, in and after headings, a heading added and removed, and a
// top-level section split and joined.
TEST(Outline, AfterAnEditTheListMadeFromThePreviousOneIsTheWholeWalks) {
    const std::u16string part = u"* A\na body\n** A1\n*** A1x\nx body\n** A2\n* B\nb body\n";
    struct Step {
        const char* name;
        std::u16string before, after; // the first match after the middle
    };
    const std::vector<Step> steps = {
        {"a letter in a body", u"a body", u"a bxody"},
        {"a letter in a title", u"** A1\n", u"** A1y\n"},
        {"a heading added", u"x body\n", u"x body\n** New\n"},
        {"the heading removed", u"** New\n", u""},
        {"a top-level section split", u"a body\n", u"a body\n* Split\n"},
        {"the split joined again", u"* Split\n", u"Split\n"},
        {"a top-level heading demoted", u"* B\n", u"** B\n"},
        {"a sub-heading promoted", u"** A2\n", u"* A2\n"},
        {"text before the first heading", u"Intro", u"Intro more"},
        {"a heading before the first", u"Intro", u"* Zero\nIntro"},
        {"text after the last heading", u"end\n", u"end, and more\n"},
        {"a heading after the last", u"more\n", u"more\n* Last\n*** Deep\n"},
    };
    for (const bool crlf : {false, true}) {
        const auto ends = [&](std::u16string t) { return crlf ? quivane::testing::toCRLF(t) : t; };
        std::u16string text = u"Intro\n";
        for (int k = 0; k < 3000; ++k)
            text += part;
        text += u"end\n";
        text = ends(text);
        OrgTree tree = parse(text);
        std::vector<OutlineEntry> entries = outline(tree);
        for (const Step& step : steps) {
            const std::u16string before = ends(step.before);
            const bool atStart = step.name == std::string("text before the first heading") ||
                                 step.name == std::string("a heading before the first");
            const bool atEnd = std::string(step.name).find("after the last") != std::string::npos;
            const std::size_t from = atStart ? 0 : atEnd ? text.size() - before.size() - 8 : text.size() / 2;
            const std::size_t found = text.find(before, from);
            ASSERT_NE(found, std::u16string::npos) << step.name;
            const auto start = static_cast<std::int64_t>(found);
            const TextEdit edit{{start, start + static_cast<std::int64_t>(before.size())}, ends(step.after)};
            const OrgTree next = OrgParser::reparse(tree, text, edit, OrgSettings::defaults());
            text = edit.apply(text);
            const auto made = outline(next, *tree.green(), entries);
            const auto whole = outline(next);
            ASSERT_EQ(made.size(), whole.size()) << step.name << (crlf ? " in CR LF" : "");
            for (std::size_t i = 0; i < whole.size(); ++i)
                ASSERT_TRUE(made[i] == whole[i]) << step.name << (crlf ? " in CR LF" : "") << ", entry " << i;
            tree = next;
            entries = made;
        }
    }
}

// A large document's fold states are read from runs of its sections side
// by side: each global state and the VISIBILITY properties give, part by
// part, what they give the part alone, across the runs' seams too.
TEST(Folding, ALargeDocumentsStatesAreThoseOfOneWalk) {
    const std::u16string part = u"* A\n:PROPERTIES:\n:VISIBILITY: children\n:END:\n** A1\n*** A1x\nx\n"
                                u"** A2 :ARCHIVE:\n*** A2x\n* B\n:PROPERTIES:\n:VISIBILITY: folded\n:END:\n"
                                u"** B1\nb\n";
    const std::u16string intro = u"Intro\n";
    std::size_t parts = 0;
    const std::u16string text = largeRepeat(intro, part, parts);
    const OrgTree small = parse(part), large = parse(text);
    const auto len = static_cast<std::int64_t>(part.size());
    const auto repeated = [&](const FoldState& one) {
        FoldState all;
        for (std::size_t k = 0; k < parts; ++k) {
            const std::int64_t base = static_cast<std::int64_t>(intro.size()) + static_cast<std::int64_t>(k) * len;
            for (const auto s : one.folds) all.folds.insert(all.folds.end(), base + s);
            for (const auto s : one.bodyFolds) all.bodyFolds.insert(all.bodyFolds.end(), base + s);
        }
        return all;
    };
    for (const auto visibility : {GlobalVisibility::overview, GlobalVisibility::contents}) {
        const FoldState one = foldState(visibility, small);
        ASSERT_FALSE(one == FoldState{});
        EXPECT_TRUE(foldState(visibility, large) == repeated(one));
        const FoldState shown = applyVisibilityProperties(one, small);
        ASSERT_FALSE(shown == one);
        EXPECT_TRUE(applyVisibilityProperties(foldState(visibility, large), large) == repeated(shown));
    }
    EXPECT_EQ(foldStateShowingLevels(2, large), repeated(foldStateShowingLevels(2, small)));
}

TEST(Folding, LocalCycleRunsFoldedChildrenSubtree) {
    const Outline o;
    FoldState s;
    s = cycle(o.a, o.tree, s); // open with nothing below folded: FOLDED
    EXPECT_EQ(s, (FoldState{{o.a}, {}, {}}));
    s = cycle(o.a, o.tree, s); // CHILDREN: body visible, children folded
    EXPECT_EQ(s, (FoldState{{o.a1, o.a2}, {}, {}}));
    s = cycle(o.a, o.tree, s); // SUBTREE: nothing hidden
    EXPECT_EQ(s, FoldState{});
    s = cycle(o.a, o.tree, s);
    EXPECT_EQ(s, (FoldState{{o.a}, {}, {}}));

    // Without children a heading alternates between folded and open.
    EXPECT_EQ(cycle(o.b, o.tree, FoldState{}), (FoldState{{o.b}, {}, {}}));
    EXPECT_EQ(cycle(o.b, o.tree, FoldState{{o.b}, {}, {}}), FoldState{});

    // A body fold (after global contents) opens the whole subtree at once;
    // folds elsewhere and wrapper folds stay.
    const FoldState contents{{o.b}, {o.a, o.a1, o.a1x, o.a2}, {99}};
    EXPECT_EQ(cycle(o.a, o.tree, contents), (FoldState{{o.b}, {}, {99}}));
    // A start that names no heading changes nothing.
    EXPECT_EQ(cycle(o.a + 1, o.tree, contents), contents);
}

TEST(Folding, GlobalCycle) {
    const Outline o;
    auto [v1, s1] = cycleGlobal(std::nullopt, o.tree, {});
    EXPECT_EQ(v1, GlobalVisibility::overview);
    EXPECT_EQ(s1, (FoldState{{o.a, o.b}, {}, {}}));
    auto [v2, s2] = cycleGlobal(v1, o.tree, s1.wrapperFolds);
    EXPECT_EQ(v2, GlobalVisibility::contents);
    EXPECT_EQ(s2, (FoldState{{}, {o.a, o.a1, o.a1x, o.a2, o.b}, {}}));
    auto [v3, s3] = cycleGlobal(v2, o.tree, s2.wrapperFolds);
    EXPECT_EQ(v3, GlobalVisibility::showAll);
    EXPECT_EQ(s3, FoldState{});
    EXPECT_EQ(cycleGlobal(v3, o.tree, {}).first, GlobalVisibility::overview);
}

TEST(Folding, GlobalCycleFoldsTopDrawersAndOpensBlocks) {
    const std::u16string text =
        u":PROPERTIES:\n:ID: x\n:END:\n* H\n:LOGBOOK:\nCLOCK: x\n:END:\n#+BEGIN_QUOTE\nq\n#+END_QUOTE\n";
    const auto tree = parse(text);
    const auto top = at(text, u":PROPERTIES:"), logbook = at(text, u":LOGBOOK:"),
               quote = at(text, u"#+BEGIN_QUOTE");
    // Overview and contents fold the drawer above the first heading only.
    EXPECT_EQ(cycleGlobal(std::nullopt, tree, {}).second.wrapperFolds, (Set{top}));
    EXPECT_EQ(cycleGlobal(GlobalVisibility::overview, tree, {quote}).second.wrapperFolds, (Set{top, quote}));
    // Showing all opens blocks but leaves drawers as they were.
    EXPECT_EQ(cycleGlobal(GlobalVisibility::contents, tree, {top, logbook, quote}).second.wrapperFolds,
              (Set{top, logbook}));

    // Without headings every drawer folds, and the heading sets stay empty.
    const std::u16string flat = u":PROPERTIES:\n:A: 1\n:END:\ntext\n:NOTE:\nn\n:END:\n";
    const auto [v, s] = cycleGlobal(GlobalVisibility::overview, parse(flat), {});
    EXPECT_EQ(v, GlobalVisibility::contents);
    EXPECT_EQ(s, (FoldState{{}, {}, {0, at(flat, u":NOTE:")}}));
}

TEST(Folding, TheWrappersKeptForGlobalCyclesChangeAsAllOfThemDo) {
    const std::u16string text = u":PROPERTIES:\n:ID: x\n:END:\n#+BEGIN_SRC sh\nls\n#+END_SRC\n* H\n:LOGBOOK:\n"
                                u"CLOCK: x\n:END:\n#+BEGIN_QUOTE\nq\n#+END_QUOTE\n* I\n:PROPERTIES:\n:A: 1\n:END:\n";
    const std::u16string flat = u":PROPERTIES:\n:A: 1\n:END:\ntext\n:NOTE:\nn\n:END:\n";
    for (const std::u16string& t : {text, flat}) {
        const auto tree = parse(t);
        const std::vector<Wrapper> all = Wrappers::all(tree);
        const std::vector<Wrapper> kept = globalCycleWrappers(tree);
        for (const std::optional<GlobalVisibility> from :
             {std::optional<GlobalVisibility>{}, std::optional{GlobalVisibility::overview},
              std::optional{GlobalVisibility::contents}, std::optional{GlobalVisibility::showAll}}) {
            const GlobalWrapperChange whole = globalWrapperChange(from, tree, all), part = globalWrapperChange(from, tree, kept);
            EXPECT_EQ(part.opened, whole.opened);
            EXPECT_EQ(part.folded, whole.folded);
        }
    }
    // The drawers under headings are not kept.
    const auto tree = parse(text);
    const std::vector<Wrapper> kept = globalCycleWrappers(tree);
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [&](const Wrapper& w) { return w.start > at(text, u"* H") &&
                                                                                      w.kind == Wrapper::Kind::drawer; }));
}

TEST(Folding, TabAtAPosition) {
    const std::u16string text = u"* H\n:LOGBOOK:\nCLOCK: x\n:END:\nbody text\n** Sub\n";
    const auto tree = parse(text);
    const auto drawer = at(text, u":LOGBOOK:");
    const FoldState folded{{0}, {}, {}};
    // On the drawer's opening or closing line only the drawer toggles.
    EXPECT_EQ(cycleAt(drawer + 3, tree, folded), (FoldState{{0}, {}, {drawer}}));
    EXPECT_EQ(cycleAt(at(text, u":END:"), tree, FoldState{{0}, {}, {drawer}}), folded);
    // On the heading line the heading cycles; in body text nothing happens.
    EXPECT_EQ(cycleAt(2, tree, FoldState{}), folded);
    EXPECT_EQ(cycleAt(at(text, u"body"), tree, FoldState{}), std::nullopt);
    EXPECT_EQ(cycleAt(at(text, u"CLOCK"), tree, FoldState{}), std::nullopt);
}

TEST(Folding, FoldCommands) {
    const Outline o;
    // Toggle and open show the children of a folded heading.
    EXPECT_EQ(toggleFold(o.a, o.tree, FoldState{{o.a, o.b}, {}, {}}), (FoldState{{o.a1, o.a2, o.b}, {}, {}}));
    EXPECT_EQ(openFold(o.a, o.tree, FoldState{{}, {o.a, o.a1}, {}}), (FoldState{{o.a1, o.a2}, {}, {}}));
    // On an open heading toggle folds it and open does nothing.
    EXPECT_EQ(toggleFold(o.a1, o.tree, FoldState{}), (FoldState{{o.a1}, {}, {}}));
    const FoldState other{{o.b}, {}, {7}};
    EXPECT_EQ(openFold(o.a, o.tree, other), other);
    EXPECT_EQ(hideSubtree(o.a2, other), (FoldState{{o.a2, o.b}, {}, {7}}));
}

TEST(Folding, ShowingLevelsCountsStars) {
    const std::u16string text = u"* One\n*** Three under one\n** Two\n*** Three\n";
    const auto tree = parse(text);
    const auto s = foldStateShowingLevels(2, tree);
    EXPECT_EQ(s.folds, (Set{at(text, u"** Two")}));
    EXPECT_EQ(s.bodyFolds, (Set{0}));
}

TEST(Folding, StartupFoldWords) {
    const std::u16string body = u"* A\n** A1\n* B\n";
    struct Case {
        std::u16string words;
        std::optional<FoldState> expected;
    };
    const std::int64_t a = 0, a1 = 4, b = 10;
    const Case cases[] = {
        {u"", std::nullopt},
        {u"indent hidestars", std::nullopt},
        {u"overview", FoldState{{a, b}, {}, {}}},
        {u"fold", FoldState{{a, b}, {}, {}}},
        {u"content overview", FoldState{{a, b}, {}, {}}},
        {u"overview content", FoldState{{}, {a, a1, b}, {}}},
        {u"overview showall", FoldState{}},
        {u"content nofold", FoldState{}},
        {u"showeverything", FoldState{}},
        {u"SHOW2LEVELS", FoldState{{a1}, {a, b}, {}}},
        {u"show+1levels", FoldState{{a, b}, {}, {}}},
        {u"overview show0levels", FoldState{{a, b}, {}, {}}},
        {u"overview showlevels", FoldState{{a, b}, {}, {}}},
        {u"overview showxlevels", FoldState{{a, b}, {}, {}}},
        {u"overview show-2levels", FoldState{{a, b}, {}, {}}},
    };
    for (const auto& c : cases) {
        const auto text = u"#+STARTUP: " + c.words + u"\n" + body;
        const auto tree = parse(text);
        const auto shift = static_cast<std::int64_t>(text.size() - body.size());
        std::optional<FoldState> expected;
        if (c.expected) {
            expected.emplace();
            for (auto s : c.expected->folds)
                expected->folds.insert(s + shift);
            for (auto s : c.expected->bodyFolds)
                expected->bodyFolds.insert(s + shift);
        }
        EXPECT_EQ(startupFoldState(tree), expected) << std::string(c.words.begin(), c.words.end());
    }
    EXPECT_EQ(startupOptions(parse(u"#+STARTUP: Overview\n#+STARTUP: indent\n")),
              (std::vector<std::u16string>{u"Overview", u"indent"}));
}

TEST(Folding, VisibilityPropertiesThenArchive) {
    const std::u16string text =
        u"* A\n:PROPERTIES:\n:VISIBILITY: children\n:END:\n** A1\n*** A1x\n"
        u"** A2\n:PROPERTIES:\n:VISIBILITY: folded\n:VISIBILITY: content\n:END:\n*** A2x\n"
        u"* B :ARCHIVE:\n:PROPERTIES:\n:visibility: ALL\n:END:\n** B1\n"
        u"* C\n:PROPERTIES:\n:VISIBILITY: all\n:END:\n** C1\n";
    const auto tree = parse(text);
    const auto a1 = at(text, u"** A1"), a2 = at(text, u"** A2"), a2x = at(text, u"*** A2x"),
               b = at(text, u"* B"), c = at(text, u"* C"), c1 = at(text, u"** C1");
    // From a start-up overview: A shows its children folded; A2's later value
    // (content) decides; B is archived and stays folded; C opens.
    const auto start = foldState(GlobalVisibility::overview, tree);
    const auto s = applyVisibilityProperties(start, tree);
    EXPECT_EQ(s.folds, (Set{a1, b}));
    EXPECT_EQ(s.bodyFolds, (Set{a2, a2x}));
    // Values act on whatever state they are given; wrapper folds pass through.
    EXPECT_EQ(applyVisibilityProperties(FoldState{{c1}, {c, c1}, {5}}, tree),
              (FoldState{{a1, b}, {a2, a2x}, {5}}));
}

TEST(Folding, FoldsFollowEditsAboveAndInside) {
    // The editor maps fold starts through each edit and keeps those that
    // still start a heading; cycling then goes on from the mapped state.
    const Outline o;
    const FoldState folded{{o.a1, o.b}, {o.a}, {}};
    const auto follow = [](const FoldState& s, const std::u16string& text, const TextEdit& edit) {
        ViewState v;
        v.folds = s.folds;
        v.bodyFolds = s.bodyFolds;
        const auto newText = edit.apply(text);
        const auto mapped = v.mapped({edit}).pruned(parse(newText), false);
        return std::make_pair(FoldState{mapped.folds, mapped.bodyFolds, {}}, newText);
    };
    // Above every heading: all starts move by the inserted length.
    const auto [above, aboveText] = follow(folded, o.text, TextEdit{{0, 0}, u"New line\n"});
    EXPECT_EQ(above, (FoldState{{o.a1 + 9, o.b + 9}, {o.a + 9}, {}}));
    // Inside A1's folded body: A1 stays, later headings move.
    const auto inside = o.text.find(u"a1 body");
    const auto [in, inText] =
        follow(folded, o.text, TextEdit{{std::int64_t(inside), std::int64_t(inside + 2)}, u"x"});
    EXPECT_EQ(in, (FoldState{{o.a1, o.b - 1}, {o.a}, {}}));
    // The mapped state cycles like a fresh one on the new tree.
    EXPECT_EQ(cycle(o.a1, parse(inText), in), (FoldState{{o.a1x - 1, o.b - 1}, {o.a}, {}}));
}

TEST(Folding, StartupWrappers) {
    const std::u16string body = u":PROPERTIES:\n:A: 1\n:END:\n#+BEGIN_SRC c\nx\n#+END_SRC\n";
    const auto starts = [&](std::u16string words, bool drawers, bool blocks) {
        const auto text = u"#+STARTUP: " + words + u"\n" + body;
        const auto shift = static_cast<std::int64_t>(text.size() - body.size());
        Set out;
        for (auto s : startupWrapperFolds(parse(text), drawers, blocks))
            out.insert(s - shift);
        return out;
    };
    const std::int64_t drawer = 0, block = at(body, u"#+BEGIN_SRC");
    EXPECT_EQ(starts(u"", false, false), Set{});
    EXPECT_EQ(starts(u"", true, true), (Set{drawer, block}));
    EXPECT_EQ(starts(u"hidedrawers", false, false), Set{drawer});
    EXPECT_EQ(starts(u"hideblocks nohidedrawers", true, false), Set{block});
    EXPECT_EQ(starts(u"nohideblocks HIDEBLOCKS", false, false), Set{block});
    EXPECT_EQ(starts(u"showeverything hidedrawers", true, true), Set{});
}
