/*
 * Writes an AppLink out as URL text and reads such text back. url() joins scheme, host and query,
 * passing free text through encoded(). parse() goes the other way: it checks the raw text, cuts
 * out host and query, decodes the items and picks the link's kind by its host. Escaping works on
 * UTF-8 bytes rather than UTF-16 units. Nothing is kept between calls, and a failed step makes
 * parse() return nothing instead of a partly filled link.
 */
#include "OrgApp/Shell/AppLink.h"

#include <charconv>
#include <vector>

#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// The unreserved characters, and "/", which a query may hold as it is, so
// that a file's path stays readable in the link.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// A character outside ASCII becomes one escape per UTF-8 byte: "é" is C3 A9 and comes out as
// "%C3%A9". "&", "=", "#" and "%" are escaped too, so a value cannot be mistaken for the
// separators parse() looks for.
std::u16string encoded(std::u16string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::u16string out;
    // The byte has to be unsigned: as a negative char, c >> 4 would index in front of the hex
    // table.
    for (unsigned char c : utf16ToUtf8(text)) {
        if (isUnreserved(c)) {
            out += static_cast<char16_t>(c);
        } else {
            out += u'%';
            out += static_cast<char16_t>(hex[c >> 4]);
            out += static_cast<char16_t>(hex[c & 15]);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes decoded; nothing for a broken escape or bytes that are not UTF-8.
std::optional<std::u16string> decoded(std::string_view text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Two characters must follow the "%": "%4" ends here, while "%41" goes on to give 4 * 16 +
        // 1 = 65, "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked only once all bytes are collected, because one character may span several escapes:
    // "%C3%A9" passes, "%C3" alone does not.
    if (!isValidUtf8(bytes)) return std::nullopt;
    return utf8ToUtf16(bytes);
}

// Takes one optional sign and then ASCII digits up to the end. std::from_chars does not accept a
// leading "+", so it is removed first; "+5" gives 5, while "+-5", "-" and empty text give nothing.
std::optional<std::int64_t> decimal(std::u16string_view text) {
    std::string digits = utf16ToUtf8(text);
    std::string_view view = digits;
    const bool plus = !view.empty() && view[0] == '+';
    if (plus) view.remove_prefix(1);
    if (view.empty() || view == "-" || (plus && view[0] == '-')) return std::nullopt;
    for (size_t i = view[0] == '-' ? 1 : 0; i < view.size(); ++i)
        if (view[i] < '0' || view[i] > '9') return std::nullopt;
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), n);
    // Digits alone can still be out of range: 9223372036854775808 is one more than the type holds
    // and gives nothing.
    if (error != std::errc() || end != view.data() + view.size()) return std::nullopt;
    return n;
}

} // namespace

std::u16string AppLink::url() const {
    std::u16string text = std::u16string(scheme) + u"://";
    switch (kind) {
    case Kind::entry:
        text += u"entry?path=" + encoded(path) + u"&offset=" + utf8ToUtf16(std::to_string(offset));
        break;
    case Kind::capture:
        text += u"capture";
        if (templateKey) text += u"?template=" + encoded(*templateKey);
        // The local text hides the member, hence this->text. The separator depends on whether a
        // template already opened the query.
        if (this->text) text += (templateKey ? u"&text=" : u"?text=") + encoded(*this->text);
        break;
    case Kind::agenda:
        text += u"agenda";
        break;
    case Kind::clock:
        text += u"clock";
        break;
    }
    return text;
}

std::optional<AppLink> AppLink::parse(std::u16string_view url) {
    const std::u16string prefix = std::u16string(scheme) + u"://";
    if (!url.starts_with(prefix) || hasSurrogate(url)) return std::nullopt;
    for (char16_t c : url)
        if (c > 0x7e || c <= 0x20) return std::nullopt; // a URL is printable ASCII
    const std::string rest = utf16ToUtf8(url.substr(prefix.size()));
    // Whatever lies between the host and the query is ignored, so "agenda/x" still has the host
    // "agenda". Without a delimiter the whole rest is the host.
    const size_t hostEnd = rest.find_first_of("/?#");
    const std::string host = rest.substr(0, hostEnd);
    std::string_view query;
    if (hostEnd != std::string::npos) {
        const size_t q = rest.find('?', hostEnd);
        const size_t hash = rest.find('#', hostEnd);
        // A "?" behind the "#" belongs to the fragment and starts no query. In "capture?text=a#b"
        // the marks are at 7 and 14, so the query is the 14 - 7 - 1 = 6 characters "text=a".
        if (q != std::string::npos && (hash == std::string::npos || q < hash))
            query = std::string_view(rest).substr(q + 1, hash == std::string::npos ? std::string::npos
                                                                                   : hash - q - 1);
    }

    // Name and value of every item; a bare name has no value.
    std::vector<std::pair<std::u16string, std::optional<std::u16string>>> items;
    if (!query.empty()) {
        size_t start = 0;
        // The bound includes the size because a query ending in "&" leaves start there; that
        // yields one last item with an empty name. Splitting comes before decoding, so "%26" stays
        // inside its value.
        while (start <= query.size()) {
            size_t amp = query.find('&', start);
            std::string_view item =
                query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
            const size_t eq = item.find('=');
            std::optional<std::u16string> name = decoded(item.substr(0, eq));
            // One broken escape refuses the whole link, even in an item that the host does not
            // use.
            if (!name) return std::nullopt;
            std::optional<std::u16string> value;
            if (eq != std::string_view::npos) {
                value = decoded(item.substr(eq + 1));
                if (!value) return std::nullopt;
            }
            items.emplace_back(std::move(*name), std::move(value));
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
    }
    // A null pointer means the name is absent; a pointer to an empty optional means it came
    // without "=". "?text=" differs from both: its value is present but empty.
    auto first = [&](std::u16string_view name) -> const std::optional<std::u16string>* {
        for (const auto& item : items)
            if (item.first == name) return &item.second;
        return nullptr;
    };

    if (host == "agenda") return agenda();
    if (host == "clock") return clock();
    if (host == "capture") {
        const auto* key = first(u"template");
        const auto* text = first(u"text");
        return capture(key ? *key : std::nullopt, text ? *text : std::nullopt);
    }
    if (host == "entry") {
        const auto* path = first(u"path");
        const auto* offset = first(u"offset");
        if (!path || !*path || !offset || !*offset) return std::nullopt;
        // No file is named by a path holding U+0000; the system would read a
        // shorter one.
        if ((*path)->find(u'\0') != std::u16string::npos) return std::nullopt;
        std::optional<std::int64_t> n = decimal(**offset);
        if (!n) return std::nullopt;
        return entry(**path, *n);
    }
    return std::nullopt;
}

} // namespace quivane
