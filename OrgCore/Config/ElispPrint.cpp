/*
 * Turns Lisp values into text and expands format strings. Elisp::printed writes a value with an
 * explicit work stack, and Elisp::format walks a control string, collects a Directive for a
 * percent sign and hands the argument to the matching formatter. The number formatters split a
 * value into sign, prefix and digits, and numberField puts the padding in the right place between
 * them. Text widths are counted in grapheme clusters, not UTF-16 units. Sizes are passed to
 * checkAllocation as output grows.
 */
#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <string>

#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

void appendSexpFloat(std::u16string& out, double v);

namespace {

// Widens byte by byte, so the input must be ASCII; UTF-8 sequences would come out as separate
// wrong characters.
void appendAscii(std::u16string& out, std::string_view s) {
    for (char c : s) out.push_back(static_cast<char16_t>(c));
}

// Upper limit for both width and precision in a directive. It also bounds the digit buffer in
// formatFloat and keeps the casts to int there in range.
constexpr std::int64_t maxFieldWidth = 1'000'000;

} // namespace

std::u16string Elisp::floatText(double value) {
    // The sign of a NaN is read with signbit because comparing NaN with 0 is false either way.
    if (std::isnan(value)) return std::signbit(value) ? u"-0.0e+NaN" : u"0.0e+NaN";
    if (std::isinf(value)) return value < 0 ? u"-1.0e+INF" : u"1.0e+INF";
    std::u16string out;
    appendSexpFloat(out, value);
    return out;
}

// Uses a work stack instead of recursion, so deeply nested lists do not use up the call stack
// here. A step holds either a literal to copy or a pointer to a value, and those values must stay
// alive until the loop ends.
std::u16string Elisp::printed(const Sexp& value, bool escape) {
    std::u16string out;
    std::vector<SexpPrintStep> work{{&value, nullptr}};
    while (!work.empty()) {
        const SexpPrintStep item = work.back();
        // The last step pushed is handled first, so whatever should be printed first has to be
        // pushed last.
        work.pop_back();
        if (item.literal) {
            out += item.literal;
            continue;
        }
        const Sexp& v = *item.value;
        switch (v.kind()) {
        case Sexp::Kind::symbol: out += v.text(); break;
        case Sexp::Kind::string:
            if (!escape) {
                out += v.text();
                break;
            }
            out.push_back(u'"');
            for (char16_t c : v.text()) {
                // With escape set, quotes and backslashes get a backslash in front, so a"b is
                // written as "a\"b". Other characters, line breaks included, are copied unchanged.
                if (c == u'\\' || c == u'"') out.push_back(u'\\');
                out.push_back(c);
            }
            out.push_back(u'"');
            break;
        case Sexp::Kind::integer:
        // Characters share the integer branch and appear as a decimal number, not as a glyph.
        case Sexp::Kind::character: appendAscii(out, std::to_string(v.number())); break;
        case Sexp::Kind::floating: out += floatText(v.real()); break;
        case Sexp::Kind::list:
        case Sexp::Kind::dotted:
        case Sexp::Kind::vector: {
            // The empty list is written as nil, so it must be caught before beginSequence.
            if (v.isEmptyList()) {
                out += u"nil";
                break;
            }
            beginSequence(v, out, work);
            break;
        }
        }
        // Short output skips the check; past 4096 units it is repeated after each value step.
        if (out.size() > 4096) checkAllocation(static_cast<std::int64_t>(out.size()));
    }
    return out;
}

