#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "OrgApp/Agenda/AgendaSnapshot.h"
#include "OrgPresentation/Theme/RGBA.h"

namespace quivane {

// Which appearance a widget paints in: the desktop's light or dark scheme.
enum class ColorScheme { light, dark };

// The colours of the widgets: the snapshots' colour texts, and the desktop
// colours the views fall back on, fixed for each scheme so that a widget
// looks the same whatever the desktop's own palette.
namespace WidgetColors {

// "#" and exactly six (opaque) or eight (alpha last) hexadecimal digits;
// nothing for any other text ("007aff", "#07f", "#+007aff", "").
std::optional<RGBA> parse(std::u16string_view text);

// The pair's text for the scheme, parsed.
std::optional<RGBA> pick(const AgendaSnapshot::Hex& pair, ColorScheme scheme);
// A face of a colour table; nothing when it is missing or does not parse.
std::optional<RGBA> color(const std::map<std::u16string, AgendaSnapshot::Hex>& colors,
                          std::u16string_view face, ColorScheme scheme);
// The row-colour rule: the fallback without a pair, the primary colour when
// the pair's text does not parse.
RGBA rowColor(const std::optional<AgendaSnapshot::Hex>& pair, ColorScheme scheme, RGBA fallback);

enum class System { windowBackground, primary, secondary, accent, red, orange, yellow, green, blue, white };
RGBA system(System color, ColorScheme scheme);

RGBA withOpacity(RGBA color, double opacity);

} // namespace WidgetColors

} // namespace quivane
