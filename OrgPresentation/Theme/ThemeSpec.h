#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Keymap/TOML.h"
#include "OrgPresentation/Agenda/AgendaRow.h"
#include "OrgPresentation/Theme/Palette.h"
#include "OrgPresentation/Theme/RGBA.h"

namespace quivane {

// One colour slot: its name in theme tables and the description written
// beside it in theme files.
struct ThemeSlot {
    std::u16string_view key;
    std::u16string_view description;
};

struct ThemeReading;

// The resolved theme: the editor's typography and four colour tables. A plain
// value; holders compare a new one with the old and rebuild only on change.
struct ThemeSpec {
    std::u16string font;     // the fixed-pitch editor font; empty: the system's monospaced font
    std::u16string bodyFont; // the prose font; empty: `font`; "system": the proportional system font
    int fontSize = 13;
    int lineSpacing = 2;
    int textWidth = 0; // columns; 0 is the whole width
    int headingSizeStep = 1;
    ColorTable light;
    ColorTable dark;
    ColorTable todo;     // by keyword as written, both appearances
    ColorTable category; // by category name as written, both appearances

    ThemeSpec() = default;
    ThemeSpec(ColorTable light, ColorTable dark) : light(std::move(light)), dark(std::move(dark)) {}

    bool operator==(const ThemeSpec&) const = default;

    // The built-in colours: every slot but the seven of systemDefaults().
    static const ThemeSpec& defaults();
    // The 67 colour slots in the order of theme files.
    static const std::vector<ThemeSlot>& slots();
    static bool isSlot(std::u16string_view key);
    // Slots that follow the system's own colours unless a theme sets them.
    static const std::array<std::u16string_view, 7>& systemDefaults();
    static bool isSystemDefault(std::u16string_view key);
    // Keys of [theme] that are settings, not colours.
    static const std::array<std::u16string_view, 9>& typeKeys();
    static bool isTypeKey(std::u16string_view key);

    // "theme" and every name that begins with "theme.".
    static bool isThemeTable(std::u16string_view name);

    // Applies the [theme] family of tables over `base`; every other table is
    // left to its own reader. Bad entries become problem lines and are skipped;
    // the rest still applies. Only the colour tables change.
    static ThemeReading reading(const std::vector<TOML::Table>& tables, const ThemeSpec& base, std::u16string_view file);

    // The reference theme file: the default colours of both appearances with
    // each slot's description. The same text on every run.
    static std::u16string defaultThemeFile();

    // The slot's colour in that appearance's table exactly; no fallback.
    std::optional<RGBA> color(std::u16string_view slot, bool dark) const;
    // The keyword's own entry, else the colour of its class's slot.
    std::optional<RGBA> todoColor(std::u16string_view keyword, bool isDone, bool dark) const;
    // "priority-a/b/c" for "A", "B", "C"; "priority" otherwise or when that slot is unset.
    std::optional<RGBA> priorityColor(std::u16string_view priority, bool dark) const;
    std::optional<RGBA> statusColor(AgendaRow::Status status, bool dark) const;
    // The event's calendar colour, else the slot "agenda-event".
    std::optional<RGBA> eventColor(const AgendaEvent& event, bool dark) const;
    // The category's own entry, else a colour of its own derived from its name.
    RGBA categoryColor(std::u16string_view name, bool dark) const;
    // A whole number of degrees in 0...359 from an unseeded hash of the name,
    // so every process gives a category the same hue.
    static double categoryHue(std::u16string_view name);

    // The five colour classes of TODO keywords.
    enum class TodoClass { todo, next, waiting, done, cancelled };
    static TodoClass todoClassOf(std::u16string_view keyword, bool isDone);
    // The class's slot: "todo", "todo-next", "todo-waiting", "done", "todo-cancelled".
    static std::u16string_view key(TodoClass cls);
    // "todo", "next", "waiting", "done", "cancelled".
    static std::u16string_view rawValue(TodoClass cls);
    static std::optional<TodoClass> todoClassFromRawValue(std::u16string_view text);
    // Upper-case words that classify keywords.
    static const std::vector<std::u16string_view>& nextWords();
    static const std::vector<std::u16string_view>& waitingWords();
    static const std::vector<std::u16string_view>& cancelledWords();

    // Built-in palettes.
    static const std::vector<Palette>& palettes(Palette::Appearance appearance);
    // The palette of that appearance with exactly this id.
    static std::optional<Palette> palette(std::u16string_view id, Palette::Appearance appearance);
    // "default-light" or "default-dark".
    static std::u16string defaultPaletteID(Palette::Appearance appearance);
    // The starting theme from the two palette ids of the settings; an unknown
    // id is a problem line and keeps the default table of its appearance.
    static ThemeReading base(std::optional<std::u16string_view> light, std::optional<std::u16string_view> dark);
    // A slot's colour for drawing: the theme's own, else nothing for the
    // system-default slots, else the built-in default, else the theme's colour
    // in the other appearance.
    std::optional<RGBA> editorColor(std::u16string_view slot, bool dark) const;
    // A theme file holding the colours of two palettes, readable by reading().
    static std::u16string themeFile(const Palette& light, const Palette& dark);
};

// A theme with the problem lines found while making it.
struct ThemeReading {
    ThemeSpec theme;
    std::vector<std::u16string> problems; // "file: ..." lines, in the order found
};

} // namespace quivane
