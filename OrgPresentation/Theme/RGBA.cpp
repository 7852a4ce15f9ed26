/*
 * Turns colour text and hue-based values into RGBA components and writes components back as text.
 * fromHex trims blanks, gathers the digits into one 32-bit word and splits that into four
 * fractions of 255; hex goes the other way through appendByte. fromHSL is a separate route that
 * computes the components directly and clamps nothing, so out-of-range input is only limited once
 * hex writes it.
 */
#include "OrgPresentation/Theme/RGBA.h"

#include <cmath>
#include <cstdint>

#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Blanks are space separators and tabs; line breaks stay and make the text unreadable.
std::u16string_view trimBlanks(std::u16string_view s) {
    auto blankAt = [&](std::size_t i) {
        char16_t c = s[i];
        // Surrogate units are ruled out first because half a pair is not a scalar value that
        // isBlankScalar could judge.
        return c == u'\t' || (!(c >= 0xD800 && c <= 0xDFFF) && isBlankScalar(c));
    };
    std::size_t b = 0, e = s.size();
    while (b < e && blankAt(b)) ++b;
    while (e > b && blankAt(e - 1)) --e;
    return s.substr(b, e - b);
}

// One component as two hex digits: x × 255 rounded half away from zero. Values
// outside 0...1 are written as the nearest of 00 and ff so the text stays a colour.
void appendByte(std::u16string& out, double x) {
    double r = std::round(x * 255.0);
    // NaN is tested first: both comparisons are false for it, and casting it to int is undefined.
    int v = std::isnan(r) ? 0 : r < 0 ? 0 : r > 255 ? 255 : static_cast<int>(r);
    static constexpr char16_t digits[] = u"0123456789abcdef";
    out += digits[v >> 4];
    out += digits[v & 15];
}

} // namespace

std::optional<RGBA> RGBA::fromHex(std::u16string_view text) {
    std::u16string_view s = trimBlanks(text);
    if (s.empty() || s[0] != u'#') return std::nullopt;
    s.remove_prefix(1);
    if (s.size() != 6 && s.size() != 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char16_t c : s) {
        int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    // Six digits move up to make room for full alpha, so 1f2328 becomes 1f2328ff and the same
    // shifts serve both lengths.
    if (s.size() == 6) value = value << 8 | 0xFF;
    auto byte = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return RGBA{byte(24), byte(16), byte(8), byte(0)};
}

RGBA RGBA::fromHSL(double hue, double saturation, double lightness, double alpha) {
    // fmod keeps the sign of its first argument, so -30 stays -30, becomes 330 after adding 360,
    // and the outer fmod brings 360 and above back into range.
    const double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
    const double h6 = h / 60.0;
    const double c = saturation * (1.0 - std::fabs(2.0 * lightness - 1.0));
    const double x = c * (1.0 - std::fabs((h6 - 2.0 * std::trunc(h6 / 2.0)) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(std::trunc(h6))) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    const double m = lightness - c / 2.0;
    return RGBA{r + m, g + m, b + m, alpha};
}

std::u16string RGBA::hex() const {
    std::u16string out = u"#";
    appendByte(out, red);
    appendByte(out, green);
    appendByte(out, blue);
    // An alpha just under 1 still gets its digits: 0.999 rounds to 255 and is written as ff.
    if (alpha < 1) appendByte(out, alpha);
    return out;
}

} // namespace quivane
