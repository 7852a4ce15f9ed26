// Folding, narrowing and sparse trees in the editor: what is hidden, where
// carets go, what the layout leaves out, and the top line kept in place.

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

#include <QScrollBar>

#include <gtest/gtest.h>

#include "EditorTesting.h"
#include "OrgPresentation/Display/Folding.h"
#include "OrgPresentation/Display/OutlineWalk.h"

namespace quivane {
namespace {

using namespace testing;

const std::u16string outline = u"* A\nbody a\n** A1\na1 body\n* B\n:LOGBOOK:\nnote\n:END:\nb body\n";

std::int64_t at(std::u16string_view text, std::u16string_view needle) {
    return static_cast<std::int64_t>(text.find(needle));
}

TEST(Folding, ClosingAHeadingHidesItsSubtreeUpToTheSiblingAndMovesTheCaretOut) {
    auto editor = editorOf(outline);
    editor->setFolds({});
    auto* view = editor->textView();
    view->setCaret(at(outline, u"a1 body") + 2);
    editor->run(u"org.fold.close"); // the innermost heading holding the caret
    std::int64_t a1 = at(outline, u"** A1");
    ASSERT_EQ(editor->hiddenRanges(), (std::vector<TextRange>{{a1 + 6, at(outline, u"* B")}}));
    EXPECT_EQ(view->caret(), a1 + 5); // one before the hidden range: the end of the heading line
    EXPECT_TRUE(editor->isFoldedHeading(a1));
    // The layout gives the hidden line no room; the sibling stays.
    EXPECT_EQ(view->layout().height(4), 0);
    EXPECT_GT(view->layout().height(5), 0);

    // A heading with a folded descendant opens whole on the first cycle.
    view->setCaret(0);
    editor->run(u"org.cycle");
    EXPECT_TRUE(editor->hiddenRanges().empty());
    editor->run(u"org.cycle"); // A: folded
    EXPECT_EQ(editor->hiddenRanges(), (std::vector<TextRange>{{4, at(outline, u"* B")}}));
    for (std::int64_t line = 2; line <= 4; ++line) EXPECT_EQ(view->layout().height(line), 0) << line;
    editor->run(u"org.cycle"); // children: A1 folded
    EXPECT_TRUE(editor->foldState().folds.count(a1));
    EXPECT_FALSE(editor->foldState().folds.count(0));
    editor->run(u"org.cycle"); // subtree
    EXPECT_TRUE(editor->hiddenRanges().empty());
    EXPECT_GT(view->layout().height(4), 0);
}

TEST(Folding, DrawerCyclesFromEitherLineAndTheHiddenCaretMovesToItsStart) {
    auto editor = editorOf(outline);
    auto* view = editor->textView();
    std::int64_t drawer = at(outline, u":LOGBOOK:");
    // Drawers start folded.
    EXPECT_EQ(editor->foldState().wrapperFolds, (std::set<std::int64_t>{drawer}));
    editor->setFolds({});
    view->setCaret(drawer + 3);
    EXPECT_TRUE(editor->cycleAtCaret());
    EXPECT_EQ(editor->foldState().wrapperFolds, (std::set<std::int64_t>{drawer}));
    EXPECT_TRUE(editor->isFoldedHeading(drawer));
    EXPECT_TRUE(editor->cycleAtCaret());
    EXPECT_TRUE(editor->foldState().wrapperFolds.empty());

    view->setCaret(at(outline, u":END:") + 2);
    EXPECT_TRUE(editor->cycleAtCaret());
    EXPECT_EQ(editor->foldState().wrapperFolds, (std::set<std::int64_t>{drawer}));
    EXPECT_EQ(view->caret(), drawer);

    view->setCaret(at(outline, u"b body"));
    EXPECT_FALSE(editor->cycleAtCaret()); // neither a heading nor a wrapper line
}

TEST(Folding, CloseAtTheVeryEndFoldsTheLastHeading) {
    auto editor = editorOf(outline);
    editor->textView()->setCaret(static_cast<std::int64_t>(outline.size()));
    editor->run(u"org.fold.close");
    EXPECT_EQ(editor->foldState().folds, (std::set<std::int64_t>{at(outline, u"* B")}));
}

TEST(Folding, UnfoldAtAHeadingStartKeepsItFoldedOneLaterOpensIt) {
    auto editor = editorOf(outline);
    editor->setFolds({{0}, {}, {}});
    editor->unfold(0);
    EXPECT_EQ(editor->foldState().folds, (std::set<std::int64_t>{0}));
    editor->unfold(1);
    EXPECT_TRUE(editor->foldState().folds.empty());
}

TEST(Folding, UnfoldOpensTheFoldedWrappersHoldingTheOffsetAndNoOthers) {
    // A block inside a folded drawer, and a folded drawer after that one.
    const std::u16string text = u"* H\n:NOTE:\n#+begin_quote\ninner\n#+end_quote\n:END:\n:LOG:\nx\n:END:\n";
    auto editor = editorOf(text);
    std::int64_t note = at(text, u":NOTE:"), quote = at(text, u"#+begin"), log = at(text, u":LOG:");
    editor->setFolds({{}, {}, {note, quote, log}});
    ASSERT_EQ(editor->foldState().wrapperFolds, (std::set<std::int64_t>{note, quote, log}));
    editor->unfold(at(text, u"inner") + 1);
    EXPECT_EQ(editor->foldState().wrapperFolds, (std::set<std::int64_t>{log}));
    // An offset on a drawer's first line is not hidden by it.
    editor->unfold(log + 1);
    EXPECT_EQ(editor->foldState().wrapperFolds, (std::set<std::int64_t>{log}));
    editor->unfold(at(text, u"x\n"));
    EXPECT_TRUE(editor->foldState().wrapperFolds.empty());
}

TEST(Folding, ReturnAtTheEndOfAFoldedTitleShowsTheNewLineWithTheCaretOnIt) {
    // The caret sits before the fold's ellipsis: the line Return makes is
    // where the next keys go, so it must be shown, not swallowed by the fold.
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        std::u16string text = u"* A" + eol + u"body a" + eol + u"** A1" + eol + u"* B" + eol + u"b body" + eol;
        auto editor = editorOf(text);
        editor->setFolds({{0, at(text, u"* B")}, {}, {}});
        auto* view = editor->textView();
        ASSERT_FALSE(editor->hiddenRanges().empty()) << label;
        view->setCaret(3);
        press(view, Qt::Key_Return, {}, "\r");
        type(view, "x");
        const std::u16string typed = u"* A" + eol + u"x" + eol + u"body a";
        EXPECT_EQ(editor->text().substr(0, typed.size()), typed) << label;
        const std::int64_t caret = view->caret();
        EXPECT_EQ(caret, static_cast<std::int64_t>(3 + eol.size() + 1)) << label;
        for (const TextRange& r : editor->hiddenRanges())
            EXPECT_FALSE(r.start < caret && caret <= r.end) << label << " hidden " << r.start << ".." << r.end;
        EXPECT_FALSE(view->layout().isHidden(2)) << label;
        EXPECT_GT(view->layout().height(2), 0) << label;
        // The other folded heading keeps its fold.
        EXPECT_TRUE(editor->foldState().folds.count(at(editor->text(), u"* B"))) << label;
    }
}

TEST(Folding, GlobalCyclingGoesOverviewContentsShowAll) {
    auto editor = editorOf(outline);
    editor->run(u"org.cycle-global");
    EXPECT_EQ(editor->globalVisibility(), GlobalVisibility::overview);
    EXPECT_EQ(editor->foldState().folds, (std::set<std::int64_t>{0, at(outline, u"* B")}));
    editor->run(u"org.cycle-global");
    EXPECT_EQ(editor->globalVisibility(), GlobalVisibility::contents);
    editor->run(u"org.cycle-global");
    EXPECT_EQ(editor->globalVisibility(), GlobalVisibility::showAll);
    // Show all leaves drawers as they were.
    EXPECT_EQ(editor->hiddenRanges().size(), 1u);
    EXPECT_TRUE(editor->foldState().folds.empty());
}

TEST(Folding, ThirtyTwoAndThirtyThreeFoldedWrappersHideTheSame) {
    for (int count : {32, 33}) {
        std::u16string text = u"* H\n";
        std::set<std::int64_t> starts;
        for (int i = 0; i < count; ++i) {
            starts.insert(static_cast<std::int64_t>(text.size()));
            text += u":D:\nx\n:END:\n";
        }
        auto editor = editorOf(text);
        editor->setFolds({{}, {}, starts});
        EXPECT_EQ(editor->foldState().wrapperFolds, starts) << count;
        auto hidden = editor->hiddenRanges();
        ASSERT_EQ(hidden.size(), static_cast<std::size_t>(count));
        // Each drawer keeps its opening line; the rest of it is hidden.
        std::int64_t first = *starts.begin();
        EXPECT_EQ(hidden.front(), (TextRange{first + 4, first + 12})) << count;
    }
}

TEST(Folding, EditsMoveFoldsAndADestroyedDrawerUnfolds) {
    auto editor = editorOf(outline);
    std::int64_t b = at(outline, u"* B");
    std::int64_t drawer = at(outline, u":LOGBOOK:");
    editor->setFolds({{b}, {}, {drawer}});
    ASSERT_TRUE(editor->replaceText(0, 0, u"xy\n"));
    EXPECT_EQ(editor->foldState().folds, (std::set<std::int64_t>{b + 3}));
    EXPECT_EQ(editor->foldState().wrapperFolds, (std::set<std::int64_t>{drawer + 3}));
    // Breaking the drawer's opening line ends the drawer and its fold.
    ASSERT_TRUE(editor->replaceText(drawer + 3, drawer + 4, u"x"));
    EXPECT_TRUE(editor->foldState().wrapperFolds.empty());
    EXPECT_EQ(editor->document().text(), editor->text());
}

// What an editor hides after an edit, as the same text and folds freshly
// installed hide it: ranges, fold starts, the lines drawn with the fold
// ellipsis and the lines the layout gives no room.
void expectSameAsFresh(OrgEditor& editor, const std::string& label) {
    auto fresh = editorOf(editor.text());
    fresh->setFolds(editor.foldState());
    EXPECT_EQ(editor.foldState(), fresh->foldState()) << label;
    auto hidden = editor.hiddenRanges(), expected = fresh->hiddenRanges();
    auto less = [](TextRange a, TextRange b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); };
    std::sort(hidden.begin(), hidden.end(), less);
    std::sort(expected.begin(), expected.end(), less);
    EXPECT_EQ(hidden, expected) << label;
    const auto& lines = editor.editorText().lines();
    ASSERT_EQ(lines.count(), fresh->editorText().lines().count()) << label;
    for (std::int64_t line = 1; line <= lines.count(); ++line) {
        EXPECT_EQ(editor.isFoldedHeading(lines.start(line)), fresh->isFoldedHeading(lines.start(line)))
            << label << " line " << line;
        EXPECT_EQ(editor.textView()->layout().height(line) == 0, fresh->textView()->layout().height(line) == 0)
            << label << " line " << line;
    }
}

