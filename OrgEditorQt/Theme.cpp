#include "OrgEditorQt/Theme.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QFontDatabase>
#include <QFontMetricsF>

namespace quivane {

namespace {

// Theme sizes are logical pixels, the unit window and layout sizes are
// given in: a point size would be scaled by the screen's DPI on top (a third
// larger at 96 DPI) and no longer match the layout measured for it.
QFont systemMono(int pixels) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixels);
    return f;
}

std::optional<QFont> family(const std::u16string& name, int pixels) {
    QString qname = QString::fromStdU16String(name);
    if (name.empty() || !QFontDatabase::hasFamily(qname)) return std::nullopt;
    QFont f(qname);
    f.setPixelSize(pixels);
    return f;
}

bool isFixedPitchRole(StyleRole::Kind k) {
    using K = StyleRole::Kind;
    switch (k) {
    case K::syntax:
    case K::tags:
    case K::verbatim:
    case K::code:
    case K::timestamp:
    case K::inlineSource:
    case K::keyword:
    case K::metadata:
    case K::block:
    case K::blockDelimiter:
    case K::table:
    case K::rule: return true;
    default: return false;
    }
}

// Where each slot sits in ThemeSpec::slots().
std::optional<std::size_t> slotIndex(std::u16string_view slot) {
    static const std::unordered_map<std::u16string_view, std::size_t> index = [] {
        std::unordered_map<std::u16string_view, std::size_t> m;
        const auto& slots = ThemeSpec::slots();
        for (std::size_t i = 0; i < slots.size(); ++i) m.emplace(slots[i].key, i);
        return m;
    }();
    auto it = index.find(slot);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

// The slot of a kind's ink; empty for kinds without one of their own (and
// for the three whose ink depends on their payload or their words).
std::u16string_view inkSlot(StyleRole::Kind k) {
    using K = StyleRole::Kind;
    switch (k) {
    case K::priority: return u"priority";
    case K::tags: return u"tags";
    case K::verbatim: return u"verbatim";
    case K::code:
    case K::inlineSource: return u"code";
    case K::markup:
    case K::linkMarkup: return u"markup";
    case K::link: return u"link";
    case K::timestamp: return u"timestamp";
    case K::footnote:
    case K::cookie:
    case K::target:
    case K::macro:
    case K::latex: return u"special";
    case K::comment: return u"comment";
    case K::keyword: return u"keyword";
    case K::metadata: return u"metadata";
    case K::blockDelimiter: return u"block-delimiter";
    case K::table:
    case K::rule: return u"table";
    default: return {};
    }
}

} // namespace

Theme::Theme() : Theme(ThemeSpec::defaults()) {}

Theme::Theme(ThemeSpec spec) : spec_(std::move(spec)) {
    const int size = spec_.fontSize < 7 ? 6 : spec_.fontSize;
    font_ = family(spec_.font, size).value_or(systemMono(size));
    if (spec_.bodyFont.empty()) {
        body_ = font_;
    } else if (spec_.bodyFont == u"system") {
        body_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        body_.setPixelSize(size);
    } else {
        body_ = family(spec_.bodyFont, size).value_or(font_);
    }
    separateBody_ = !(body_ == font_);

    slotColors_.reserve(ThemeSpec::slots().size());
    for (const ThemeSlot& slot : ThemeSpec::slots()) slotColors_.push_back(resolve(slot.key));
    for (std::size_t k = 0; k < kindInk_.size(); ++k)
        if (auto slot = inkSlot(static_cast<StyleRole::Kind>(k)); !slot.empty()) kindInk_[k] = color(slot);
    for (std::size_t level = 1; level <= headingInk_.size(); ++level)
        headingInk_[level - 1] = color(u"heading-" + std::u16string(1, static_cast<char16_t>(u'0' + level)));
    for (SyntaxCategory c : allSyntaxCategories)
        if (auto slot = themeKey(c)) syntaxInk_[static_cast<std::size_t>(c)] = color(*slot);
    using C = ThemeSpec::TodoClass;
    for (C c : {C::todo, C::next, C::waiting, C::done, C::cancelled})
        todoClassInk_[static_cast<std::size_t>(c)] = color(ThemeSpec::key(c));
    inlineBackground_ = color(u"inline-background");
}

QFont Theme::lineNumberFont() const {
    return systemMono(std::max(font_.pixelSize() - 2, 8));
}

