#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quivane {

// Words checked against a Hunspell dictionary through Enchant, in the
// language of LANG, else American English. Without a dictionary nothing is
// ever reported misspelled.
// The editor asks it from an idle pass 250 ms after a change or a scroll,
// for the visible lines only (EditorToggles.cpp), and leaves alone what
// SpellCheck.h says is not prose.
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