namespace {

// The part of a format directive between the percent sign and the conversion letter. A width of 0
// means no padding. An unset precision differs from 0: for %f it means 6 digits, while 0 means
// none.
struct Directive {
    std::u16string flags;
    std::int64_t width = 0;
    std::optional<std::int64_t> precision;
    bool has(char16_t flag) const { return flags.find(flag) != std::u16string::npos; }
};

// Pads with spaces, on the right for "-". The caller passes the length because it is a count of
// visible characters, which text.size() would overstate for combined ones.
std::u16string padded(std::u16string text, std::int64_t length, const Directive& d) {
    if (d.width <= length) return text;
    checkAllocation(d.width);
    const std::u16string fill(static_cast<std::size_t>(d.width - length), u' ');
    return d.has(u'-') ? text + fill : fill + text;
}

// Places sign, prefix and digits in a field as C's printf does: spaces on the
// left by default, on the right with "-", zeros after the sign with "0".
std::u16string numberField(const std::string& sign, const std::string& prefix, const std::string& digits,
                           const Directive& d, bool zeroAllowed) {
    // With width 8, sign "-" and digits "42" the length is 3 and the fill is 5. That gives "
    // -42" by default, "-0000042" with "0" and "-42     " with "-". The "-" flag is tested first,
    // so it wins over "0".
    const std::int64_t length = static_cast<std::int64_t>(sign.size() + prefix.size() + digits.size());
    std::u16string out;
    if (d.width > length) checkAllocation(d.width);
    const std::size_t fill = d.width > length ? static_cast<std::size_t>(d.width - length) : 0;
    if (d.has(u'-')) {
        appendAscii(out, sign + prefix + digits);
        out.append(fill, u' ');
    } else if (d.has(u'0') && zeroAllowed) {
        appendAscii(out, sign + prefix);
        out.append(fill, u'0');
        appendAscii(out, digits);
    } else {
        out.append(fill, u' ');
        appendAscii(out, sign + prefix + digits);
    }
    return out;
}

// %d shows a sign and a magnitude, while %o, %x and %X show the 64-bit two's complement pattern,
// so -1 with %x is sixteen f digits.
std::u16string formatInteger(std::int64_t value, char conversion, const Directive& d) {
    std::string sign;
    std::string prefix;
    std::string digits;
    // A 64-bit value needs at most 22 digits in octal, so to_chars cannot run out of room and its
    // error code can be ignored.
    std::array<char, 80> buf{};
    if (conversion == 'd') {
        // Negating in unsigned arithmetic is defined for INT64_MIN too, where the magnitude 2^63
        // does not fit in int64.
        const std::uint64_t magnitude =
            value < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude);
        (void)ec;
        digits.assign(buf.data(), end);
        if (value < 0) sign.push_back('-');
        else if (d.has(u'+')) sign.push_back('+');
        else if (d.has(u' ')) sign.push_back(' ');
    } else {
        const auto bits = static_cast<std::uint64_t>(value);
        auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), bits, conversion == 'o' ? 8 : 16);
        (void)ec;
        digits.assign(buf.data(), end);
        if (conversion == 'X')
            for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Zero gets no 0x prefix, as in C. Octal is left out because its leading zero depends on
        // the precision handled below.
        if (d.has(u'#') && bits != 0 && conversion != 'o') prefix = {'0', conversion == 'X' ? 'X' : 'x'};
    }
    if (d.precision) {
        // Precision 0 prints the value 0 as no digits at all, as C does. Otherwise precision is a
        // minimum digit count without the sign: -42 with %.4d is -0042.
        if (*d.precision == 0 && value == 0) digits.clear();
        if (static_cast<std::int64_t>(digits.size()) < *d.precision)
            digits.insert(0, static_cast<std::size_t>(*d.precision) - digits.size(), '0');
    }
    // Has to run after the precision step, which may already have supplied a leading zero: 8 is
    // "010" with %#o but "0010" with %#.4o. It also restores a single 0 when the digits were
    // cleared.
    if (conversion == 'o' && d.has(u'#') && (digits.empty() || digits[0] != '0')) digits.insert(digits.begin(), '0');
    // An explicit precision switches off zero padding, as in C.
    return numberField(sign, prefix, digits, d, !d.precision);
}