std::uint32_t Theme::pack(const RGBA& c) {
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return byte(c.red) << 24 | byte(c.green) << 16 | byte(c.blue) << 8 | byte(c.alpha);
}

std::optional<ColorRef> Theme::color(std::u16string_view slot) const {
    if (auto i = slotIndex(slot)) return slotColors_[*i];
    return resolve(slot);
}

const std::optional<ColorRef>& Theme::ink(const StyleRole& role) const {
    switch (role.kind) {
    case StyleRole::Kind::heading:
        return headingInk_[static_cast<std::size_t>(std::clamp<std::int64_t>(role.level, 1, 8) - 1)];
    case StyleRole::Kind::syntax: return syntaxInk_[static_cast<std::size_t>(role.category)];
    default: return kindInk_[static_cast<std::size_t>(role.kind)];
    }
}

std::optional<ColorRef> Theme::resolve(std::u16string_view slot) const {
    const ThemeSpec& fallback = ThemeSpec::defaults();
    auto light = spec_.color(slot, false);
    if (!light) light = fallback.color(slot, false);
    if (!light) light = spec_.color(slot, true);
    auto dark = spec_.color(slot, true);
    if (!dark) dark = fallback.color(slot, true);
    if (!dark) dark = spec_.color(slot, false);
    if (!light || !dark) return std::nullopt;
    return ColorRef::rgba(pack(*light), pack(*dark));
}

TextAttributes Theme::base() const {
    TextAttributes a;
    if (auto fg = color(u"foreground")) a.foreground = *fg;
    return a;
}

TextAttributes Theme::hidden() {
    TextAttributes a;
    a.font = FontRole::systemMono;
    a.collapsed = true;
    a.foreground = ColorRef::clear();
    return a;
}

void Theme::apply(const StyleRole& role, AttributeStore& store, const LineIndex& lines, std::u16string_view text,
                  TextRange range) const {
    apply(role, store, lines, static_cast<std::int64_t>(text.size()),
          text.substr(static_cast<std::size_t>(range.start), static_cast<std::size_t>(range.length())), range);
}

void Theme::apply(const StyleRole& role, AttributeStore& store, const LineIndex& lines, std::int64_t length,
                  std::u16string_view units, TextRange range) const {
    using K = StyleRole::Kind;
    const std::int64_t n = length;
    // Resolved before the store walks the range: the callback runs once per
    // run already there, and a long line holds many.
    std::optional<ColorRef> drawn = ink(role);
    if (role.kind == K::todo || role.kind == K::done) {
        std::u16string_view word = units;
        auto own = spec_.todo.find(word);
        if (own != spec_.todo.end()) drawn = ColorRef::same(pack(own->second));
        else drawn = todoClassInk_[static_cast<std::size_t>(ThemeSpec::todoClassOf(word, role.kind == K::done))];
    }
    const std::optional<ColorRef>& inlineBackground = inlineBackground_;
    const int bodySize = body_.pixelSize();
    store.modify(lines, n, range.start, range.end, [&](TextAttributes& a) {
        if (separateBody_ && isFixedPitchRole(role.kind)) a.font = FontRole::fixedPitch;
        switch (role.kind) {
        case K::heading:
            a.font = FontRole::body;
            a.pixelSize = static_cast<float>(bodySize + std::max<std::int64_t>(0, 4 - role.level) *
                                                            std::max(0, spec_.headingSizeStep));
            a.bold = true;
            break;
        case K::leadingStars: a.foreground = ColorRef::clear(); break;
        case K::todo:
        case K::done: a.bold = true; break;
        case K::bold: a.bold = true; break;
        case K::italic: a.italic = true; break;
        case K::underline: a.underline = true; break;
        case K::strikeThrough: a.strikeThrough = true; break;
        case K::verbatim:
        case K::code:
        case K::inlineSource:
            if (inlineBackground) a.background = *inlineBackground;
            break;
        case K::link: a.underline = true; break;
        default: break;
        }
        if (drawn) a.foreground = *drawn;
    });
}

double Theme::columnWidth() const { return QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0')); }

ParagraphStyle Theme::paragraphStyle(int firstLine, int wrapped) const {
    return ParagraphStyle{firstLine, wrapped, static_cast<float>(lineSpacing())};
}

QColor Theme::toQColor(std::uint32_t rgba) {
    return QColor(static_cast<int>(rgba >> 24), static_cast<int>((rgba >> 16) & 0xff),
                  static_cast<int>((rgba >> 8) & 0xff), static_cast<int>(rgba & 0xff));
}

} // namespace quivane