TEST(Folding, FoldsFollowingEditsEqualAFreshComputation) {
    // Edits inside folded text, next to fold edges, in titles, and ones that
    // make or unmake headings and drawers, change a heading's level or join
    // a heading with its neighbours; in one top-level part and across them.
    const std::u16string text = u"* A\nbody a\n\n** A1\n:PROPERTIES:\n:ID: 1\n:END:\n\na1 body\n* B title\n"
                                u":LOGBOOK:\nnote\n:END:\nb body\n\n* C\nc body\n";
    struct Edit {
        std::u16string_view at; // the edit starts where this is found, plus `shift`
        std::int64_t shift, removed;
        std::u16string inserted;
    };
    const std::vector<Edit> edits = {
        {u"body a", 2, 0, u"x"},       {u"body a", 6, 0, u"\nmore"}, {u"a1 body", 0, 0, u"y"},
        {u"\na1 body", 0, 0, u"z"},   {u"title", 2, 1, u""},        {u"title", 5, 0, u" more"},
        {u"note", 4, 0, u"!"},         {u":END:\nb", 6, 0, u"q"},    {u"b body", 6, 0, u"\n"},
        {u"\n* C", 1, 0, u"w"},       {u"c body", 0, 0, u"* D\n"},  {u"note", 0, 0, u":END:\n"},
        {u"body a", 0, 0, u"\r"},     {u"* C", 0, 2, u""},          {u"body a", 0, 0, u"x"},
        {u":ID:", 0, 0, u"k"},         {u"title", 2, 0, u"\n"},      {u"* B", 0, 0, u"\n"},
        {u"\n* B", 0, 1, u""},         {u"** A1", 0, 1, u""},        {u"* B", 0, 0, u"*"},
        {u"a1 body", 0, 0, u"* N\n"}, {u"c body", 6, 1, u""},       {u"* A", 0, 0, u"x"},
        {u"b body", 0, 0, u"** E\n"}, {u"\n\n* C", 1, 1, u""},
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        auto editor = editorOf(text);
        editor->setFolds({{0, at(text, u"* C")}, {at(text, u"* B")}, {at(text, u":PROPERTIES:"), at(text, u":LOGBOOK:")}});
        std::int64_t start = at(text, edits[i].at) + edits[i].shift;
        ASSERT_TRUE(editor->replaceText(start, start + edits[i].removed, edits[i].inserted)) << i;
        expectSameAsFresh(*editor, std::to_string(i));
        // Drawers inside folded headings show their own ranges once those open.
        editor->setFolds({{}, {}, editor->foldState().wrapperFolds});
        expectSameAsFresh(*editor, std::to_string(i) + " drawers");
    }
}

