#include "Quivane/Shared/MenuKeys.h"

#include <vector>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Keymap/Keys.h"
#include "OrgEditorQt/KeyEvents.h"
#include "OrgEditorQt/OrgEditor.h"

namespace quivane {

namespace MenuKeys {

namespace {

// The key of a chord: letters as Qt writes them (upper case), the keymap's
// names as the desktop's: Qt's own name of the key the editor reads as that
// name, and two the editor never reads.
QString keyName(const std::u16string& key, bool& shifted) {
    if (const std::optional<int> code = KeyEvents::namedCode(key)) {
        return QKeySequence(*code).toString(QKeySequence::PortableText);
    }
    if (key == u"<deletechar>") return QStringLiteral("Del");
    if (key == u"<insert>") return QStringLiteral("Ins");
    QString out = QString::fromStdU16String(key);
    if (out.size() > 2 && out.front() == QLatin1Char('<') && out.back() == QLatin1Char('>')) {
        out = out.mid(1, out.size() - 2);
        out[0] = out[0].toUpper();
        return out;
    }
    // A capital letter is a shifted one: Qt writes Shift and the letter.
    if (out.size() == 1 && out[0].isLetter()) {
        if (out[0].isUpper() && out[0].toLower() != out[0]) shifted = true;
        return out.toUpper();
    }
    return out;
}

QString chord(const KeyChord& c) {
    bool shifted = c.modifiers.contains(KeyModifiers::shift);
    const QString key = keyName(c.key, shifted);
    QString out;
    if (c.modifiers.contains(KeyModifiers::command)) out += QStringLiteral("Super+");
    if (c.modifiers.contains(KeyModifiers::control)) out += QStringLiteral("Ctrl+");
    if (c.modifiers.contains(KeyModifiers::meta)) out += QStringLiteral("Alt+");
    if (shifted) out += QStringLiteral("Shift+");
    return out + key;
}

} // namespace

QString text(std::u16string_view keys) {
    const std::optional<std::vector<KeyChord>> chords = KeySequence::parse(keys);
    if (!chords) return QString::fromStdU16String(std::u16string(keys));
    QString out;
    for (const KeyChord& c : *chords) {
        if (!out.isEmpty()) out += QLatin1Char(' ');
        out += chord(c);
    }
    return out;
}

std::optional<QString> label(const AppCommands& hub, std::u16string_view command) {
    std::vector<Keymap::Mode> modes;
    if (hub.modal()) {
        modes = {std::u16string(u"normal"), std::u16string(u"insert")};
    } else {
        modes = {std::nullopt};
    }
    const std::vector<std::u16string> keys = hub.keymap().keyLabels(command, modes, 2);
    if (keys.empty()) return std::nullopt;
    QString out;
    for (const std::u16string& k : keys) {
        if (!out.isEmpty()) out += QStringLiteral(", ");
        out += text(k);
    }
    return out;
}

bool textTakes(const AppCommands& hub, const QKeySequence& shortcut) {
    if (shortcut.isEmpty()) return false;
    // The chord the editor would see for the shortcut's first key.
    const QKeyCombination first = shortcut[0];
    const std::optional<KeyChord> chord =
        KeyEvents::chord(KeyEvents::KeyInput{first.key(), first.keyboardModifiers(), {}}, OptionAsMeta{});
    return chord && OrgEditor::claimsChord(hub.keymap(), hub.modal(), *chord);
}

std::optional<QString> saveKeys(const AppCommands& hub) {
    if (std::optional<QString> own = label(hub, u"app.save")) return own;
    const QKeySequence shortcut(QString::fromLatin1(saveShortcut));
    if (textTakes(hub, shortcut)) return std::nullopt;
    return shortcut.toString(QKeySequence::NativeText);
}

} // namespace MenuKeys

} // namespace quivane
