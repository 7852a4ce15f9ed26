#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

// The text of a context read a unit at a time, forwards or backwards, from
// stretches read around the units asked for: a command that walks lines near
// the caret of a large file reads the lines it passes and never makes the
// whole text.
class UnitWalk {
public:
    explicit UnitWalk(const EditContext& context) : context_(context) {}
    std::int64_t length() const { return context_.length(); }
    // The unit at `i`, which is within the text.
    char16_t at(std::int64_t i) {
        if (i < from_ || i >= from_ + static_cast<std::int64_t>(units_.size())) {
            // Backwards the stretch ends at `i`, forwards it begins there.
            from_ = i < from_ ? std::max<std::int64_t>(0, i - stretch + 1) : i;
            units_ = context_.units(from_, from_ + stretch);
        }
        return units_[static_cast<std::size_t>(i - from_)];
    }
    std::int64_t lineEnd(std::int64_t at) {
        while (at < length() && this->at(at) != u'\n') ++at;
        return at;
    }
    std::int64_t lineStart(std::int64_t at) {
        while (at > 0 && this->at(at - 1) != u'\n') --at;
        return at;
    }
    // Whether a heading's stars and their blank begin at `s`.
    bool headingAt(std::int64_t s) {
        std::int64_t i = s;
        while (i < length() && at(i) == u'*') ++i;
        return i > s && i < length() && at(i) == u' ';
    }

private:
    static constexpr std::int64_t stretch = std::int64_t{1} << 16;
    const EditContext& context_;
    std::int64_t from_ = 0;
    std::u16string units_;
};

} // namespace quivane
