/*
 * Turns the name of a modal editing state into a painted badge and a spoken phrase.
 * StateTag::setState derives a whole StateTagStyle from the name, compares it with the stored one
 * and, on a change, renews the accessible name, the size and the pixels. sizeHint and paintEvent
 * both read that stored style through labelFont, so the box is measured in the type it is drawn
 * in. The colour is looked up at each paint and is not kept.
 */
#include "Quivane/KeyLayer/StateTag.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Quivane/Theme/ThemeColor.h"

namespace quivane {

namespace {

std::u16string toU16(const icu::UnicodeString& s) {
    // The buffer of an ICU string need not end in a zero, so the length goes with the pointer.
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// Full case mapping in the root locale, so "straße" gives "STRASSE".
std::u16string upper(std::u16string_view text) {
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    s.toUpper(icu::Locale::getRoot());
    return toU16(s);
}

std::u16string lower(std::u16string_view text) {
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    s.toLower(icu::Locale::getRoot());
    return toU16(s);
}

bool isWordBreak(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

constexpr int marginX = 6;
constexpr int marginY = 1;

} // namespace

StateTagStyle StateTagStyle::of(std::u16string_view state) {
    StateTagStyle s;
    s.label = upper(state);
    // A name matched by no branch below, the empty one included, keeps this face and blue under
    // its own upper case.
    s.face = u"state-normal";
    s.fallback = SystemColor::blue;
    if (state == u"insert") {
        s.face = u"state-insert";
        s.fallback = SystemColor::green;
    } else if (state == u"replace") {
        s.face = u"state-replace";
        s.fallback = SystemColor::red;
    } else if (state == u"visual" || state == u"visual-line" || state == u"visual-block") {
        s.face = u"state-visual";
        s.fallback = SystemColor::orange;
        if (state == u"visual-line") s.label = u"V-LINE";
        if (state == u"visual-block") s.label = u"V-BLOCK";
    }
    return s;
}

std::u16string StateTagStyle::spoken(std::u16string_view label) {
    std::u16string out;
    std::size_t i = 0;
    while (i < label.size()) {
        if (isWordBreak(label[i])) {
            out += label[i++];
            continue;
        }
        std::size_t end = i;
        while (end < label.size() && !isWordBreak(label[end]))
            ++end;
        // The first character may be a surrogate pair.
        const std::size_t first = (end - i >= 2 && label[i] >= 0xD800 && label[i] <= 0xDBFF) ? 2 : 1;
        // For "V-LINE" first is 1, which gives "V" and "-line"; spaces and tabs between words were
        // already copied as they stood.
        out += upper(label.substr(i, first)) + lower(label.substr(i + first, end - i - first));
        i = end;
    }
    return out + u" state";
}

StateTag::StateTag(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stateTag"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setState(u"");
}

void StateTag::setState(const std::u16string& state) {
    StateTagStyle next = StateTagStyle::of(state);
    // style_ starts as the style of the empty name, so the constructor's setState(u"") finds it
    // equal. The accessible name is still empty then, and the second test lets that first call
    // through to set it.
    if (next == style_ && !accessibleName().isEmpty()) return;
    style_ = std::move(next);
    setAccessibleName(QString::fromStdU16String(StateTagStyle::spoken(style_.label)));
    updateGeometry();
    update();
}

QColor StateTag::color() const {
    return ThemeColor::face(ThemeHost::of(this), style_.face, style_.fallback).resolve(palette());
}

QFont StateTag::labelFont() const {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(10);
    f.setBold(true);
    return f;
}

QSize StateTag::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    return QSize(metrics.horizontalAdvance(QString::fromStdU16String(style_.label)) + 2 * marginX,
                 metrics.height() + 2 * marginY);
}

void StateTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setFont(labelFont());
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdU16String(style_.label));
}

} // namespace quivane
