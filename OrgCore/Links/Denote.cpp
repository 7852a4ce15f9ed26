#include "OrgCore/Links/Denote.h"

#include <array>

namespace quivane::Denote {

namespace {

constexpr std::array<std::u16string_view, 5> separators = {u"--", u"__", u"==", u"@@", u"."};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool separatorAt(std::u16string_view name, std::size_t at) {
    if (at == name.size()) return true;
    for (const auto separator : separators)
        if (name.substr(at).starts_with(separator)) return true;
    return false;
}

bool isStamp(std::u16string_view name) {
    if (name.size() < 15) return false;
    for (std::size_t i = 0; i < 15; ++i) {
        const bool ok = i == 8 ? name[i] == u'T' : isDigit(name[i]);
        if (!ok) return false;
    }
    return true;
}

} // namespace

std::optional<std::u16string> identifier(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    const auto name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    if (isStamp(name) && separatorAt(name, 15)) return std::u16string(name.substr(0, 15));
    const auto marker = name.find(u"@@");
    if (marker == std::u16string_view::npos) return std::nullopt;
    const std::size_t begin = marker + 2;
    std::size_t end = begin;
    while (!separatorAt(name, end))
        ++end;
    if (end == begin) return std::nullopt;
    return std::u16string(name.substr(begin, end - begin));
}

} // namespace quivane::Denote
