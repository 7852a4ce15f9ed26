/*
 * Turns one Qt key press into at most one key chord, a name or a single character plus its
 * modifiers. A press first passes the modifier and Alt tests, then is looked up in the table of
 * named keys, and only a key without a name is read by its characters. The table also serves the
 * way back from name to key code. Nothing here keeps state between presses.
 */
#include "OrgEditorQt/KeyEvents.h"

#include <QTextBoundaryFinder>

namespace quivane::KeyEvents {

namespace {

struct NamedKey {
    int code;
    std::u16string_view name;
};

// The keys with a name, read both ways: a press's code to its name, and a
// name of the keymap back to the code Qt gives its key (the first code of a
// name: Return for "RET", which Enter reads as too).
constexpr NamedKey namedKeys[] = {
    {Qt::Key_Tab, u"TAB"},         {Qt::Key_Backtab, u"<backtab>"}, {Qt::Key_Return, u"RET"},
    {Qt::Key_Enter, u"RET"},       {Qt::Key_Space, u"SPC"},         {Qt::Key_Escape, u"ESC"},
    {Qt::Key_Backspace, u"DEL"},   {Qt::Key_Delete, u"<delete>"},   {Qt::Key_Left, u"<left>"},
    {Qt::Key_Right, u"<right>"},   {Qt::Key_Down, u"<down>"},       {Qt::Key_Up, u"<up>"},
    {Qt::Key_Home, u"<home>"},     {Qt::Key_End, u"<end>"},         {Qt::Key_PageUp, u"<prior>"},
    {Qt::Key_PageDown, u"<next>"}, {Qt::Key_F1, u"<f1>"},           {Qt::Key_F2, u"<f2>"},
    {Qt::Key_F3, u"<f3>"},         {Qt::Key_F4, u"<f4>"},           {Qt::Key_F5, u"<f5>"},
    {Qt::Key_F6, u"<f6>"},         {Qt::Key_F7, u"<f7>"},           {Qt::Key_F8, u"<f8>"},
    {Qt::Key_F9, u"<f9>"},         {Qt::Key_F10, u"<f10>"},         {Qt::Key_F11, u"<f11>"},
    {Qt::Key_F12, u"<f12>"}};

} // namespace

std::optional<std::u16string> namedKey(int key) {
    for (const NamedKey& k : namedKeys) {
        if (k.code == key) return std::u16string(k.name);
    }
    return std::nullopt;
}

// The match is exact, case and angle brackets included: "<f5>" gives a code, "f5" and "<F5>" give
// nothing.
std::optional<int> namedCode(std::u16string_view name) {
    for (const NamedKey& k : namedKeys) {
        if (k.name == name) return k.code;
    }
    return std::nullopt;
}

namespace {

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr ||
           key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_CapsLock ||
           key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
}

// The characters of the press without its Control or Alt meaning: the text
// itself when it is printable, else what the key code says.
QString plainCharacters(const KeyInput& input) {
    bool shift = input.modifiers.testFlag(Qt::ShiftModifier);
    // Letters come from the key code, since with Control held the text may be a control character.
    // Only Shift sets the case, so Caps Lock has no effect here.
    if (input.key >= Qt::Key_A && input.key <= Qt::Key_Z) {
        QChar c(static_cast<char16_t>(input.key));
        return shift ? QString(c) : QString(c.toLower());
    }
    bool printable = !input.text.isEmpty();
    for (QChar c : input.text)
        if (c.category() == QChar::Other_Control) printable = false;
    // Control with "[" may carry the text U+001B; that is no printable text, so the code 0x5b
    // gives "[" below.
    if (printable) return input.text;
    if (input.key >= 0x20 && input.key < 0x7f) return QString(QChar(static_cast<char16_t>(input.key)));
    // Codes 0x7f to 0x9f are passed over, being control characters in Latin-1.
    if (input.key >= 0xa0 && input.key <= 0xff) return QString(QChar(static_cast<char16_t>(input.key)));
    return {};
}

// Counts user-perceived characters, not UTF-16 units: "e" followed by a combining accent is one.
int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

} // namespace

std::optional<KeyChord> chord(const KeyInput& input, OptionAsMeta optionAsMeta) {
    if (isModifierKey(input.key) || input.key == 0 || input.key == Qt::Key_unknown) return std::nullopt;
    KeyModifiers mods;
    bool control = input.modifiers.testFlag(Qt::ControlModifier);
    bool super = input.modifiers.testFlag(Qt::MetaModifier);
    if (control) mods = mods | KeyModifiers::control;
    if (super) mods = mods | KeyModifiers::command;
    if (input.modifiers.testFlag(Qt::AltModifier)) {
        // With the default rawValue of 1, left (1 & 1) is Meta and right (1 & 2) is not, so right
        // Alt alone with a key makes no chord.
        bool meta = control || super ||
                    optionAsMeta.contains(input.alt == AltSide::left ? OptionAsMeta::left : OptionAsMeta::right);
        if (!meta) return std::nullopt;
        mods = mods | KeyModifiers::meta;
    }
    // Names go before characters: Space has the printable text " " and would otherwise never
    // become "SPC".
    if (auto name = namedKey(input.key)) {
        if (input.modifiers.testFlag(Qt::ShiftModifier)) mods = mods | KeyModifiers::shift;
        return KeyChord(*name, mods);
    }
    QString chars = plainCharacters(input);
    if (chars.isEmpty() || graphemeCount(chars) != 1) return std::nullopt;
    return KeyChord(chars.toStdU16String(), mods);
}

std::optional<KeyChord> chord(const QKeyEvent& event, OptionAsMeta optionAsMeta, AltSide alt) {
    // Qt may send a ShortcutOverride ahead of the KeyPress, so one press can give the same chord
    // twice; releases give none.
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride) return std::nullopt;
    return chord(KeyInput{event.key(), event.modifiers(), event.text(), alt}, optionAsMeta);
}

} // namespace quivane::KeyEvents
