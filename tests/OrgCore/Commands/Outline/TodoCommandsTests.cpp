#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

// One sequence per line; a line starting with "type " makes a type sequence.
OrgSettings withKeywords(std::u16string_view lines) {
    std::u16string plain;
    std::vector<bool> types;
    size_t start = 0;
    // The test is <= because a last line without a line feed ends at the size, after which start
    // is one past it and the loop stops. Text that ends in a line feed adds one empty line to the
    // flags.
    while (start <= lines.size()) {
        size_t end = lines.find(u'\n', start);
        if (end == std::u16string_view::npos) end = lines.size();
        auto line = lines.substr(start, end - start);
        const bool type = line.substr(0, 5) == u"type ";
        types.push_back(type);
        plain += std::u16string(type ? line.substr(5) : line) + u"\n";
        start = end + 1;
    }
    auto settings = *OrgSettings::defaults().withTodoKeywords(plain);
    // Both bounds are checked because the number of sequences may differ from the number of lines
    // noted.
    for (size_t i = 0; i < settings.todoSequences.size() && i < types.size(); ++i)
        if (types[i]) settings.todoSequences[i].kind = TodoSequence::Kind::type;
    return settings;
}

// Builds the context by hand so that the name of the last command can be passed in; repeating a
// command can change what it does.
EditContext contextAfter(std::u16string_view fixture, std::optional<std::u16string> lastCommand,
                         const ContextOptions& o = {}) {
    auto m = unmark(fixture);
    auto text = std::make_shared<const std::u16string>(m.text);
    return EditContext(o.revision, text, parseDocument(m.text, o.settings), m.selection, fixedNow(),
                       CalendarContext::utc(), o.answers, {}, o.options, {}, std::move(lastCommand));
}

std::u16string run(const OrgCommand& command, std::u16string_view fixture, const ContextOptions& o = {}) {
    const auto context = makeContext(fixture, o);
    const auto step = command.run(context);
    if (auto message = step.failureMessage()) return u"failed: " + *message;
    if (auto prompt = step.promptValue()) return u"prompt: " + prompt->key + u" " + prompt->message;
    return applyStep(context, step);
}

TEST(EntryHeading, FindsTheInnermostEntry) {
    const std::u16string text = u"#+TITLE: x\n* A\nbody\n** B\n";
    const auto tree = parseDocument(text);
    // The lines start at 0, 11, 15 and 20. Offset 3 is before the first heading and has no entry,
    // 16 is in the body of A, and the text's end still belongs to B.
    EXPECT_FALSE(entryHeading(3, tree));
    EXPECT_EQ(entryHeading(11, tree)->offset(), 11);
    EXPECT_EQ(entryHeading(16, tree)->offset(), 11);
    EXPECT_EQ(entryHeading(21, tree)->offset(), 20);
    EXPECT_EQ(entryHeading(static_cast<std::int64_t>(text.size()), tree)->offset(), 20);
    EXPECT_FALSE(entryHeading(0, parseDocument(u"")));
}

// A root of many sections holds them in groups: the entry is found through
// them in every group, at the last section and past the text's end too.
TEST(EntryHeading, FindsTheEntryAmongManySections) {
    std::u16string text = u"before the first heading\n";
    std::vector<std::int64_t> headings;
    for (int n = 0; n < 3000; ++n) {
        headings.push_back(static_cast<std::int64_t>(text.size()));
        text += u"* Heading " + utf8ToUtf16(std::to_string(n)) + u"\nits body\n";
        if (n % 7 == 0) text += u"** Sub\n";
    }
    const auto tree = parseDocument(text);
    EXPECT_FALSE(entryHeading(0, tree));
    for (std::size_t k = 0; k < headings.size(); k += 37) {
        // The title starts with 10 characters before its number, so 12 further on is still in the
        // entry's own line or at its body, before any sub-heading.
        const auto found = entryHeading(headings[k] + 12, tree);
        ASSERT_TRUE(found) << k;
        EXPECT_EQ(found->offset(), headings[k]) << k;
    }
    const auto last = entryHeading(static_cast<std::int64_t>(text.size()), tree);
    ASSERT_TRUE(last);
    // The last number, 2999, is not a multiple of 7, so that section has no sub-heading and the
    // text's end belongs to its own heading.
    EXPECT_EQ(last->offset(), headings.back());
}

