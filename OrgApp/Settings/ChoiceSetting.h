#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgPresentation/Theme/RGBA.h"

namespace quivane {

// A setting naming some of the system's calendars (or reminder lists) by
// title or identifier, separated by commas; the empty text chooses all, so
// calendars added later show too. The window writes titles only.
namespace ChoiceSetting {

struct Choice {
    std::u16string id;
    std::u16string title;
    std::optional<RGBA> color;
};

// The names of a setting: cut at every ",", spaces and tabs trimmed, empty
// pieces dropped, in the setting's order.
std::vector<std::u16string> parse(std::u16string_view setting);

// Whether the choice is on: every choice for an empty list, else one named
// by its identifier or title. Titles compare in canonical composition.
bool chosen(const Choice& choice, const std::vector<std::u16string>& names);

// The setting after turning one choice on or off among `all`: the chosen
// titles in list order joined by ", ", or the empty text when every title
// is chosen. Nothing when turning off the last choice that is on: that
// stays on and nothing is stored.
std::optional<std::u16string> set(const Choice& choice, bool on, const std::vector<Choice>& all,
                                  std::u16string_view setting);

} // namespace ChoiceSetting
} // namespace quivane
