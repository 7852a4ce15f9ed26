#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "OrgApp/Export/AttributedText.h"

namespace quivane {

// The formatting the Word and RTF writers made for the last few character
// looks of their runs. Neighbouring runs mostly differ in their paragraph or
// link alone, and a page's runs take turns among a few looks (text, link,
// keyword, code), so what was made for a look serves again; the most recent
// is looked at first. A look is a run's character fields alone: font,
// colours, underline, strikethrough and baseline offset.
template <std::size_t Kept> class RecentLooks {
public:
    // The text made for `a`'s look: a kept one, or `make(a)`, kept.
    template <class Make> const std::string& of(const RichAttributes& a, Make&& make) {
        for (std::size_t k = 0; k < count_; ++k) {
            const Made& m = made_[(newest_ + Kept - k) % Kept];
            if (sameLook(a, m.look)) return m.text;
        }
        newest_ = count_ == 0 ? 0 : (newest_ + 1) % Kept;
        count_ = std::min(count_ + 1, Kept);
        Made& m = made_[newest_];
        m.look.font = a.font;
        m.look.foreground = a.foreground;
        m.look.underline = a.underline;
        m.look.strikethrough = a.strikethrough;
        m.look.background = a.background;
        m.look.baselineOffset = a.baselineOffset;
        m.text = make(a);
        return m.text;
    }

private:
    static bool sameLook(const RichAttributes& a, const RichAttributes& b) {
        return a.font == b.font && a.foreground == b.foreground && a.underline == b.underline &&
               a.strikethrough == b.strikethrough && a.background == b.background &&
               a.baselineOffset == b.baselineOffset;
    }
    struct Made {
        RichAttributes look; // the character fields alone; the paragraph's style and the link stay unset
        std::string text;
    };
    std::array<Made, Kept> made_;
    std::size_t count_ = 0, newest_ = 0;
};

} // namespace quivane