TEST(HeadingLine, ReadsTheParts) {
    const std::u16string text = u"* TODO [#A] Title :a:b:\n";
    const HeadingLine line(*entryHeading(0, parseDocument(text)));
    EXPECT_EQ(line.start, 0);
    EXPECT_EQ(line.stars, (TextRange{0, 1}));
    ASSERT_TRUE(line.todo);
    EXPECT_EQ(line.todo->range, (TextRange{2, 6}));
    ASSERT_TRUE(line.priority);
    EXPECT_EQ(line.priority->range, (TextRange{7, 11}));
    EXPECT_EQ(line.titleStart, 12);
    // The content runs to the end of the tags at 23 and leaves out the line feed; it is not the
    // end of the title, which is 17.
    EXPECT_EQ(line.contentEnd, 23);
    ASSERT_TRUE(line.tags);

    const HeadingLine plain(*entryHeading(0, parseDocument(u"* Title")));
    EXPECT_EQ(plain.titleStart, 2);
    EXPECT_EQ(plain.contentEnd, 7);
    EXPECT_FALSE(plain.todo || plain.priority || plain.tags);
}

TEST(LineBuffer, ReplaceMovesTheCaret) {
    struct Case {
        std::int64_t caret;
        std::int64_t plain;
        std::int64_t beforeMarkers;
    };
    // Two characters become three. A caret after the range moves by one, so 6 becomes 7, and one
    // before it stays. A caret at 2 or 3 goes to the start of the new text with the plain replace,
    // but to its end, 5, with the other.
    for (const auto& c : {Case{4, 5, 5}, Case{3, 2, 5}, Case{2, 2, 5}, Case{1, 1, 1}, Case{6, 7, 7}}) {
        LineBuffer a{u"abcdefgh", c.caret};
        a.replace({2, 4}, u"XYZ");
        EXPECT_EQ(a.point, c.plain) << c.caret;
        LineBuffer b{u"abcdefgh", c.caret};
        b.replaceBeforeMarkers({2, 4}, u"XYZ");
        EXPECT_EQ(b.point, c.beforeMarkers) << c.caret;
    }
}

TEST(AlignTags, MovesTagsToTheColumn) {
    auto options = EditingOptions::org();
    options.tagsColumn = -77;
    LineBuffer line{u"* Title :work:", std::nullopt};
    alignTags(line, options);
    // A negative column is where the tags end: 7 for the title, 64 spaces and 6 for the tags make
    // 77.
    EXPECT_EQ(line.text, u"* Title" + std::u16string(64, u' ') + u":work:");

    options.tagsColumn = 12;
    LineBuffer tab{u"* Title\t:a:", 8};
    alignTags(tab, options);
    // A positive column is where the tags start: 7 for the title and 5 spaces make 12.
    EXPECT_EQ(tab.text, u"* Title     :a:");
    EXPECT_EQ(tab.point, 7); // the caret in the gap goes to the end of the title

    options.tagsColumn = 0;
    LineBuffer inTitle{u"* Word: and more", std::nullopt};
    alignTags(inTitle, options);
    // The colon belongs to a word in the title and forms no tag group, so the line must not
    // change.
    EXPECT_EQ(inTitle.text, u"* Word: and more");
}

TEST(AlignTags, OnABufferLineLeavesAlignedLinesAlone) {
    auto options = EditingOptions::org();
    options.tagsColumn = 0;
    auto buffer = bufferFor(u"* A :x:\n* B   :y:|\n", OrgSettings::defaults(), options);
    alignTagsOnLine(*buffer, 2);
    // An unchanged prefix as long as the buffer means that no edit was made, not even one that
    // writes the same text again.
    EXPECT_EQ(buffer->unchangedPrefix(), buffer->length());
    alignTagsOnLine(*buffer, 10);
    EXPECT_EQ(marked(*buffer), u"* A :x:\n* B :y:|\n");
}

