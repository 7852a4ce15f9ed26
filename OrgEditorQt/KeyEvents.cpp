#include "OrgEditorQt/KeyEvents.h"

#include <QTextBoundaryFinder>

namespace quivane::KeyEvents {

std::optional<std::u16string> namedKey(int key) {
    switch (key) {
    case Qt::Key_Tab: return u"TAB";
    case Qt::Key_Backtab: return u"<backtab>";
    case Qt::Key_Return:
    case Qt::Key_Enter: return u"RET";
    case Qt::Key_Space: return u"SPC";
    case Qt::Key_Escape: return u"ESC";
    case Qt::Key_Backspace: return u"DEL";
    case Qt::Key_Delete: return u"<delete>";
    case Qt::Key_Left: return u"<left>";
    case Qt::Key_Right: return u"<right>";
    case Qt::Key_Down: return u"<down>";
    case Qt::Key_Up: return u"<up>";
    case Qt::Key_Home: return u"<home>";
    case Qt::Key_End: return u"<end>";
    case Qt::Key_PageUp: return u"<prior>";
    case Qt::Key_PageDown: return u"<next>";
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        std::u16string name = u"<f";
        int n = key - Qt::Key_F1 + 1;
        if (n >= 10) name += static_cast<char16_t>(u'0' + n / 10);
        name += static_cast<char16_t>(u'0' + n % 10);
        return name + u">";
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
    if (input.key >= Qt::Key_A && input.key <= Qt::Key_Z) {
        QChar c(static_cast<char16_t>(input.key));
        return shift ? QString(c) : QString(c.toLower());
    }
    bool printable = !input.text.isEmpty();
    for (QChar c : input.text)
        if (c.category() == QChar::Other_Control) printable = false;
    if (printable) return input.text;
    if (input.key >= 0x20 && input.key < 0x7f) return QString(QChar(static_cast<char16_t>(input.key)));
    if (input.key >= 0xa0 && input.key <= 0xff) return QString(QChar(static_cast<char16_t>(input.key)));
    return {};
}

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
        bool meta = control || super ||
                    optionAsMeta.contains(input.alt == AltSide::left ? OptionAsMeta::left : OptionAsMeta::right);
        if (!meta) return std::nullopt;
        mods = mods | KeyModifiers::meta;
    }
    if (auto name = namedKey(input.key)) {
        if (input.modifiers.testFlag(Qt::ShiftModifier)) mods = mods | KeyModifiers::shift;
        return KeyChord(*name, mods);
    }
    QString chars = plainCharacters(input);
    if (chars.isEmpty() || graphemeCount(chars) != 1) return std::nullopt;
    return KeyChord(chars.toStdU16String(), mods);
}

std::optional<KeyChord> chord(const QKeyEvent& event, OptionAsMeta optionAsMeta, AltSide alt) {
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride) return std::nullopt;
    return chord(KeyInput{event.key(), event.modifiers(), event.text(), alt}, optionAsMeta);
}

} // namespace quivane::KeyEvents
