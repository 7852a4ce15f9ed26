/*
 * Checks the built-in palettes, how they are looked up and how they combine into a theme. A
 * palette is found by id and appearance, its colours become one side of a base theme, and a pair
 * of palettes can be written out as a theme file. The editor lookup adds fallbacks on top of the
 * tables. The last test closes the circle by parsing the written files and comparing the tables
 * with the palettes they came from.
 */
#include <gtest/gtest.h>

#include "OrgCore/Keymap/TOML.h"
#include "OrgPresentation/Theme/ThemeSpec.h"
#include "tests/OrgPresentation/PresentationTesting.h"

using namespace quivane;

namespace {

using A = Palette::Appearance;

// Throws on malformed text, so a typo in an expected colour fails the test instead of comparing as
// an absent value.
RGBA hex(std::u16string_view text) { return RGBA::fromHex(text).value(); }

// Keeps the list order, which the comparisons below depend on.
std::vector<std::u16string> ids(A appearance) {
    std::vector<std::u16string> out;
    for (const Palette& p : ThemeSpec::palettes(appearance)) out.push_back(p.id);
    return out;
}

} // namespace

TEST(Palettes, ListsAndLookups) {
    EXPECT_EQ(ids(A::light), (std::vector<std::u16string>{u"default-light", u"solarized-light", u"gruvbox-light",
                                                          u"modus-operandi", u"catppuccin-latte", u"tomorrow",
                                                          u"paper"}));
    EXPECT_EQ(ids(A::dark), (std::vector<std::u16string>{u"default-dark", u"solarized-dark", u"gruvbox-dark",
                                                         u"modus-vivendi", u"catppuccin-mocha", u"nord", u"dracula",
                                                         u"tokyo-night", u"doom-one"}));
    for (A a : {A::light, A::dark})
        for (const Palette& p : ThemeSpec::palettes(a)) {
            EXPECT_EQ(p.appearance, a);
            // The default palettes leave seven of the 67 slots unset so that system colours can
            // show through; the other palettes fill them all.
            EXPECT_EQ(p.colors.size(), p.id.starts_with(u"default-") ? 60u : 67u) << utf16ToUtf8(p.id);
        }
    // A lookup must match both the appearance and the exact case of the id: nord exists only as a
    // dark palette, and "Nord" is its name, not its id.
    EXPECT_FALSE(ThemeSpec::palette(u"nord", A::light));
    EXPECT_FALSE(ThemeSpec::palette(u"Nord", A::dark));
    EXPECT_EQ(ThemeSpec::palette(u"nord", A::dark)->name, u"Nord");
    EXPECT_EQ(ThemeSpec::defaultPaletteID(A::dark), u"default-dark");

    struct Case {
        std::u16string_view id;
        A appearance;
        std::u16string_view shown;
    } names[] = {{u"doom-one", A::dark, u"doom-one"},
                 {u"default-dark", A::dark, u"Default"},
                 {u"paper", A::light, u"Paper"},
                 {u"nord", A::dark, u"Nord"}};
    for (const Case& c : names) EXPECT_EQ(ThemeSpec::palette(c.id, c.appearance)->displayName(), c.shown);
}

TEST(Palettes, RolesSpreadOverSlotsWithDerivedSelection) {
    const Palette paper = *ThemeSpec::palette(u"paper", A::light);
    EXPECT_EQ(paper.colors.at(u"sidebar-background"), hex(u"#efe8d6"));
    // The last two digits are the alpha: 33 is 51/255, or 0.2, for a light selection, while the
    // dark one below uses 59, which is 89/255, about 0.35. Inline backgrounds use 33 in both
    // appearances.
    EXPECT_EQ(paper.colors.at(u"selection").hex(), u"#a85a1f33");
    EXPECT_EQ(paper.colors.at(u"inline-background").hex(), u"#7d726233");
    EXPECT_EQ(ThemeSpec::palette(u"solarized-light", A::light)->colors.at(u"selection").hex(), u"#268bd233");
    const Palette sd = *ThemeSpec::palette(u"solarized-dark", A::dark);
    EXPECT_EQ(sd.colors.at(u"selection").hex(), u"#268bd259");
    EXPECT_EQ(sd.colors.at(u"inline-background").hex(), u"#586e7533");
    EXPECT_EQ(sd.colors.at(u"syntax-keyword"), hex(u"#6c71c4"));
    EXPECT_EQ(sd.colors.at(u"agenda-today"), hex(u"#268bd2"));
}

