/*
 * Holds the fixed catalogue of icons and derives display names, image names and alternate-icon
 * names from their ids. Ids are split into capitalised words, which are joined with spaces for
 * display or without them for resource names. The way back from a resource name derives the name
 * of each catalogued icon and compares, so both directions follow the same rule.
 */
#include "OrgPresentation/Theme/AppIcons.h"

#include <algorithm>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::AppIcons {

namespace {

struct Icon {
    std::u16string_view id;
    // The display name; empty: the id's own words, never translated.
    std::u16string_view name;
};

// Named ones are looked up in the application's string table by the programs
// that show them; untranslated they read as written here.
constexpr Icon icons[] = {
    {u"default", u"Default"},       {u"midnight", u"Midnight"},       {u"paper", u"Paper"},
    {u"org", u""},                  {u"sunset", u"Sunset"},           {u"forest", u"Forest"},
    {u"mono", u""},                 {u"rainbow", u"Rainbow"},         {u"outline", u"Outline"},
    {u"terminal", u""},             {u"unicorn", u"Quivane"},         {u"unicorn-night", u"Quivane Night"},
    {u"unicorn-pastel", u"Quivane Pastel"},
};

const Icon* find(std::u16string_view id) {
    for (const Icon& icon : icons)
        if (icon.id == id) return &icon;
    return nullptr;
}

// The id split at "-", empty pieces dropped, each with its first character in
// upper case and the rest unchanged.
std::vector<std::u16string> words(std::u16string_view id) {
    // "unicorn-night" gives "Unicorn" and "Night"; an empty id or one made of dashes gives no
    // words.
    std::vector<std::u16string> out;
    std::size_t at = 0;
    while (at <= id.size()) {
        std::size_t dash = id.find(u'-', at);
        if (dash == std::u16string_view::npos) dash = id.size();
        if (dash > at) {
            const std::u16string_view piece = id.substr(at, dash - at);
            // The first character may take two UTF-16 units, so its length is measured before
            // cutting; taking one unit could split a surrogate pair.
            std::size_t units = 0;
            scalarAt(piece, 0, &units);
            out.push_back(toUpperFull(piece.substr(0, units)) + std::u16string(piece.substr(units)));
        }
        at = dash + 1;
    }
    return out;
}

std::u16string joined(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

const std::vector<std::u16string_view>& ids() {
    // Built on the first call and kept. The views point at string literals, so they stay valid for
    // the whole run.
    static const std::vector<std::u16string_view> list = [] {
        std::vector<std::u16string_view> v;
        for (const Icon& icon : icons) v.push_back(icon.id);
        return v;
    }();
    return list;
}

std::u16string name(std::u16string_view id) {
    // A catalogued icon with an empty name falls through to its words as an unknown id does:
    // "mono" reads "Mono".
    if (const Icon* icon = find(id); icon && !icon->name.empty()) return std::u16string(icon->name);
    return joined(words(id), u" ");
}

std::optional<std::u16string> dockFile(std::u16string_view id, bool dark) {
    // "default" is in the catalogue, so find() alone would let it through.
    if (id == u"default" || !find(id)) return std::nullopt;
    return std::u16string(id) + (dark ? u"-dark" : u"-light");
}

std::optional<std::u16string> alternateName(std::u16string_view id) {
    if (id == u"default") return std::nullopt;
    return u"AppIcon-" + joined(words(id), u"");
}

std::u16string id(std::optional<std::u16string_view> alternate) {
    // Joining drops the dashes, so a name cannot be split back into an id; "AppIcon-UnicornNight"
    // is found by deriving names until "unicorn-night" matches.
    if (alternate)
        for (const Icon& icon : icons)
            if (icon.id != u"default" && alternateName(icon.id) == *alternate) return std::u16string(icon.id);
    return u"default";
}

} // namespace quivane::AppIcons
