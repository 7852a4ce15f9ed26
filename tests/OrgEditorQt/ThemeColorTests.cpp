/*
 * Checks that a Theme gives text the colours its ThemeSpec's light and dark tables call for, from
 * a single slot lookup up to a styled editor. The expected colour is worked out from the spec's
 * tables by expectedColor, apart from Theme's own lookup, so a wrong fallback in Theme shows up as
 * a mismatch. The first two tests run over the specs that themes() builds; the second also applies
 * roles to one-line texts through inkOf. The last test changes the spec of an open editor and
 * compares the result with an editor newly opened on the same text.
 */
#include <gtest/gtest.h>

#include "OrgCore/Keymap/TOML.h"
#include "OrgEditorQt/Theme.h"
#include "tests/OrgEditorQt/EditorTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// A slot's colour read from the tables as theme files define it: the
// appearance's own table, the default theme's, then the other appearance's.
std::optional<ColorRef> expectedColor(const ThemeSpec& spec, std::u16string_view slot) {
    const ThemeSpec& d = ThemeSpec::defaults();
    auto light = spec.color(slot, false);
    if (!light) light = d.color(slot, false);
    if (!light) light = spec.color(slot, true);
    auto dark = spec.color(slot, true);
    if (!dark) dark = d.color(slot, true);
    if (!dark) dark = spec.color(slot, false);
    // One half can be missing while the other is found: a slot set only in the default theme's
    // dark table gives a dark colour but no light one, because the default's other appearance is
    // not consulted. A half-filled pair is not returned.
    if (!light || !dark) return std::nullopt;
    return ColorRef::rgba(Theme::pack(*light), Theme::pack(*dark));
}

// Every built-in palette (each over the other appearance's default), the
// default theme, and a theme file that sets slots for both appearances, for
// one, a system-default slot, and keyword colours.
std::vector<std::pair<std::string, ThemeSpec>> themes() {
    std::vector<std::pair<std::string, ThemeSpec>> out{{"defaults", ThemeSpec::defaults()}};
    for (auto appearance : {Palette::Appearance::light, Palette::Appearance::dark})
        for (const Palette& p : ThemeSpec::palettes(appearance)) {
            const bool dark = appearance == Palette::Appearance::dark;
            auto reading = ThemeSpec::base(dark ? std::nullopt : std::optional<std::u16string_view>(p.id),
                                           dark ? std::optional<std::u16string_view>(p.id) : std::nullopt);
            // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and so
            // cannot be used in a function that returns one.
            EXPECT_TRUE(reading.problems.empty());
            // The id is narrowed unit by unit, which suits ASCII ids; the tests use this name only
            // in failure messages.
            out.emplace_back(std::string(p.id.begin(), p.id.end()), reading.theme);
        }
    const auto tables = TOML::parse(u"[theme]\n"
                                    u"heading-3 = \"#102030\"\n"
                                    u"syntax-keyword = \"#405060\"\n"
                                    u"[theme.light]\n"
                                    u"markup = \"#aabbcc\"\n"
                                    u"background = \"#fafafa\"\n"
                                    u"todo-waiting = \"#bf8700\"\n"
                                    u"[theme.dark]\n"
                                    u"inline-background = \"#20202080\"\n"
                                    u"heading-8 = \"#ff0000\"\n"
                                    u"[theme.todo]\n"
                                    u"WAIT = \"#00ff00\"\n");
    auto reading = ThemeSpec::reading(tables, ThemeSpec::defaults(), u"mine.toml");
    EXPECT_TRUE(reading.problems.empty()) << (reading.problems.empty() ? "" : "a problem line");
    out.emplace_back("file", reading.theme);
    return out;
}

// The foreground and background a role leaves on text that had none.
std::pair<ColorRef, ColorRef> inkOf(const Theme& theme, const StyleRole& role, std::u16string_view text) {
    const std::u16string line = std::u16string(text) + u"\n";
    LineIndex lines(line);
    AttributeStore store;
    store.reset(lines.count());
    // The store has to be reset to the line count before the role is applied. The range covers the
    // text without its line feed, so reading offset 0 afterwards sees what the role left.
    theme.apply(role, store, lines, line, TextRange{0, static_cast<std::int64_t>(text.size())});
    const TextAttributes& a = store.attributes(store.at(lines, 0));
    // The colours are returned by value because the store they are read from ends with this
    // function.
    return {a.foreground, a.background};
}

} // namespace

TEST(ThemeColors, EverySlotResolvesAsItsTablesSay) {
    for (const auto& [name, spec] : themes()) {
        const Theme theme(spec);
        for (const ThemeSlot& slot : ThemeSpec::slots())
            EXPECT_EQ(theme.color(slot.key), expectedColor(spec, slot.key))
                << name << " " << std::string(slot.key.begin(), slot.key.end());
        EXPECT_EQ(theme.color(u"no-such-slot"), std::nullopt) << name;
        // Where the tables give no foreground, the base is expected to hold a default ColorRef,
        // not a missing value.
        EXPECT_EQ(theme.base().foreground, expectedColor(spec, u"foreground").value_or(ColorRef{})) << name;
    }
}

