#include <gtest/gtest.h>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/DatePicker.h"
#include "OrgApp/Shell/EchoLogic.h"
#include "OrgApp/Shell/FastSelectionMenu.h"
#include "ShellTesting.h"

namespace quivane {
namespace {

using testing::ManualClock;

TEST(EchoArea, MainLinePrecedenceIsFastFormPromptPendingKeysMessage) {
    AppCommands hub(std::make_shared<ManualClock>());
    EXPECT_EQ(echoLine(hub), EchoLine::empty);
    hub.show(u"Saved");
    EXPECT_EQ(echoLine(hub), EchoLine::message);
    EXPECT_EQ(echoLineText(hub), u"Saved");
    hub.setPendingKeys(u"C-c");
    EXPECT_EQ(echoLine(hub), EchoLine::pendingKeys);
    EXPECT_EQ(echoLineText(hub), u"C-c-");
    Prompt prompt;
    prompt.message = u"Tags: ";
    hub.ask(prompt, [](std::optional<std::u16string>) {});
    EXPECT_EQ(echoLine(hub), EchoLine::prompt);
    EXPECT_EQ(echoLineText(hub), u"");
    prompt.fast = FastSelection{};
    hub.ask(prompt, [](std::optional<std::u16string>) {});
    EXPECT_EQ(echoLine(hub), EchoLine::fast);
}

TEST(EchoArea, CandidatesRankFuzzyBestFirstAndKeepOrderOtherwise) {
    const std::vector<std::u16string> choices = {u"b", u"a"};
    EXPECT_EQ(filteredChoices(choices, u"", std::nullopt), choices);
    // Equal scores keep their given order.
    EXPECT_EQ(filteredChoices({u"xa1", u"xa2"}, u"xa", std::nullopt), (std::vector<std::u16string>{u"xa1", u"xa2"}));
    EXPECT_EQ(filteredChoices({u"alpha", u"beta"}, u"zz", std::nullopt), std::vector<std::u16string>{});
    // A choice typed out whole comes first, whatever the others score: Enter takes it.
    EXPECT_EQ(filteredChoices({u"notes.org<a/ws>", u"notes.org<ws>"}, u"notes.org<ws>", std::nullopt).front(),
              u"notes.org<ws>");
    // The query is the text after the last separator.
    EXPECT_EQ(completionQuery(u":work:ho", U':'), u"ho");
    EXPECT_EQ(completionQuery(u":work:ho", std::nullopt), u":work:ho");
    const std::vector<std::u16string> ranked = filteredChoices({u"work", u"home", u"hobby"}, u":work:ho", U':');
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_TRUE(std::find(ranked.begin(), ranked.end(), u"work") == ranked.end());
}

TEST(EchoArea, CompletionKeepsTheSeparatedPrefix) {
    struct Case {
        std::u16string answer;
        std::optional<char32_t> separator;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"", U':', u":work:"},
        {u"wo", U':', u":work:"},
        {u":home:wo", U':', u":home:work:"},
        {u"anything", std::nullopt, u"work"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(completeAnswer(c.answer, u"work", c.separator), c.expected);
    }
}

TEST(EchoArea, HintsShowAfterThePrefixStaysUnchangedForSixTenths) {
    auto clock = std::make_shared<ManualClock>();
    int changes = 0;
    HintDelay delay(clock, [&] { ++changes; });
    delay.pendingKeysChanged(u"C-c");
    clock->advance(599);
    EXPECT_FALSE(delay.showing());
    clock->advance(1);
    EXPECT_TRUE(delay.showing());
    // A longer prefix before the delay ends shows nothing and starts again.
    delay.pendingKeysChanged(u"C-c C-x");
    EXPECT_FALSE(delay.showing());
    clock->advance(300);
    delay.pendingKeysChanged(u"C-x");
    clock->advance(599);
    EXPECT_FALSE(delay.showing());
    clock->advance(1);
    EXPECT_TRUE(delay.showing());
    delay.pendingKeysChanged(std::nullopt);
    EXPECT_FALSE(delay.showing());
    clock->advance(1000);
    EXPECT_FALSE(delay.showing());
    EXPECT_EQ(changes, 4);
}

using Menu = FastSelectionMenu;
using Press = FastSelectionMenu::Press;

Press key(std::u16string characters, bool control = false) { return Press{Press::Key::other, std::move(characters), control}; }

TEST(FastSelectionMenu, RowsBreakAtLabelsGroupsAndNewlines) {
    FastSelection selection;
    selection.items = {FastSelection::label(u"Work"), FastSelection::option(U'a', u"x"), FastSelection::newline(),
                       FastSelection::newline(), FastSelection::option(U'b', u"y")};
    Menu menu(selection, [](auto) {});
    EXPECT_EQ(menu.rows(), (std::vector<std::vector<Menu::Cell>>{
                               {Menu::Label{u"Work"}}, {Menu::Option{U'a', u"x"}}, {Menu::Option{U'b', u"y"}}}));

    selection.items = {FastSelection::option(U'w', u"w"), FastSelection::startGroup(), FastSelection::option(U'a', u"x"),
                       FastSelection::option(U'b', u"y"), FastSelection::endGroup(), FastSelection::option(U'c', u"z"),
                       FastSelection::startTagGroup(), FastSelection::option(U'g', u"G"), FastSelection::groupTags(),
                       FastSelection::option(U'h', u"H"), FastSelection::endTagGroup()};
    Menu groups(selection, [](auto) {});
    EXPECT_EQ(groups.rows(), (std::vector<std::vector<Menu::Cell>>{
                                 {Menu::Option{U'w', u"w"}},
                                 {Menu::Text{u"{"}, Menu::Option{U'a', u"x"}, Menu::Option{U'b', u"y"}, Menu::Text{u"}"}},
                                 {Menu::Option{U'c', u"z"}},
                                 {Menu::Text{u"["}, Menu::Option{U'g', u"G"}, Menu::Text{u":"},
                                  Menu::Option{U'h', u"H"}, Menu::Text{u"]"}}}));
    EXPECT_EQ(Menu::tagString({u"work", u"home"}), u":work:home:");
    EXPECT_EQ(Menu::tagString({}), u"");
}

TEST(FastSelectionMenu, SingleModeAnswersAnyOneCharacterAndCancels) {
    FastSelection selection;
    selection.items = {FastSelection::option(U't', u"TODO")};
    std::vector<std::optional<std::u16string>> answers;
    Menu menu(selection, [&](std::optional<std::u16string> a) { answers.push_back(a); });
    EXPECT_TRUE(menu.press(key(u"t")));
    EXPECT_TRUE(menu.press(key(u" ")));
    EXPECT_TRUE(menu.press(key(u"z"))); // selects nothing: the command judges it
    EXPECT_FALSE(menu.press(key(u"")));
    EXPECT_FALSE(menu.press(key(u"ab")));
    EXPECT_TRUE(menu.press(key(u"g", true)));
    EXPECT_TRUE(menu.press(Press{Press::Key::escape, u"\x1b", false}));
    EXPECT_EQ(answers, (std::vector<std::optional<std::u16string>>{u"t", u" ", u"z", std::nullopt, std::nullopt}));
}

TEST(FastSelectionMenu, MultipleModeCollectsKeysAndTypedNames) {
    FastSelection selection;
    selection.multiple = true;
    selection.items = {FastSelection::option(U'w', u"work"), FastSelection::option(U'h', u"home")};
    selection.current = {u"home"};
    std::vector<std::optional<std::u16string>> answers;
    Menu menu(selection, [&](std::optional<std::u16string> a) { answers.push_back(a); });
    EXPECT_TRUE(menu.press(key(u"w")));
    EXPECT_EQ(menu.liveTags(), (std::vector<std::u16string>{u"work", u"home"})); // a toggled tag comes first
    EXPECT_TRUE(menu.press(Press{Press::Key::tab, u"\t", false}));
    EXPECT_TRUE(menu.typing());
    EXPECT_FALSE(menu.press(Press{Press::Key::enter, u"\r", false})); // goes to the field
    menu.setTyped(u"x");
    menu.submitTyped();
    EXPECT_FALSE(menu.typing());
    EXPECT_TRUE(menu.press(Press{Press::Key::enter, u"\r", false}));
    EXPECT_EQ(answers, (std::vector<std::optional<std::u16string>>{u"w\tx\n"}));
    // q cancels when no option has it; Return right away answers the empty text.
    EXPECT_TRUE(menu.press(key(u"q")));
    Menu fresh(selection, [&](std::optional<std::u16string> a) { answers.push_back(a); });
    EXPECT_TRUE(fresh.press(Press{Press::Key::enter, u"\r", false}));
    EXPECT_EQ(answers.back(), u"");

    selection.items.push_back(FastSelection::option(U'q', u"quiet"));
    answers.clear();
    Menu withQ(selection, [&](std::optional<std::u16string> a) { answers.push_back(a); });
    EXPECT_TRUE(withQ.press(key(u"q")));
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(withQ.press(key(u"g", true)));
    EXPECT_EQ(answers, (std::vector<std::optional<std::u16string>>{std::nullopt}));
}

ReadDate::Answer reading(std::int64_t y, std::int64_t m, std::int64_t d, bool time = false, std::int64_t hh = 0,
                         std::int64_t mm = 0, std::optional<std::u16string> end = std::nullopt) {
    return ReadDate::Answer{y, m, d, hh, mm, time, std::move(end)};
}

TEST(DatePicker, StampsAndAnswersIgnoreTheLocale) {
    const CalendarContext calendar = *CalendarContext::inZone(u"Europe/Berlin");
    EXPECT_EQ(DatePicker::stamp(reading(2024, 3, 5), calendar, false), u"<2024-03-05 Tue>");
    EXPECT_EQ(DatePicker::stamp(reading(2024, 3, 5, true, 14, 30, u"15:45"), calendar, false),
              u"<2024-03-05 Tue 14:30-15:45>");
    EXPECT_EQ(DatePicker::stamp(reading(2024, 3, 5), calendar, true), u"[2024-03-05 Tue]");
    // An end time is never written without a start time.
    EXPECT_EQ(DatePicker::stamp(reading(2024, 3, 5, false, 0, 0, u"15:45"), calendar, false), u"<2024-03-05 Tue>");
    EXPECT_EQ(DatePicker::answerFor(2024, 3, 12, reading(2024, 3, 5)), u"2024-03-12");
    EXPECT_EQ(DatePicker::answerFor(2024, 3, 12, reading(2024, 3, 5, true, 9, 5)), u"2024-03-12 09:05");
    EXPECT_EQ(DatePicker::answerFor(2024, 3, 12, reading(2024, 3, 5, true, 14, 30, u"15:45")),
              u"2024-03-12 14:30-15:45");
}

TEST(DatePicker, ShiftingCrossesMonthsAndYearsAndKeepsTheTime) {
    const CalendarContext calendar = *CalendarContext::inZone(u"Europe/Berlin");
    const Instant now = std::chrono::sys_days(std::chrono::year(2024) / 6 / 15);
    const Prompt::DateRead read;
    EXPECT_EQ(DatePicker::shifted(u"2024-03-01", read, -1, now, calendar), u"2024-02-29");
    EXPECT_EQ(DatePicker::shifted(u"2024-12-28 10:00", read, 7, now, calendar), u"2025-01-04 10:00");
    EXPECT_EQ(DatePicker::shifted(u"2024-03-30 14:30-15:45", read, 1, now, calendar), u"2024-03-31 14:30-15:45");
    // An empty text reads as the default date.
    Prompt::DateRead withDefault;
    withDefault.defaultDate = std::chrono::sys_days(std::chrono::year(2024) / 1 / 10) + std::chrono::hours(12);
    EXPECT_EQ(DatePicker::shifted(u"", withDefault, 7, now, calendar), u"2024-01-17");
}

TEST(DatePicker, MonthGridRowsAndWeekdayOrder) {
    // February 2026 starts on a Sunday and has 28 days.
    const std::vector<DatePicker::Week> february = DatePicker::weeks(2026, 2, 1);
    ASSERT_EQ(february.size(), 4u);
    EXPECT_EQ(february.front()[0], 1);
    EXPECT_EQ(february.back()[6], 28);
    // March 2024 starts on a Friday: with Monday first, four empty cells; 31
    // days starting on the last weekday of the week give six rows.
    EXPECT_EQ(DatePicker::weeks(2024, 3, 2).front()[4], 1);
    EXPECT_EQ(DatePicker::weeks(2026, 5, 7).size(), 6u); // 1 May 2026 is a Friday; Saturday-first ends it at 7
    // September 2024 begins on a Sunday: six leading cells with Monday first.
    const DatePicker::Week first = DatePicker::weeks(2024, 9, 2).front();
    EXPECT_FALSE(first[5]);
    EXPECT_EQ(first[6], 1);
    EXPECT_EQ(DatePicker::weeks(2024, 9, 2).size(), 6u);

    const std::vector<std::u16string> german = DatePicker::weekdaySymbols("de_DE");
    ASSERT_EQ(german.size(), 7u);
    EXPECT_EQ(german.front(), u"M");
    EXPECT_EQ(DatePicker::firstWeekday("en_US"), 1);
    EXPECT_EQ(DatePicker::weekdaySymbols("en_US").front(), u"S");
    EXPECT_EQ(DatePicker::monthTitle(2024, 3, "en_US"), u"March 2024");
}

} // namespace
} // namespace quivane
