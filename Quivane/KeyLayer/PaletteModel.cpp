#include "Quivane/KeyLayer/PaletteModel.h"

#include <algorithm>

#include <unicode/unistr.h>

#include "OrgApp/Workspace/FileTree.h"

namespace quivane {

PaletteModel::PaletteModel(const std::vector<EditorCommand>& table, const std::set<std::u16string>& hidden) {
    for (const EditorCommand& command : table) {
        if (!command.inPalette() || hidden.contains(command.id)) continue;
        entries_.push_back(Entry{command.id, command.title, command.localizedTitle()});
    }
}

int PaletteModel::compareCodePoints(std::u16string_view a, std::u16string_view b) {
    const icu::UnicodeString left(false, a.data(), static_cast<int32_t>(a.size()));
    const icu::UnicodeString right(false, b.data(), static_cast<int32_t>(b.size()));
    return left.compareCodePointOrder(right);
}

std::vector<const PaletteModel::Entry*> PaletteModel::matches(std::u16string_view query) const {
    struct Scored {
        const Entry* entry;
        std::int64_t score;
    };
    std::vector<Scored> scored;
    scored.reserve(entries_.size());
    for (const Entry& e : entries_) {
        std::optional<std::int64_t> score = FuzzyMatch::score(query, e.localized);
        if (!score && e.localized != e.title) score = FuzzyMatch::score(query, e.title);
        if (score) scored.push_back(Scored{&e, *score});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return compareCodePoints(a.entry->localized, b.entry->localized) < 0;
    });
    std::vector<const Entry*> out;
    out.reserve(scored.size());
    for (const Scored& s : scored)
        out.push_back(s.entry);
    return out;
}

} // namespace quivane
