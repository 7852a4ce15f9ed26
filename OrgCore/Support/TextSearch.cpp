#include "OrgCore/Support/TextSearch.h"

#include <string>

#include "OrgCore/Support/Unicode.h"

namespace quivane {

bool containsIgnoringASCIICase(std::u16string_view text, std::u16string_view needle) {
    if (needle.empty()) return true;
    if (text.size() < needle.size()) return false;
    // The needle gets the full lower-case mapping; the text folds ASCII only.
    const std::u16string lowered = toLowerFull(needle);
    if (lowered.empty() || text.size() < lowered.size()) return lowered.empty();
    const char16_t first = lowered[0];
    const size_t last = text.size() - lowered.size();
    for (size_t i = 0; i <= last; ++i) {
        if (asciiLower(text[i]) != first) continue;
        size_t k = 1;
        while (k < lowered.size() && asciiLower(text[i + k]) == lowered[k]) ++k;
        if (k == lowered.size()) return true;
    }
    return false;
}

bool equalsIgnoringASCIICase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

} // namespace quivane
