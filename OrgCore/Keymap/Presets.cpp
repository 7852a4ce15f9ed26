/*
 * Turns a preset choice into a working keymap by composing TOML text and parsing it the way any
 * keymap text is parsed. Control runs from keymap() to toml(), which joins the fixed texts with
 * bindings that speedBindings() generates from the speedCommands() table. The order of joining
 * matters because a later binding of the same keys is offered first. Apart from that table, built
 * once and never changed, nothing is cached: each call composes its result anew.
 */
#include "OrgCore/Keymap/Presets.h"

#include <stdexcept>

#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

// Compares against rawValue() of each listed case, so the names are spelled in one place and the
// two methods stay inverse. The match is exact and case-sensitive: "mac" gives the mac preset,
// while "Mac", which is its title, gives nullopt.
std::optional<KeymapPreset> KeymapPreset::fromRawValue(std::u16string_view raw) {
    for (Case c : allCases())
        if (KeymapPreset(c).rawValue() == raw) return KeymapPreset(c);
    return std::nullopt;
}

// These names are what fromRawValue() accepts, so they must stay distinct; changing one makes text
// holding the old name resolve to nullopt.
std::u16string KeymapPreset::rawValue() const {
    switch (value) {
    case emacs:
        return u"emacs";
    case mac:
        return u"mac";
    case doom:
        return u"doom";
    }
    // Reached only if value holds none of the enumerators above. With no default label, a compiler
    // can warn when a new case is left out of the switch.
    return u"";
}

// Text for people, not an identifier: fromRawValue() does not accept it, as "Doom (Vim keys)"
// against "doom" shows.
std::u16string KeymapPreset::title() const {
    switch (value) {
    case emacs:
        return u"Emacs";
    case mac:
        return u"Mac";
    case doom:
        return u"Doom (Vim keys)";
    }
    return u"";
}

// Pairs of key and command name. Case counts in the keys: "u" goes up to the parent heading while
// "U" moves the subtree up. A vector rather than a map keeps the written order, which
// speedBindings() carries over into the generated text.
const std::vector<std::pair<std::u16string, std::u16string>>& KeymapPreset::speedCommands() {
    // Built on the first call, with initialisation that is thread-safe in C++, and kept until the
    // program ends, so callers may hold on to the returned reference.
    static const std::vector<std::pair<std::u16string, std::u16string>> table{
        {u"n", u"org.heading.next"},
        {u"p", u"org.heading.previous"},
        {u"f", u"org.heading.forward-same-level"},
        {u"b", u"org.heading.backward-same-level"},
        {u"u", u"org.heading.up"},
        {u"j", u"org.goto"},
        {u"c", u"org.cycle"},
        {u"C", u"org.cycle-global"},
        {u"s", u"org.narrow.toggle"},
        {u"k", u"org.subtree.cut"},
        {u"U", u"org.subtree.up"},
        {u"D", u"org.subtree.down"},
        {u"r", u"org.heading.demote"},
        {u"l", u"org.heading.promote"},
        {u"R", u"org.subtree.demote"},
        {u"L", u"org.subtree.promote"},
        {u"i", u"org.heading.insert-after-subtree"},
        {u"^", u"org.sort"},
        {u"w", u"app.refile"},
        {u"a", u"app.archive"},
        {u"@", u"org.subtree.mark"},
        {u"#", u"org.heading.toggle-comment"},
        {u"I", u"app.clock.in"},
        {u"O", u"app.clock.out"},
        {u"t", u"org.todo.cycle"},
        {u",", u"org.priority.set"},
        {u"0", u"org.priority.remove"},
        {u"1", u"org.priority.set-a"},
        {u"2", u"org.priority.set-b"},
        {u"3", u"org.priority.set-c"},
        {u":", u"org.tags.set"},
        {u"e", u"org.effort.set"},
        {u"v", u"app.agenda"},
        {u"/", u"org.sparse-tree"},
        {u"o", u"org.link.open"},
    };
    return table;
}

// Writes one [[bind]] table per speed command, each restricted by when = "speed" so that plain
// letters are not bound everywhere. Every table ends with a newline, so more text can follow
// directly.
std::u16string KeymapPreset::speedBindings(const std::optional<std::u16string>& mode) {
    std::u16string out;
    for (const auto& [key, command] : speedCommands()) {
        // Keys and commands go through TOML::quoted, while "speed" is a fixed word and is written
        // with its quotes in place.
        out += u"[[bind]]\nkeys = " + TOML::quoted(key) + u"\ncommand = " + TOML::quoted(command) +
               u"\nwhen = \"speed\"\n";
        // TOML assigns a key to the latest table header, so this line has to be written before the
        // next [[bind]]. Without a mode the line is left out entirely rather than written empty.
        if (mode) out += u"mode = " + TOML::quoted(*mode) + u"\n";
    }
    return out;
}

// Emacs and mac share the same first two parts and differ only in the last, whose bindings are
// therefore offered ahead of the common ones for the same keys. A value outside the three cases
// yields an empty text.
std::u16string KeymapPreset::toml() const {
    std::u16string out;
    switch (value) {
    case emacs:
        // The view is copied into a string first because operator+ does not generally join a
        // string view and a string; += on the next line takes a view directly.
        out = std::u16string(PresetTexts::common) + speedBindings(std::nullopt);
        out += PresetTexts::emacs;
        break;
    case mac:
        out = std::u16string(PresetTexts::common) + speedBindings(std::nullopt);
        out += PresetTexts::mac;
        break;
    case doom:
        // Here the speed keys come last, after the modal text, and each carries mode = "insert",
        // since plain letters are also Vim commands in other modes.
        out = doomToml() + speedBindings(u"insert");
        break;
    }
    return out;
}

// Composes and parses the whole text on every call, so a caller that needs the keymap often should
// keep the result.
Keymap KeymapPreset::keymap() const {
    std::vector<std::u16string> problems;
    // The texts are fixed: an error or a problem here is a fault in the program, not in user input.
    Keymap result(toml(), problems, std::nullopt);
    // Only the first problem is reported, converted to UTF-8 because standard exceptions carry
    // char text. A mistake made while editing a preset text thus surfaces when that preset is
    // first built, not at compile time.
    if (!problems.empty())
        throw std::logic_error("built-in keymap preset has a problem: " + utf16ToUtf8(problems.front()));
    return result;
}

} // namespace quivane
