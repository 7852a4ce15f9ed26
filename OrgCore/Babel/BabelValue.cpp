/*
 * Decides from a block's result words, matched exactly, whether its output stays one text.
 */
#include "OrgCore/Babel/BabelValue.h"

#include <algorithm>
#include <string_view>

namespace quivane::Babel {

namespace {

bool has(const std::vector<std::u16string>& words, std::u16string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

bool resultCondScalar(const std::vector<std::u16string>& words) {
    for (const char16_t* w : {u"scalar", u"verbatim", u"html", u"code", u"pp", u"file"})
        if (has(words, w)) return true;
    // These words give way to table, while those above win over it: raw with table is false,
    // verbatim with table is true.
    for (const char16_t* w : {u"output", u"raw", u"org"})
        if (has(words, w)) return !has(words, u"table");
    return false;
}

} // namespace quivane::Babel