TEST(Folding, GlobalCyclingAmongDrawersAndBlocksHidesWhatAFreshComputationHides) {
    // A drawer before the first heading and a block under one (the wrappers
    // S-TAB opens or folds), drawers under headings it leaves alone, a body
    // between a heading and its sub-heading; twice round the three states,
    // with an edit between the rounds; in LF and CR LF text.
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = u":PROPERTIES:" + eol + u":ID: top" + eol + u":END:" + eol + u"intro" + eol;
        for (int k = 0; k < 4; ++k) {
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + k));
            text += u"* TODO Part " + n + eol + u":PROPERTIES:" + eol + u":ID: " + n + eol + u":END:" + eol +
                    u"text " + n + eol + u"#+begin_src sh" + eol + u"echo " + n + eol + u"#+end_src" + eol +
                    u"** Sub " + n + eol + u":LOGBOOK:" + eol + u"log" + eol + u":END:" + eol + u"sub" + eol;
        }
        auto editor = editorOf(text);
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        for (int round = 0; round < 2; ++round) {
            for (const char* state : {"overview", "contents", "show all"}) {
                editor->run(u"org.cycle-global");
                const std::string step = label + " " + state + " round " + std::to_string(round);
                expectSameAsFresh(*editor, step);
                // The lines marked folded are those of every heading fold,
                // body fold and folded wrapper.
                const FoldState folds = editor->foldState();
                std::set<std::int64_t> marked = folds.folds;
                marked.insert(folds.bodyFolds.begin(), folds.bodyFolds.end());
                marked.insert(folds.wrapperFolds.begin(), folds.wrapperFolds.end());
                const auto& lines = editor->editorText().lines();
                for (std::int64_t line = 1; line <= lines.count(); ++line)
                    EXPECT_EQ(editor->isFoldedHeading(lines.start(line)), marked.count(lines.start(line)) > 0)
                        << step << " line " << line;
            }
            auto* view = editor->textView();
            view->setCaret(at(editor->text(), u"Part 2") + 4);
            type(view, "x");
        }
        EXPECT_EQ(editor->globalVisibility(), GlobalVisibility::showAll) << label;
    }
}

TEST(Folding, TypingIntoAFoldedOverviewKeepsWhatAFreshComputationHides) {
    // Many top-level parts, every heading folded, as a file that opens in
    // overview: Return in a folded title, typing on the line it made, Return
    // and BackSpace around headings; in LF and CR LF text.
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text;
        for (int k = 0; k < 6; ++k) {
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + k));
            text += u"* Part " + n + eol + u"text " + n + eol + u":LOGBOOK:" + eol + u"log" + eol + u":END:" + eol +
                    u"** Sub " + n + eol + u"sub text" + eol;
        }
        auto editor = editorOf(text);
        editor->run(u"org.cycle-global"); // overview
        ASSERT_FALSE(editor->foldState().folds.empty());
        auto* view = editor->textView();
        std::int64_t caret = at(text, u"Part 2") + 3;
        view->setCaret(caret);
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        press(view, Qt::Key_Return, {}, "\r");
        expectSameAsFresh(*editor, label + " Return in a title");
        type(view, "ab");
        press(view, Qt::Key_Return, {}, "\r");
        type(view, "* x");
        expectSameAsFresh(*editor, label + " a heading typed");
        press(view, Qt::Key_Backspace, {}, "\b");
        press(view, Qt::Key_Backspace, {}, "\b");
        expectSameAsFresh(*editor, label + " heading unmade");
        view->setCaret(static_cast<std::int64_t>(editor->text().size()));
        press(view, Qt::Key_Return, {}, "\r");
        type(view, "* end");
        expectSameAsFresh(*editor, label + " at the end");
        view->setCaret(0);
        press(view, Qt::Key_Return, {}, "\r");
        expectSameAsFresh(*editor, label + " at the start");
        EXPECT_EQ(editor->document().text(), editor->text());
    }
}

