#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/Blocking.h"
#include "OrgCore/Commands/Outline/StateLogging.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

std::u16string run(const OrgCommand& command, std::u16string_view fixture, const ContextOptions& o = {}) {
    // The same context serves for running the command and for applying its step, because the edits
    // are offsets into that context's text.
    const auto context = makeContext(fixture, o);
    const auto step = command.run(context);
    if (auto message = step.failureMessage()) return u"failed: " + *message;
    if (auto prompt = step.promptValue()) return u"prompt: " + prompt->key + u" " + prompt->message;
    return applyStep(context, step);
}

// The fixed time of the test contexts (2024-03-05 10:00 UTC, a Tuesday).
const std::u16string now = u"[2024-03-05 Tue 10:00]";

// Runs a command on a document that starts with a STARTUP line and answers
// the result without that line.
std::u16string runWith(std::u16string_view startup, const OrgCommand& command, std::u16string_view fixture,
                       const ContextOptions& o = {}) {
    const std::u16string head = u"#+STARTUP: " + std::u16string(startup) + u"\n";
    auto result = run(command, head + std::u16string(fixture), o);
    // A failure or prompt text doesn't start with the STARTUP line and is passed on whole.
    if (result.starts_with(head)) result.erase(0, head.size());
    return result;
}

TEST(StateLogging, NothingByDefault) {
    EXPECT_EQ(run(TodoCycle(), u"* TODO |a\n"), u"* DONE |a\n");
}

TEST(StateLogging, ClosedStamps) {
    const std::u16string_view logdone = u"logdone";
    EXPECT_EQ(runWith(logdone, TodoCycle(), u"* TODO |a\n"), u"* DONE |a\nCLOSED: " + now + u"\n");
    // Reopening the entry removes the stamp, and since nothing else is on that line, the line goes
    // too.
    EXPECT_EQ(runWith(logdone, SetTodo(u"TODO"), u"* DONE |a\nCLOSED: " + now + u"\n"), u"* TODO |a\n");
    // Here SCHEDULED shares the line, so just the CLOSED part and the space after it are taken
    // out.
    EXPECT_EQ(runWith(logdone, SetTodo(u"TODO"), u"* DONE |a\nCLOSED: " + now + u" SCHEDULED: <2024-03-06 Wed>\n"),
              u"* TODO |a\nSCHEDULED: <2024-03-06 Wed>\n");
    // CLOSED joins the existing planning line at its front instead of getting a line of its own.
    EXPECT_EQ(runWith(logdone, TodoCycle(), u"* TODO |a\nSCHEDULED: <2024-03-06 Wed>\n"),
              u"* DONE |a\nCLOSED: " + now + u" SCHEDULED: <2024-03-06 Wed>\n");
    const std::u16string closed = u"* DONE |a\nCLOSED: " + now + u"\n";
    // Going from one done keyword to another leaves a single CLOSED stamp and doesn't add a second
    // one.
    EXPECT_EQ(runWith(logdone, SetTodo(u"CANCELLED"), closed,
                      [] {
                          ContextOptions o;
                          o.settings = *OrgSettings::defaults().withTodoKeywords(u"TODO | DONE CANCELLED");
                          return o;
                      }()),
              u"* CANCELLED |a\nCLOSED: " + now + u"\n");
    // A bodiless heading followed by a sibling or a child keeps its own CLOSED line.
    EXPECT_EQ(runWith(logdone, TodoCycle(), u"* TODO |A\n* B\n"), u"* DONE |A\nCLOSED: " + now + u"\n* B\n");
    // The stamp has to go between the heading and its child; placed after ** B it would belong to
    // the child.
    EXPECT_EQ(runWith(logdone, TodoCycle(), u"* TODO |A\n** B\n"), u"* DONE |A\nCLOSED: " + now + u"\n** B\n");
    // Removing the keyword removes CLOSED too.
    EXPECT_EQ(runWith(logdone, SetTodo(std::nullopt), closed), u"* |a\n");
    // The options switch it on as well.
    ContextOptions option;
    // No startup word is involved here: the command option alone is enough.
    option.options.logDone = LogHow::time;
    EXPECT_EQ(run(TodoCycle(), u"* TODO |a\n", option), u"* DONE |a\nCLOSED: " + now + u"\n");
}

