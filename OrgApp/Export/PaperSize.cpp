/*
 * Finds the user's region from the locale names in the environment and tells whether a region
 * prints on Letter paper; currentRegion hands the variable it picks to regionOfLocale, and its
 * result fits usesLetter as it is.
 */
#include "OrgApp/Export/PaperSize.h"

#include <array>
#include <cstdlib>

namespace quivane::PaperSize {

bool usesLetter(const std::optional<std::u16string>& region) {
    static constexpr std::array<std::u16string_view, 8> letter = {u"US", u"CA", u"MX", u"PH",
                                                                  u"CL", u"CO", u"VE", u"PR"};
    if (!region) return false;
    for (std::u16string_view code : letter)
        if (*region == code) return true;
    return false;
}

std::optional<std::u16string> regionOfLocale(std::string_view name) {
    const std::size_t end = name.find_first_of(".@");
    const std::string_view base = name.substr(0, end);
    if (base == "C" || base == "POSIX") return std::nullopt;
    const std::size_t underscore = base.find('_');
    // Both "en" and "en_" name no region, whereas "en_US.UTF-8" gives "US".
    if (underscore == std::string_view::npos || underscore + 1 == base.size()) return std::nullopt;
    std::u16string region;
    for (char c : base.substr(underscore + 1))
        region += char16_t(static_cast<unsigned char>(c));
    return region;
}

std::optional<std::u16string> currentRegion() {
    for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable that is not empty decides, even when it names no region: with
        // LC_ALL=C, a LANG of en_US.UTF-8 is not consulted.
        if (value && *value) return regionOfLocale(value);
    }
    return std::nullopt;
}

} // namespace quivane::PaperSize
