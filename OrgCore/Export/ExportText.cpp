#include "OrgCore/Export/ExportText.h"

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::ExportText {

bool isBlank(char16_t c) {
    if (c == u' ' || c == u'\t') return true;
    if (c < 0x80) return false;
    return isBlankScalar(c);
}

bool isSpace(char16_t c) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') return true;
    if (c < 0x80) return false;
    return isWhiteSpaceScalar(c);
}

namespace {
template <typename P> std::u16string_view trimWith(std::u16string_view s, P p) {
    size_t a = 0, b = s.size();
    while (a < b && p(s[a]))
        ++a;
    while (b > a && p(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}
} // namespace

std::u16string_view trimBlanks(std::u16string_view s) {
    return trimWith(s, isBlank);
}
std::u16string_view trimSpace(std::u16string_view s) {
    return trimWith(s, isSpace);
}
std::u16string_view trimLineEnds(std::u16string_view s) {
    return trimWith(s, [](char16_t c) { return c == u'\n' || c == u'\r'; });
}
std::u16string_view trimSpacesTabs(std::u16string_view s) {
    return trimWith(s, [](char16_t c) { return c == u' ' || c == u'\t'; });
}

bool containsCaseless(std::u16string_view text, std::u16string_view needle) {
    const auto folded = asciiLower(needle);
    std::size_t anchor = 0;
    while (anchor < folded.size() && folded[anchor] >= u'a' && folded[anchor] <= u'z') ++anchor;
    // A needle of letters only has no unit to jump to.
    if (anchor == folded.size()) return containsIgnoringASCIICase(text, needle);
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (std::size_t at = anchor; (at = findUnit(text, folded[anchor], at)) != std::u16string_view::npos; ++at) {
        const std::size_t start = at - anchor;
        if (text.size() - start < folded.size()) return false;
        std::size_t k = 0;
        while (k < folded.size() && fold(text[start + k]) == folded[k]) ++k;
        if (k == folded.size()) return true;
    }
    return false;
}

std::size_t findPair(std::u16string_view text, char16_t a, char16_t b, std::size_t from) {
    for (; (from = findUnit(text, a, from)) != std::u16string_view::npos; ++from)
        if (from + 1 < text.size() && text[from + 1] == b) return from;
    return std::u16string_view::npos;
}

bool mayBeKeywordLine(std::u16string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (line.substr(i, 2) != u"#+") return false;
    i += 2;
    const std::size_t nameStart = i;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c >= 0x80) return true;
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_')) break;
    }
    return i > nameStart && i < line.size() && line[i] == u':';
}

std::vector<std::u16string_view> splitLines(std::u16string_view s) {
    std::vector<std::u16string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t nl = s.find(u'\n', start);
        if (nl == std::u16string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

std::vector<std::u16string_view> words(std::u16string_view s) {
    std::vector<std::u16string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i]))
            ++i;
        const size_t start = i;
        while (i < s.size() && !isSpace(s[i]))
            ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::u16string join(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::u16string join(const std::vector<std::u16string_view>& parts, std::u16string_view separator) {
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::u16string asciiUpper(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return out;
}

std::u16string asciiLower(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

void replaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
    if (from.empty()) return;
    size_t at = s.find(from);
    if (at == std::u16string::npos) return;
    // One pass into a new string: replacing in place moves the rest of the
    // text at every match, which is quadratic on a long text.
    std::u16string out;
    out.reserve(s.size());
    size_t last = 0;
    for (; at != std::u16string::npos; at = s.find(from, last)) {
        out.append(s, last, at - last);
        out.append(to);
        last = at + from.size();
    }
    out.append(s, last);
    s = std::move(out);
}

std::u16string decimal(std::int64_t n) {
    const bool negative = n < 0;
    std::u16string out;
    std::uint64_t v = negative ? (~static_cast<std::uint64_t>(n) + 1) : static_cast<std::uint64_t>(n);
    do {
        out.insert(out.begin(), char16_t(u'0' + v % 10));
        v /= 10;
    } while (v);
    if (negative) out.insert(out.begin(), u'-');
    return out;
}

std::u16string lastComponent(std::u16string_view path) {
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    const size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string folderOf(std::u16string_view path) {
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return u".";
    if (slash == 0) return u"/";
    return std::u16string(path.substr(0, slash));
}

std::u16string standardized(std::u16string_view path) {
    const bool absolute = !path.empty() && path[0] == u'/';
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find(u'/', i);
        if (j == std::u16string_view::npos) j = path.size();
        const auto part = path.substr(i, j - i);
        if (part.empty() || part == u".") {
        } else if (part == u"..") {
            if (!parts.empty() && parts.back() != u"..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::u16string out = absolute ? u"/" : u"";
    out += join(parts, u"/");
    if (out.empty()) out = u".";
    return out;
}

} // namespace quivane::ExportText
