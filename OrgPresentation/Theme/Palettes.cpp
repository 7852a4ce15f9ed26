/*
 * Expands compact sets of twelve base colours into complete slot tables and serves them as the
 * built-in palettes. A set passes through the role table and gains two translucent colours, then
 * joins the list for its appearance, which is built once and kept. Lookups by id and the choice of
 * a base theme read those lists. The code also resolves single editor colours through a chain of
 * fallbacks and writes a pair of palettes out as an editable theme file.
 */
#include <algorithm>

#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane {

namespace {

// The twelve base colours of a palette, each "#rrggbb".
struct Roles {
    // The palette entries fill these by position and all have the same type, so two swapped
    // colours would still compile. The order here is the order of the twelve texts in each entry.
    std::u16string_view bg, alt, fg, dim, red, orange, yellow, green, cyan, blue, purple, accent;
};

// Names the fields of Roles so that the slot table can refer to a colour before any palette is
// chosen. A new base colour needs a field, an enumerator and a case in text().
enum class Role { bg, alt, fg, dim, red, orange, yellow, green, cyan, blue, purple, accent };

std::u16string_view text(const Roles& r, Role role) {
    switch (role) {
    case Role::bg: return r.bg;
    case Role::alt: return r.alt;
    case Role::fg: return r.fg;
    case Role::dim: return r.dim;
    case Role::red: return r.red;
    case Role::orange: return r.orange;
    case Role::yellow: return r.yellow;
    case Role::green: return r.green;
    case Role::cyan: return r.cyan;
    case Role::blue: return r.blue;
    case Role::purple: return r.purple;
    case Role::accent: return r.accent;
    }
    // Reached only by a value outside the enum; the switch has no default, which lets compilers
    // warn about a missing case.
    return r.fg;
}

// Which role colours each slot; "selection" and "inline-background" are derived.
constexpr std::pair<std::u16string_view, Role> roleSlots[] = {
    {u"background", Role::bg},
    {u"agenda-background", Role::bg},
    {u"block-background", Role::alt},
    {u"sidebar-background", Role::alt},
    {u"modeline-background", Role::alt},
    {u"foreground", Role::fg},
    {u"table", Role::fg},
    {u"line-number-current", Role::fg},
    {u"sidebar-foreground", Role::fg},
    {u"modeline-foreground", Role::fg},
    {u"agenda-date", Role::fg},
    {u"todo-cancelled", Role::dim},
    {u"priority-c", Role::dim},
    {u"tags", Role::dim},
    {u"markup", Role::dim},
    {u"comment", Role::dim},
    {u"keyword", Role::dim},
    {u"metadata", Role::dim},
    {u"block-delimiter", Role::dim},
    {u"line-number", Role::dim},
    {u"syntax-comment", Role::dim},
    {u"sidebar-header", Role::dim},
    {u"agenda-time", Role::dim},
    {u"agenda-category", Role::dim},
    {u"todo", Role::red},
    {u"priority-a", Role::red},
    {u"agenda-overdue", Role::red},
    {u"habit-overdue", Role::red},
    {u"heading-4", Role::orange},
    {u"heading-8", Role::orange},
    {u"priority", Role::orange},
    {u"priority-b", Role::orange},
    {u"code", Role::orange},
    {u"syntax-number", Role::orange},
    {u"state-visual", Role::orange},
    {u"agenda-due-soon", Role::orange},
    {u"todo-waiting", Role::yellow},
    {u"syntax-type", Role::yellow},
    {u"habit-alert", Role::yellow},
    {u"heading-3", Role::green},
    {u"heading-7", Role::green},
    {u"done", Role::green},
    {u"syntax-string", Role::green},
    {u"state-insert", Role::green},
    {u"habit-ready", Role::green},
    {u"verbatim", Role::cyan},
    {u"special", Role::cyan},
    {u"syntax-property", Role::cyan},
    {u"heading-1", Role::blue},
    {u"heading-5", Role::blue},
    {u"todo-next", Role::blue},
    {u"link", Role::blue},
    {u"syntax-function", Role::blue},
    {u"state-normal", Role::blue},
    {u"habit-clear", Role::blue},
    {u"heading-2", Role::purple},
    {u"heading-6", Role::purple},
    {u"timestamp", Role::purple},
    {u"syntax-keyword", Role::purple},
    {u"syntax-label", Role::purple},
    {u"agenda-event", Role::purple},
    {u"cursor", Role::accent},
    {u"accent", Role::accent},
    {u"modeline-highlight", Role::accent},
    {u"agenda-today", Role::accent},
};
// Pins the number of slots coloured straight from a role, so adding or removing a row means
// changing this count too. The two derived slots are not part of it.
static_assert(std::size(roleSlots) == 65);

// A base colour that does not parse leaves its slots out of the table instead of failing, and
// emplace keeps the first colour if a slot comes twice.
ColorTable colors(const Roles& roles, bool dark) {
    ColorTable table;
    for (const auto& [slot, role] : roleSlots)
        if (auto c = RGBA::fromHex(text(roles, role))) table.emplace(std::u16string(slot), *c);
    if (auto accent = RGBA::fromHex(roles.accent)) {
        // The selection is the accent made translucent: 89/255, about 0.35, on dark palettes and
        // 0.2 on light ones. For the light "paper" palette that is #a85a1f at 0.2.
        accent->alpha = dark ? 89.0 / 255.0 : 0.2;
        table.emplace(u"selection", *accent);
    }
    if (auto dim = RGBA::fromHex(roles.dim)) {
        dim->alpha = 0.2;
        table.emplace(u"inline-background", *dim);
    }
    return table;
}

struct PaletteEntry {
    std::u16string_view id, name;
    Roles roles;
};

// List order is kept in the palettes shown after the default one. The accent, last in each entry,
// usually repeats another base colour: blue for "solarized-light", purple for "catppuccin-latte",
// orange for "paper".
constexpr PaletteEntry lightEntries[] = {
    {u"solarized-light", u"Solarized Light",
     {u"#fdf6e3", u"#eee8d5", u"#586e75", u"#93a1a1", u"#dc322f", u"#cb4b16", u"#a57c00", u"#738a05", u"#258f86",
      u"#268bd2", u"#6c71c4", u"#268bd2"}},
    {u"gruvbox-light", u"Gruvbox Light",
     {u"#fbf1c7", u"#ebdbb2", u"#3c3836", u"#928374", u"#9d0006", u"#af3a03", u"#b57614", u"#79740e", u"#427b58",
      u"#076678", u"#8f3f71", u"#076678"}},
    {u"modus-operandi", u"Modus Operandi",
     {u"#ffffff", u"#f2f2f2", u"#000000", u"#595959", u"#a60000", u"#972500", u"#6f5500", u"#006800", u"#005e8b",
      u"#0031a9", u"#721045", u"#0031a9"}},
    {u"catppuccin-latte", u"Catppuccin Latte",
     {u"#eff1f5", u"#e6e9ef", u"#4c4f69", u"#8c8fa1", u"#d20f39", u"#d0590a", u"#b06f13", u"#388c24", u"#179299",
      u"#1e66f5", u"#8839ef", u"#8839ef"}},
    {u"tomorrow", u"Tomorrow",
     {u"#ffffff", u"#efefef", u"#4d4d4c", u"#8e908c", u"#c82829", u"#c76b17", u"#a87e00", u"#718c00", u"#3e999f",
      u"#4271ae", u"#8959a8", u"#4271ae"}},
    {u"paper", u"Paper",
     {u"#f8f3e6", u"#efe8d6", u"#3b3428", u"#7d7262", u"#a8322d", u"#a85a1f", u"#8a6d1a", u"#4d6b2f", u"#2f6b6b",
      u"#2f5486", u"#6b4a85", u"#a85a1f"}},
};

// Two roles may share a colour: "dracula" gives cyan and blue the same value, so its "verbatim"
// and "link" slots look alike.
constexpr PaletteEntry darkEntries[] = {
    {u"solarized-dark", u"Solarized Dark",
     {u"#002b36", u"#073642", u"#93a1a1", u"#586e75", u"#dc322f", u"#cb4b16", u"#b58900", u"#859900", u"#2aa198",
      u"#268bd2", u"#6c71c4", u"#268bd2"}},
    {u"gruvbox-dark", u"Gruvbox Dark",
     {u"#282828", u"#3c3836", u"#ebdbb2", u"#928374", u"#fb4934", u"#fe8019", u"#fabd2f", u"#b8bb26", u"#8ec07c",
      u"#83a598", u"#d3869b", u"#83a598"}},
    {u"modus-vivendi", u"Modus Vivendi",
     {u"#000000", u"#1e1e1e", u"#ffffff", u"#989898", u"#ff5f59", u"#fec43f", u"#d0bc00", u"#44bc44", u"#00d3d0",
      u"#2fafff", u"#b6a0ff", u"#2fafff"}},
    {u"catppuccin-mocha", u"Catppuccin Mocha",
     {u"#1e1e2e", u"#181825", u"#cdd6f4", u"#7f849c", u"#f38ba8", u"#fab387", u"#f9e2af", u"#a6e3a1", u"#94e2d5",
      u"#89b4fa", u"#cba6f7", u"#cba6f7"}},
    {u"nord", u"Nord",
     {u"#2e3440", u"#3b4252", u"#d8dee9", u"#616e88", u"#bf616a", u"#d08770", u"#ebcb8b", u"#a3be8c", u"#8fbcbb",
      u"#88c0d0", u"#b48ead", u"#88c0d0"}},
    {u"dracula", u"Dracula",
     {u"#282a36", u"#44475a", u"#f8f8f2", u"#6272a4", u"#ff5555", u"#ffb86c", u"#f1fa8c", u"#50fa7b", u"#8be9fd",
      u"#8be9fd", u"#bd93f9", u"#bd93f9"}},
    {u"tokyo-night", u"Tokyo Night",
     {u"#1a1b26", u"#16161e", u"#c0caf5", u"#565f89", u"#f7768e", u"#ff9e64", u"#e0af68", u"#9ece6a", u"#7dcfff",
      u"#7aa2f7", u"#bb9af7", u"#7aa2f7"}},
    {u"doom-one", u"doom-one",
     {u"#282c34", u"#21242b", u"#bbc2cf", u"#5b6268", u"#ff6c6b", u"#da8548", u"#ecbe7b", u"#98be65", u"#46d9ff",
      u"#51afef", u"#c678dd", u"#51afef"}},
};

// N is deduced from the array, so a new entry needs no count changed elsewhere.
template <std::size_t N>
std::vector<Palette> buildPalettes(Palette::Appearance appearance, const PaletteEntry (&entries)[N]) {
    const bool dark = appearance == Palette::Appearance::dark;
    std::vector<Palette> list;
    // The default palette comes first and copies the theme's own default table instead of being
    // derived from twelve colours. This runs while the static lists in palettes() are being
    // initialised, so defaults() must not call palettes() itself.
    list.push_back({ThemeSpec::defaultPaletteID(appearance), u"Default", appearance,
                    dark ? ThemeSpec::defaults().dark : ThemeSpec::defaults().light});
    for (const PaletteEntry& e : entries)
        list.push_back({std::u16string(e.id), std::u16string(e.name), appearance, colors(e.roles, dark)});
    return list;
}

void appendTable(std::u16string& out, std::u16string_view header, const Palette& palette) {
    out += u"\n[";
    out += header;
    out += u"]\n";
    // Walks the slot list, not the palette's hash table, so the lines come in a fixed order. A
    // slot the palette lacks gets no line, and a colour whose key is not a listed slot is not
    // written.
    for (const ThemeSlot& slot : ThemeSpec::slots()) {
        auto it = palette.colors.find(slot.key);
        if (it == palette.colors.end()) continue;
        out += slot.key;
        out += u" = \"";
        out += it->second.hex();
        out += u"\"\n";
    }
}

} // namespace