TEST(StateLogging, DoneNotes) {
    ContextOptions o;
    // Without an answer the command stops at the prompt, so the keyword doesn't change before the
    // note is given.
    EXPECT_EQ(runWith(u"lognotedone", TodoCycle(), u"* TODO |a\n", o), u"prompt: note Note for closed todo item:");
    // The answer holds a comment line, blank lines at both ends and spaces around the text. The
    // item below keeps none of these; the two spaces before its text are the indentation of the
    // list item.
    o.answers[u"note"] = u"# comment\n\n  Finished it.  \n\n";
    EXPECT_EQ(runWith(u"lognotedone", TodoCycle(), u"* TODO |a\nbody\n", o),
              u"* DONE |a\nCLOSED: " + now + u"\n- CLOSING NOTE " + now + u" \\\\\n  Finished it.\nbody\n");
    // A blank line inside the note is kept, and it gets no indentation, so no trailing spaces are
    // written.
    o.answers[u"note"] = u"one\n\ntwo";
    EXPECT_EQ(runWith(u"lognotedone", TodoCycle(), u"* TODO |a\nbody\n", o),
              u"* DONE |a\nCLOSED: " + now + u"\n- CLOSING NOTE " + now + u" \\\\\n  one\n\n  two\nbody\n");
}

TEST(StateLogging, KeywordMarks) {
    ContextOptions o;
    // The mark before the slash applies on entering the state and the one after it on leaving:
    // WAIT asks for a note on the way in and records just the time on the way out. DONE has no
    // mark of its own.
    o.settings = *OrgSettings::defaults().withTodoKeywords(u"TODO WAIT(w@/!) | DONE");
    EXPECT_EQ(run(SetTodo(u"WAIT"), u"* TODO |a\n", o), u"prompt: note Note for state change from \"TODO\" to \"WAIT\":");
    // At the end of the text the item takes the last line.
    EXPECT_EQ(run(SetTodo(u"DONE"), u"* WAIT |a\n", o),
              u"* DONE |a\n- State \"DONE\"       from \"WAIT\"       " + now);
    // An entering mark of the new state wins over the leaving mark.
    ContextOptions own;
    own.settings = *OrgSettings::defaults().withTodoKeywords(u"TODO WAIT(w@/!) | DONE(d@)");
    // With the leaving mark alone this change would log a time without asking. The prompt shows
    // that the @ of DONE decides.
    EXPECT_EQ(run(SetTodo(u"DONE"), u"* WAIT |a\n", own), u"prompt: note Note for state change from \"WAIT\" to \"DONE\":");
}

TEST(StateLogging, HeadsAndPadding) {
    EXPECT_EQ(LogSettings::stateSetting(u"WAIT(w@/!)")->second, (LogSettings::StateLog{LogHow::note, LogHow::time}));
    // Without a part after the slash there is no setting for leaving the state, which differs from
    // a setting that says not to log.
    EXPECT_EQ(LogSettings::stateSetting(u"DONE(d!)")->second, (LogSettings::StateLog{LogHow::time, std::nullopt}));
    EXPECT_FALSE(LogSettings::stateSetting(u"NEXT"));
    // An active timestamp is written with square brackets, since an active one inside a log item
    // would put the entry on the agenda.
    EXPECT_EQ(quotedState(u"<2024-03-01 Fri>"), u"\"[2024-03-01 Fri]\"");
    EXPECT_EQ(quotedState(u"x"), u"\"x\"");

    auto buffer = bufferFor(u"* TENLETTERS a|");
    // No command context is behind this buffer, so the clock and calendar that the log line needs
    // are set by hand.
    buffer->now = fixedNow();
    buffer->calendar = CalendarContext::utc();
    storeLog(*buffer, LogSetup{LogSetup::Purpose::state, u"TENLETTERS", u"ELEVENLETTR", LogHow::time, std::nullopt}, u"");
    // Quoted states are padded to 12 characters and then followed by a space. TENLETTERS with its
    // quotes is exactly 12 and ELEVENLETTR is 13, so both get a single space, while "DONE" is 6
    // long and gets seven.
    EXPECT_EQ(buffer->text(), u"* TENLETTERS a\n- State \"TENLETTERS\" from \"ELEVENLETTR\" " + now);
}

