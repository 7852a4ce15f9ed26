#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

    // The first line start after `from` whose first unit is `first`, or the
    // length when none is. The stretches are searched with memchr rather than
    // a unit at a time: in a file of no headings the next heading is looked
    // for through hundreds of megabytes.
    std::int64_t nextLineStartingWith(std::int64_t from, char16_t first) {
        for (std::int64_t s = std::max<std::int64_t>(0, from + 1); s < length();) {
            at(s);
            const std::size_t k = find(units_, first, static_cast<std::size_t>(s - from_));
            if (k == std::u16string::npos) {
                s = from_ + static_cast<std::int64_t>(units_.size());
                continue;
            }
            s = from_ + static_cast<std::int64_t>(k);
            if (s > 0 && at(s - 1) == u'\n') return s;
            ++s;
        }
        return length();
    }
    // The last line start before `before` whose first unit is `first`, or -1
    // when none is; searched as nextLineStartingWith is.
    std::int64_t previousLineStartingWith(std::int64_t before, char16_t first) {
        for (std::int64_t s = std::min(before, length()) - 1; s >= 0;) {
            at(s);
            const std::size_t k = findBackwards(units_, first, static_cast<std::size_t>(s - from_));
            if (k == std::u16string::npos) {
                s = from_ - 1;
                continue;
            }
            s = from_ + static_cast<std::int64_t>(k);
            if (s == 0 || at(s - 1) == u'\n') return s;
            --s;
        }
        return -1;
    }

private:
    // Where a unit's low byte lies within it.
    static constexpr std::size_t lowByte = std::endian::native == std::endian::little ? 0 : 1;
    // The first `unit` at or after `from` in `units`, or npos.
    static std::size_t find(std::u16string_view units, char16_t unit, std::size_t from) {
        const char* bytes = reinterpret_cast<const char*>(units.data());
        const std::size_t size = units.size() * 2;
        for (std::size_t b = from * 2; b < size;) {
            const void* hit = std::memchr(bytes + b, unit & 0xFF, size - b);
            if (!hit) break;
            b = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes);
            if (b % 2 == lowByte && units[b / 2] == unit) return b / 2;
            ++b;
        }
        return std::u16string::npos;
    }
    // The last `unit` at or before `from` in `units`, or npos.
    static std::size_t findBackwards(std::u16string_view units, char16_t unit, std::size_t from) {
        const char* bytes = reinterpret_cast<const char*>(units.data());
        for (std::size_t end = std::min(from + 1, units.size()) * 2; end > 0;) {
            const void* hit = ::memrchr(bytes, unit & 0xFF, end);
            if (!hit) break;
            const auto b = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes);
            if (b % 2 == lowByte && units[b / 2] == unit) return b / 2;
            end = b;
        }
        return std::u16string::npos;
    }

    static constexpr std::int64_t stretch = std::int64_t{1} << 16;
    const EditContext& context_;
    std::int64_t from_ = 0;
    std::u16string units_;
};

} // namespace quivane