std::u16string Palette::displayName() const {
    // The application's string table may translate these two; untranslated they read as written.
    if (id == u"default-light" || id == u"default-dark") return u"Default";
    if (id == u"paper") return u"Paper";
    return name;
}

std::u16string_view Palette::rawValue(Appearance appearance) {
    return appearance == Appearance::dark ? u"dark" : u"light";
}

const std::vector<Palette>& ThemeSpec::palettes(Palette::Appearance appearance) {
    // Both lists are built on the first call, whichever appearance is asked for, and never change
    // afterwards. Initialisation of local statics is thread-safe, and references into the lists
    // stay valid until the program ends.
    static const std::vector<Palette> light = buildPalettes(Palette::Appearance::light, lightEntries);
    static const std::vector<Palette> dark = buildPalettes(Palette::Appearance::dark, darkEntries);
    return appearance == Palette::Appearance::dark ? dark : light;
}

// Searches one appearance only: "nord" is found among the dark palettes and gives nothing for
// light. The result is a copy, so changing it leaves the built-in list alone.
std::optional<Palette> ThemeSpec::palette(std::u16string_view id, Palette::Appearance appearance) {
    for (const Palette& p : palettes(appearance))
        if (p.id == id) return p;
    return std::nullopt;
}

// Gives "default-light" or "default-dark", the same ids that displayName() tests for.
std::u16string ThemeSpec::defaultPaletteID(Palette::Appearance appearance) {
    return u"default-" + std::u16string(Palette::rawValue(appearance));
}

