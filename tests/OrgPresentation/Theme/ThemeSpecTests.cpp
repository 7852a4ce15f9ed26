/*
 * Checks colour parsing and writing, the theme's slots and defaults, and the reading of theme
 * tables from TOML. Reading starts from a base theme, applies valid entries in order and collects
 * a message for each bad one, so one mistake doesn't lose the rest. Later tests look up colours
 * for keywords, priorities, agenda rows, events and categories, where a specific entry wins over a
 * general one. The final test checks the generated reference file line by line and then reads it
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "OrgCore/Keymap/TOML.h"
#include "OrgPresentation/Theme/ThemeSpec.h"
#include "tests/OrgPresentation/PresentationTesting.h"

using namespace quivane;

namespace {

RGBA hex(std::u16string_view text) { return RGBA::fromHex(text).value(); }

// The file name only serves as the prefix of problem messages. The base supplies every value the
// text doesn't set.
ThemeReading read(std::u16string_view toml, const ThemeSpec& base = ThemeSpec::defaults(),
                        std::u16string_view file = u"config.toml") {
    return ThemeSpec::reading(TOML::parse(toml), base, file);
}

// Blank lines come back as empty strings, and the newline that ends the text adds no extra line.
std::vector<std::u16string> lines(const std::u16string& text) {
    std::vector<std::u16string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find(u'\n', at);
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

} // namespace

TEST(RGBA, ReadsOnlySixOrEightHexDigitsAfterAHash) {
    const RGBA white{1, 1, 1, 1};
    // Spaces, tabs and no-break spaces around the colour are ignored, but a newline is not. In
    // "#0969da33" the pairs are 9, 105, 218 and 51, and 51/255 is the alpha 0.2.
    struct Case {
        std::u16string_view text;
        std::optional<RGBA> color;
    } cases[] = {
        {u"#ffffff", white},
        {u" #FFFFFF", white},
        {u"\t#ffffff\u00a0", white},
        {u"#ffffffff", white},
        {u"#0969da33", RGBA{9 / 255.0, 105 / 255.0, 218 / 255.0, 0.2}},
        {u"#fff", std::nullopt},
        {u"ffffff", std::nullopt},
        {u"#fffffff", std::nullopt},
        {u"#ffffgg", std::nullopt},
        {u"#+ffffff", std::nullopt},
        {u"", std::nullopt},
        {u"#ffffff\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RGBA::fromHex(c.text), c.color) << utf16ToUtf8(c.text);
}

TEST(RGBA, WritesRoundedLowerCaseHexWithAlphaOnlyBelowOne) {
    // Channels are rounded and clamped: 0.5 × 255 = 127.5 becomes 128, or 80, and 0.05 × 255 =
    // 12.75 becomes 13, or 0d. 1.5 is written as ff and -0.2 as 00.
    struct Case {
        RGBA color;
        std::u16string_view hex;
    } cases[] = {
        {{1, 1, 1, 1}, u"#ffffff"},
        {{1, 1, 1, 0.2}, u"#ffffff33"},
        {{0.5, 0.05, 0, 1}, u"#800d00"},
        {{0, 0, 0, 0}, u"#00000000"},
        {{1.5, -0.2, 0, 1}, u"#ff0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.color.hex(), c.hex);
    EXPECT_EQ(hex(u"#0969da33").hex(), u"#0969da33");
    EXPECT_EQ(hex(u"#ABCDEF").hex(), u"#abcdef");
}

TEST(RGBA, ConvertsHSLInEverySectorAndWrapsTheHue) {
    // Steps of 60 degrees land on every sector boundary. The hue wraps both ways: -60 equals 300
    // and 420 equals 60.
    struct Case {
        double hue;
        std::u16string_view hex;
    } cases[] = {
        {0, u"#ff0000"},   {60, u"#ffff00"},  {120, u"#00ff00"}, {180, u"#00ffff"},
        {240, u"#0000ff"}, {300, u"#ff00ff"}, {-60, u"#ff00ff"}, {420, u"#ffff00"},
    };
    for (const Case& c : cases) EXPECT_EQ(RGBA::fromHSL(c.hue, 1, 0.5, 1).hex(), c.hex) << c.hue;
    // Without saturation the hue has no effect and all three channels equal the lightness: 127.5
    // rounds to 128, or 80.
    EXPECT_EQ(RGBA::fromHSL(0, 0, 0.5, 0.2).hex(), u"#80808033");
}

TEST(ThemeSpec, SlotsAndDefaults) {
    ASSERT_EQ(ThemeSpec::slots().size(), 67u);
    EXPECT_EQ(ThemeSpec::slots().front().key, u"background");
    EXPECT_EQ(ThemeSpec::slots().back().key, u"habit-overdue");
    const ThemeSpec& d = ThemeSpec::defaults();
    EXPECT_EQ(d.light.size(), 60u);
    EXPECT_EQ(d.dark.size(), 60u);
    // These are valid slots that the defaults leave unset on purpose; they are the seven that
    // separate 67 slots from 60 colours.
    for (auto key : ThemeSpec::systemDefaults()) {
        EXPECT_TRUE(ThemeSpec::isSlot(key));
        EXPECT_FALSE(d.color(key, false).has_value());
        EXPECT_FALSE(d.color(key, true).has_value());
    }
    EXPECT_EQ(d.color(u"selection", true), hex(u"#388bfd66"));
    EXPECT_EQ(d.color(u"heading-1", false), hex(u"#0550ae"));
    EXPECT_EQ(d.fontSize, 13);
    EXPECT_EQ(d.lineSpacing, 2);
    EXPECT_EQ(d.textWidth, 0);
    EXPECT_EQ(d.headingSizeStep, 1);
    // Accepts the name itself or the name followed by a dot, so "themes" is not mistaken for a
    // subtable.
    EXPECT_TRUE(ThemeSpec::isThemeTable(u"theme"));
    EXPECT_TRUE(ThemeSpec::isThemeTable(u"theme.x"));
    EXPECT_FALSE(ThemeSpec::isThemeTable(u"themes"));
    EXPECT_FALSE(ThemeSpec::isThemeTable(u""));
}

TEST(ThemeSpec, ReadingAppliesTablesToTheirAppearances) {
    // The plain theme table writes to both appearances, the subtables to one each.
    auto r = read(u"[theme]\nbackground = \"#000000\"\n[theme.light]\nforeground = \"#111111\"\n"
                  u"[theme.dark]\nforeground = \"#222222\"\n");
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.theme.color(u"background", false), hex(u"#000000"));
    EXPECT_EQ(r.theme.color(u"background", true), hex(u"#000000"));
    EXPECT_EQ(r.theme.color(u"foreground", false), hex(u"#111111"));
    EXPECT_EQ(r.theme.color(u"foreground", true), hex(u"#222222"));

    auto lightOnly = read(u"[theme.light]\nbackground = \"#000000\"\n");
    EXPECT_EQ(lightOnly.theme.dark, ThemeSpec::defaults().dark);

    // A later [theme] overrides the dark colour set before it.
    auto later = read(u"[theme.dark]\ncursor = \"#010101\"\n[theme]\ncursor = \"#020202\"\n");
    EXPECT_EQ(later.theme.color(u"cursor", true), hex(u"#020202"));
}

TEST(ThemeSpec, ReadingSkipsSettingsAndOtherTablesAndKeepsTypography) {
    ThemeSpec base = ThemeSpec::defaults();
    base.fontSize = 17;
    base.font = u"Mono";
    // Font and palette settings share the theme table with colours, so they are passed over
    // silently instead of being reported as unknown colours. The number under keys is ignored too,
    // since that table isn't a theme table.
    auto r = read(u"top = 1\n[theme]\nfont-size = 14\nlight-theme = \"nord\"\nfont = \"X\"\n"
                  u"[keys]\nbackground = 3\n[themes]\nx = 1\n",
                  base);
    EXPECT_TRUE(r.problems.empty());
    // The size stays 17 and the font "Mono": reading colours must not touch typography, even when
    // the text sets it.
    EXPECT_EQ(r.theme, base);
    EXPECT_EQ(ThemeSpec::reading({}, base, u"x").theme, base);
}

TEST(ThemeSpec, ReadingReportsProblemsInKeyOrderAndAppliesTheRest) {
    auto r = read(u"[theme]\nzzz = \"#000000\"\nlink = 5\naaa = \"#000000\"\ncursor = \"#123456\"\n"
                  u"[theme.light]\nfont = \"Menlo\"\n"
                  u"[theme.extra]\nb = \"#000000\"\na = \"#000000\"\n"
                  u"[theme.other]\nn = 1\n"
                  u"[theme.todo]\nWAIT = \"nope\"\nNEXT = \"#0000ff\"\n",
                  ThemeSpec::defaults(), u"mine.toml");
    // Tables follow file order while keys inside a table are sorted, so aaa comes before link and
    // zzz. An unknown table is reported once per colour in it, and a value that isn't a colour is
    // reported as such first, as theme.other.n shows. Font is skipped only in the plain theme
    // table; under theme.light it counts as a bad colour.
    const std::vector<std::u16string> expected = {
        u"mine.toml: unknown theme color aaa",
        u"mine.toml: theme.link must be a color such as \"#1f2328\"",
        u"mine.toml: unknown theme color zzz",
        u"mine.toml: theme.light.font must be a color such as \"#1f2328\"",
        u"mine.toml: unknown table [theme.extra]",
        u"mine.toml: unknown table [theme.extra]",
        u"mine.toml: theme.other.n must be a color such as \"#1f2328\"",
        u"mine.toml: theme.todo.WAIT must be a color such as \"#1f2328\"",
    };
    EXPECT_EQ(r.problems, expected);
    EXPECT_EQ(r.theme.color(u"cursor", true), hex(u"#123456"));
    // A rejected value leaves the base colour in place.
    EXPECT_EQ(r.theme.color(u"link", false), ThemeSpec::defaults().color(u"link", false));
    // Only NEXT was stored; the malformed WAIT entry was dropped.
    EXPECT_EQ(r.theme.todo.size(), 1u);
}

TEST(ThemeSpec, TodoColorsByEntryThenClass) {
    auto r = read(u"[theme.todo]\nWAIT = \"#bf8700\"\n");
    const ThemeSpec& t = r.theme;
    EXPECT_EQ(t.todoColor(u"WAIT", false, false), hex(u"#bf8700"));
    // One keyword entry serves both appearances.
    EXPECT_EQ(t.todoColor(u"WAIT", false, true), hex(u"#bf8700"));
    // The entry lookup is case-sensitive but the class lookup is not, so "wait" misses the WAIT
    // entry and still counts as waiting.
    EXPECT_EQ(t.todoColor(u"wait", false, true), t.color(u"todo-waiting", true));
    EXPECT_EQ(t.todoColor(u"Wait", false, false), t.color(u"todo-waiting", false));
    EXPECT_EQ(t.todoColor(u"KILL", true, false), t.color(u"todo-cancelled", false));

    using C = ThemeSpec::TodoClass;
    struct Case {
        std::u16string_view word;
        bool isDone;
        C cls;
    } cases[] = {
        {u"in-progress", false, C::next}, {u"no", true, C::cancelled}, {u"NO", false, C::todo},
        {u"WAITING", true, C::done},      {u"maybe", false, C::waiting}, {u"TODO", false, C::todo},
        {u"DONE", true, C::done},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThemeSpec::todoClassOf(c.word, c.isDone), c.cls) << utf16ToUtf8(c.word);
    EXPECT_EQ(ThemeSpec::key(C::next), u"todo-next");
    EXPECT_EQ(ThemeSpec::todoClassFromRawValue(u"cancelled"), C::cancelled);
    EXPECT_EQ(ThemeSpec::todoClassFromRawValue(u"todo-next"), std::nullopt);
}

TEST(ThemeSpec, PriorityStatusAndEventColors) {
    const ThemeSpec& d = ThemeSpec::defaults();
    EXPECT_EQ(d.priorityColor(u"A", false), d.color(u"priority-a", false));
    // Priorities match in upper case only; anything else takes the general priority colour.
    EXPECT_EQ(d.priorityColor(u"a", false), d.color(u"priority", false));
    EXPECT_EQ(d.priorityColor(u"7", true), d.color(u"priority", true));
    ThemeSpec noB = d;
    // Removing entries one at a time walks the chain: priority-b, then priority, then nothing.
    // Unlike editorColor, this lookup doesn't turn to the default theme.
    noB.light.erase(u"priority-b");
    EXPECT_EQ(noB.priorityColor(u"B", false), d.color(u"priority", false));
    noB.light.erase(u"priority");
    EXPECT_EQ(noB.priorityColor(u"B", false), std::nullopt);

    EXPECT_EQ(d.statusColor(AgendaRow::Status::overdue, false), hex(u"#d70015"));
    EXPECT_EQ(d.statusColor(AgendaRow::Status::dueSoon, true), hex(u"#ff9f0a"));
    // A normal row has no status colour of its own and uses the agenda time slot.
    EXPECT_EQ(d.statusColor(AgendaRow::Status::normal, false), d.color(u"agenda-time", false));
    EXPECT_EQ(d.statusColor(AgendaRow::Status::done, true), d.color(u"done", true));

    AgendaEvent event;
    EXPECT_EQ(d.eventColor(event, true), hex(u"#da8fff"));
    event.color = RGBA{0.1, 0.2, 0.3, 1};
    // A colour set on the event itself replaces the default event colour.
    EXPECT_EQ(d.eventColor(event, true), event.color);
}

TEST(ThemeSpec, CategoryColorsComeFromAStableHashOfTheName) {
    // These hues are pinned because the hash decides what colour a category gets; changing it
    // would recolour every category without an entry.
    EXPECT_EQ(ThemeSpec::categoryHue(u""), 61);
    EXPECT_EQ(ThemeSpec::categoryHue(u"abc"), 251);
    EXPECT_EQ(ThemeSpec::categoryHue(u"work"), 264);
    const ThemeSpec& d = ThemeSpec::defaults();
    // The hash sets only the hue; saturation and lightness depend on the appearance. Light
    // channels run from 41 to 163, a lightness of 0.4, and at hue 251 red lies 11/60 of the way
    // up: 41 + 22 = 63, or 3f. Dark channels run from 129 to 228, a lightness of 0.7.
    EXPECT_EQ(d.categoryColor(u"abc", false).hex(), u"#3f29a3");
    EXPECT_EQ(d.categoryColor(u"abc", true).hex(), u"#9381e4");
    EXPECT_EQ(d.categoryColor(u"work", false).hex(), u"#5a29a3");
    auto r = read(u"[theme.category]\nabc = \"#010203\"\n");
    // An entry for the category bypasses the hash in both appearances.
    EXPECT_EQ(r.theme.categoryColor(u"abc", false), hex(u"#010203"));
    EXPECT_EQ(r.theme.categoryColor(u"abc", true), hex(u"#010203"));
}

TEST(ThemeSpec, DefaultThemeFile) {
    const std::u16string text = ThemeSpec::defaultThemeFile();
    // The line splitter expects text that ends in a newline, so this is asserted before it runs.
    ASSERT_EQ(text.back(), u'\n');
    const auto all = lines(text);
    // Fourteen comment lines, a blank, the light header and 67 slots, then a blank, the dark
    // header and 67 slots: 152. The indexes below rely on this layout, so a mismatch stops the
    // test.
    ASSERT_EQ(all.size(), 152u);
    EXPECT_EQ(all[0], u"# quivane's default theme, for reference: quivane writes this file again each time it");
    EXPECT_EQ(all[13], u"# `theme-file = \"name.toml\"` under [theme] in config.toml.");
    EXPECT_EQ(all[14], u"");
    EXPECT_EQ(all[15], u"[theme.light]");
    EXPECT_EQ(all[16], u"background = \"#ffffff\"              # the editor's background");
    // A slot left to the system is written as a commented-out line with a placeholder, so it is
    // documented without being set.
    EXPECT_EQ(all[20], u"# accent = \"#rrggbb\"                # buttons, toggles and selection in lists; unset: "
                       u"the system's");
    EXPECT_EQ(all[83], u"");
    EXPECT_EQ(all[84], u"[theme.dark]");
    EXPECT_EQ(all[151], u"habit-overdue = \"#da3633\"           # habit graph: overdue");
    int commented = 0;
    // The first slot line of the light and of the dark table.
    for (std::size_t i : {std::size_t(16), std::size_t(85)}) {
        for (std::size_t k = i; k < i + 67; ++k) {
            // Notes must line up at column 36 in every slot line, including the commented-out
            // ones.
            EXPECT_EQ(all[k].substr(36, 2), u"# ") << k;
            if (all[k].starts_with(u"# ")) ++commented;
        }
    }
    // The seven system slots, once per appearance.
    EXPECT_EQ(commented, 14);
    // The file reads back as the default theme.
    auto r = read(text, ThemeSpec());
    EXPECT_TRUE(r.problems.empty());
    // The base was an empty theme, so every default colour must have come from the file, and the
    // commented-out slots must have stayed unset.
    EXPECT_EQ(r.theme, ThemeSpec::defaults());
}
