#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quivane {

// The paper a page export uses, from the user's region. Linux has no
// system-wide print settings, so the region comes from the locale variables
// in the order glibc reads them for LC_PAPER: LC_ALL, then LC_PAPER, then
// LANG. "C", "POSIX" or a locale without a region means no region, and so A4
// (ICU's default locale would make every bare CI run a US one).
namespace PaperSize {

// Whether the region is one of those that print on Letter paper: US, CA, MX,
// PH, CL, CO, VE, PR, compared exactly. No region answers no.
bool usesLetter(const std::optional<std::u16string>& region);

// The region of a POSIX locale name, language_REGION[.codeset][@modifier].
std::optional<std::u16string> regionOfLocale(std::string_view name);

// The region of the first of LC_ALL, LC_PAPER and LANG that is set and not empty.
std::optional<std::u16string> currentRegion();

} // namespace PaperSize
} // namespace quivane
