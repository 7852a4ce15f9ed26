/*
 * Turns the text of key presses into normalised chords and back. Parsing ends in the KeyChord
 * constructor, where different spellings of one press become the same key and modifiers, so chords
 * can be compared field by field. description() writes modifiers in a fixed order, so equal chords
 * give equal text, and format() joins those texts with the space that KeySequence::parse() splits
 * on.
 */
#include "OrgCore/Keymap/Keys.h"

#include <unicode/uchar.h>

#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

// Counts user-perceived characters, so a letter made of several UTF-16 units still passes. The
// emptiness test also keeps the constructor from asking isLowerCaseLetter() for the first scalar
// of an empty key.
bool isSingleCharacter(std::u16string_view text) {
    return !text.empty() && graphemeCount(text) == 1;
}

bool isLowerCaseLetter(std::u16string_view key) {
    const char32_t c = scalarAt(key, 0);
    return isLetterScalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

} // namespace

const std::unordered_set<std::u16string>& KeyChord::named() {
    static const std::unordered_set<std::u16string> names{u"TAB", u"RET", u"SPC", u"ESC", u"DEL"};
    return names;
}

const std::unordered_map<std::u16string, std::u16string>& KeyChord::aliases() {
    static const std::unordered_map<std::u16string, std::u16string> table{
        {u" ", u"SPC"},        {u"<tab>", u"TAB"},       {u"<return>", u"RET"},
        {u"<escape>", u"ESC"}, {u"<backspace>", u"DEL"},
    };
    return table;
}

KeyChord::KeyChord(std::u16string_view k, Modifiers m) : key(k), modifiers(m) {
    if (auto it = aliases().find(key); it != aliases().end()) key = it->second;
    if (key == u"<backtab>") {
        key = u"TAB";
        modifiers = modifiers | Modifiers::shift;
    }
    // Shift with "a" ends as "A" without shift, while "<backtab>" ends as "TAB" with shift,
    // because a name of several characters is not folded.
    if (modifiers.contains(Modifiers::shift) && isSingleCharacter(key) && isLowerCaseLetter(key)) {
        // "ß" upper-cases to "SS": folding it would change the key, so it keeps its shift.
        std::u16string upper = toUpperFull(key);
        if (upper != key && isSingleCharacter(upper)) {
            key = std::move(upper);
            modifiers = modifiers.without(Modifiers::shift);
        }
    }
}

std::optional<KeyChord> KeyChord::parse(std::u16string_view text) {
    Modifiers modifiers;
    // Counting is by user-perceived characters: a modifier prefix is one
    // character followed by "-", and at least one character must follow it.
    const auto bounds = graphemeBoundaries(text);
    const size_t characters = bounds.size() - 1;
    size_t g = 0; // characters consumed
    auto piece = [&](size_t i) {
        return text.substr(static_cast<size_t>(bounds[i]), static_cast<size_t>(bounds[i + 1] - bounds[i]));
    };
    // Three characters are the least that can hold a letter, "-" and a key. So "C--" is control
    // with the key "-", while "C-" stays a two-character key and is rejected below. Each round
    // consumes two and leaves at least one, so the subtraction cannot wrap.
    while (characters - g >= 3 && piece(g + 1) == u"-") {
        const auto letter = piece(g);
        if (letter == u"C")
            modifiers = modifiers | Modifiers::control;
        else if (letter == u"M")
            modifiers = modifiers | Modifiers::meta;
        else if (letter == u"S")
            modifiers = modifiers | Modifiers::shift;
        else if (letter == u"s")
            modifiers = modifiers | Modifiers::command;
        else
            return std::nullopt;
        g += 2;
    }
    const auto key = text.substr(static_cast<size_t>(bounds[g]));
    const size_t keyCharacters = characters - g;
    if (keyCharacters == 0) return std::nullopt;
    if (keyCharacters > 1) {
        const std::u16string name(key);
        // Any bracketed name with something inside passes without being looked up, such as "<f5>";
        // "<>" does not.
        const bool bracketed = keyCharacters > 2 && key.front() == u'<' && key.back() == u'>';
        if (!bracketed && !named().count(name) && !aliases().count(name)) return std::nullopt;
    }
    return KeyChord(key, modifiers);
}

std::u16string KeyChord::description() const {
    std::u16string out;
    if (modifiers.contains(Modifiers::control)) out += u"C-";
    if (modifiers.contains(Modifiers::meta)) out += u"M-";
    if (modifiers.contains(Modifiers::shift)) out += u"S-";
    if (modifiers.contains(Modifiers::command)) out += u"s-";
    out += key;
    return out;
}

namespace KeySequence {

// Runs of spaces are skipped, and one bad chord rejects the whole text. A successful result holds
// at least one chord, which code that takes the first chord of a parsed binding relies on.
std::optional<std::vector<KeyChord>> parse(std::u16string_view text) {
    std::vector<KeyChord> chords;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u' ') {
            ++i;
            continue;
        }
        size_t end = text.find(u' ', i);
        if (end == std::u16string_view::npos) end = text.size();
        auto chord = KeyChord::parse(text.substr(i, end - i));
        if (!chord) return std::nullopt;
        chords.push_back(std::move(*chord));
        i = end;
    }
    if (chords.empty()) return std::nullopt;
    return chords;
}

std::u16string format(const std::vector<KeyChord>& chords) {
    std::u16string out;
    for (const auto& chord : chords) {
        if (!out.empty()) out += u' ';
        out += chord.description();
    }
    return out;
}

} // namespace KeySequence

} // namespace quivane
