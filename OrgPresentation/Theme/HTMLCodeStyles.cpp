/*
 * Builds the CSS rules and the token classifier that colour source code in exported HTML. Both
 * take their class names from htmlClass(), which is what makes the rules match the marked tokens.
 * The style sheet is finished text when the style is made, whereas tokens are found each time the
 * classifier is called.
 */
#include "OrgPresentation/Theme/HTMLCodeStyles.h"

#include <set>

namespace quivane {

namespace {

std::u16string join(const std::vector<std::u16string>& rules) {
    std::u16string out;
    for (const auto& r : rules) {
        if (!out.empty()) out += u' ';
        out += r;
    }
    return out;
}

std::u16string rule(std::u16string_view cls, const RGBA& color) {
    return u"." + std::u16string(cls) + u" { color: " + color.hex() + u"; }";
}

} // namespace

std::u16string htmlCodeStyleSheet(const ThemeSpec& theme) {
    // The class is recorded last in the test below, so a category without a slot does not claim
    // it. Number claims "org-constant" first; constant and escape then add no second rule.
    std::set<std::u16string_view> seen;
    std::vector<std::u16string> light, dark;
    for (SyntaxCategory c : allSyntaxCategories) {
        const auto cls = htmlClass(c);
        const auto slot = themeKey(c);
        // The first category of a class decides its colour.
        if (!cls || !slot || !seen.insert(*cls).second) continue;
        if (auto color = theme.color(*slot, false)) light.push_back(rule(*cls, *color));
        if (auto color = theme.color(*slot, true)) dark.push_back(rule(*cls, *color));
    }
    std::u16string css = join(light) + u"\n";
    if (!dark.empty()) css += u"@media (prefers-color-scheme: dark) { " + join(dark) + u" }\n";
    return css;
}

HTMLCodeStyle makeHTMLCodeStyle(std::shared_ptr<CodeHighlighter> highlighter, const ThemeSpec& theme) {
    // The closure shares ownership of the highlighter, so it may outlive the caller's pointer. A
    // null highlighter gives no ranges, yet the style sheet is still made.
    auto classes = [highlighter = std::move(highlighter)](std::u16string_view language, std::u16string_view code) {
        std::vector<HTMLCodeStyle::ClassedRange> out;
        if (!highlighter) return out;
        for (const CodeHighlight& h : highlighter->highlights(language, code))
            if (auto cls = htmlClass(h.category)) out.push_back({h.range, std::u16string(*cls)});
        return out;
    };
    return HTMLCodeStyle(htmlCodeStyleSheet(theme), std::move(classes));
}

} // namespace quivane