// S-TAB through its three states hides the lines a fresh computation of
// each state hides, over sections of a few lines to tens of lines, nested
// and with drawers, in LF and CR LF text: the lines of the changed ranges
// are found from one range to the next.
TEST(Folding, ShiftTabThroughItsStatesHidesWhatAFreshComputationHides) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = u"#+TITLE: t" + eol;
        for (int k = 0; k < 12; ++k) {
            text += u"* Part" + eol;
            for (int i = 0; i < (k * 7) % 40; ++i)
                text += u"body line" + eol;
            if (k % 3 == 0) text += u":LOGBOOK:" + eol + u"log" + eol + u":END:" + eol;
            text += u"** Sub" + eol + u"sub text" + eol;
            if (k % 2 == 0) text += u"*** Deeper" + eol + u"deep text" + eol + eol;
        }
        auto editor = editorOf(text);
        auto* view = editor->textView();
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        for (const auto state : {GlobalVisibility::overview, GlobalVisibility::contents, GlobalVisibility::showAll,
                                 GlobalVisibility::overview}) {
            press(view, Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(editor->globalVisibility(), state) << label;
            expectSameAsFresh(*editor, label + " S-TAB");
        }
    }
}

// Headings all of one level fold the same lines in the overview and in the
// contents, so S-TAB from one to the other keeps the lists it has: they
// must still be what a fresh computation hides, then and after edits that
// move, add and remove folds, with headings of no body and drawers among
// them; in LF and CR LF text.
TEST(Folding, ShiftTabAmongHeadingsOfOneLevelHidesWhatAFreshComputationHides) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = u"#+TITLE: t" + eol;
        for (int k = 0; k < 30; ++k) {
            text += u"* H" + eol;
            for (int i = 0; i < k % 4; ++i)
                text += u"line" + eol;
            if (k % 5 == 0) text += u":LOGBOOK:" + eol + u"log" + eol + u":END:" + eol;
        }
        auto editor = editorOf(text);
        auto* view = editor->textView();
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        const auto shiftTab = [&](GlobalVisibility state, const std::string& step) {
            press(view, Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(editor->globalVisibility(), state) << label << step;
            expectSameAsFresh(*editor, label + step);
        };
        shiftTab(GlobalVisibility::overview, " overview");
        const auto overview = editor->hiddenRanges();
        shiftTab(GlobalVisibility::contents, " contents");
        EXPECT_EQ(editor->hiddenRanges(), overview) << label;
        // A title lengthened, a new heading with a body, one unmade.
        const std::int64_t fifth = at(editor->text(), u"* H" + eol + u"line" + eol + u"line" + eol + u"line");
        ASSERT_TRUE(editor->replaceText(fifth + 3, fifth + 3, u" more"));
        expectSameAsFresh(*editor, label + " title");
        ASSERT_TRUE(editor->replaceText(fifth, fifth, u"* N" + eol + u"new" + eol));
        expectSameAsFresh(*editor, label + " heading made");
        ASSERT_TRUE(editor->replaceText(fifth, fifth + 1, u"x"));
        expectSameAsFresh(*editor, label + " heading unmade");
        shiftTab(GlobalVisibility::showAll, " show all");
        shiftTab(GlobalVisibility::overview, " overview again");
        shiftTab(GlobalVisibility::contents, " contents again");
    }
}

// S-TAB from each of a table of fold patterns, through its three states
// and back to the overview, makes at each step the fold state the command
// on the whole state makes, and hides what a fresh computation of it hides:
// over a file with a property drawer above its first heading, a block,
// drawers and nested headings, and thousands of short sections after them,
// whose folds all change at once; in LF and CR LF text.
TEST(Folding, ShiftTabFromFoldPatternsMakesWhatTheWholeStateMakes) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = u":PROPERTIES:" + eol + u":ID: top" + eol + u":END:" + eol + u"#+TITLE: t" + eol;
        text += u"* A" + eol + u"a body" + eol + u"#+BEGIN_QUOTE" + eol + u"q" + eol + u"#+END_QUOTE" + eol;
        text += u"** A1" + eol + u":LOGBOOK:" + eol + u"log" + eol + u":END:" + eol + u"a1 body" + eol;
        text += u"*** A1a" + eol + u"** A2" + eol + u"* B" + eol + u"* C" + eol + u"c body" + eol;
        for (int k = 0; k < 2500; ++k) {
            text += u"* TODO Task" + eol;
            if (k % 3 != 0) text += u"body" + eol;
            if (k % 5 == 0) text += u":PROPERTIES:" + eol + u":ID: x" + eol + u":END:" + eol;
        }
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        const std::int64_t a = at(text, u"* A"), a1 = at(text, u"** A1"), c = at(text, u"* C");
        const std::int64_t top = 0, quote = at(text, u"#+BEGIN_QUOTE"), logbook = at(text, u":LOGBOOK:");
        const std::int64_t task = at(text, u"* TODO"), later = static_cast<std::int64_t>(text.find(u"* TODO", text.size() / 2));
        const std::vector<std::pair<std::string, FoldState>> patterns = {
            {"nothing folded", {}},
            {"headings folded", {{a, c, later}, {}, {}}},
            {"bodies folded", {{}, {a, a1, task}, {}}},
            {"wrappers folded", {{}, {}, {top, quote, logbook}}},
            {"a mix", {{a1, later}, {a, c}, {quote, logbook}}},
        };
        for (const auto& [name, pattern] : patterns) {
            auto editor = editorOf(text);
            editor->setFolds(pattern);
            auto* view = editor->textView();
            std::optional<GlobalVisibility> from;
            for (int step = 0; step < 4; ++step) {
                const std::string where = label + " " + name + " step " + std::to_string(step);
                const auto [visibility, state] = Presentation::cycleGlobal(from, editor->document().tree(),
                                                                           editor->foldState().wrapperFolds);
                press(view, Qt::Key_Backtab, Qt::ShiftModifier);
                ASSERT_EQ(editor->globalVisibility(), visibility) << where;
                EXPECT_EQ(editor->foldState(), state) << where;
                expectSameAsFresh(*editor, where);
                from = visibility;
            }
        }
    }
}

