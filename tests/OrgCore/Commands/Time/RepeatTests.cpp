/*
 * Checks what marking an entry done does when its timestamps carry a repeater: the dates shift and
 * the heading goes back to an open keyword. Text checks go through markDone, which turns a marked
 * fixture into a context, runs SetTodo on it and returns the new text or the failure message. The
 * clock stands at 13:30 UTC on Monday 2024-05-20, and many expected dates depend on that time of
 * day. The last test also calls autoRepeat on a buffer directly, to see the log setup it returns.
 */
#include <algorithm>
#include "OrgCore/Commands/Time/Repeat.h"

#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

// Monday 2024-05-20, 13:30 UTC.
Instant monday() {
    using namespace std::chrono;
    return Instant(sys_days(year(2024) / 5 / 20).time_since_epoch() + hours(13) + minutes(30));
}

// With logRepeat off, a repeat adds no LAST_REPEAT property and no state line, so the expected
// texts show just the moved stamps and the keyword.
EditingOptions quiet() {
    EditingOptions o = EditingOptions::org();
    o.logRepeat = false;
    return o;
}

// Marks the entry at the caret DONE; the text after, or "failed: ...".
std::u16string markDone(std::u16string_view fixture, const EditingOptions& options = quiet(),
                        std::u16string keyword = u"DONE") {
    auto m = unmark(fixture);
    auto text = std::make_shared<const std::u16string>(m.text);
    EditContext context(1, text, parseDocument(m.text), m.selection, monday(), CalendarContext::utc(), {}, {},
                        options);
    const auto step = SetTodo(keyword).run(context);
    if (auto message = step.failureMessage()) return u"failed: " + *message;
    auto result = applyStep(context, step);
    // The caret mark goes, so expectations are plain text. Any other bar would go too, which rules
    // out fixtures with tables.
    result.erase(std::remove(result.begin(), result.end(), u'|'), result.end());
    return result;
}

TEST(Repeat, TheThreeKindsOfMark) {
    struct Case {
        std::u16string_view stamp, expected;
    };
    // A plain + adds one interval even if the result is still past: 05-06 becomes 05-13. With ++
    // whole intervals are added until the stamp lies after now; 05-20 without a time counts as
    // midnight, before 13:30, so the weekly stamp lands on 05-27. With .+ the count starts from
    // now, so a later date can move back: 05-25 .+2d gives 05-22. One month after 01-31 is 02-31,
    // which rolls over to 03-02 in a leap year.
    const Case cases[] = {
        {u"<2024-05-06 Mon +1w>", u"<2024-05-13 Mon +1w>"},
        {u"<2024-05-06 Mon ++1w>", u"<2024-05-27 Mon ++1w>"},
        {u"<2024-05-06 Mon .+1w>", u"<2024-05-27 Mon .+1w>"},
        {u"<2024-05-25 Sat ++1d>", u"<2024-05-26 Sun ++1d>"},
        {u"<2024-05-25 Sat .+2d>", u"<2024-05-22 Wed .+2d>"},
        {u"<2024-05-20 Mon 10:00 ++2h>", u"<2024-05-20 Mon 14:00 ++2h>"},
        {u"<2024-05-20 Mon 10:00 .+1h>", u"<2024-05-20 Mon 14:30 .+1h>"},
        {u"<2024-05-06 Mon .+1d/3d>", u"<2024-05-21 Tue .+1d/3d>"},
        {u"<2024-01-31 Wed +1m>", u"<2024-03-02 Sat +1m>"},
        {u"<2024-05-06 Mon 10:00-11:00 .+1h>", u"<2024-05-20 Mon 14:30-15:30 .+1h>"},
        {u"<2024-05-06 Mon +1w --2d>", u"<2024-05-13 Mon +1w>"},
        {u"<2024-05-06 Mon +1w -2d>", u"<2024-05-13 Mon +1w -2d>"},
    };
    for (const auto& c : cases) {
        const auto fixture = u"* TODO Task|\nSCHEDULED: " + std::u16string(c.stamp) + u"\n";
        EXPECT_EQ(utf8(markDone(fixture)), utf8(u"* TODO Task\nSCHEDULED: " + std::u16string(c.expected) + u"\n"))
            << utf8(c.stamp);
    }
}

// Planning stamps, the headline and the body are covered, each stamp moving by its own interval.
// SCHEDULED without a repeater is removed, while the inactive stamp and the next entry stay as
// they were.
TEST(Repeat, EveryRepeatingStampOfTheEntryMoves) {
    EXPECT_EQ(utf8(markDone(u"* TODO Task|\nDEADLINE: <2024-05-06 Mon +1w> SCHEDULED: <2024-05-01 Wed>\n"
                            u"meet <2024-05-10 Fri +1d> and [2024-05-10 Fri +1d]\n* Next <2024-05-10 Fri +1d>\n")),
              "* TODO Task\nDEADLINE: <2024-05-13 Mon +1w>\n"
              "meet <2024-05-11 Sat +1d> and [2024-05-10 Fri +1d]\n* Next <2024-05-10 Fri +1d>\n");
    EXPECT_EQ(utf8(markDone(u"* TODO Task <2024-05-06 Mon +1w>|\nSCHEDULED: <2024-05-06 Mon +2d>\n")),
              "* TODO Task <2024-05-13 Mon +1w>\nSCHEDULED: <2024-05-08 Wed +2d>\n");
}