ThemeReading ThemeSpec::base(std::optional<std::u16string_view> light, std::optional<std::u16string_view> dark) {
    // Both sides start from the defaults and are replaced independently, so a bad id on one side
    // does not affect the other.
    ThemeReading r{defaults(), {}};
    for (Palette::Appearance appearance : {Palette::Appearance::light, Palette::Appearance::dark}) {
        const std::optional<std::u16string_view>& id = appearance == Palette::Appearance::dark ? dark : light;
        // No id, an empty one and the default's own id all mean the table already in place, and
        // none of them is a problem to report.
        if (!id || id->empty() || *id == defaultPaletteID(appearance)) continue;
        const std::vector<Palette>& list = palettes(appearance);
        auto it = std::find_if(list.begin(), list.end(), [&](const Palette& p) { return p.id == *id; });
        // An unknown id is reported and the default table stays. Asking for "nord" as the light
        // theme adds "config.toml: unknown light theme nord". A known id replaces the whole table,
        // so slots the palette lacks are not filled from the defaults here.
        if (it == list.end()) {
            r.problems.push_back(u"config.toml: unknown " + std::u16string(Palette::rawValue(appearance)) + u" theme " +
                                 std::u16string(*id));
            continue;
        }
        (appearance == Palette::Appearance::dark ? r.theme.dark : r.theme.light) = it->colors;
    }
    return r;
}

std::optional<RGBA> ThemeSpec::editorColor(std::u16string_view slot, bool isDark) const {
    // The order matters. The theme's own colour wins; a slot left to the system then answers
    // nothing, before any fallback can give it a colour. Other slots take the default theme's
    // colour for the same appearance, and last this theme's colour for the opposite one.
    if (auto c = color(slot, isDark)) return c;
    if (isSystemDefault(slot)) return std::nullopt;
    if (auto c = defaults().color(slot, isDark)) return c;
    return color(slot, !isDark);
}

std::u16string ThemeSpec::themeFile(const Palette& light, const Palette& dark) {
    // The names land on a line starting with "#", a TOML comment, so they must not contain a line
    // break. With the default light palette and "nord" it begins "# Default and Nord, copied
    // from".
    std::u16string out = u"# " + light.name + u" and " + dark.name +
                         u", copied from quivane's built-in themes. Used with\n"
                         u"# theme-file = \"my-theme.toml\" under [theme] in config.toml; colors there apply on top.\n";
    // The headers name the appearance each table is for; nothing checks that the palettes passed
    // have that appearance, so the caller must give them in this order.
    appendTable(out, u"theme.light", light);
    appendTable(out, u"theme.dark", dark);
    return out;
}

} // namespace quivane