// Tab on a heading or a drawer line changes what the same command on the
// whole fold state changes, and hides what a fresh computation hides: in
// top-level parts around which everything is folded, in nested headings,
// at the last heading (whose subtree ends the text), on a drawer's lines;
// in LF and CR LF text.
TEST(Folding, TabChangesWhatCyclingTheWholeStateChanges) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = u"intro" + eol;
        for (int k = 0; k < 5; ++k) {
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + k));
            text += u"* Part " + n + eol + u"text" + eol + u":LOGBOOK:" + eol + u"log" + eol + u":END:" + eol +
                    u"** Sub " + n + eol + u"sub" + eol + u":PROPERTIES:" + eol + u":ID: " + n + eol + u":END:" +
                    eol + u"*** Deep " + n + eol + u"deep" + eol + u"** Sub2 " + n + eol;
        }
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        auto editor = editorOf(text);
        editor->run(u"org.cycle-global"); // overview
        auto* view = editor->textView();
        const std::vector<std::pair<std::u16string_view, int>> taps = {
            {u"Part 2", 4}, {u"Sub 2", 3},     {u"Deep 2", 2},      {u"Part 4", 3}, {u"Sub2 4", 2},
            {u"Part 1", 1}, {u":LOGBOOK:", 2}, {u":PROPERTIES:", 1}, {u"Sub 1", 2},  {u"intro", 1},
        };
        for (std::size_t i = 0; i < taps.size(); ++i) {
            const auto& [where, times] = taps[i];
            for (int t = 0; t < times; ++t) {
                // The Part 1 entries name that part's drawers.
                const std::u16string& now = editor->text();
                std::int64_t caret = at(now, where);
                if (where.front() == u':') caret = static_cast<std::int64_t>(now.find(where, at(now, u"Part 1")));
                view->setCaret(caret + 1);
                const auto expected = Presentation::cycleAt(view->caret(), editor->document().tree(), editor->foldState());
                const std::string step = label + " tap " + std::to_string(i) + " " + std::to_string(t);
                EXPECT_EQ(editor->cycleAtCaret(), expected.has_value()) << step;
                if (expected) {
                    EXPECT_EQ(editor->foldState(), *expected) << step;
                }
                expectSameAsFresh(*editor, step);
            }
        }
    }
}

// The fold commands on one heading change what the same command on the
// whole fold state changes, and hide what a fresh computation hides: on
// top-level and nested headings, close from a body line and at the text's
// end (the last subtree ends the text), commands that change nothing, and
// none before the first heading; in LF and CR LF text.
TEST(Folding, FoldCommandsChangeWhatTheWholeStateChanges) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = u"intro" + eol;
        for (int k = 0; k < 5; ++k) {
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + k));
            text += u"* Part " + n + eol + u"text" + eol + u"** Sub " + n + eol + u"sub" + eol + u":PROPERTIES:" +
                    eol + u":ID: " + n + eol + u":END:" + eol + u"*** Deep " + n + eol + u"deep" + eol +
                    u"** Sub2 " + n + eol;
        }
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        auto editor = editorOf(text);
        editor->run(u"org.cycle-global"); // overview
        auto* view = editor->textView();
        // The caret goes just after the first `where` past `part` (the
        // text's end when `where` is empty).
        struct Step {
            std::u16string_view part, where, command;
        };
        const Step steps[] = {
            {u"Part 2", u"Part", u"org.fold.toggle"}, {u"Part 2", u"Sub 2", u"org.fold.open"},
            {u"Part 2", u"Deep", u"org.fold.toggle"}, {u"Part 2", u"deep", u"org.fold.close"},
            {u"Part 2", u"sub", u"org.fold.close"},   {u"Part 2", u"Sub2", u"org.fold.open"},
            {u"Part 2", u"Part", u"org.fold.open"},   {u"Part 2", u"Part", u"org.fold.toggle"},
            {u"Part 2", u"Part", u"org.fold.close"},  {u"Part 4", u"Part", u"org.fold.open"},
            {u"Part 4", u"Sub2", u"org.fold.toggle"}, {u"Part 4", u"", u"org.fold.close"},
            {u"Part 4", u"", u"org.fold.close"},      {u"Part 4", u"Part", u"org.fold.close"},
            {u"intro", u"intro", u"org.fold.toggle"}, {u"intro", u"intro", u"org.fold.close"},
        };
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            const Step& step = steps[i];
            const std::u16string& now = editor->text();
            const auto n = static_cast<std::int64_t>(now.size());
            view->setCaret(step.where.empty() ? n
                                              : static_cast<std::int64_t>(now.find(step.where, at(now, step.part))) + 1);
            const std::int64_t caret = view->caret();
            const OrgTree& tree = editor->document().tree();
            const FoldState before = editor->foldState();
            FoldState expected = before;
            if (step.command == u"org.fold.close") {
                const auto entries = Presentation::outline(tree);
                const auto found = std::find_if(entries.rbegin(), entries.rend(), [&](const OutlineEntry& e) {
                    return e.start <= caret && (caret < e.end || e.end == n);
                });
                if (found != entries.rend()) expected = Presentation::hideSubtree(found->start, before);
            } else if (const auto heading = Presentation::headingContaining(caret, tree)) {
                expected = step.command == u"org.fold.open" ? Presentation::openFold(*heading, tree, before)
                                                             : Presentation::toggleFold(*heading, tree, before);
            }
            editor->run(std::u16string(step.command));
            const std::string name = label + " step " + std::to_string(i);
            EXPECT_EQ(editor->foldState(), expected) << name;
            expectSameAsFresh(*editor, name);
        }
    }
}