TEST(AlignTags, MarkersMoveLikeTheCaret) {
    auto options = EditingOptions::org();
    options.tagsColumn = 0;
    auto buffer = bufferFor(u"* B    :y:\n", OrgSettings::defaults(), options);
    // The gap runs from 3 to 7 and shrinks to one space. Markers in the gap or at the start of the
    // tags go to the title's end at 3, while one inside the tags moves with its letter, from 8 to
    // 5.
    const auto inGap = buffer->marker(5, true);
    const auto atTags = buffer->marker(7, true);
    const auto inTags = buffer->marker(8, false);
    const auto before = buffer->marker(3, true);
    alignTagsOnLine(*buffer, 0);
    EXPECT_EQ(resultText(buffer->text()), u"* B :y:\n");
    EXPECT_EQ(inGap->position, 3);
    EXPECT_EQ(atTags->position, 3);
    EXPECT_EQ(inTags->position, 5);
    EXPECT_EQ(before->position, 3);

    options.tagsColumn = 10;
    LineBuffer keep{u"* B :y:", 4};
    alignTags(keep, options, true);
    EXPECT_EQ(keep.text, u"* B       :y:");
    EXPECT_EQ(keep.point, 4); // the caret keeps its display column
}

TEST(TodoCycle, CyclesTodoDone) {
    const TodoCycle cycle;
    EXPECT_EQ(run(cycle, u"* |Title\n"), u"* TODO |Title\n");
    EXPECT_EQ(run(cycle, u"* TODO |Title\n"), u"* DONE |Title\n");
    EXPECT_EQ(run(cycle, u"* DONE |Title\n"), u"* |Title\n");
    EXPECT_EQ(run(cycle, u"* TODO|\n"), u"* DONE |\n");
    EXPECT_EQ(run(cycle, u"* DONE|\n"), u"* |\n");
    EXPECT_EQ(run(cycle, u"* TODO\tTitle|\n"), u"* TODO TODO\tTitle|\n");
    EXPECT_EQ(run(cycle, u"* Word |title\n"), u"* TODO Word |title\n");
    EXPECT_EQ(run(cycle, u"Text|\n* A\n"), u"failed: Before first headline");
    EXPECT_EQ(run(cycle, u"* TODO| Title\n"), u"* DONE |Title\n");
    ContextOptions twice;
    twice.settings = withKeywords(u"A B | C\nB D | E");
    // B is in both sequences and the first one counts, so the next state is C and not D.
    EXPECT_EQ(run(cycle, u"* B |x", twice), u"* C |x");
}

TEST(TodoCycle, TypeSequencesAndRepetition) {
    ContextOptions o;
    o.settings = withKeywords(u"type A B | DONE");
    const TodoCycle cycle;
    auto step = [&](std::u16string_view fixture, bool repeated) {
        // The sequence is walked step by step only when the command before was this same one.
        // Otherwise a type keyword goes straight to the done state: A gives DONE at first, but B
        // on a repeat.
        const auto context = contextAfter(fixture, repeated ? std::optional<std::u16string>(u"org.todo.cycle")
                                                            : std::nullopt, o);
        return applyStep(context, cycle.run(context));
    };
    EXPECT_EQ(step(u"* A |x", false), u"* DONE |x");
    EXPECT_EQ(step(u"* A |x", true), u"* B |x");
    EXPECT_EQ(step(u"* B |x", false), u"* DONE |x");
    EXPECT_EQ(step(u"* DONE |x", false), u"* |x");
}

// The answer's first character is its first grapheme cluster: a letter with
// a combining mark is not the bare letter's key.
TEST(TodoCycle, FastSelectionReadsWholeCharacters) {
    ContextOptions o;
    o.settings = withKeywords(u"TODO(t) | DONE(d)");
    o.options.fastTodoSelection = true;
    auto answer = [&](std::u16string text) {
        o.answers = {{u"todo", std::move(text)}};
        return run(TodoCycle(), u"* TODO |x", o);
    };
    EXPECT_EQ(answer(u"d"), u"* DONE |x");
    EXPECT_EQ(answer(u"d\u0301"), u"failed: Quit");
    // What follows the first character is ignored, so "dx" counts as d.
    EXPECT_EQ(answer(u"dx"), u"* DONE |x");
}

