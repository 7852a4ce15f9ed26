/*
 * Generates the modal preset as [[bind]] text. doomToml() parses the common and Emacs preset texts
 * into one keymap, keeps the bindings that isCarried() accepts and writes each back out once per
 * mode, with extra letter spellings for some arrow keys. Copying in list order preserves which
 * binding is newer.
 */
#include <array>
#include <stdexcept>

#include "OrgCore/Keymap/Presets.h"
#include "OrgCore/Keymap/TOML.h"

// The modal preset: the Emacs bindings worth keeping under Vim keys (everything
// under "C-c" and "C-x", the Meta and Shift arrow keys, "C-RET", "M-x", "M-q")
// carried into the normal, insert and visual modes, with Vim-style letters for
// the arrow keys, then the leader text.

namespace quivane {

namespace {

using M = KeyChord::Modifiers;

const std::array<std::pair<std::u16string_view, char16_t>, 4> arrowLetters{{
    {u"<left>", u'h'},
    {u"<right>", u'l'},
    {u"<up>", u'k'},
    {u"<down>", u'j'},
}};

std::optional<char16_t> arrowLetter(std::u16string_view key) {
    for (const auto& [arrow, letter] : arrowLetters)
        if (arrow == key) return letter;
    return std::nullopt;
}

bool isArrow(std::u16string_view key) {
    return arrowLetter(key).has_value();
}

// Looks at the first chord only, except for "M-x" and "M-q", which must be the whole sequence. The
// exact comparison takes "C-c" but not "C-M-c", while contains() lets in "M-S-<left>" as well as
// "M-<left>".
bool isCarried(const KeyBinding& binding) {
    const KeyChord& first = binding.keys.front();
    const M m = first.modifiers;
    const auto& k = first.key;
    if (m == M::control && (k == u"c" || k == u"x")) return true;
    if (m.contains(M::meta) && (isArrow(k) || k == u"RET")) return true;
    if (m.contains(M::shift) && isArrow(k)) return true;
    if (m == M::control && k == u"RET") return true;
    const auto text = KeySequence::format(binding.keys);
    return text == u"M-x" || text == u"M-q";
}

// The given mode replaces the binding's own. Without a when line the binding reads back as
// unconditional.
void write(std::u16string& out, std::u16string_view keys, const KeyBinding& binding,
           std::u16string_view mode) {
    out += u"[[bind]]\nkeys = " + TOML::quoted(keys) + u"\ncommand = \"" + binding.command + u"\"\n";
    if (binding.when) out += u"when = \"" + *binding.when + u"\"\n";
    out += u"mode = \"";
    out += mode;
    out += u"\"\n";
}

} // namespace

std::u16string KeymapPreset::doomToml() {
    std::vector<std::u16string> problems;
    const Keymap emacsKeymap(std::u16string(PresetTexts::common) + std::u16string(PresetTexts::emacs),
                             problems, std::nullopt);
    std::u16string out;
    for (const auto& binding : emacsKeymap.bindings) {
        if (!isCarried(binding)) continue;
        const auto keys = KeySequence::format(binding.keys);
        for (auto mode : {u"normal", u"insert", u"visual"})
            write(out, keys, binding, mode);
        if (binding.keys.size() != 1) continue;
        const M m = binding.keys.front().modifiers;
        const auto& k = binding.keys.front().key;
        const auto letter = arrowLetter(k);
        if (m.contains(M::meta) && letter) {
            std::u16string vimKeys = u"M-";
            // Shift becomes a capital, the form the KeyChord constructor folds to: for
            // "M-S-<left>", 'h' - 'a' + 'A' is 'H', giving "M-H", while "M-<left>" gives "M-h".
            vimKeys += m.contains(M::shift) ? static_cast<char16_t>(*letter - u'a' + u'A') : *letter;
            for (auto mode : {u"normal", u"insert", u"visual"})
                write(out, vimKeys, binding, mode);
        }
        // These two spellings are for insert mode only, and the exact comparison leaves out
        // "M-S-<right>" and "M-S-<left>".
        if (m == M::meta && (k == u"<right>" || k == u"<left>")) {
            write(out, k == u"<right>" ? u"C-t" : u"C-d", binding, u"insert");
        } else if (m == M::shift && letter) {
            // "S-<up>" becomes "C-K", whose capital keeps it a different chord from "C-k".
            std::u16string vimKeys = u"C-";
            vimKeys += static_cast<char16_t>(*letter - u'a' + u'A');
            for (auto mode : {u"normal", u"insert"})
                write(out, vimKeys, binding, mode);
        }
    }
    // The leader text goes last, so its bindings are newer than the generated ones for the same
    // keys and mode.
    out += PresetTexts::doomLeader;
    return out;
}

} // namespace quivane
