#include "OrgCore/Links/OrgProtocol.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::OrgProtocol {

namespace {

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

std::optional<std::u16string> firstValue(const Pairs& pairs, std::u16string_view key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return v;
    return std::nullopt;
}

std::vector<std::u16string> splitAt(std::u16string_view text, const Regex& separator) {
    std::vector<std::u16string> pieces;
    std::int64_t at = 0;
    for (const auto& m : separator.findAll(text)) {
        pieces.emplace_back(text.substr(static_cast<size_t>(at), static_cast<size_t>(m.start() - at)));
        at = m.end();
    }
    pieces.emplace_back(text.substr(static_cast<size_t>(at)));
    return pieces;
}

std::vector<std::u16string> splitAt(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string> pieces;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(separator, at);
        if (next == std::u16string_view::npos) break;
        pieces.emplace_back(text.substr(at, next - at));
        at = next + 1;
    }
    pieces.emplace_back(text.substr(at));
    return pieces;
}

} // namespace

std::u16string percentDecode(std::u16string_view text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            std::u16string one(1, text[i]);
            if (i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00) one += text[++i];
            bytes += utf16ToUtf8(one);
            continue;
        }
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw OrgProtocolError("The org-protocol link has a \"%\" that is not followed by two hexadecimal digits: " +
                                   utf16ToUtf8(text));
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!isValidUtf8(bytes))
        throw OrgProtocolError("The org-protocol link has percent escapes that do not make UTF-8 text: " +
                               utf16ToUtf8(text));
    return utf8ToUtf16(bytes);
}

std::vector<std::u16string> split(std::u16string_view text) {
    static const Regex separator(uR"(\/+|\?)");
    auto pieces = splitAt(text, separator);
    for (auto& piece : pieces)
        piece = percentDecode(piece);
    return pieces;
}

Pairs query(std::u16string_view text) {
    std::u16string plus(text);
    std::replace(plus.begin(), plus.end(), u'+', u' ');
    Pairs pairs;
    for (const auto& piece : splitAt(plus, u'&')) {
        const auto parts = splitAt(piece, u'=');
        if (parts.size() == 1)
            pairs.emplace_back(parts[0], std::nullopt);
        else
            pairs.emplace_back(parts[0], percentDecode(parts[1]));
    }
    return pairs;
}

Assigned assign(const std::vector<std::u16string>& pieces, const std::vector<std::u16string>& names) {
    Assigned out;
    size_t i = 0;
    for (; i < names.size(); ++i)
        out[names[i]] = i < pieces.size() ? std::optional<std::u16string>(pieces[i]) : std::nullopt;
    for (; i < pieces.size(); i += 2)
        out[pieces[i]] = i + 1 < pieces.size() ? std::optional<std::u16string>(pieces[i + 1]) : std::nullopt;
    return out;
}

std::u16string sanitize(std::u16string_view url) {
    static const Regex scheme(uR"(^[a-z]+:(\/+))");
    const auto m = scheme.search(url);
    if (!m) return std::u16string(url);
    // A single slash after the scheme is a "//" collapsed on the way; a
    // longer run is kept, so "file:///tmp" still names a local path.
    const std::u16string_view leading = m->group(url, 1);
    std::u16string out = std::u16string(url.substr(0, static_cast<size_t>(m->start(1))));
    out += leading.size() == 1 ? std::u16string(u"//") : std::u16string(leading);
    static const Regex slashes(uR"(\/+)");
    out += slashes.replaceAll(url.substr(static_cast<size_t>(m->end())), u"/");
    return out;
}

std::optional<Request> parse(std::u16string_view url) {
    static const Regex scheme(uR"(^org-protocol:\/+)");
    const auto m = scheme.search(url);
    if (!m) return std::nullopt;
    const std::u16string_view rest = url.substr(static_cast<size_t>(m->end()));
    static const Regex separator(uR"(^(:\/+|\/*\?))");
    for (const std::u16string_view name : {std::u16string_view(u"store-link"), std::u16string_view(u"capture")}) {
        if (!rest.starts_with(name)) continue;
        const std::u16string_view after = rest.substr(name.size());
        const auto sep = separator.search(after);
        if (!sep) continue;
        const std::u16string_view parameters = after.substr(static_cast<size_t>(sep->end()));
        const bool oldForm = sep->group(after, 1).starts_with(u":");

        Assigned values;
        if (oldForm) {
            const auto pieces = split(parameters);
            std::vector<std::u16string> names;
            if (name == u"store-link")
                names = {u"url", u"title"};
            else if (!pieces.empty() && pieces[0].size() == 1)
                names = {u"template", u"url", u"title", u"body"};
            else
                names = {u"url", u"title", u"body"};
            values = assign(pieces, names);
        } else {
            const auto pairs = query(parameters);
            for (const auto key : {u"template", u"url", u"title", u"body"})
                values[key] = firstValue(pairs, key);
        }
        const auto value = [&](const char16_t* key) -> std::optional<std::u16string> {
            const auto found = values.find(key);
            return found == values.end() ? std::nullopt : found->second;
        };

        if (name == u"store-link") return StoreLink{sanitize(value(u"url").value_or(u"")), value(u"title")};

        Capture capture;
        const std::u16string title = value(u"title").value_or(u"");
        capture.properties[u"description"] = title;
        capture.properties[u"initial"] = value(u"body").value_or(u"");
        if (const auto link = value(u"url")) {
            const std::u16string clean = sanitize(*link);
            capture.properties[u"link"] = clean;
            const bool blank = title.find_first_not_of(u" \t\n\r\f\v") == std::u16string::npos;
            capture.properties[u"annotation"] = Links::makeString(clean, blank ? clean : title);
            static const Regex type(uR"(^([a-z]+):)");
            if (auto t = type.search(clean)) capture.properties[u"type"] = std::u16string(t->group(clean, 1));
        } else {
            capture.properties[u"annotation"] = title;
        }
        if (const auto key = value(u"template"); key && !key->empty()) capture.templateKey = *key;
        return capture;
    }
    return std::nullopt;
}

std::u16string captureURL(const std::optional<std::u16string>& templateKey, const std::optional<std::u16string>& url,
                          std::u16string_view title, std::u16string_view body) {
    const auto encode = [](std::u16string_view value) {
        std::u16string out;
        static constexpr char16_t hex[] = u"0123456789ABCDEF";
        const std::u32string scalars = toScalars(value);
        for (const char32_t c : scalars) {
            const auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
            if (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
                appendScalar(out, c);
                continue;
            }
            std::u16string one;
            appendScalar(one, c);
            for (const unsigned char b : utf16ToUtf8(one)) {
                out += u'%';
                out += hex[b >> 4];
                out += hex[b & 15];
            }
        }
        return out;
    };
    std::u16string out = u"org-protocol://capture?";
    bool first = true;
    const auto add = [&](std::u16string_view key, std::u16string_view value) {
        if (!first) out += u'&';
        first = false;
        out += key;
        out += u'=';
        out += encode(value);
    };
    if (templateKey) add(u"template", *templateKey);
    if (url) add(u"url", *url);
    add(u"title", title);
    add(u"body", body);
    return out;
}

} // namespace quivane::OrgProtocol
