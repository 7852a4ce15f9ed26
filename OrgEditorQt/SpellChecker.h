#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quivane {

// Words checked against a Hunspell dictionary through Enchant, in the
// language of LANG, else American English. Without a dictionary nothing is
// ever reported misspelled.
class SpellChecker {
public:
    static SpellChecker& shared();
    ~SpellChecker();
    bool available() const { return dict_ != nullptr; }
    // True when the word is known (or nothing can be checked).
    bool check(std::u16string_view word) const;

private:
    SpellChecker();
    void* broker_ = nullptr;
    void* dict_ = nullptr;
};

} // namespace quivane