TEST(Folding, KeysJoiningADrawersLinesLeaveWhatAFreshComputationHides) {
    // Folded drawers in every top-level part but the last's first, and
    // folded headings around them: a key that joins a drawer's first or
    // closing line with its neighbour unmakes the drawer or makes it reach
    // farther, and the keys after it and its undo make it again; the folds
    // of the other parts stay as they were; in LF and CR LF text.
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        std::u16string text;
        for (int k = 0; k < 4; ++k) {
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + k));
            text += u"* Part " + n + eol + u"text " + n + eol + u":LOGBOOK:" + eol + u"log " + n + eol + u":END:" +
                    eol + u"** Sub " + n + eol + u"sub text " + n + eol + u":NOTES:" + eol + u"note " + n + eol +
                    u":END:" + eol;
        }
        struct Case {
            const char* name;
            std::u16string where; // the key goes where this is found, plus `shift`
            std::int64_t shift;
            Qt::Key key;
        };
        const std::int64_t e = static_cast<std::int64_t>(eol.size());
        const Case cases[] = {
            {"BackSpace at a drawer's start", u":LOGBOOK:" + eol + u"log 2", 0, Qt::Key_Backspace},
            {"Delete at the end of a drawer's first line", u":LOGBOOK:" + eol + u"log 1", 9, Qt::Key_Delete},
            {"BackSpace after a drawer's end", u"** Sub 2", 0, Qt::Key_Backspace},
            {"Delete at the end of a closing line", u"log 3" + eol + u":END:", 5 + e + 5, Qt::Key_Delete},
            {"BackSpace at a folded sub-heading's drawer", u":NOTES:" + eol + u"note 2", 0, Qt::Key_Backspace},
        };
        for (const Case& c : cases) {
            const std::string name = label + " " + c.name;
            auto editor = editorOf(text);
            std::set<std::int64_t> folds, drawers;
            for (int k = 0; k < 4; ++k) {
                const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + k));
                if (k == 0) folds.insert(at(text, u"* Part 0"));
                if (k % 2 == 0) folds.insert(at(text, u"** Sub " + n));
                if (k != 3) drawers.insert(at(text, u":LOGBOOK:" + eol + u"log " + n));
                drawers.insert(at(text, u":NOTES:" + eol + u"note " + n));
            }
            editor->setFolds({folds, {}, drawers});
            ASSERT_EQ(editor->foldState().wrapperFolds, drawers) << name;
            auto* view = editor->textView();
            view->setCaret(at(text, c.where) + c.shift);
            press(view, c.key, {}, c.key == Qt::Key_Backspace ? "\b" : "\x7f");
            ASSERT_EQ(editor->text().size() + e, text.size()) << name;
            expectSameAsFresh(*editor, name);
            // The line break back by Return, then undone, and the key undone.
            press(view, Qt::Key_Return, {}, "\r");
            expectSameAsFresh(*editor, name + " Return");
            editor->undo();
            expectSameAsFresh(*editor, name + " Return undone");
            editor->undo();
            EXPECT_EQ(editor->text(), text) << name;
            expectSameAsFresh(*editor, name + " undone");
        }
    }
}

TEST(Folding, OpeningFoldsAroundAnOffsetLeavesTheRestAsAFreshComputationHides) {
    // Nested folded headings, body folds and folded drawers in several
    // top-level parts: opening the folds around one offset, by a reveal or
    // by Return at the end of a folded title, changes only those folds, and
    // what stays hidden is what a fresh computation hides; in LF and CR LF.
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        std::u16string text = u"intro" + eol;
        for (int k = 0; k < 4; ++k) {
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + k));
            text += u"* Part " + n + eol + u"text " + n + eol + u":LOGBOOK:" + eol + u"log " + n + eol + u":END:" +
                    eol + u"** Sub " + n + eol + u"sub text " + n + eol + u"*** Deep " + n + eol + u"deep " + n + eol;
        }
        struct Case {
            const char* name;
            std::u16string_view where; // the offset is where this is found, plus `shift`
            std::int64_t shift;
            bool byReturn;
            bool deepStays; // the folded heading inside the opened one keeps its fold
            bool partTwoOpen = false;
        };
        const std::vector<Case> cases = {
            {"reveal in the deepest heading", u"deep 2", 1, false, false},
            {"reveal in a folded drawer", u"log 1", 1, false, true},
            {"reveal in a body fold", u"text 3", 1, false, true},
            {"Return after the first title", u"Part 0", 6, true, true},
            {"Return after a sub-title in an open part", u"Sub 2", 5, true, true, true},
            {"Return after the last title shown", u"Sub 3", 5, true, true},
        };
        for (const Case& c : cases) {
            const std::string name = label + " " + c.name;
            auto editor = editorOf(text);
            std::set<std::int64_t> folds, bodyFolds, drawers;
            for (int k = 0; k < 4; ++k) {
                const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + k));
                if (k != 2 || !c.partTwoOpen) (k == 3 ? bodyFolds : folds).insert(at(text, u"* Part " + n));
                folds.insert(at(text, u"** Sub " + n));
                folds.insert(at(text, u"*** Deep " + n));
                drawers.insert(at(text, u":LOGBOOK:" + eol + u"log " + n));
            }
            editor->setFolds({folds, bodyFolds, drawers});
            const std::int64_t offset = at(text, c.where) + c.shift;
            if (c.byReturn) {
                auto* view = editor->textView();
                view->setCaret(offset);
                press(view, Qt::Key_Return, {}, "\r");
                type(view, "x");
                const std::int64_t caret = view->caret();
                EXPECT_FALSE(editor->hidden().holds(caret - 1)) << name;
                EXPECT_GT(view->layout().height(editor->editorText().lines().line(caret)), 0) << name;
            } else {
                editor->reveal(offset);
                EXPECT_FALSE(editor->hidden().holds(offset)) << name;
            }
            expectSameAsFresh(*editor, name);
            // Every fold that did not hold the offset is still there.
            const FoldState after = editor->foldState();
            const std::u16string& now = editor->text();
            const std::int64_t around = c.byReturn ? editor->textView()->caret() : offset;
            for (int k = 0; k < 4; ++k) {
                const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + k));
                const std::int64_t part = at(now, u"* Part " + n);
                const std::int64_t next = k == 3 ? static_cast<std::int64_t>(now.size())
                                                 : at(now, u"* Part " + std::u16string(1, static_cast<char16_t>(u'1' + k)));
                const bool holds = part < around && around < next;
                EXPECT_EQ((k == 3 ? after.bodyFolds : after.folds).count(part) == 1, !holds && (k != 2 || !c.partTwoOpen))
                    << name << " part " << k;
                EXPECT_EQ(after.folds.count(at(now, u"*** Deep " + n)) == 1, !holds || c.deepStays) << name << " deep " << k;
                if (holds) continue;
                EXPECT_TRUE(after.folds.count(at(now, u"** Sub " + n))) << name << " sub " << k;
                EXPECT_TRUE(after.wrapperFolds.count(at(now, u":LOGBOOK:" + eol + u"log " + n))) << name << " log " << k;
            }
        }
    }
}

