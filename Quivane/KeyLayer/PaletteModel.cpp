/*
 * Turns the command table into palette entries once, then ranks them anew for every query. A fuzzy
 * score decides whether an entry is listed at all, and the word test puts titles the query spells
 * out ahead of scattered matches. ICU does the case folding and the last tie-break.
 */
#include "Quivane/KeyLayer/PaletteModel.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "OrgApp/Workspace/FileTree.h"

namespace quivane {

PaletteModel::PaletteModel(const std::vector<EditorCommand>& table, const std::set<std::u16string>& hidden) {
    for (const EditorCommand& command : table) {
        if (!command.inPalette() || hidden.contains(command.id)) continue;
        entries_.push_back(Entry{command.id, command.title, command.localizedTitle()});
    }
}

namespace {

icu::UnicodeString lowered(std::u16string_view text) {
    // The false flag makes this a read-only alias of the caller's units; toLower then writes to a
    // buffer of its own. The root locale keeps the result the same in every user language.
    icu::UnicodeString out(false, text.data(), static_cast<int32_t>(text.size()));
    out.toLower(icu::Locale::getRoot());
    return out;
}

bool separates(char16_t c) {
    return c == u' ' || c == u'/' || c == u'-' || c == u'_' || c == u'.' || c == u'(';
}

} // namespace

bool PaletteModel::beginsAWord(std::u16string_view query, std::u16string_view title) {
    while (!query.empty() && query.front() == u' ')
        query.remove_prefix(1);
    while (!query.empty() && query.back() == u' ')
        query.remove_suffix(1);
    if (query.empty()) return false;
    const icu::UnicodeString q = lowered(query);
    const icu::UnicodeString t = lowered(title);
    for (int32_t at = 0; at + q.length() <= t.length(); ++at) {
        // For "file" in "Revert to File on Disk", offset 10 is tried because a blank precedes it,
        // and it matches there.
        if (at > 0 && !separates(t.charAt(at - 1))) continue;
        if (t.compare(at, q.length(), q) == 0) return true;
    }
    return false;
}

int PaletteModel::compareCodePoints(std::u16string_view a, std::u16string_view b) {
    const icu::UnicodeString left(false, a.data(), static_cast<int32_t>(a.size()));
    const icu::UnicodeString right(false, b.data(), static_cast<int32_t>(b.size()));
    return left.compareCodePointOrder(right);
}

std::vector<const PaletteModel::Entry*> PaletteModel::matches(std::u16string_view query) const {
    struct Scored {
        const Entry* entry;
        bool word; // the query begins the title or one of its words
        std::int64_t score;
    };
    std::vector<Scored> scored;
    scored.reserve(entries_.size());
    for (const Entry& e : entries_) {
        std::optional<std::int64_t> score = FuzzyMatch::score(query, e.localized);
        // The English title is scored only when the translated one fails, so either name finds the
        // command.
        if (!score && e.localized != e.title) score = FuzzyMatch::score(query, e.title);
        if (!score) continue;
        const bool word = beginsAWord(query, e.localized) || beginsAWord(query, e.title);
        scored.push_back(Scored{&e, word, *score});
    }
    // The fuzzy score alone ranks scattered letters of a long title ("Revert to
    // File on Disk" for "refile") above the title the query spells out, and
    // Return runs the first row.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.word != b.word) return a.word;
        if (a.score != b.score) return a.score > b.score;
        // Equal titles compare as 0 and keep their table order, as the sort is stable.
        return compareCodePoints(a.entry->localized, b.entry->localized) < 0;
    });
    // These pointers lead into entries_, so they must not be used after the model is gone.
    std::vector<const Entry*> out;
    out.reserve(scored.size());
    for (const Scored& s : scored)
        out.push_back(s.entry);
    return out;
}

} // namespace quivane
