#include "OrgCore/Export/HTMLCodeStyle.h"

#include "OrgCore/Export/HTMLRenderer.h"

namespace quivane {

namespace {
// Class names go into an attribute unescaped: only plain names are accepted.
bool plainClass(std::u16string_view name) {
    if (name.empty()) return false;
    for (char16_t c : name)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'))
            return false;
    return true;
}
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
} // namespace

std::optional<std::u16string> HTMLCodeStyle::html(std::u16string_view language, std::u16string_view code) const {
    if (!classes) return std::nullopt;
    const auto ranges = classes(language, code);
    if (ranges.empty()) return std::nullopt;
    const auto n = static_cast<std::int64_t>(code.size());
    if (n == 0) return std::u16string();
    std::vector<const std::u16string*> classOf(static_cast<std::size_t>(n), nullptr);
    for (const auto& r : ranges) {
        if (!plainClass(r.cls)) continue;
        std::int64_t a = std::max<std::int64_t>(r.range.start, 0), b = std::min(r.range.end, n);
        // Never cut a surrogate pair.
        if (a < n && a > 0 && isLowSurrogate(code[static_cast<std::size_t>(a)])) --a;
        if (b < n && b > 0 && isLowSurrogate(code[static_cast<std::size_t>(b)])) ++b;
        for (std::int64_t i = a; i < b; ++i) classOf[static_cast<std::size_t>(i)] = &r.cls;
    }
    std::u16string out;
    std::int64_t i = 0;
    while (i < n) {
        std::int64_t j = i + 1;
        const auto* cls = classOf[static_cast<std::size_t>(i)];
        auto same = [&](const std::u16string* o) { return o == cls || (o && cls && *o == *cls); };
        while (j < n && same(classOf[static_cast<std::size_t>(j)])) ++j;
        const auto text = code.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(j - i));
        if (cls) {
            out += u"<span class=\"" + *cls + u"\">";
            HTMLRenderer::appendEscaped(out, text);
            out += u"</span>";
        } else {
            HTMLRenderer::appendEscaped(out, text);
        }
        i = j;
    }
    return out;
}

} // namespace quivane
