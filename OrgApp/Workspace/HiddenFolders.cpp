/*
 * Keeps two independent sets of folder texts, each loaded from its own settings key and written
 * back whole after a change. The mutators update the set in memory, emit the signal and only then
 * store, so a directly connected slot sees the new set while the settings still hold the old one.
 * The tests hides and passes use whatever set the caller hands in.
 */
#include "OrgApp/Workspace/HiddenFolders.h"

#include <algorithm>
#include <vector>

#include "OrgApp/Settings/SettingsStore.h"

namespace quivane {

namespace {

constexpr const char* manualKey = "agendaHiddenFolders";
constexpr const char* focusKey = "agendaFocusHiddenFolders";

HiddenFolders::Folders read(const SettingsStore& defaults, const char* key) {
    const std::optional<std::vector<std::u16string>> stored = defaults.stringArray(key);
    if (!stored) return {};
    return HiddenFolders::Folders(stored->begin(), stored->end());
}

} // namespace

HiddenFolders::HiddenFolders(SettingsStore& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), manual_(read(defaults, manualKey)),
      focus_(read(defaults, focusKey)) {}

HiddenFolders::Folders HiddenFolders::all() const {
    Folders out = manual_;
    out.insert(focus_.begin(), focus_.end());
    return out;
}

void HiddenFolders::store(const char* key, const Folders& folders) {
    // A std::set of UTF-16 strings iterates in code-unit order; the stored
    // array is in code-point order, which differs only past the surrogates.
    std::vector<std::u16string> sorted(folders.begin(), folders.end());
    std::sort(sorted.begin(), sorted.end(), [](const std::u16string& a, const std::u16string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
                // Surrogates (U+D800..DFFF) stand for code points above U+FFFF.
                const auto rank = [](char16_t c) {
                    // Lifts surrogates above the other units: 0xD800 becomes 0xF800, while 0xE000
                    // drops to 0xD800 and 0xFFFF to 0xF7FF. So U+FFFD (0xF7FD) sorts before
                    // U+1F600, whose first unit 0xD83D ranks as 0xF83D.
                    return c >= 0xD800 && c <= 0xDFFF ? c + 0x2000 : c >= 0xE000 ? c - 0x800 : c;
                };
                return rank(x) < rank(y);
            });
    });
    defaults_.set(key, std::move(sorted));
}

void HiddenFolders::setManual(Folders folders) {
    // Compared before the move empties folders. An equal set emits nothing but is still written.
    const bool changed = folders != manual_;
    manual_ = std::move(folders);
    if (changed) Q_EMIT manualChanged();
    store(manualKey, manual_);
}

// Emits and stores even when the folder is already in the set, unlike setManual.
void HiddenFolders::insertManual(const std::u16string& folder) {
    manual_.insert(folder);
    Q_EMIT manualChanged();
    store(manualKey, manual_);
}

void HiddenFolders::removeManual(const std::u16string& folder) {
    manual_.erase(folder);
    Q_EMIT manualChanged();
    store(manualKey, manual_);
}

void HiddenFolders::setFocus(Folders folders) {
    const bool changed = folders != focus_;
    focus_ = std::move(folders);
    if (changed) Q_EMIT focusChanged();
    store(focusKey, focus_);
}

void HiddenFolders::insertFocus(const std::u16string& folder) {
    focus_.insert(folder);
    Q_EMIT focusChanged();
    store(focusKey, focus_);
}

void HiddenFolders::removeFocus(const std::u16string& folder) {
    focus_.erase(folder);
    Q_EMIT focusChanged();
    store(focusKey, focus_);
}

bool HiddenFolders::hides(const Folders& folders, std::u16string_view path) {
    for (const std::u16string& folder : folders) {
        if (path == folder) return true;
        const bool slash = !folder.empty() && folder.back() == u'/';
        // The length test keeps the index below in range and asks for something after the
        // separator. With "/a", "/a/b" matches (4 > 3), "/a/" does not (3 > 3), and "/abc" fails
        // at the separator.
        if (path.size() > folder.size() + (slash ? 0 : 1) && path.starts_with(folder) &&
            (slash || path[folder.size()] == u'/'))
            return true;
    }
    return false;
}

bool HiddenFolders::passes(std::u16string_view criterion, const Folders& hidden) {
    // Exact membership only: with "/a" hidden, "/a/b" still passes here, though hides would match
    // it.
    return !hidden.contains(std::u16string(criterion));
}

} // namespace quivane
