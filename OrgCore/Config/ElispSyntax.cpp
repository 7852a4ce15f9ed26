#include "OrgCore/Config/ElispSyntax.h"

#include <string_view>

namespace quivane {
namespace {

// Each table is written as one text whose character at position c is the
// class of code point c, 32 code points per line.
constexpr std::u16string_view orgClasses =
    u".........  .  .................."
    u" .\".ww_w()__._._wwwwwwwwww..(_)."
    u".wwwwwwwwwwwwwwwwwwwwwwwwww(_)._"
    u".wwwwwwwwwwwwwwwwwwwwwwwwww(_)_.";

constexpr std::u16string_view emacsLispClasses =
    u"_________ >_ ___________________"
    u" _\"'___'()__'___wwwwwwwwww_<____"
    u"_wwwwwwwwwwwwwwwwwwwwwwwwww(\\)__"
    u"'wwwwwwwwwwwwwwwwwwwwwwwwww_____";

ElispSyntax fromText(std::u16string_view text) {
    ElispSyntax table;
    for (size_t c = 0; c < table.classes.size() && c < text.size(); ++c) table.classes[c] = text[c];
    return table;
}

static_assert(orgClasses.size() == 128 && emacsLispClasses.size() == 128);

} // namespace

const ElispSyntax& ElispSyntax::org() {
    static const ElispSyntax table = fromText(orgClasses);
    return table;
}

const ElispSyntax& ElispSyntax::emacsLisp() {
    static const ElispSyntax table = fromText(emacsLispClasses);
    return table;
}

std::vector<std::uint32_t> ElispSyntax::codes(char16_t classChar) const {
    std::vector<std::uint32_t> result;
    for (std::uint32_t c = 0; c < classes.size(); ++c)
        if (classes[c] == classChar) result.push_back(c);
    return result;
}

} // namespace quivane
