#include "OrgEditorQt/LineIndex.h"

#include <algorithm>

namespace quivane {

void LineIndex::rebuild(std::u16string_view text) {
    starts_.assign(1, 0);
    appendStarts(text, 0, static_cast<std::int64_t>(text.size()));
}

void LineIndex::appendStarts(std::u16string_view text, std::int64_t from, std::int64_t to) {
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(text.size()));
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < to;) {
        auto found = text.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(to - i)).find(u'\n');
        if (found == std::u16string_view::npos) break;
        i += static_cast<std::int64_t>(found) + 1;
        starts_.push_back(i);
    }
}

std::int64_t LineIndex::line(std::int64_t offset) const {
    auto count = std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin();
    return std::max<std::int64_t>(count, 1);
}

std::int64_t LineIndex::start(std::int64_t number) const {
    number = std::clamp<std::int64_t>(number, 1, count());
    return starts_[static_cast<std::size_t>(number - 1)];
}

std::int64_t LineIndex::end(std::int64_t number, std::int64_t textLength) const {
    if (number >= count()) return textLength;
    return starts_[static_cast<std::size_t>(std::max<std::int64_t>(number, 1))];
}

void LineIndex::replace(std::int64_t a, std::int64_t b, std::int64_t newLength, std::u16string_view newText) {
    std::int64_t delta = newLength - (b - a);
    auto lo = std::upper_bound(starts_.begin(), starts_.end(), a) - starts_.begin();
    auto hi = std::upper_bound(starts_.begin(), starts_.end(), b) - starts_.begin();
    std::vector<std::int64_t> added;
    std::u16string_view inserted = newText.substr(
        std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(a, 0)), newText.size()),
        static_cast<std::size_t>(std::max<std::int64_t>(newLength, 0)));
    for (std::size_t i = 0; i < inserted.size(); ++i)
        if (inserted[i] == u'\n') added.push_back(a + static_cast<std::int64_t>(i) + 1);
    for (auto i = hi; i < static_cast<std::ptrdiff_t>(starts_.size()); ++i) starts_[static_cast<std::size_t>(i)] += delta;
    auto first = starts_.begin() + lo;
    if (static_cast<std::size_t>(hi - lo) == added.size()) {
        std::copy(added.begin(), added.end(), first);
    } else {
        starts_.erase(first, starts_.begin() + hi);
        starts_.insert(starts_.begin() + lo, added.begin(), added.end());
    }
}

} // namespace quivane