TEST(TodoShift, WalksTheFlatList) {
    ContextOptions o;
    o.settings = withKeywords(u"TODO | DONE\nWAIT | FIXED");
    const TodoShift right(true);
    const TodoShift left(false);
    EXPECT_EQ(run(right, u"* TODO |x", o), u"* DONE |x");
    EXPECT_EQ(run(right, u"* DONE |x", o), u"* WAIT |x");
    EXPECT_EQ(run(right, u"* WAIT |x", o), u"* FIXED |x");
    EXPECT_EQ(run(right, u"* FIXED |x", o), u"* |x");
    EXPECT_EQ(run(right, u"* |x", o), u"* TODO |x");
    EXPECT_EQ(run(left, u"* |x", o), u"* FIXED |x");
}

TEST(SetTodo, ValidatesTheKeyword) {
    EXPECT_EQ(run(SetTodo(u"DONE"), u"* TODO |x"), u"* DONE |x");
    EXPECT_EQ(run(SetTodo(std::nullopt), u"* TODO |x"), u"* |x");
    // An empty string is not the same as no value: no value clears the keyword, while an empty
    // string is looked up and refused. The lookup also minds the case.
    EXPECT_EQ(run(SetTodo(u""), u"* TODO |x"), u"failed: \"\" is not a valid TODO state");
    EXPECT_EQ(run(SetTodo(u"done"), u"* TODO |x"), u"failed: \"done\" is not a valid TODO state");
    EXPECT_EQ(run(SetTodo(u"DONE"), u"|x\n* A"), u"failed: Before first headline");
}

TEST(EntryEnd, IsTheNextHeading) {
    auto buffer = bufferFor(u"x\n* A\n** B\nbo|dy\n* C\n");
    // The end is that of the innermost entry: from the body of B it is the line of C at 16. Before
    // the first heading it is the first heading, at 2. Offsets are converted to LF form to be
    // compared.
    EXPECT_EQ(lfOffset(buffer->text(), entryEnd(*buffer)), 16);
    buffer->setPoint(0);
    EXPECT_EQ(lfOffset(buffer->text(), entryEnd(*buffer)), 2);
}