// Each role draws in its slot's colour: headings by level (clamped to 1...8),
// code tokens by category, keywords by their own colour or their class's.
TEST(ThemeColors, EveryRoleDrawsInItsSlotsColour) {
    using K = StyleRole::Kind;
    struct Case {
        StyleRole role;
        std::u16string_view text;
        std::u16string_view slot; // empty: no ink of its own
        bool inlineBackground = false;
    };
    std::vector<Case> cases = {
        {K::priority, u"[#A]", u"priority"},      {K::tags, u":a:", u"tags"},
        {K::verbatim, u"=v=", u"verbatim", true}, {K::code, u"~c~", u"code", true},
        {K::inlineSource, u"src", u"code", true}, {K::markup, u"*", u"markup"},
        {K::linkMarkup, u"[[", u"markup"},        {K::link, u"l", u"link"},
        {K::timestamp, u"<t>", u"timestamp"},     {K::footnote, u"f", u"special"},
        {K::cookie, u"[1/2]", u"special"},        {K::target, u"t", u"special"},
        {K::macro, u"m", u"special"},             {K::latex, u"\\a", u"special"},
        {K::comment, u"# c", u"comment"},         {K::keyword, u"#+K:", u"keyword"},
        {K::metadata, u"m", u"metadata"},         {K::blockDelimiter, u"#+begin", u"block-delimiter"},
        {K::table, u"|", u"table"},               {K::rule, u"---", u"table"},
        {K::bold, u"b", u""},                     {K::italic, u"i", u""},
        {K::block, u"x", u""},                    {K::todo, u"TODO", u"todo"},
        {K::todo, u"NEXT", u"todo-next"},         {K::todo, u"WAIT", u"todo-waiting"},
        {K::todo, u"HOLD", u"todo-waiting"},      {K::done, u"DONE", u"done"},
        {K::done, u"KILL", u"todo-cancelled"},
    };
    // Indexed by level, so the doubled ends are the clamped levels: 0 expects heading-1 and 9
    // expects heading-8. A Case keeps only a view of its slot, so these strings must outlive the
    // cases.
    const std::u16string headingSlots[] = {u"heading-1", u"heading-1", u"heading-2", u"heading-3",
                                           u"heading-4", u"heading-5", u"heading-6", u"heading-7",
                                           u"heading-8", u"heading-8"};
    for (std::int64_t level = 0; level <= 9; ++level)
        cases.push_back({StyleRole::heading(level), u"h", headingSlots[level]});
    for (SyntaxCategory c : allSyntaxCategories)
        cases.push_back({StyleRole::syntax(c), u"x", themeKey(c).value_or(u"")});
    for (const auto& [name, spec] : themes()) {
        const Theme theme(spec);
        const ColorRef inline_ = expectedColor(spec, u"inline-background").value_or(ColorRef{});
        for (const Case& c : cases) {
            const auto [fg, bg] = inkOf(theme, c.role, c.text);
            ColorRef want = c.slot.empty() ? ColorRef{} : expectedColor(spec, c.slot).value_or(ColorRef{});
            // A keyword's own colour replaces the slot colour just worked out, and is the same in
            // both appearances. Matching text is not enough: a done role keeps its slot's colour.
            if (auto own = spec.todo.find(c.text); own != spec.todo.end() && (c.role.kind == K::todo))
                want = ColorRef::same(Theme::pack(own->second));
            const std::string what = name + " " + std::string(c.text.begin(), c.text.end()) + " kind " +
                                     std::to_string(static_cast<int>(c.role.kind)) + " level " +
                                     std::to_string(c.role.level);
            EXPECT_EQ(fg, want) << what;
            // Roles without the flag must leave the background unset, so an inline background
            // spilling over to, say, a link fails here.
            EXPECT_EQ(bg, c.inlineBackground ? inline_ : ColorRef{}) << what;
        }
        // Leading stars are expected to be clear under any of the specs, so they have no slot in
        // the table above.
        EXPECT_EQ(inkOf(theme, StyleRole(K::leadingStars), u"**").first, ColorRef::clear()) << name;
    }
}

// A theme set on a live editor restyles what it shows in the new colours,
// with LF and CR LF line ends alike.
TEST(ThemeColors, AThemeChangedWhileOpenRestylesInItsColours) {
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string text = u"* TODO heading" + end + u"some *bold* and ~code~ words" + end;
        auto editor = editorOf(text);
        // Styling is finished in the old theme first, so that the new one has existing colours to
        // replace.
        editor->finishStyling();
        ThemeSpec spec = editor->themeSpec();
        spec.light[u"heading-1"] = RGBA{0.1, 0.2, 0.3};
        spec.dark[u"heading-1"] = RGBA{0.4, 0.5, 0.6};
        spec.light[u"code"] = RGBA{0.7, 0.1, 0.1};
        spec.light[u"inline-background"] = RGBA{0.9, 0.9, 0.8};
        editor->setThemeSpec(spec);
        editor->finishStyling();
        const auto& store = editor->editorText().attributes();
        const auto& lines = editor->editorText().lines();
        const TextAttributes& heading = store.attributes(store.at(lines, static_cast<std::int64_t>(text.find(u"heading"))));
        EXPECT_EQ(heading.foreground, ColorRef::rgba(Theme::pack(RGBA{0.1, 0.2, 0.3}), Theme::pack(RGBA{0.4, 0.5, 0.6})));
        const TextAttributes& code = store.attributes(store.at(lines, static_cast<std::int64_t>(text.find(u"code"))));
        // Only the light half is compared, as the spec was given no new dark colour for code or
        // its background.
        EXPECT_EQ(code.foreground.light, Theme::pack(RGBA{0.7, 0.1, 0.1}));
        EXPECT_EQ(code.background.light, Theme::pack(RGBA{0.9, 0.9, 0.8}));
        // The same text opened afresh in that theme looks the same.
        auto fresh = editorOf(text);
        fresh->setThemeSpec(spec);
        fresh->finishStyling();
        // Comparing the looks of both editors also covers text not probed above, such as the bold
        // word, where a colour left from the old theme would differ.
        EXPECT_EQ(looks(*editor), looks(*fresh)) << "end " << end.size();
    }
}
