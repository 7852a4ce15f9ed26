/*
 * Checks the relative and countdown timers: the value arithmetic and texts of Timer, and the
 * commands that start, pause, stop, insert and shift times. Commands don't change a timer in
 * place; they return a step whose effects carry the new timer, so effects() renders those as one
 * string to compare. Timers and prompt answers go in through ContextOptions, and an unanswered
 * prompt comes back as the step itself. The clock is fixedNow(), 10:00:00, so a start offset can
 * be read straight from the expected messages.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Lists/ListCommands.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "OrgCore/Commands/Time/Timer.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// A set pause instant freezes the value at the time between start and pause.
OrgTimer relative(Instant start, std::optional<Instant> paused = std::nullopt) {
    OrgTimer t;
    t.start = start;
    t.paused = paused;
    return t;
}

// For a countdown the start field holds the instant at which time runs out, so an end in the past
// means an overdue timer.
OrgTimer countdown(Instant end, std::optional<std::u16string> title = std::nullopt) {
    OrgTimer t;
    t.start = end;
    t.isCountdown = true;
    t.title = std::move(title);
    return t;
}

// Answers are keyed by prompt, such as "offset" or "minutes". Leaving a key out makes the command
// stop at that prompt.
ContextOptions with(std::optional<OrgTimer> timer, std::map<std::u16string, std::u16string> answers = {}) {
    ContextOptions o;
    o.options.timer = std::move(timer);
    o.answers = std::move(answers);
    return o;
}

// "timer: H:MM:SS / countdown ... / none" for the timer effect, then the messages.
std::string effects(const CommandStep& step) {
    // Failures and prompts return first because such a step has no edit result for the loop below
    // to read.
    if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
    if (auto p = step.promptValue()) return "prompt " + utf8(p->key) + ": " + utf8(p->message) + "|" + utf8(p->initial);
    std::string out;
    for (const auto& e : step.editResult()->effects) {
        if (!out.empty()) out += "; ";
        if (auto t = e.as<Effect::Timer>()) {
            if (!t->timer) {
                out += "timer none";
            } else {
                // The value is taken at fixedNow(), the instant the command ran at, so a freshly
                // started timer reads 0:00:00. Timer::seconds gives a size without a sign, so a
                // start still five minutes ahead shows as 0:05:00.
                out += std::string(t->timer->isCountdown ? "countdown " : "timer ") +
                       utf8(Timer::hms(Timer::seconds(*t->timer, fixedNow()))) + (t->timer->paused ? " paused" : "");
                if (t->timer->title) out += " \"" + utf8(*t->timer->title) + "\"";
            }
        }
        if (auto m = e.as<Effect::Message>()) out += utf8(m->text);
    }
    return out;
}

} // namespace

TEST(Timer, Values) {
    const Instant now = fixedNow();
    EXPECT_EQ(Timer::value(relative(now), now, u"%s "), u"0:00:00 ");
    // Paused two seconds after its start, the timer stays at 2 although 100 more seconds pass.
    EXPECT_EQ(Timer::seconds(relative(now - seconds(5), now - seconds(3)), now + seconds(100)), 2);
    // Both fractions fit rounding down and then dropping the sign: 90.5 seconds left give 90, and
    // half a second overdue goes from -0.5 to -1 and shows as 1.
    EXPECT_EQ(Timer::seconds(countdown(now + milliseconds(90500)), now), 90);
    EXPECT_EQ(Timer::seconds(countdown(now - milliseconds(500)), now), 1);
    // The sign goes in front of the whole text, minutes and seconds have two digits, and hours
    // grow without turning into days: 4106 is 3600 + 8 * 60 + 26.
    for (auto [n, text] : std::vector<std::pair<std::int64_t, std::u16string>>{
             {0, u"0:00:00"}, {4106, u"1:08:26"}, {-75, u"-0:01:15"}, {360000, u"100:00:00"}, {-1, u"-0:00:01"},
             {59, u"0:00:59"}})
        EXPECT_EQ(Timer::hms(n), text);
    EXPECT_EQ(Timer::modeLine(relative(now - seconds(312)), now, u"%s "), u" <0:05:12>");
    // The mode line drops the last character of the formatted value. With the format "%s " that is
    // the blank; without the blank it is a digit.
    EXPECT_EQ(Timer::modeLine(relative(now), now, u"%s"), u" <0:00:0>");
    EXPECT_EQ(Timer::doneMessage(countdown(now, u"Write report")), u"Write report: time out");
    // A countdown without a title is announced as "nil".
    EXPECT_EQ(Timer::doneMessage(countdown(now)), u"nil: time out");
    // The first time in the text is read, with its sign. Minutes need two digits, so 1:8:26 counts
    // as no time and gives 0, while 75 minutes and 99 seconds pass without a range check.
    EXPECT_EQ(Timer::secondsOf(u"at 1:08:26 and 2:00:00"), 4106);
    EXPECT_EQ(Timer::secondsOf(u"-1:08:26"), -4106);
    EXPECT_EQ(Timer::secondsOf(u"1:8:26"), 0);
    EXPECT_EQ(Timer::secondsOf(u"0:75:99"), 75 * 60 + 99);
    // Missing parts are filled in from the left, so a lone number means seconds and two numbers
    // mean minutes and seconds. Text around the time stays, as in x12y, and a text without digits
    // gives nothing.
    EXPECT_EQ(Timer::fixIncomplete(u"25"), u"0:00:25");
    EXPECT_EQ(Timer::fixIncomplete(u"25:00"), u"0:25:00");
    EXPECT_EQ(Timer::fixIncomplete(u"1:5:3"), u"1:05:03");
    EXPECT_EQ(Timer::fixIncomplete(u"-1:08:26"), u"-1:08:26");
    EXPECT_EQ(Timer::fixIncomplete(u"x12y"), u"x0:00:12y");
    EXPECT_EQ(Timer::fixIncomplete(u"none"), std::nullopt);
}

TEST(Timer, RegisteredInOrder) {
    const char16_t* ids[] = {u"org.timer.start", u"org.timer.start-offset", u"org.timer.insert",
                             u"org.timer.item", u"org.timer.pause", u"org.timer.stop",
                             u"org.timer.set", u"org.timer.show-remaining", u"org.timer.change-times"};
    // The lookup has to find a command for the id; the streamed id tells which one is missing when
    // it does not.
    for (auto id : ids)
        EXPECT_TRUE(Commands::command(id)) << utf8(id);
    EXPECT_EQ(Commands::command(u"org.timer.set")->title(), u"Set Countdown Timer\u2026");
}

TEST(Timer, StartPauseContinueStop) {
    const Instant now = fixedNow();
    EXPECT_EQ(effects(TimerStart(false).run(makeContext(u"|"))),
              "timer 0:00:00; Timer start time set to 10:00:00, current value is 0:00:00");
    // A countdown has to be cancelled first; starting a relative timer does not replace it.
    EXPECT_EQ(effects(TimerStart(false).run(makeContext(u"|", with(countdown(now))))),
              "failed: Countdown timer is running.  Cancel first");

    // The time on the caret's line is offered as the default offset in the prompt text, while the
    // input itself starts empty.
    EXPECT_EQ(effects(TimerStart(true).run(makeContext(u"- 0:10:00| :: x"))),
              "prompt offset: Restart timer with offset [0:10:00]: |");
    // With no time on the line and an empty answer, the offset is zero and the timer starts now.
    EXPECT_EQ(effects(TimerStart(true).run(makeContext(u"x|", with({}, {{u"offset", u""}})))),
              "timer 0:00:00; Timer start time set to 10:00:00, current value is 0:00:00");
    // A blank answer takes the default, so the start is put ten minutes before 10:00:00.
    EXPECT_EQ(effects(TimerStart(true).run(makeContext(u"- 0:10:00| :: x", with({}, {{u"offset", u" "}})))),
              "timer 0:10:00; Timer start time set to 09:50:00, current value is 0:10:00");
    // The answer goes through the same filling in as fixIncomplete, so 5 means five seconds.
    EXPECT_EQ(effects(TimerStart(true).run(makeContext(u"|", with({}, {{u"offset", u"5"}})))),
              "timer 0:00:05; Timer start time set to 09:59:55, current value is 0:00:05");
    // A negative offset puts the start in the future. The message keeps the sign; the effect's
    // value, rendered from Timer::seconds, has none.
    EXPECT_EQ(effects(TimerStart(true).run(makeContext(u"|", with({}, {{u"offset", u"-0:05:00"}})))),
              "timer 0:05:00; Timer start time set to 10:05:00, current value is -0:05:00");
    EXPECT_EQ(effects(TimerStart(true).run(makeContext(u"|", with({}, {{u"offset", u"abc"}})))),
              "failed: Cannot parse HMS string \"abc\"");

    EXPECT_EQ(effects(TimerPauseOrContinue().run(makeContext(u"|"))), "failed: No timer is running");
    EXPECT_EQ(effects(TimerPauseOrContinue().run(makeContext(u"|", with(relative(now - seconds(70)))))),
              "timer 0:01:10 paused; Timer paused at 0:01:10 ");
    // Continued three minutes after the pause: the value carries on from it.
    const auto continued =
        TimerPauseOrContinue().run(makeContext(u"|", with(relative(now - seconds(250), now - seconds(180)))));
    EXPECT_EQ(effects(continued), "timer 0:01:10; Timer continues at 0:01:10 ");

    EXPECT_EQ(effects(TimerStop().run(makeContext(u"|"))), "failed: No timer running");
    EXPECT_EQ(effects(TimerStop().run(makeContext(u"|", with(relative(now))))), "timer none; Timer stopped");
}

TEST(Timer, Countdowns) {
    const Instant now = fixedNow();
    // The Effort property spares the prompt and is read as hours and minutes, so 0:45 is 45
    // minutes. The heading becomes the title.
    EXPECT_EQ(effects(TimerSetCountdown().run(makeContext(u"* Write\n:PROPERTIES:\n:Effort: 0:45\n:END:\nx|"))),
              "countdown 0:45:00 \"Write\"");
    EXPECT_EQ(effects(TimerSetCountdown().run(makeContext(u"x|"))),
              "prompt minutes: How much time left? (minutes or h:mm:ss) |");
    // A lone number means minutes here, unlike the seconds of fixIncomplete.
    EXPECT_EQ(effects(TimerSetCountdown().run(makeContext(u"x|", with({}, {{u"minutes", u"25"}})))),
              "countdown 0:25:00");
    // Two numbers are minutes and seconds, so 1:30 is 90 seconds and not an hour and a half.
    EXPECT_EQ(effects(TimerSetCountdown().run(makeContext(u"x|", with({}, {{u"minutes", u"1:30"}})))),
              "countdown 0:01:30");
    // An empty answer ends the command with a message rather than a failure, and there is no timer
    // effect.
    EXPECT_EQ(effects(TimerSetCountdown().run(makeContext(u"x|", with({}, {{u"minutes", u""}})))), "No timer set");
    EXPECT_EQ(effects(TimerSetCountdown().run(makeContext(u"x|", with(relative(now))))),
              "failed: Relative timer is running.  Stop first");
    const auto running = countdown(now + seconds(60));
    // The question about replacing comes after the minutes are known. An answer of n returns no
    // timer effect, so nothing asks for the running countdown to change.
    EXPECT_EQ(effects(TimerSetCountdown().run(makeContext(u"x|", with(running, {{u"minutes", u"5"}})))),
              "prompt replace: Replace current timer? (y or n) |");
    EXPECT_EQ(effects(TimerSetCountdown().run(
                  makeContext(u"x|", with(running, {{u"minutes", u"5"}, {u"replace", u"n"}})))),
              "No timer set");
    EXPECT_EQ(effects(TimerSetCountdown().run(
                  makeContext(u"x|", with(running, {{u"minutes", u"5"}, {u"replace", u"y"}})))),
              "countdown 0:05:00");
    ContextOptions initial = with({}, {});
    // The configured default appears as the prompt's initial text, not in its message.
    initial.options.timerDefault = u"10";
    EXPECT_EQ(effects(TimerSetCountdown().run(makeContext(u"x|", initial))),
              "prompt minutes: How much time left? (minutes or h:mm:ss) |10");

    EXPECT_EQ(effects(TimerShowRemaining().run(makeContext(u"|"))), "No timer set");
    // Past the end both parts carry the sign, as 75 seconds split by truncating division into -1
    // minute and -15 seconds.
    EXPECT_EQ(effects(TimerShowRemaining().run(makeContext(u"|", with(countdown(now - seconds(75)))))),
              "-1 minute(s) -15 seconds left before next time out");
    EXPECT_EQ(effects(TimerShowRemaining().run(makeContext(u"|", with(countdown(now + seconds(130)))))),
              "2 minute(s) 10 seconds left before next time out");
}

TEST(Timer, InsertValuesAndItems) {
    const Instant now = fixedNow();
    const auto started = makeContext(u"a |b");
    // With no timer running, inserting starts one, so the step holds both the text edit and the
    // timer effect.
    const auto step = InsertTimer().run(started);
    EXPECT_EQ(utf8(applyStep(started, step)), "a 0:00:00 |b");
    EXPECT_EQ(effects(step), "timer 0:00:00; Timer start time set to 10:00:00, current value is 0:00:00");
    const auto running = makeContext(u"|", with(relative(now - seconds(312))));
    EXPECT_EQ(utf8(applyStep(running, InsertTimer().run(running))), "0:05:12 |");
    // A running timer is just read, so nothing is reported.
    EXPECT_TRUE(InsertTimer().run(running).editResult()->effects.empty());

    const auto item = with(relative(now - seconds(312)));
    EXPECT_EQ(runCommandText(InsertTimerItem(), u"* H\n|\n", item), "* H\n- 0:05:12 :: |\n");
    // The new item lines up with the paragraph above: a tab to column 8 and two blanks make ten
    // columns, written as blanks.
    EXPECT_EQ(runCommandText(InsertTimerItem(), u"\t  para\n\n|\n", item), "\t  para\n\n          - 0:05:12 :: |\n");
    EXPECT_EQ(runCommandText(InsertTimerItem(), u"- 0:01:00 :: note|\n", item),
              "- 0:01:00 :: note\n- 0:05:12 :: |\n");
    // The counter cookie sets the first number to 3, so the list is renumbered and the new item
    // gets 4.
    EXPECT_EQ(runCommandText(InsertTimerItem(), u"1. [@3] 0:01:00 :: note|\n", item),
              "3. [@3] 0:01:00 :: note\n4. 0:05:12 :: |\n");
    // A timer list needs the time right after the bullet or counter; a checkbox in between makes
    // it an ordinary list.
    EXPECT_EQ(runCommandText(InsertTimerItem(), u"- [ ] 0:01:00 :: note|\n", item),
              "failed: This is not a timer list");
    // The two colons need something after them to make the item a timer item.
    EXPECT_EQ(runCommandText(InsertTimerItem(), u"- 0:01:00 ::|\n", item), "failed: This is not a timer list");
    // Item insertion in a timer list stamps the new item.
    EXPECT_EQ(runCommandText(InsertItem(), u"- 0:01:00 :: note|\n", item), "- 0:01:00 :: note\n- 0:05:12 :: |\n");
    // Asking for a checkbox item gives the same stamped item, without a checkbox, since a box
    // would break the timer list.
    EXPECT_EQ(runCommandText(InsertCheckboxItem(), u"- 0:01:00 :: note|\n", item),
              "- 0:01:00 :: note\n- 0:05:12 :: |\n");
    // A timer started for an item that fails is not reported.
    EXPECT_TRUE(InsertTimerItem().run(makeContext(u"- [ ] a|\n")).isFailed());
}

TEST(Timer, ChangeTimes) {
    auto shift = [](std::u16string_view fixture, std::optional<std::u16string> delta) {
        ContextOptions o;
        // Without a delta the answer is missing and the command stops at its prompt.
        if (delta) o.answers[u"delta"] = *delta;
        return runCommandText(TimerChangeTimes(), fixture, o);
    };
    EXPECT_FALSE(TimerChangeTimes().applies(makeContext(u"a|")));
    // The region is checked before the answer is used, so a valid delta does not help here.
    EXPECT_EQ(shift(u"a|", u"1"), "failed: The mark is not set now, so there is no region");
    const auto prompt = TimerChangeTimes().run(makeContext(u"|0:10:00|"));
    ASSERT_TRUE(prompt.isPrompt());
    EXPECT_EQ(prompt.promptValue()->message,
              u"Enter time difference like \"-1:08:26\".  Default is first time to zero: ");
    const std::u16string_view list = u"|- 0:10:00 :: a\n- 0:12:30 :: b\n|";
    // An empty answer subtracts the first time in the region from the times there: 0:10:00 becomes
    // zero and 0:12:30 becomes 0:02:30.
    EXPECT_EQ(shift(list, u""), "- 0:00:00 :: a\n- 0:02:30 :: b\n");
    // The delta is filled in like an offset, so 1:00 adds one minute.
    EXPECT_EQ(shift(list, u"1:00"), "- 0:11:00 :: a\n- 0:13:30 :: b\n");
    EXPECT_EQ(shift(list, u"0:00:00"), "failed: No change");
    EXPECT_EQ(shift(list, u"x"), "failed: Cannot parse HMS string \"x\"");
    // The region holds 1:00, which is not a full h:mm:ss time, so there is no first time to use as
    // the default and the empty answer itself is parsed.
    EXPECT_EQ(shift(u"|- 1:00 :: a|", u""), "failed: Cannot parse HMS string \"\"");
    // Whole times, with every hour digit and their sign.
    EXPECT_EQ(shift(u"|19:55:00 11:08:26 -0:10:00|", u"0:10:00"), "20:05:00 11:18:26 0:00:00");
}
