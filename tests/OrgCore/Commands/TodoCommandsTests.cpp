/*
 * Runs heading commands on small marked texts, where a bar stands for the caret, and compares the
 * whole result, caret included. The helpers build settings and a context, run the command, and
 * turn a failure, a prompt or an edit into one string, so a single comparison covers each outcome.
 * The tests for heading lookup, line parsing and tag alignment work below the commands, on offsets
 * and line text. Offsets count UTF-16 units from zero, and ranges exclude their end.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/HeadingLine.h"
#include "OrgCore/Commands/StatisticsCookies.h"
#include "OrgCore/Commands/TodoCommands.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

// One sequence per line; a line starting with "type " makes a type sequence.
OrgSettings withKeywords(std::u16string_view lines) {
    std::u16string plain;
    std::vector<bool> types;
    size_t start = 0;
    // The bound is <= so that an empty last line still gets its entry; after the last line, start
    // becomes size + 1, which ends the loop.
    while (start <= lines.size()) {
        size_t end = lines.find(u'\n', start);
        if (end == std::u16string_view::npos) end = lines.size();
        auto line = lines.substr(start, end - start);
        const bool type = line.substr(0, 5) == u"type ";
        // Stays in step with the lines added to plain, because types[i] is later applied to
        // sequence i. This holds only while each line yields exactly one sequence.
        types.push_back(type);
        plain += std::u16string(type ? line.substr(5) : line) + u"\n";
        start = end + 1;
    }
    auto settings = *OrgSettings::defaults().withTodoKeywords(plain);
    for (size_t i = 0; i < settings.todoSequences.size() && i < types.size(); ++i)
        if (types[i]) settings.todoSequences[i].kind = TodoSequence::Kind::type;
    return settings;
}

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
    // Failure and prompt are tested first, so applyStep is reached only with a step that carries
    // neither.
    if (auto message = step.failureMessage()) return u"failed: " + *message;
    if (auto prompt = step.promptValue()) return u"prompt: " + prompt->key + u" " + prompt->message;
    return applyStep(context, step);
}

TEST(EntryHeading, FindsTheInnermostEntry) {
    const std::u16string text = u"#+TITLE: x\n* A\nbody\n** B\n";
    const auto tree = parseDocument(text);
    // Offset 3 lies before the first heading, at 11, so there is no entry. Offset 16 is in the
    // body of A and still finds 11, and the end of the text, 25, belongs to B.
    EXPECT_FALSE(entryHeading(3, tree));
    EXPECT_EQ(entryHeading(11, tree)->offset(), 11);
    EXPECT_EQ(entryHeading(16, tree)->offset(), 11);
    EXPECT_EQ(entryHeading(21, tree)->offset(), 20);
    EXPECT_EQ(entryHeading(static_cast<std::int64_t>(text.size()), tree)->offset(), 20);
    EXPECT_FALSE(entryHeading(0, parseDocument(u"")));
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
    // Two characters become three, so a caret at or after the old end, 4, moves by one. A caret at
    // 2 or 3 goes to the start with replace, but past the new text, to 5, with
    // replaceBeforeMarkers.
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
    // A negative column is where the tags must end: 7 characters of heading, 64 spaces and 6
    // characters of tags make 77.
    options.tagsColumn = -77;
    LineBuffer line{u"* Title :work:", std::nullopt};
    alignTags(line, options);
    EXPECT_EQ(line.text, u"* Title" + std::u16string(64, u' ') + u":work:");

    // A positive column is where the tags start, so five spaces after the 7 characters of heading
    // replace the tab.
    options.tagsColumn = 12;
    LineBuffer tab{u"* Title\t:a:", 8};
    alignTags(tab, options);
    EXPECT_EQ(tab.text, u"* Title     :a:");
    EXPECT_EQ(tab.point, 7); // the caret in the gap goes to the end of the title

    options.tagsColumn = 0;
    LineBuffer inTitle{u"* Word: and more", std::nullopt};
    alignTags(inTitle, options);
    EXPECT_EQ(inTitle.text, u"* Word: and more");
}

TEST(AlignTags, OnABufferLineLeavesAlignedLinesAlone) {
    auto options = EditingOptions::org();
    options.tagsColumn = 0;
    auto buffer = bufferFor(u"* A :x:\n* B   :y:|\n", OrgSettings::defaults(), options);
    alignTagsOnLine(*buffer, 2);
    // An unchanged prefix as long as the buffer means that no edit was made, which equal text
    // alone would not show.
    EXPECT_EQ(buffer->unchangedPrefix(), buffer->length());
    alignTagsOnLine(*buffer, 10);
    EXPECT_EQ(marked(*buffer), u"* A :x:\n* B :y:|\n");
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
}

TEST(TodoCycle, TypeSequencesAndRepetition) {
    ContextOptions o;
    o.settings = withKeywords(u"type A B | DONE");
    const TodoCycle cycle;
    auto step = [&](std::u16string_view fixture, bool repeated) {
        const auto context = contextAfter(fixture, repeated ? std::optional<std::u16string>(u"org.todo.cycle")
                                                            : std::nullopt, o);
        return applyStep(context, cycle.run(context));
    };
    // From A, a first press jumps to DONE; it steps on to B only when the previous command was
    // this same cycle.
    EXPECT_EQ(step(u"* A |x", false), u"* DONE |x");
    EXPECT_EQ(step(u"* A |x", true), u"* B |x");
    EXPECT_EQ(step(u"* B |x", false), u"* DONE |x");
    EXPECT_EQ(step(u"* DONE |x", false), u"* |x");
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
    EXPECT_EQ(run(SetTodo(u""), u"* TODO |x"), u"failed: \"\" is not a valid TODO state");
    EXPECT_EQ(run(SetTodo(u"done"), u"* TODO |x"), u"failed: \"done\" is not a valid TODO state");
    EXPECT_EQ(run(SetTodo(u"DONE"), u"|x\n* A"), u"failed: Before first headline");
}

TEST(EntryEnd, IsTheNextHeading) {
    auto buffer = bufferFor(u"x\n* A\n** B\nbo|dy\n* C\n");
    // The caret is in the body of B, so the entry ends at C, offset 16. From 0, before any
    // heading, the end is the first heading at 2.
    EXPECT_EQ(entryEnd(*buffer), 16);
    buffer->setPoint(0);
    EXPECT_EQ(entryEnd(*buffer), 2);
}

TEST(Statistics, ParentCookies) {
    const TodoCycle cycle;
    EXPECT_EQ(run(cycle, u"* P [/]\n** TODO |a\n** TODO b\n"), u"* P [1/2]\n** DONE |a\n** TODO b\n");
    EXPECT_EQ(run(cycle, u"* P [%]\n** TODO |a\n** TODO b\n"), u"* P [50%]\n** DONE |a\n** TODO b\n");
    // Two of three is 66.67 percent; the expected 66 shows that the share is cut down, not
    // rounded.
    EXPECT_EQ(run(cycle, u"* P [%]\n** DONE a\n** TODO |b\n** TODO c\n"),
              u"* P [66%]\n** DONE a\n** DONE |b\n** TODO c\n");
}

} // namespace
} // namespace quivane
