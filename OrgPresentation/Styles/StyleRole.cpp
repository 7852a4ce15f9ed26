/*
 * Gives each syntax category its raw name, theme slot and CSS class, and turns names back into
 * categories. One table, indexed by the enum's value, answers the first kind of question, and a
 * second table maps highlight capture words to categories. Both are constant data, so the
 * functions share no changing state and can be called in any order. An empty text in the first
 * table becomes "no value" at the public functions.
 */
#include "OrgPresentation/Styles/StyleRole.h"

namespace quivane {

namespace {

struct CategoryInfo {
    std::u16string_view name;
    std::u16string_view themeKey; // empty: none
    std::u16string_view htmlClass;
};

// Rows stand in the order of the SyntaxCategory enumerators, because info() uses the enum value as
// the index. Several categories share a slot and class on purpose: number, constant and escape all
// give "syntax-number" and "org-constant".
constexpr CategoryInfo categoryInfo[] = {
    {u"keyword", u"syntax-keyword", u"org-keyword"},
    {u"string", u"syntax-string", u"org-string"},
    {u"comment", u"syntax-comment", u"org-comment"},
    {u"function", u"syntax-function", u"org-function-name"},
    {u"type", u"syntax-type", u"org-type"},
    {u"number", u"syntax-number", u"org-constant"},
    {u"constant", u"syntax-number", u"org-constant"},
    {u"variable", u"", u"org-variable-name"},
    {u"property", u"syntax-property", u"org-property-name"},
    {u"operator", u"", u""},
    {u"punctuation", u"", u""},
    {u"attribute", u"syntax-property", u"org-property-name"},
    {u"tag", u"syntax-property", u"org-property-name"},
    {u"escape", u"syntax-number", u"org-constant"},
    {u"label", u"syntax-label", u"org-label"},
};
// This compares the counts only. The order of the rows has to be kept in step with the enum by
// hand.
static_assert(std::size(categoryInfo) == allSyntaxCategories.size());

const CategoryInfo& info(SyntaxCategory c) { return categoryInfo[static_cast<std::size_t>(c)]; }

// The first-piece table of capture names.
struct CaptureWord {
    std::string_view word;
    SyntaxCategory category;
};

// Words are compared whole and case-sensitively with the first piece of a capture, so each word
// needs its own row.
constexpr CaptureWord captureWords[] = {
    {"keyword", SyntaxCategory::keyword},         {"conditional", SyntaxCategory::keyword},
    {"repeat", SyntaxCategory::keyword},          {"include", SyntaxCategory::keyword},
    {"exception", SyntaxCategory::keyword},       {"storageclass", SyntaxCategory::keyword},
    {"string", SyntaxCategory::string},           {"character", SyntaxCategory::string},
    {"comment", SyntaxCategory::comment},         {"function", SyntaxCategory::function},
    {"method", SyntaxCategory::function},         {"type", SyntaxCategory::type},
    {"constructor", SyntaxCategory::type},        {"module", SyntaxCategory::type},
    {"namespace", SyntaxCategory::type},          {"number", SyntaxCategory::number},
    {"float", SyntaxCategory::number},            {"constant", SyntaxCategory::constant},
    {"boolean", SyntaxCategory::constant},        {"variable", SyntaxCategory::variable},
    {"parameter", SyntaxCategory::variable},      {"property", SyntaxCategory::property},
    {"field", SyntaxCategory::property},          {"operator", SyntaxCategory::operator_},
    {"punctuation", SyntaxCategory::punctuation}, {"attribute", SyntaxCategory::attribute},
    {"annotation", SyntaxCategory::attribute},    {"decorator", SyntaxCategory::attribute},
    {"tag", SyntaxCategory::tag},                 {"escape", SyntaxCategory::escape},
    {"label", SyntaxCategory::label},
};

std::optional<std::u16string_view> nonEmpty(std::u16string_view s) {
    if (s.empty()) return std::nullopt;
    return s;
}

} // namespace

std::u16string_view rawValue(SyntaxCategory category) { return info(category).name; }

std::optional<SyntaxCategory> syntaxCategoryFromRawValue(std::u16string_view name) {
    for (SyntaxCategory c : allSyntaxCategories)
        if (info(c).name == name) return c;
    return std::nullopt;
}

std::optional<SyntaxCategory> syntaxCategoryFromCapture(std::string_view capture) {
    // Only the first non-empty piece between dots counts.
    std::string_view first;
    // Empty pieces are skipped: ".function" finds a dot at 0, moves on to 1 and takes "function".
    // The last piece ends at the text's size, so the step past it ends the loop; an empty capture
    // passes once and leaves `first` empty.
    std::size_t at = 0;
    while (at <= capture.size()) {
        std::size_t dot = capture.find('.', at);
        if (dot == std::string_view::npos) dot = capture.size();
        if (dot > at) {
            first = capture.substr(at, dot - at);
            break;
        }
        at = dot + 1;
    }
    if (first.empty()) return std::nullopt;
    for (const CaptureWord& w : captureWords) {
        if (w.word != first) continue;
        // Later pieces matter only here: "string.escape" has the first piece "string" but is
        // coloured as an escape, while "string.special" stays a string.
        if (w.category == SyntaxCategory::string && capture.starts_with("string.escape")) return SyntaxCategory::escape;
        return w.category;
    }
    return std::nullopt;
}

std::optional<std::u16string_view> themeKey(SyntaxCategory category) { return nonEmpty(info(category).themeKey); }
std::optional<std::u16string_view> htmlClass(SyntaxCategory category) { return nonEmpty(info(category).htmlClass); }

} // namespace quivane
