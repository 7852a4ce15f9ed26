#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that goes into markup files others read: characters the markup
// cannot hold would make a whole file unreadable, so every writer of HTML
// and XML passes its text through here rather than keeping a rule of its own.
namespace quivane::WellFormed {

enum class Markup {
    // HTML: control characters other than tab, line ends and form feed, C1
    // controls, noncharacters and lone surrogates each become U+FFFD, so the
    // reader sees where something was.
    html,
    // XML 1.0: control characters other than tab and line ends, U+FFFE and
    // U+FFFF are dropped (XML has no way to write them, not even as a
    // character reference); a lone surrogate becomes U+FFFD.
    xml,
};

// The first index at which `text` holds something the markup cannot, or
// npos when it holds nothing of the kind.
std::size_t firstFault(std::u16string_view text, Markup markup);
// The text mended in place by the markup's rule.
void mend(std::u16string& text, Markup markup);
std::u16string mended(std::u16string_view text, Markup markup);

} // namespace quivane::WellFormed