TEST(StateLogging, Drawers) {
    ContextOptions o;
    o.settings = *OrgSettings::defaults().withTodoKeywords(u"TODO | DONE(d!)");
    // The log drawer has to come after the property drawer, because Org expects properties
    // directly below the heading and its planning line.
    const std::u16string first = runWith(u"logdrawer", SetTodo(u"DONE"), u"* TODO |a\n:PROPERTIES:\n:ID: x\n:END:\nbody\n", o);
    EXPECT_EQ(first, u"* DONE |a\n:PROPERTIES:\n:ID: x\n:END:\n:LOGBOOK:\n- State \"DONE\"       from \"TODO\"       " +
                         now + u"\n:END:\nbody\n");
    // Newest first inside an existing drawer; the new line above the items is
    // not inside the list, so it starts at column 0.
    const std::u16string second = runWith(u"logdrawer", SetTodo(u"DONE"), u"* TODO |a\n:LOGBOOK:\n  - old\n:END:\n", o);
    EXPECT_EQ(second, u"* DONE |a\n:LOGBOOK:\n- State \"DONE\"       from \"TODO\"       " + now + u"\n  - old\n:END:\n");
    // A bodiless heading followed by a sibling or a child gets its log under its own line.
    const std::u16string item = u"- State \"DONE\"       from \"TODO\"       " + now + u"\n";
    // The drawer is closed before * b, so the sibling isn't drawn into it.
    EXPECT_EQ(runWith(u"logdrawer", SetTodo(u"DONE"), u"* TODO |a\n* b\n", o),
              u"* DONE |a\n:LOGBOOK:\n" + item + u":END:\n* b\n");
    // The startup word turns the drawer off, and the item goes straight under the heading, ahead
    // of the child.
    EXPECT_EQ(runWith(u"nologdrawer", SetTodo(u"DONE"), u"* TODO |a\n** b\n", o), u"* DONE |a\n" + item + u"** b\n");
}

TEST(StateLogging, LoggingProperties) {
    ContextOptions o;
    o.settings = *OrgSettings::defaults().withTodoKeywords(u"TODO | DONE(d!)");
    const std::u16string parent = u"* P\n:PROPERTIES:\n:LOGGING: nil\n:END:\n";
    // The parent's LOGGING value is inherited and overrules the ! mark of DONE, so nothing is
    // logged for the child.
    EXPECT_EQ(run(SetTodo(u"DONE"), parent + u"** TODO |a\nx\n", o), parent + u"** DONE |a\nx\n");
    const std::u16string drawer = u"* P\n:PROPERTIES:\n:LOG_INTO_DRAWER: t\n:END:\n";
    // LOG_INTO_DRAWER is inherited as well, and the value t selects the name LOGBOOK.
    EXPECT_EQ(run(SetTodo(u"DONE"), drawer + u"** TODO |a\nx\n", o),
              drawer + u"** DONE |a\n:LOGBOOK:\n- State \"DONE\"       from \"TODO\"       " + now + u"\n:END:\nx\n");
}

TEST(StateLogging, PlanningChanges) {
    auto buffer = bufferFor(u"* a|\nSCHEDULED: <2024-03-08 Fri>\n", OrgSettings::defaults());
    buffer->now = fixedNow();
    buffer->calendar = CalendarContext::utc();
    OrgSettings settings = OrgSettings::defaults();
    settings.startup = {u"logreschedule"};
    auto rescheduled = bufferFor(u"* a|\nSCHEDULED: <2024-03-08 Fri>\nx\n", settings);
    rescheduled->now = fixedNow();
    rescheduled->calendar = CalendarContext::utc();
    // This has to be a copy taken before the call, because logging changes the buffer and the
    // edits are measured against the old text.
    const std::u16string before(rescheduled->text());
    logPlanningChange(*rescheduled, u"SCHEDULED", u"<2024-03-01 Fri>", u"<2024-03-08 Fri>", {});
    // The planning line already holds the new date, so the item records the old one, in square
    // brackets. The item goes below the planning line and above the body.
    EXPECT_EQ(committedText(before, *rescheduled),
              u"* a\nSCHEDULED: <2024-03-08 Fri>\n- Rescheduled from \"[2024-03-01 Fri]\" on " + now +
                  u"\nx\n");
    logPlanningChange(*buffer, u"SCHEDULED", u"<2024-03-01 Fri>", u"<2024-03-08 Fri>", {});
    EXPECT_EQ(resultText(buffer->text()), u"* a\nSCHEDULED: <2024-03-08 Fri>\n"); // off by default
}

