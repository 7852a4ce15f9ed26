#include "OrgEditorQt/SpellChecker.h"

#include <cstdlib>
#include <string>

#include <enchant.h>

#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// "de_DE.UTF-8" becomes "de_DE"; "C" and "POSIX" name no language.
std::string languageOfLocale() {
    const char* lang = std::getenv("LANG");
    std::string tag = lang ? lang : "";
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") return {};
    return tag;
}

} // namespace

SpellChecker& SpellChecker::shared() {
    static SpellChecker checker;
    return checker;
}

SpellChecker::SpellChecker() {
    EnchantBroker* broker = enchant_broker_init();
    broker_ = broker;
    if (!broker) return;
    for (const std::string& tag : {languageOfLocale(), std::string("en_US")}) {
        if (tag.empty() || !enchant_broker_dict_exists(broker, tag.c_str())) continue;
        dict_ = enchant_broker_request_dict(broker, tag.c_str());
        if (dict_) break;
    }
}

SpellChecker::~SpellChecker() {
    auto* broker = static_cast<EnchantBroker*>(broker_);
    if (broker && dict_) enchant_broker_free_dict(broker, static_cast<EnchantDict*>(dict_));
    if (broker) enchant_broker_free(broker);
}

bool SpellChecker::check(std::u16string_view word) const {
    if (!dict_ || word.empty()) return true;
    std::string utf8 = utf16ToUtf8(word);
    return enchant_dict_check(static_cast<EnchantDict*>(dict_), utf8.c_str(), static_cast<ssize_t>(utf8.size())) == 0;
}

} // namespace quivane