TEST(Palettes, BaseThemeFromPaletteIds) {
    // Choosing no palette and naming the default ones must give the same theme without any problem
    // reported.
    for (auto [l, d] : {std::pair<std::optional<std::u16string_view>, std::optional<std::u16string_view>>{},
                        {u"", u""},
                        {u"default-light", u"default-dark"}}) {
        auto r = ThemeSpec::base(l, d);
        EXPECT_EQ(r.theme, ThemeSpec::defaults());
        EXPECT_TRUE(r.problems.empty());
    }
    // Each side is checked separately and light is reported first. An unknown id keeps the default
    // colours for its side, so a bad setting still leaves a usable theme.
    auto wrong = ThemeSpec::base(u"nord", u"Dracula");
    EXPECT_EQ(wrong.problems, (std::vector<std::u16string>{u"config.toml: unknown light theme nord",
                                                            u"config.toml: unknown dark theme Dracula"}));
    EXPECT_EQ(wrong.theme, ThemeSpec::defaults());

    auto paper = ThemeSpec::base(u"paper", std::nullopt);
    // The chosen palette replaces the whole light table, giving 67 entries rather than the default
    // 60, and leaves dark alone.
    EXPECT_EQ(paper.theme.light.size(), 67u);
    EXPECT_EQ(paper.theme.dark, ThemeSpec::defaults().dark);
}

TEST(Palettes, EditorColorFallsBackToDefaultsButNotForSystemSlots) {
    // An empty result tells the caller to use the system colour; the default theme has no entry
    // for this slot.
    EXPECT_EQ(ThemeSpec::defaults().editorColor(u"sidebar-background", false), std::nullopt);
    auto solarized = ThemeSpec::base(u"solarized-light", std::nullopt).theme;
    EXPECT_EQ(solarized.editorColor(u"sidebar-background", false), hex(u"#eee8d5"));
    ThemeSpec t = ThemeSpec::defaults();
    // With its own entry gone, the slot takes the default theme's light colour before any dark
    // colour is considered.
    t.light.erase(u"heading-1");
    EXPECT_EQ(t.editorColor(u"heading-1", false), hex(u"#0550ae"));
    // A slot nobody has in light falls back to the theme's own dark colour.
    ThemeSpec onlyDark;
    onlyDark.dark[u"no-such-slot"] = hex(u"#123456");
    EXPECT_EQ(onlyDark.editorColor(u"no-such-slot", false), hex(u"#123456"));
    EXPECT_EQ(onlyDark.editorColor(u"accent", false), std::nullopt);
}

TEST(Palettes, ThemeFileReadsBackAsBothPalettes) {
    const Palette light = *ThemeSpec::palette(u"default-light", A::light);
    const Palette dark = *ThemeSpec::palette(u"nord", A::dark);
    const std::u16string text = ThemeSpec::themeFile(light, dark);
    EXPECT_TRUE(text.starts_with(u"# Default and Nord, copied from quivane's built-in themes. Used with\n"
                                 u"# theme-file = \"my-theme.toml\" under [theme] in config.toml; colors there "
                                 u"apply on top.\n\n[theme.light]\nbackground = \"#ffffff\"\n"));
    // Two comment lines, a blank line with the light table header, 60 colours, a blank line with
    // the dark header and 67 colours: 133 in all.
    EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), 2 + 2 + 60 + 2 + 67);

    for (A la : {A::light})
        for (const Palette& l : ThemeSpec::palettes(la))
            for (const Palette& d : ThemeSpec::palettes(A::dark)) {
                // Reading starts from an empty theme, not the defaults, so a slot missing from the
                // file can't be filled in unnoticed. All 7 × 9 pairs are tried, and the exact
                // comparison requires each colour to survive being written as hex.
                auto r = ThemeSpec::reading(TOML::parse(ThemeSpec::themeFile(l, d)), ThemeSpec(), u"my-theme.toml");
                EXPECT_TRUE(r.problems.empty());
                EXPECT_EQ(r.theme.light, l.colors) << utf16ToUtf8(l.id);
                EXPECT_EQ(r.theme.dark, d.colors) << utf16ToUtf8(d.id);
            }
}
