#include "OrgCore/Links/Backlinks.h"

#include <filesystem>
#include <vector>

#include "OrgCore/Links/Denote.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Backlinks {

namespace {

// Every run of backslashes before a bracket or at the end of the text
// loses half its length, as bracket links escape them.
std::u16string unescaped(std::u16string_view link) {
    std::u16string out;
    std::size_t i = 0;
    while (i < link.size()) {
        if (link[i] != u'\\') {
            out += link[i++];
            continue;
        }
        std::size_t end = i;
        while (end < link.size() && link[end] == u'\\')
            ++end;
        const std::size_t run = end - i;
        const bool escapes = end == link.size() || link[end] == u'[' || link[end] == u']';
        out.append(escapes ? run / 2 : run, u'\\');
        i = end;
    }
    return out;
}

bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool hasScheme(std::u16string_view link) {
    const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (link.empty() || !letter(link[0])) return false;
    for (std::size_t i = 1; i < link.size(); ++i) {
        const char16_t c = link[i];
        if (c == u':') return true;
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'-' && c != u'+') return false;
    }
    return false;
}

// The path before the first "::" and the search option after it (absent
// without "::").
std::pair<std::u16string, std::optional<std::u16string>> splitOption(std::u16string_view text) {
    const std::size_t at = text.find(u"::");
    if (at == std::u16string_view::npos) return {std::u16string(text), std::nullopt};
    return {std::u16string(text.substr(0, at)), std::u16string(text.substr(at + 2))};
}

std::u16string standardised(std::u16string_view path) {
    if (path.empty()) return {};
    std::string out = std::filesystem::path(utf16ToUtf8(path)).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return utf8ToUtf16(out);
}

std::u16string folderOf(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return {};
    return std::u16string(path.substr(0, slash == 0 ? 1 : slash));
}

bool optionMatches(const std::optional<std::u16string>& option, const Target& target) {
    if (!option || option->empty()) return !target.title;
    if (!target.title) return false;
    if ((*option)[0] == u'#') return target.customID && u"#" + *target.customID == *option;
    std::u16string_view search = *option;
    if (!search.empty() && search[0] == u'*') search.remove_prefix(1);
    return Links::normalizedTitle(search) == Links::normalizedTitle(*target.title);
}

// One bracket link starting at `at` ("[["): its link text, its description
// and the index after it; nothing when the text there is no bracket link.
struct BracketLink {
    std::u16string_view link;
    std::optional<std::u16string_view> description;
    std::size_t end = 0;
};

std::optional<BracketLink> bracketLinkAt(std::u16string_view line, std::size_t at) {
    std::size_t i = at + 2;
    const std::size_t linkStart = i;
    while (i < line.size() && line[i] != u']') {
        if (line[i] == u'\\') {
            if (i + 1 >= line.size()) return std::nullopt;
            i += 2;
        } else {
            ++i;
        }
    }
    if (i == linkStart || i >= line.size()) return std::nullopt;
    BracketLink out;
    out.link = line.substr(linkStart, i - linkStart);
    ++i; // the "]" closing the link part
    if (i < line.size() && line[i] == u'[') {
        const std::size_t close = line.find(u']', i + 1);
        if (close != std::u16string_view::npos && close + 1 < line.size() && line[close + 1] == u']') {
            out.description = line.substr(i + 1, close - i - 1);
            out.end = close + 2;
            return out;
        }
    }
    if (i < line.size() && line[i] == u']') {
        out.end = i + 1;
        return out;
    }
    return std::nullopt;
}

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\u0085' || c == u'\u2028' ||
           c == u'\u2029';
}

} // namespace

std::u16string expand(std::u16string_view path, const std::optional<std::u16string>& directory,
                      std::u16string_view home) {
    std::u16string p(path);
    if (p == u"~" || p.starts_with(u"~/")) p = std::u16string(home) + p.substr(1);
    if (directory && !p.starts_with(u"/")) p = *directory + u"/" + p;
    return standardised(p);
}

bool links(std::u16string_view rawLink, std::u16string_view from, const Target& target,
           std::u16string_view home) {
    const std::u16string link = unescaped(rawLink);
    std::u16string path;
    std::optional<std::u16string> option;
    if (startsWithNoCase(link, u"id:")) {
        const auto [id, ignored] = splitOption(std::u16string_view(link).substr(3));
        return target.id && *target.id == id;
    }
    if (startsWithNoCase(link, u"denote:")) {
        const auto [identifier, search] = splitOption(std::u16string_view(link).substr(7));
        const auto own = Denote::identifier(target.path);
        if (!own || *own != identifier) return false;
        return optionMatches(search, target);
    }
    if (startsWithNoCase(link, u"file:")) {
        std::tie(path, option) = splitOption(std::u16string_view(link).substr(5));
    } else if (link.starts_with(u"/") || link.starts_with(u"./") || link.starts_with(u"../") ||
               link.starts_with(u"~/")) {
        std::tie(path, option) = splitOption(link);
    } else if (hasScheme(link)) {
        return false;
    } else {
        if (from != target.path) return false;
        option = link;
    }
    if (!path.empty() && expand(path, folderOf(from), home) != standardised(target.path)) return false;
    return optionMatches(option, target);
}

std::optional<std::pair<std::u16string, TextRange>> context(std::u16string_view text,
                                                            std::u16string_view link, std::int64_t width) {
    const std::u16string needle = u"[[" + std::u16string(link) + u"]";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        const std::u16string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.find(needle) == std::u16string_view::npos) continue;
        std::u16string shown;
        std::optional<TextRange> range;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == u'[' && i + 1 < line.size() && line[i + 1] == u'[') {
                if (const auto bracket = bracketLinkAt(line, i)) {
                    const std::u16string_view label =
                        bracket->description ? *bracket->description : bracket->link;
                    const auto from = static_cast<std::int64_t>(shown.size());
                    shown += label;
                    if (!range && bracket->link == link) {
                        range = TextRange{from, static_cast<std::int64_t>(shown.size())};
                    }
                    i = bracket->end;
                    continue;
                }
            }
            shown += line[i++];
        }
        if (!range) continue;
        std::size_t lead = 0;
        while (lead < shown.size() && (shown[lead] == u' ' || shown[lead] == u'\t'))
            ++lead;
        std::size_t trail = shown.size();
        while (trail > lead && (shown[trail - 1] == u' ' || shown[trail - 1] == u'\t'))
            --trail;
        std::u16string trimmed = shown.substr(lead, trail - lead);
        TextRange r{range->start - static_cast<std::int64_t>(lead),
                    range->end - static_cast<std::int64_t>(lead)};
        const auto length = static_cast<std::int64_t>(trimmed.size());
        if (length <= width) return std::make_pair(std::move(trimmed), r);
        const std::int64_t lower = std::max<std::int64_t>(0, std::min(length - width, r.start - width / 3));
        const std::int64_t upper = std::min(lower + width, length);
        std::u16string snippet;
        if (lower > 0) snippet += u"\u2026";
        snippet += trimmed.substr(static_cast<std::size_t>(lower), static_cast<std::size_t>(upper - lower));
        if (upper < length) snippet += u"\u2026";
        const std::int64_t shift = -lower + (lower > 0 ? 1 : 0);
        return std::make_pair(std::move(snippet), TextRange{r.start + shift, r.end + shift});
    }
    return std::nullopt;
}

} // namespace quivane::Backlinks