TEST(Statistics, ParentCookies) {
    const TodoCycle cycle;
    EXPECT_EQ(run(cycle, u"* P [/]\n** TODO |a\n** TODO b\n"), u"* P [1/2]\n** DONE |a\n** TODO b\n");
    EXPECT_EQ(run(cycle, u"* P [%]\n** TODO |a\n** TODO b\n"), u"* P [50%]\n** DONE |a\n** TODO b\n");
    // Two of three are done, 66.67 percent, and the fraction is cut off and not rounded up.
    EXPECT_EQ(run(cycle, u"* P [%]\n** DONE a\n** TODO |b\n** TODO c\n"),
              u"* P [66%]\n** DONE a\n** DONE |b\n** TODO c\n");
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

using namespace quivane::testing;

std::u16string cycled(std::u16string_view fixture) {
    const auto context = makeContext(fixture);
    return applyStep(context, TodoCycle().run(context));
}

TEST(Statistics, CountingRules) {
    // Only headings at the level where the update began count; no keyword, no count.
    EXPECT_EQ(cycled(u"* P [/] [%]\n** |a\n*** TODO deep\n** plain\n"),
              u"* P [0/1] [0%]\n** TODO |a\n*** TODO deep\n** plain\n");
    // Cycling DONE removes the keyword, so nothing is left to count. This path then writes 0%,
    // whereas an update at the heading itself writes 100% for an empty count.
    EXPECT_EQ(cycled(u"* P [/] [%]\n** DONE |a\n"), u"* P [0/0] [0%]\n** |a\n");
    // A cookie in a link target stays; one in a description counts.
    EXPECT_EQ(cycled(u"* P <https://a/[/]> [[file:y][d [/] e]]\n** |a\n"),
              u"* P <https://a/[/]> [[file:y][d [0/1] e]]\n** TODO |a\n");
    // No cookie on the parent: nothing changes there.
    EXPECT_EQ(cycled(u"* P\n** |a\n"), u"* P\n** TODO |a\n");
}

TEST(Statistics, CookieData) {
    const std::u16string recursive = u"* G [/]\n:PROPERTIES:\n:COOKIE_DATA: recursive\n:END:\n** P [/]\n*** |a\n*** TODO b\n";
    // With "recursive" G counts every keyword below it, here the two at level 3, although its
    // direct child P has none.
    EXPECT_EQ(cycled(recursive),
              u"* G [0/2]\n:PROPERTIES:\n:COOKIE_DATA: recursive\n:END:\n** P [0/2]\n*** TODO |a\n*** TODO b\n");
    const std::u16string capital = u"* G [/]\n:PROPERTIES:\n:COOKIE_DATA: Recursive\n:END:\n** P [/]\n*** |a\n";
    // The value is matched in exact case. "Recursive" has no effect, so the update ends at the
    // direct parent P and leaves G as it was.
    EXPECT_EQ(cycled(capital), u"* G [/]\n:PROPERTIES:\n:COOKIE_DATA: Recursive\n:END:\n** P [0/1]\n*** TODO |a\n");
    const std::u16string checkbox = u"* P [/]\n:PROPERTIES:\n:COOKIE_DATA: checkbox\n:END:\n** |a\n";
    // The cookie is reserved for check boxes, so a change of keyword below does not fill it.
    EXPECT_EQ(cycled(checkbox), u"* P [/]\n:PROPERTIES:\n:COOKIE_DATA: checkbox\n:END:\n** TODO |a\n");
}

TEST(Statistics, TagsFollowAGrowingCookie) {
    ContextOptions o;
    o.options.tagsColumn = -20;
    const auto context = makeContext(u"* P [/]          :t:\n** |a\n", o);
    // The cookie grows by two characters and the gap shrinks from 10 spaces to 8, so the tags
    // still end at column 20.
    EXPECT_EQ(applyStep(context, TodoCycle().run(context)), u"* P [0/1]        :t:\n** TODO |a\n");
}

TEST(Statistics, UpdateAtAHeading) {
    auto update = [](std::u16string_view fixture) {
        return runBody(fixture, [](EmacsBuffer& b) { updateStatisticsCookies(b); });
    };
    EXPECT_EQ(update(u"* P| [/] [%]\n"), u"* P| [0/0] [100%]\n");
    EXPECT_EQ(update(u"* P| [/]\n- [X] a\n- [ ] b\n"), u"* P| [1/2]\n- [X] a\n- [ ] b\n");
    EXPECT_EQ(update(u"* P| [/]\n** TODO a\n** DONE b\n"), u"* P| [1/2]\n** TODO a\n** DONE b\n");
    EXPECT_EQ(update(u"* P| [/]\n:PROPERTIES:\n:COOKIE_DATA: todo\n:END:\n- [ ] x\n** DONE b\n"),
              u"* P| [1/1]\n:PROPERTIES:\n:COOKIE_DATA: todo\n:END:\n- [ ] x\n** DONE b\n");
}

TEST(Properties, LocalAndInherited) {
    auto buffer = bufferFor(u"* G\n:PROPERTIES:\n:Key: v\n:END:\n** P\n*** C|\n:properties:\n:key: no\n:end:\n");
    // Names are compared without regard to case, as the last check shows, yet the drawer of C,
    // written in lower case, gives no value. The inherited lookup therefore passes C and P and
    // finds v at G, whose heading starts at 0.
    EXPECT_FALSE(localProperty(*buffer, u"KEY", 56));
    const auto inherited = inheritedProperty(*buffer, u"key");
    ASSERT_TRUE(inherited);
    EXPECT_EQ(inherited->value, u"v");
    EXPECT_EQ(inherited->from, 0);
    EXPECT_EQ(localProperty(*buffer, u"key", 0), u"v");
}

TEST(FollowUp, PassesOtherStepsThrough) {
    const auto context = makeContext(u"* a|");
    bool ran = false;
    const auto failed = CommandStep::failed(u"no");
    EXPECT_EQ(followUp(context, failed, [&](EmacsBuffer&) { ran = true; }), failed);
    // A commit without edits is passed through just like a failure: the follow-up body must not
    // run, and the step comes back equal to the one given.
    const auto empty = CommandStep::commit(EditResult{1, {}, std::vector<TextRange>{{3, 3}}, {}});
    EXPECT_EQ(followUp(context, empty, [&](EmacsBuffer&) { ran = true; }), empty);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace quivane