// Formats the magnitude and adds the sign later, so that numberField can place zeros between the
// two. Without a precision 6 is used.
std::u16string formatFloat(double value, char conversion, const Directive& d) {
    const std::int64_t precision = d.precision.value_or(6);
    const auto format = conversion == 'f'   ? std::chars_format::fixed
                        : conversion == 'e' ? std::chars_format::scientific
                                            : std::chars_format::general;
    // For %g the precision counts significant digits, and C treats 0 as 1 there.
    const int digitsWanted = conversion == 'g' && precision == 0 ? 1 : static_cast<int>(precision);
    // The largest finite double has 309 digits before the point, so 400 extra characters leave
    // room for those, the point and an exponent.
    std::string buf(static_cast<std::size_t>(precision) + 400, '\0');
    const double magnitude = std::fabs(value);
    std::string digits;
    if (std::isnan(value)) {
        digits = std::string{'n', 'a', 'n'};
    } else if (std::isinf(value)) {
        digits = std::string{'i', 'n', 'f'};
    } else if (conversion == 'g' && d.has(u'#')) {
        // C's "%#g": the style "%g" picks, keeping trailing zeros and the point.
        auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::scientific,
                                       digitsWanted - 1);
        // Scientific form is written first to learn the exponent after rounding. 9.9996 with 4
        // digits becomes 1.000e+01, so the exponent is 1 and the fixed form gets 4 - 1 - 1 = 2
        // decimals: 10.00. The string is a copy because buf is overwritten below.
        const std::string scientific(buf.data(), ec == std::errc() ? end : buf.data());
        const auto e = scientific.find('e');
        int exponent = 0;
        // from_chars does not accept a leading plus, so that is skipped; a minus is read as part
        // of the number.
        if (e != std::string::npos) std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'),
                                                    scientific.data() + scientific.size(), exponent);
        // The rule C uses for %g: fixed notation for exponents from -4 up to one below the
        // precision, scientific outside that.
        if (exponent >= -4 && exponent < digitsWanted) {
            auto [fend, fec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                             std::chars_format::fixed, digitsWanted - 1 - exponent);
            digits.assign(buf.data(), fec == std::errc() ? fend : buf.data());
        } else {
            digits = scientific;
        }
        if (digits.find('.') == std::string::npos) {
            const auto at = digits.find('e');
            // The point goes before the exponent if there is one, so "1e+10" becomes "1.e+10".
            digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(at == std::string::npos ? digits.size() : at), '.');
        }
    } else {
        auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, format, digitsWanted);
        if (ec != std::errc()) end = buf.data();
        digits.assign(buf.data(), end);
        // With "#" the point is kept even without decimals: 3 with %#.0f gives "3.".
        if (d.has(u'#') && digits.find('.') == std::string::npos) {
            const auto e = digits.find('e');
            digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(e == std::string::npos ? digits.size() : e), '.');
        }
    }
    std::string sign;
    // signbit also catches negative zero, which prints as -0.000000 with %f. NaN gets no minus
    // sign.
    if (std::signbit(value) && !std::isnan(value)) sign.push_back('-');
    else if (d.has(u'+')) sign.push_back('+');
    else if (d.has(u' ')) sign.push_back(' ');
    // Infinity and NaN are padded with spaces even when "0" is given.
    return numberField(sign, "", digits, d, std::isfinite(value));
}

bool isAsciiDigit(std::u16string_view cluster) {
    return cluster.size() == 1 && cluster[0] >= u'0' && cluster[0] <= u'9';
}

} // namespace