ContextOptions enforcing(bool children, bool checkboxes) {
    ContextOptions o;
    o.options.enforceTodoDependencies = children;
    o.options.enforceTodoCheckboxDependencies = checkboxes;
    return o;
}

TEST(Blocking, UnfinishedChildren) {
    const auto o = enforcing(true, false);
    // The search goes through x, which has no keyword, down to the grandchild. The message names
    // the blocker without stars but with its priority and tags.
    EXPECT_EQ(run(TodoCycle(), u"* TODO |P\n** x\n*** TODO [#A] Grand :t:\n", o),
              u"failed: TODO state change from TODO to DONE blocked (by \"TODO [#A] Grand :t:\")");
    // An entry that had no keyword is reported as nil.
    EXPECT_EQ(run(SetTodo(u"DONE"), u"* |P\n** TODO c\n", o),
              u"failed: TODO state change from nil to DONE blocked (by \"TODO c\")");
    // Blocking applies to done states; moving to an open state goes through although the child is
    // unfinished.
    EXPECT_EQ(run(SetTodo(u"TODO"), u"* |P\n** TODO c\n", o), u"* TODO |P\n** TODO c\n");
    EXPECT_EQ(run(TodoCycle(), u"* TODO |P\n** TODO c\n", enforcing(false, false)), u"* DONE |P\n** TODO c\n");
    const std::u16string lifted = u"* TODO |P\n:PROPERTIES:\n:NOBLOCKING: t\n:END:\n** TODO c\n";
    EXPECT_TRUE(applyStep(makeContext(lifted, o), TodoCycle().run(makeContext(lifted, o))).starts_with(u"* DONE"));
    const std::u16string kept = u"* TODO |P\n:PROPERTIES:\n:NOBLOCKING: nil\n:END:\n** TODO c\n";
    // The property has to have a value other than nil to lift the block; its mere presence isn't
    // enough.
    EXPECT_TRUE(TodoCycle().run(makeContext(kept, o)).isFailed());
}

TEST(Blocking, OrderedSiblingsAndAncestors) {
    const auto o = enforcing(true, false);
    const std::u16string ordered = u"* P\n:PROPERTIES:\n:ORDERED: t\n:END:\n";
    // The earlier sibling is named with its stars, unlike a blocking child, which is named without
    // them.
    EXPECT_EQ(run(TodoCycle(), ordered + u"** TODO first\n** TODO |second\n", o),
              u"failed: TODO state change from TODO to DONE blocked (by \"** TODO first\")");
    // Order works one way: the first sibling isn't held up by the one after it.
    EXPECT_EQ(run(TodoCycle(), ordered + u"** TODO |first\n** TODO second\n", o),
              ordered + u"** DONE |first\n** TODO second\n");
    // The earlier sibling is itself done, but its subtree is searched too and holds an open entry.
    EXPECT_EQ(run(TodoCycle(), ordered + u"** DONE first\n*** TODO sub\n** TODO |second\n", o),
              u"failed: TODO state change from TODO to DONE blocked (by \"*** TODO sub\")");
    // An ORDERED grandparent blocks through an unfinished parent.
    EXPECT_EQ(run(TodoCycle(), ordered + u"** TODO one\n** TODO two\n*** TODO |x\n", o),
              u"failed: TODO state change from TODO to DONE blocked (by \"TODO one\")");
    // The parent has no keyword here, so the ORDERED rule of the grandparent doesn't reach x, and
    // x can be finished although one is still open.
    EXPECT_EQ(run(TodoCycle(), ordered + u"** TODO one\n** two\n*** TODO |x\n", o),
              ordered + u"** TODO one\n** two\n*** DONE |x\n");
}

