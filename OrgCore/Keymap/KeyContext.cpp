/*
 * Keeps the context names in one constant set, built on first use.
 */
#include "OrgCore/Keymap/KeyContext.h"

namespace quivane::KeyContext {

const std::set<std::u16string>& names() {
    // Iterating gives code-unit order, not the order written here: "dblock" comes first.
    static const std::set<std::u16string> all{u"heading",   u"table",     u"table-el", u"item",
                                              u"region",    u"timestamp", u"tblfm",    u"src",
                                              u"fold-line", u"dblock",    u"speed",    u"property"};
    return all;
}

} // namespace quivane::KeyContext
