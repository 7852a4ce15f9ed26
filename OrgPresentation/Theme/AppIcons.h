#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The catalogue of the application's alternative icons: their ids in display
// order, the name shown for each, the image shown for an appearance, and the
// alternate-icon resource name derived from an id.
namespace quivane::AppIcons {

// The 13 ids in display order, "default" first.
const std::vector<std::u16string_view>& ids();

// The display name of an id; for any other text, its words joined by spaces
// ("deep-sea" gives "Deep Sea").
std::u16string name(std::u16string_view id);

// "<id>-dark" or "<id>-light"; nothing for "default" and for unknown ids.
std::optional<std::u16string> dockFile(std::u16string_view id, bool dark);

// "AppIcon-" and the id's words joined ("AppIcon-UnicornNight"); nothing for
// "default". The id need not be in the catalogue.
std::optional<std::u16string> alternateName(std::u16string_view id);

// The first catalogued id (other than "default") whose alternate name is
// exactly this one; "default" for none or no match.
std::u16string id(std::optional<std::u16string_view> alternateName);

} // namespace quivane::AppIcons
