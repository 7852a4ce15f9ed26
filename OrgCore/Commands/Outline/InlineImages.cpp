/*
 * Works out what an image line displays straight from the text, without the parse tree. The line
 * under the given offset must match a link pattern as a whole; its path is then resolved or
 * filtered, and the lines directly above are read for a width. The startup words come from the
 * tree's settings instead.
 */
#include "OrgCore/Commands/Outline/InlineImages.h"

#include <algorithm>

#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::InlineImages {

namespace {

struct Line {
    std::int64_t start;
    std::int64_t end; // before the line feed
};

Line lineAt(std::u16string_view text, std::int64_t at) {
    const auto size = static_cast<std::int64_t>(text.size());
    // An offset past either end is pulled back into the text, so it yields the first or last line.
    at = std::clamp<std::int64_t>(at, 0, size);
    std::int64_t start = at;
    while (start > 0 && text[static_cast<size_t>(start - 1)] != u'\n') --start;
    std::int64_t end = at;
    while (end < size && text[static_cast<size_t>(end)] != u'\n') ++end;
    return {start, end};
}

} // namespace

std::optional<Image> image(std::int64_t atLine, std::u16string_view text, bool remote,
                           const AttachmentResolver& attachment) {
    static const Regex imageLink(
        u"^[ \\t]*\\[\\[(?:file:)?([^\\]\\n]+\\.(?:png|jpe?g|gif|svg|webp|tiff?|bmp|heic|avif))\\]\\][ \\t]*$",
        Regex::caseInsensitive);
    const auto line = lineAt(text, atLine);
    // lineAt cuts at line feeds alone, so a CRLF text still has its carriage return here, which
    // would keep the match from ending where the line does.
    auto content = text.substr(static_cast<size_t>(line.start), static_cast<size_t>(line.end - line.start));
    while (!content.empty() && (content.back() == u'\r' || content.back() == u'\n')) content.remove_suffix(1);
    while (!content.empty() && (content.front() == u'\r' || content.front() == u'\n')) content.remove_prefix(1);
    const auto m = imageLink.matchAt(content, 0);
    if (!m || m->end() != static_cast<std::int64_t>(content.size())) return std::nullopt;
    std::u16string path(m->group(content, 1));
    if (path.starts_with(u"attachment:")) {
        if (!attachment) return std::nullopt;
        // "attachment:" is 11 units long, so the resolver gets the bare name.
        auto resolved = attachment(std::u16string_view(path).substr(11), line.start);
        if (!resolved) return std::nullopt;
        path = std::move(*resolved);
    }
    // This also tests a path the resolver returned. Schemes other than http and https are refused
    // even when `remote` is set.
    if (path.find(u"://") != std::u16string::npos) {
        static const Regex web(u"^https?://", Regex::caseInsensitive);
        if (!remote || !web.matchAt(path, 0)) return std::nullopt;
    }
    Image result{std::move(path), std::nullopt};
    static const Regex keywordLine(u"^[ \\t]*#\\+[A-Za-z_]+:");
    static const Regex widthLine(u"^[ \\t]*#\\+ATTR_ORG:.*:width[ \\t]+([0-9]+)", Regex::caseInsensitive);
    std::int64_t start = line.start;
    while (start > 0) {
        // start - 1 is the line feed that ends the line above, so lineAt returns that line.
        const auto above = lineAt(text, start - 1);
        const auto aboveText =
            text.substr(static_cast<size_t>(above.start), static_cast<size_t>(above.end - above.start));
        // A line that is no keyword, a blank one included, cuts off any width above it.
        if (!keywordLine.matchAt(aboveText, 0)) break;
        // The nearest width wins: "#+ATTR_ORG: :width 300" gives 300. Digits that do not parse
        // leave the walk going upwards.
        if (const auto w = widthLine.matchAt(aboveText, 0)) {
            if (const auto n = parseInt64(w->group(aboveText, 1))) {
                result.width = *n;
                break;
            }
        }
        start = above.start;
    }
    return result;
}

std::optional<bool> startup(const OrgTree& tree) {
    // Stays empty when neither word occurs, so the caller can tell "not set" from "off".
    std::optional<bool> result;
    for (const auto& word : tree.settings().startup) {
        const auto lower = toLowerFull(word);
        if (lower == u"inlineimages") result = true;
        if (lower == u"noinlineimages") result = false;
    }
    return result;
}

} // namespace quivane::InlineImages