TEST(Narrowing, RegionsMessagesAndReveal) {
    auto editor = editorOf(u"intro\n" + outline);
    editor->setFolds({});
    auto* view = editor->textView();
    std::u16string text = editor->text();
    std::int64_t b = at(text, u"* B");
    // Before the first heading: the message, and nothing narrows.
    std::u16string message;
    editor->onMessage = [&](const std::u16string& m) { message = m; };
    view->setCaret(1);
    editor->run(u"org.narrow.toggle");
    EXPECT_EQ(message, u"Before first headline");
    EXPECT_FALSE(editor->narrowed());

    view->setCaret(b + 2);
    editor->run(u"org.narrow.subtree");
    ASSERT_TRUE(editor->narrowed());
    EXPECT_EQ(editor->narrowed()->start, b);
    // Everything before the region is hidden, and the region shows to the end.
    EXPECT_EQ(editor->hiddenRanges(), (std::vector<TextRange>{{0, b}}));
    EXPECT_EQ(view->caret(), b + 2);
    EXPECT_EQ(view->layout().height(1), 0);

    // Revealing an offset outside widens first.
    std::int64_t a = at(text, u"* A");
    editor->reveal(a + 4);
    EXPECT_FALSE(editor->narrowed());
    EXPECT_EQ(view->caret(), a + 4);

    // A subtree ending in a line feed keeps it visible.
    editor->run(u"org.narrow.subtree");
    ASSERT_TRUE(editor->narrowed());
    EXPECT_EQ(editor->narrowed()->end, b - 1);
    EXPECT_EQ(editor->hiddenRanges().back(), (TextRange{b, static_cast<std::int64_t>(text.size())}));
    EXPECT_GT(view->layout().height(editor->editorText().lines().line(b - 1)), 0);
    editor->run(u"org.widen");
    editor->run(u"org.narrow.toggle");
    EXPECT_TRUE(editor->narrowed());
    editor->run(u"org.narrow.toggle");
    EXPECT_FALSE(editor->narrowed());

    view->setCaret(1);
    editor->run(u"org.narrow.block");
    EXPECT_EQ(message, u"Not in a block");
}

TEST(SparseTree, AMatchInAFoldedDrawerOpensItAndLeavingFoldsWhatWasHidden) {
    std::u16string text = u"* A\nalpha\n* B\n:LOGBOOK:\nneedle\n:END:\n** B1\nplain\n* C\ngamma\n";
    auto editor = editorOf(text);
    std::int64_t drawer = at(text, u":LOGBOOK:");
    std::int64_t needle = at(text, u"needle");
    editor->setFolds({{}, {}, {drawer}});
    editor->showSparseTree({needle}, {{needle, needle + 6}});
    EXPECT_TRUE(editor->showsSparseTree());
    EXPECT_TRUE(editor->foldState().wrapperFolds.empty());
    EXPECT_EQ(editor->highlights(), (std::vector<TextRange>{{needle, needle + 6}}));
    EXPECT_FALSE(editor->hidden().containing(needle));
    EXPECT_TRUE(editor->hidden().containing(at(text, u"alpha")));
    EXPECT_TRUE(editor->isFoldedHeading(0)); // its heading line shows, its body does not
    // The highlight is painted as a background.
    const auto& et = editor->editorText();
    EXPECT_TRUE(et.attributes().attributes(et.attributes().at(et.lines(), needle + 1)).background.set);

    // Leaving (by cycling) folds every heading but the ancestors of visible
    // headings and the headings whose body showed.
    editor->textView()->setCaret(0);
    editor->run(u"org.cycle");
    EXPECT_FALSE(editor->showsSparseTree());
    FoldState state = editor->foldState();
    std::int64_t b = at(text, u"* B"), b1 = at(text, u"** B1"), c = at(text, u"* C");
    EXPECT_FALSE(state.folds.count(b));
    EXPECT_TRUE(state.folds.count(b1));
    EXPECT_TRUE(state.folds.count(c));
    // Highlights stay until cleared, here by "C-c C-c".
    EXPECT_FALSE(editor->highlights().empty());
    editor->run(u"org.ctrl-c-ctrl-c");
    EXPECT_TRUE(editor->highlights().empty());
    EXPECT_FALSE(et.attributes().attributes(et.attributes().at(et.lines(), needle + 1)).background.set);
}

TEST(Folding, OpeningAndClosingOneSectionOfALongFileKeepsEveryTopTheSumAbove) {
    // Sections of hundreds of lines in a file of many blocks of the height
    // sums: one opened or closed changes the sums of its own blocks only.
    std::u16string text;
    std::set<std::int64_t> headings;
    for (int i = 0; i < 60; ++i) {
        headings.insert(static_cast<std::int64_t>(text.size()));
        text += u"* H" + utf8ToUtf16(std::to_string(i)) + u"\n";
        for (int k = 0; k < 200; ++k)
            text += i % 7 == 3 && k % 9 == 0 ? std::u16string(200, u'w') + u"\n" : u"body\n";
    }
    auto editor = editorOf(text);
    auto* view = editor->textView();
    view->resize(600, 400);
    editor->setFolds({headings, {}, {}});
    const ViewLayout& layout = view->layout();
    const auto expectTopsSumAbove = [&] {
        double sum = 0;
        for (std::int64_t l = 1; l <= layout.lineCount(); ++l) {
            ASSERT_EQ(layout.top(l), sum) << l;
            sum += layout.height(l);
        }
        EXPECT_EQ(layout.totalHeight(), sum);
    };
    expectTopsSumAbove();
    const double shownBefore = layout.totalHeight();
    // Opened, closed again, and ones at the top and the end of the file.
    for (const int section : {30, 30, 0, 59, 3, 0}) {
        SCOPED_TRACE(section);
        view->setCaret(*std::next(headings.begin(), section));
        editor->run(u"org.cycle");
        expectTopsSumAbove();
    }
    EXPECT_GT(layout.totalHeight(), shownBefore); // 59 and 3 stay open
}