TEST(Blocking, Checkboxes) {
    const auto o = enforcing(false, true);
    const std::u16string blocked = u"failed: TODO state change from TODO to DONE blocked (by contained checkboxes)";
    EXPECT_EQ(run(TodoCycle(), u"* TODO |a\n- [ ] open\n", o), blocked);
    // A partly ticked box counts as unfinished.
    EXPECT_EQ(run(TodoCycle(), u"* TODO |a\n- [-] partly\n", o), blocked);
    EXPECT_EQ(run(TodoCycle(), u"* TODO |a\n- [X] done\n", o), u"* DONE |a\n- [X] done\n");
    // A line in a source block only looks like a checkbox and must not block. The end marker is in
    // lower case while the start is in capitals.
    EXPECT_EQ(run(TodoCycle(), u"* TODO |a\n#+BEGIN_SRC org\n- [ ] x\n#+end_src\n", o),
              u"* DONE |a\n#+BEGIN_SRC org\n- [ ] x\n#+end_src\n");
    // Boxes below a child heading belong to that child and don't hold up the parent.
    EXPECT_EQ(run(TodoCycle(), u"* TODO |a\n** child\n- [ ] x\n", o), u"* DONE |a\n** child\n- [ ] x\n");
    // The checkbox reason comes first when both are switched on.
    EXPECT_EQ(run(TodoCycle(), u"* TODO |a\n- [ ] open\n** TODO c\n", enforcing(true, true)), blocked);
}

TEST(Blocking, ToggleOrdered) {
    const ToggleOrderedProperty toggle;
    const auto context = makeContext(u"* A|\n");
    const auto step = toggle.run(context);
    EXPECT_EQ(applyStep(context, step), u"* A|\n:PROPERTIES:\n:ORDERED:  t\n:END:\n");
    EXPECT_EQ(step.editResult()->effects.front(), Effect::message(u"Subtasks must be completed in sequence"));
    const auto off = makeContext(u"* A|\n:PROPERTIES:\n:ORDERED: t\n:END:\n");
    const auto offStep = toggle.run(off);
    // ORDERED was the last property, so the whole drawer goes and the text is back to the bare
    // heading.
    EXPECT_EQ(applyStep(off, offStep), u"* A|\n");
    EXPECT_EQ(offStep.editResult()->effects.front(), Effect::message(u"Subtasks can be completed in arbitrary order"));

    ContextOptions tracked;
    // Column 0 keeps a single space before the tags, so the expected headings don't depend on
    // alignment.
    tracked.options.tagsColumn = 0;
    tracked.options.trackOrderedPropertyWithTag = u"ORD";
    auto once = run(toggle, u"* A| :ORD:x:\n:PROPERTIES:\n:ORDERED: t\n:END:\n", tracked);
    // The tracking tag goes together with the property, while the unrelated tag x stays.
    EXPECT_EQ(once, u"* A| :x:\n");
    // Switched on again, the tag is added at the end, so :ORD:x: comes back as :x:ORD: after two
    // toggles.
    EXPECT_EQ(run(toggle, once, tracked), u"* A| :x:ORD:\n:PROPERTIES:\n:ORDERED:  t\n:END:\n");
    // Positions in the message count from 1 as in Emacs: the caret is at offset 1, which is
    // position 2.
    EXPECT_EQ(run(toggle, u"x|\n* A\n"), u"failed: Before first headline at position 2 in buffer");
}

TEST(Blocking, HeadingText) {
    auto buffer = bufferFor(u"* TODO [#A] Title :a:b:\nbo|dy\n");
    EXPECT_EQ(orgGetHeading(*buffer), u"TODO [#A] Title :a:b:");
    // Looking up the heading must leave the point where it was. The heading line takes 24
    // characters with its line break, and two more lead to 26.
    EXPECT_EQ(lfOffset(buffer->text(), buffer->point()), 26);
    // Before the first heading the answer is an empty text and not an error.
    EXPECT_EQ(orgGetHeading(*bufferFor(u"x|")), u"");
}

} // namespace
} // namespace quivane