TEST(Repeat, EntriesThatDoNotRepeat) {
    // Inactive stamps and zero intervals leave the entry done.
    EXPECT_EQ(utf8(markDone(u"* TODO Task|\n[2024-05-06 Mon +1w]\n")), "* DONE Task\n[2024-05-06 Mon +1w]\n");
    EXPECT_EQ(utf8(markDone(u"* TODO Task|\nSCHEDULED: <2024-05-06 Mon +0d>\n")),
              "* DONE Task\nSCHEDULED: <2024-05-06 Mon +0d>\n");
    EXPECT_EQ(utf8(markDone(u"* TODO Task|\nSCHEDULED: <2024-05-06 Mon ++0w>\n")),
              "* DONE Task\nSCHEDULED: <2024-05-06 Mon ++0w>\n");
}

TEST(Repeat, Failures) {
    // An hour repeater needs a time of day in the stamp to count from.
    EXPECT_EQ(utf8(markDone(u"* TODO Task|\nSCHEDULED: <2024-05-20 Mon +1h>\n")),
              "failed: Cannot repeat in 1 hour(s) because no hour has been set");
    // Twenty digits do not fit a signed 64-bit integer, so this one is too large as a number.
    EXPECT_EQ(utf8(markDone(u"* TODO Task|\nSCHEDULED: <2024-05-20 Mon +99999999999999999999d>\n")),
              "failed: Cannot repeat: the repeat interval is too large");
    // This number fits 64 bits, but the date it leads to is far outside the calendar's range.
    EXPECT_EQ(utf8(markDone(u"* TODO Task|\nSCHEDULED: <2024-05-20 Mon +9999999999999d>\n")),
              "failed: Cannot repeat: the repeat interval is too large");
    // Here the count itself fits, but seven days to the week make 14000000000000000000 days, above
    // the 64-bit limit of about 9.22 * 10^18.
    EXPECT_EQ(utf8(markDone(u"* TODO Task|\nSCHEDULED: <2024-05-20 Mon +2000000000000000000w>\n")),
              "failed: Cannot repeat: the repeat interval is too large");
}

TEST(Repeat, KeywordToReturnTo) {
    EXPECT_EQ(utf8(markDone(u"* Parent\n:PROPERTIES:\n:REPEAT_TO_STATE: NEXT\n:END:\n** TODO Task|\n"
                            u"SCHEDULED: <2024-05-06 Mon +1w>\n#+TODO: TODO NEXT DONE\n")),
              "* Parent\n:PROPERTIES:\n:REPEAT_TO_STATE: NEXT\n:END:\n** NEXT Task\n"
              "SCHEDULED: <2024-05-13 Mon +1w>\n#+TODO: TODO NEXT DONE\n");
    EXPECT_EQ(utf8(markDone(u"* Parent\n:PROPERTIES:\n:REPEAT_TO_STATE: LATER\n:END:\n** TODO Task|\n"
                            u"SCHEDULED: <2024-05-06 Mon +1w>\n")),
              "* Parent\n:PROPERTIES:\n:REPEAT_TO_STATE: LATER\n:END:\n** TODO Task\n"
              "SCHEDULED: <2024-05-13 Mon +1w>\n");
    // In a #+TYP_TODO sequence the entry returns to its own keyword B, not to A, the first of the
    // sequence.
    EXPECT_EQ(utf8(markDone(u"#+TYP_TODO: A B DONE\n* B Task|\nSCHEDULED: <2024-05-06 Mon +1w>\n")),
              "#+TYP_TODO: A B DONE\n* B Task\nSCHEDULED: <2024-05-13 Mon +1w>\n");
    // A heading that had no keyword ends without one, though its stamp still moves.
    EXPECT_EQ(utf8(markDone(u"* Task|\nSCHEDULED: <2024-05-06 Mon +1w>\n")),
              "* Task\nSCHEDULED: <2024-05-13 Mon +1w>\n");
}

TEST(Repeat, LoggingTheRepeat) {
    EditingOptions logged = EditingOptions::org();
    logged.logRepeat = true;
    logged.logDone = LogHow::time;
    const auto text = utf8(markDone(u"* TODO Task|\nSCHEDULED: <2024-05-06 Mon +1w>\n", logged));
    EXPECT_EQ(text, "* TODO Task\nSCHEDULED: <2024-05-13 Mon +1w>\n:PROPERTIES:\n"
                    ":LAST_REPEAT: [2024-05-20 Mon 13:30]\n:END:\n"
                    "- State \"DONE\"       from \"TODO\"       [2024-05-20 Mon 13:30]");

    auto m = unmark(u"* TODO Task|\nSCHEDULED: <2024-05-06 Mon +1w>\n");
    EmacsBuffer buffer(std::make_shared<const std::u16string>(m.text), m.selection.front().start,
                       OrgSettings::defaults(), EditingOptions::org(), monday(), CalendarContext::utc());
    EXPECT_EQ(repeatCookie(buffer), u"+1w");
    // LogHow::note is set in just one field, and it comes back as the way of logging in the setup
    // below. Default settings give no setup at all.
    const LogSettings log{std::nullopt, LogHow::note, std::nullopt, std::nullopt, u"LOGBOOK", {}};
    const auto setup = autoRepeat(buffer, u"DONE", u"TODO", log);
    ASSERT_TRUE(setup);
    EXPECT_EQ(*setup, (LogSetup{LogSetup::Purpose::state, u"DONE", u"TODO", LogHow::note, u"LOGBOOK"}));
    EXPECT_FALSE(autoRepeat(buffer, u"DONE", u"TODO", LogSettings{}));
}

} // namespace
} // namespace quivane