TEST(Folding, SpansOfHiddenLinesChangedTogetherGiveTheHeightsOfOneSpanAtATime) {
    // Ten blocks of the height sums; a fold over all of them sums the tree
    // again, one of three sections changes one block, one section a few lines.
    const std::vector<std::vector<int>> patterns = {{-1}, {}, {10, 11, 12}, {40}, {10, 11, 12, 79}, {}};
    struct Shape {
        const char* name;
        std::function<std::vector<std::pair<std::int64_t, std::int64_t>>(std::int64_t lines)> spans;
    };
    const Shape shapes[] = {
        {"each line alone",
         [](std::int64_t n) {
             std::vector<std::pair<std::int64_t, std::int64_t>> s;
             for (std::int64_t l = 1; l <= n; ++l) s.emplace_back(l, l);
             return s;
         }},
        {"overlapping pairs past both ends",
         [](std::int64_t n) {
             std::vector<std::pair<std::int64_t, std::int64_t>> s;
             for (std::int64_t l = 0; l <= n + 1; ++l) s.emplace_back(l, l + 1);
             return s;
         }},
        {"out of order",
         [](std::int64_t n) {
             std::vector<std::pair<std::int64_t, std::int64_t>> s;
             for (std::int64_t l = n; l >= 1; l -= 3) s.emplace_back(std::max<std::int64_t>(1, l - 2), l);
             return s;
         }},
        {"the whole text", [](std::int64_t n) { return std::vector<std::pair<std::int64_t, std::int64_t>>{{1, n}}; }},
    };
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text;
        std::vector<std::int64_t> headings;
        for (int i = 0; i < 80; ++i) {
            headings.push_back(static_cast<std::int64_t>(text.size()));
            text += u"* H" + utf8ToUtf16(std::to_string(i)) + eol;
            for (int k = 0; k < 30; ++k) text += (k % 7 == 3 ? std::u16string(200, u'w') : u"body") + eol;
        }
        auto editor = editorOf(text);
        editor->setFolds({});
        const EditorText& et = editor->editorText();
        const auto made = [&] {
            auto layout = std::make_unique<ViewLayout>(et, editor->sharedTheme(), false);
            layout->setWidth(600);
            layout->setWrap(true);
            layout->setHiddenTest([&](std::int64_t start, std::int64_t end) { return editor->hidden().covers(start, end); });
            layout->setHiddenLinesTest([&](const LineIndex& lines, std::size_t first, std::size_t last,
                                           std::int64_t length, std::vector<char>& out) {
                editor->hidden().coverLines(lines, first, last, length, out);
            });
            layout->reset();
            return layout;
        };
        for (const Shape& shape : shapes) {
            for (const auto& sections : patterns) {
                SCOPED_TRACE(::testing::Message() << (eol.size() == 2 ? "CR LF, " : "LF, ") << shape.name << ", "
                                                  << sections.size() << " sections");
                auto together = made(), oneByOne = made();
                std::set<std::int64_t> folds;
                if (sections == std::vector<int>{-1}) folds.insert(headings.begin(), headings.end());
                for (int section : sections)
                    if (section >= 0) folds.insert(headings[static_cast<std::size_t>(section)]);
                editor->setFolds({folds, {}, {}});
                const auto spans = shape.spans(together->lineCount());
                together->hiddenChanged(spans);
                for (const auto& [first, last] : spans) oneByOne->hiddenChanged(first, last);
                const auto afresh = made();
                for (std::int64_t l = 1; l <= afresh->lineCount(); ++l) {
                    ASSERT_EQ(together->height(l), afresh->height(l)) << l;
                    ASSERT_EQ(oneByOne->height(l), afresh->height(l)) << l;
                    ASSERT_EQ(together->top(l), afresh->top(l)) << l;
                    ASSERT_EQ(oneByOne->top(l), afresh->top(l)) << l;
                }
                EXPECT_EQ(together->totalHeight(), afresh->totalHeight());
            }
        }
        EXPECT_GT(editor->editorText().lines().count(), 2400);
    }
}

TEST(Folding, TheTopLineStaysWhenTextAboveItFolds) {
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += u"* H" + utf8ToUtf16(std::to_string(i)) + u"\nline one\nline two\n";
    auto editor = editorOf(text);
    auto* view = editor->textView();
    view->resize(500, 200);
    view->show();
    // With the first line at the top nothing scrolls.
    editor->keepingTopLine([&] { editor->setFolds({{0}, {}, {}}); });
    EXPECT_EQ(view->scrollTop(), -4);
    editor->setFolds({});
    // Scrolled to heading 20, folding everything above keeps heading 20 on top.
    std::int64_t h20 = at(text, u"* H20");
    view->setScrollTop(view->layout().top(editor->editorText().lines().line(h20)));
    std::set<std::int64_t> above;
    for (int i = 0; i < 20; ++i) above.insert(at(text, u"* H" + utf8ToUtf16(std::to_string(i)) + u"\n"));
    editor->keepingTopLine([&] { editor->setFolds({above, {}, {}}); });
    EXPECT_EQ(view->layout().lineAt(std::max(0.0, view->scrollTop()) + 1), editor->editorText().lines().line(h20));
    view->hide();
}

} // namespace
} // namespace quivane