// Works on grapheme clusters, so a percent sign joined with a combining mark is ordinary text. The
// directive is read in a fixed order: flags, width, precision, conversion letter. For example
// "%-5s|" with "ab" gives "ab", three spaces and "|". Arguments left over at the end are ignored.
std::u16string Elisp::format(const std::vector<Sexp>& args) {
    if (args.empty()) throw Signal(u"Wrong number of arguments: format, 0");
    const std::u16string& control = string(args[0]);
    const auto bounds = graphemeBoundaries(control);
    std::vector<std::u16string_view> clusters;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        clusters.push_back(std::u16string_view(control).substr(static_cast<std::size_t>(bounds[i]),
                                                               static_cast<std::size_t>(bounds[i + 1] - bounds[i])));
    // Argument 0 is the control string, so values start at 1.
    std::size_t nextArg = 1;
    std::u16string out;
    auto takeArg = [&]() -> const Sexp& {
        if (nextArg >= args.size()) throw Signal(u"Not enough arguments for format string");
        return args[nextArg++];
    };
    std::size_t i = 0;
    auto endsInside = [&] {
        if (i >= clusters.size()) throw Signal(u"Format string ends in middle of format specifier");
    };
    // Gives 0 when no digit follows, so "%.f" means precision 0. The limit is tested after each
    // digit, long before the value could overflow.
    auto readNumber = [&]() -> std::int64_t {
        std::int64_t value = 0;
        while (i < clusters.size() && isAsciiDigit(clusters[i])) {
            value = value * 10 + (clusters[i][0] - u'0');
            if (value > maxFieldWidth) throw Signal(u"Too long for format");
            ++i;
        }
        return value;
    };
    while (i < clusters.size()) {
        const auto cluster = clusters[i++];
        if (cluster != u"%") {
            out += cluster;
            continue;
        }
        Directive d;
        // Flags are read before the width, so in "%05d" the 0 is a flag and the width is 5.
        while (i < clusters.size() && clusters[i].size() == 1 &&
               std::u16string_view(u"-+ #0").find(clusters[i][0]) != std::u16string_view::npos)
            d.flags += clusters[i++];
        d.width = readNumber();
        if (i < clusters.size() && clusters[i] == u".") {
            ++i;
            d.precision = readNumber();
        }
        endsInside();
        const auto conversion = clusters[i++];
        // A cluster that is not one ASCII character becomes a null character and ends in the
        // default case as an invalid directive.
        const char c = conversion.size() == 1 && conversion[0] < 0x80 ? static_cast<char>(conversion[0]) : '\0';
        switch (c) {
        case '%': out += u"%"; break;
        case 's':
        case 'S': {
            std::u16string text = printed(takeArg(), c == 'S');
            // Width and precision are compared with the cluster count, so an accented letter made
            // of two units counts once.
            std::int64_t length = graphemeCount(text);
            if (d.precision && *d.precision < length) {
                const auto cut = graphemeBoundaries(text);
                // Cuts at a cluster boundary so that no combined character is split. The boundary
                // index is valid because the precision is below the cluster count.
                text.resize(static_cast<std::size_t>(cut[static_cast<std::size_t>(*d.precision)]));
                length = *d.precision;
            }
            out += padded(std::move(text), length, d);
            break;
        }
        case 'c': {
            std::u16string text;
            appendScalar(text, scalar(toInt(takeArg())));
            out += padded(std::move(text), 1, d);
            break;
        }
        case 'd':
        case 'o':
        case 'x':
        case 'X': {
            const Number n = number(takeArg());
            std::int64_t value = 0;
            if (const auto* f = std::get_if<double>(&n)) {
                // A float argument loses its fraction toward zero: 3.9 prints as 3 and -3.9 as -3.
                // The range test must precede the cast, which is undefined outside int64, and NaN
                // needs its own test because comparisons with it are false.
                const double truncated = std::trunc(*f);
                if (std::isnan(truncated) || truncated < -9223372036854775808.0 ||
                    truncated >= 9223372036854775808.0)
                    throw Signal(u"Arithmetic overflow");
                value = static_cast<std::int64_t>(truncated);
            } else {
                value = std::get<std::int64_t>(n);
            }
            out += formatInteger(value, c, d);
            break;
        }
        case 'e':
        case 'f':
        case 'g': {
            const Number n = number(takeArg());
            const double value = std::holds_alternative<double>(n) ? std::get<double>(n)
                                                                    : static_cast<double>(std::get<std::int64_t>(n));
            out += formatFloat(value, c, d);
            break;
        }
        default: throw Signal(u"Invalid format operation %" + std::u16string(conversion));
        }
        // Runs after each completed directive. Ordinary clusters skip it through continue, and
        // they add no more than the control string's own text.
        checkAllocation(static_cast<std::int64_t>(out.size()));
    }
    return out;
}

} // namespace quivane
