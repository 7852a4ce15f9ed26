#include "OrgCore/Commands/Outline/PropertyValues.h"

#include <algorithm>
#include <span>
#include <string>
#include <unordered_set>

#include "OrgCore/Commands/Outline/PriorityCommands.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::PropertyValues {

namespace {

// The number a priority text stands for: a decimal integer, else the code
// point of a single character.
std::optional<std::int64_t> priorityNumber(std::u16string_view text) {
    // The integer reading comes first, so "5" counts as 5 and not as code point 53, while "A"
    // gives 65.
    if (auto n = parseInt64(text)) return n;
    const auto scalars = toScalars(text);
    if (scalars.size() == 1) return static_cast<std::int64_t>(scalars[0]);
    return std::nullopt;
}

bool isBlank(std::u16string_view text) {
    for (char32_t c : toScalars(text))
        if (!isWhiteSpaceScalar(c)) return false;
    return true;
}

// Separates the listed values from the :ETC flag: `"in work" done :ETC` gives two values with
// `unrestricted` set. A definition that is blank or holds nothing but :ETC yields no result,
// whereas a quoted empty string counts as one value.
std::optional<Allowed> fromDefinition(std::u16string_view value) {
    if (isBlank(value)) return std::nullopt;
    Allowed allowed;
    for (auto& item : readList(value)) {
        if (item == u":ETC")
            allowed.unrestricted = true;
        else
            allowed.values.push_back(std::move(item));
    }
    if (allowed.values.empty()) return std::nullopt;
    return allowed;
}

} // namespace

const std::vector<std::u16string>& special() {
    static const std::vector<std::u16string> names{
        u"ALLTAGS", u"BLOCKED",  u"CLOCKSUM", u"CLOCKSUM_T", u"CLOSED",    u"DEADLINE",     u"FILE",
        u"ITEM",    u"PRIORITY", u"SCHEDULED", u"TAGS",      u"TIMESTAMP", u"TIMESTAMP_IA", u"TODO"};
    return names;
}

bool isSpecial(std::u16string_view key) {
    const auto upper = toUpperFull(key);
    const auto& names = special();
    return std::find(names.begin(), names.end(), upper) != names.end();
}

const std::vector<std::u16string>& defaults() {
    static const std::vector<std::u16string> keys{
        u"EFFORT",       u"ARCHIVE",        u"CATEGORY",
        u"SUMMARY",      u"DESCRIPTION",    u"CUSTOM_ID",
        u"LOCATION",     u"LOGGING",        u"COLUMNS",
        u"VISIBILITY",   u"TABLE_EXPORT_FORMAT", u"TABLE_EXPORT_FILE",
        u"EXPORT_OPTIONS", u"EXPORT_TEXT",  u"EXPORT_FILE_NAME",
        u"EXPORT_TITLE", u"EXPORT_AUTHOR",  u"EXPORT_DATE",
        u"UNNUMBERED",   u"ORDERED",        u"NOBLOCKING",
        u"COOKIE_DATA",  u"LOG_INTO_DRAWER", u"REPEAT_TO_STATE",
        u"CLOCK_MODELINE_TOTAL", u"STYLE",  u"HTML_CONTAINER_CLASS",
        u"ORG-IMAGE-ACTUAL-WIDTH"};
    return keys;
}

std::optional<Allowed> allowed(std::u16string_view key, std::int64_t offset, std::u16string_view,
                               const OrgTree& tree) {
    const auto upper = toUpperFull(key);
    const auto& settings = tree.settings();
    if (upper == u"TODO") {
        Allowed allowed;
        for (const auto& sequence : settings.todoSequences) {
            for (const auto& k : sequence.active) allowed.values.push_back(k.name);
            for (const auto& k : sequence.done) allowed.values.push_back(k.name);
        }
        allowed.values.emplace_back();
        return allowed;
    }
    if (upper == u"PRIORITY") {
        const auto high = priorityNumber(settings.priorities.highest);
        const auto low = priorityNumber(settings.priorities.lowest);
        if (!high || !low || *low < *high) return std::nullopt;
        // The priority commands refuse a range this wide; it is no list either.
        std::int64_t width = 0;
        // Extreme bounds can overflow the subtraction, so that is tested before the width is used;
        // the limit also bounds the loop below.
        if (__builtin_sub_overflow(*low, *high, &width) || width >= priorityRangeLimit - 1) return std::nullopt;
        const bool decimal = parseInt64(std::u16string_view(settings.priorities.lowest)).has_value();
        Allowed allowed;
        // The lowest bound decides how the steps are written: 1 to 10 gives decimal texts, A to C
        // runs from 65 to 67 and gives the characters. One step that is a surrogate or lies
        // outside Unicode drops the whole list.
        for (std::int64_t n = *high; n <= *low; ++n) {
            if (decimal)
                allowed.values.push_back(utf8ToUtf16(std::to_string(n)));
            else if (n >= 0 && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF))
                allowed.values.push_back(fromScalars(std::u32string(1, static_cast<char32_t>(n))));
            else
                return std::nullopt;
        }
        return allowed;
    }
    if (upper == u"CATEGORY" || isSpecial(upper)) return std::nullopt;

    const DocumentModel model(tree);
    const auto definition = toUpperFull(std::u16string(key) + u"_ALL");
    // Searches from the back, so the last of several definitions in one property list wins. Both
    // sides are in upper case, so `Effort_All` serves the key `EFFORT`.
    auto lastDefinition = [&](std::span<const Property> properties) -> const Property* {
        for (auto it = properties.rbegin(); it != properties.rend(); ++it)
            if (toUpperFull(it->key) == definition) return &*it;
        return nullptr;
    };
    // The last heading starting at or before the offset; the early break relies on headings being
    // in text order. It stays empty before the first heading, which leaves just the file's
    // properties.
    std::optional<std::int64_t> entry;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(model.headings.size()); ++i) {
        if (model.headings[static_cast<size_t>(i)].headingRange.start <= offset)
            entry = i;
        else
            break;
    }
    // Climbs from the entry through its parents. The first definition found ends the search even
    // when fromDefinition makes nothing of it, which is how a blank one hides those further out.
    for (auto h = entry; h; h = model.headings[static_cast<size_t>(*h)].parent)
        if (auto p = lastDefinition(model.headings[static_cast<size_t>(*h)].properties())) return fromDefinition(p->value);
    if (auto p = lastDefinition(model.fileProperties)) return fromDefinition(p->value);
    return std::nullopt;
}

std::vector<std::u16string> readList(std::u16string_view text) {
    std::vector<std::u16string> items;
    auto isSpace = [](char16_t c) { return isWhiteSpaceScalar(c); };
    size_t i = 0;
    while (i < text.size()) {
        if (isSpace(text[i])) {
            ++i;
            continue;
        }
        if (text[i] == u'"') {
            size_t j = i + 1;
            bool closed = false;
            // Steps over a backslash together with the unit behind it, so `\"` does not close the
            // string. Without a closing quote the text is read as bare items instead: `"a b` gives
            // `"a` and `b`.
            while (j < text.size()) {
                if (text[j] == u'\\' && j + 1 < text.size()) {
                    j += 2;
                } else if (text[j] == u'"') {
                    closed = true;
                    break;
                } else if (text[j] == u'\\') {
                    break; // a backslash at the end escapes nothing
                } else {
                    ++j;
                }
            }
            if (closed) {
                std::u16string inner(text.substr(i + 1, j - i - 1));
                std::u16string once;
                // Unescapes in two passes, quotes first and then doubled backslashes: `a\"b`
                // becomes `a"b`, and `c\\` becomes `c\`. A backslash before another character
                // stays.
                for (size_t k = 0; k < inner.size(); ++k) {
                    if (inner[k] == u'\\' && k + 1 < inner.size() && inner[k + 1] == u'"') {
                        once.push_back(u'"');
                        ++k;
                    } else {
                        once.push_back(inner[k]);
                    }
                }
                std::u16string out;
                for (size_t k = 0; k < once.size(); ++k) {
                    out.push_back(once[k]);
                    if (once[k] == u'\\' && k + 1 < once.size() && once[k + 1] == u'\\') ++k;
                }
                items.push_back(std::move(out));
                i = j + 1;
                continue;
            }
        }
        size_t j = i;
        while (j < text.size() && !isSpace(text[j])) ++j;
        const auto bare = text.substr(i, j - i);
        bool digits = !bare.empty();
        for (size_t k = (bare[0] == u'+' || bare[0] == u'-') ? 1 : 0; k < bare.size(); ++k)
            if (bare[k] < u'0' || bare[k] > u'9') digits = false;
        // Integers are written back in plain form, so 007 comes out as 7. Digits that do not fit
        // 64 bits stay as typed.
        auto n = digits ? parseInt64(bare) : std::nullopt;
        items.push_back(n ? utf8ToUtf16(std::to_string(*n)) : std::u16string(bare));
        i = j;
    }
    return items;
}

std::vector<std::u16string> keys(std::u16string_view text) {
    std::vector<std::u16string> found = defaults();
    static const Regex keywordLine(u"^[ \\t]*#\\+PROPERTY:[ \\t]+(\\S+)", Regex::caseInsensitive | Regex::multiline);
    for (const auto& m : keywordLine.findAll(text)) found.emplace_back(m.group(text, 1));
    // The lazy key leaves a trailing plus to `\+?`, so `:FOO+: x` yields FOO. A blank must follow
    // the last colon, which skips a bare `:END:`; with a trailing blank that line does match,
    // hence the test below.
    static const Regex propertyLine(u"^[ \\t]*:([^\\s:]+?)\\+?:[ \\t]", Regex::multiline);
    for (const auto& m : propertyLine.findAll(text)) {
        const auto key = m.group(text, 1);
        const auto upper = toUpperFull(key);
        if (upper != u"END" && upper != u"PROPERTIES") found.emplace_back(key);
    }
    static const Regex columnsLine(u"^[ \\t]*(?:#\\+|:)COLUMNS:(.*)$", Regex::caseInsensitive | Regex::multiline);
    static const Regex column(u"%[0-9]*([A-Za-z0-9_-]+)(?:\\([^)]+\\))?(?:\\{[^}]+\\})?");
    for (const auto& m : columnsLine.findAll(text)) {
        const auto rest = m.group(text, 1);
        for (const auto& c : column.findAll(rest)) found.emplace_back(c.group(rest, 1));
    }
    std::vector<std::u16string> unique;
    std::unordered_set<std::u16string> seen;
    for (auto& k : found)
        if (seen.insert(k).second) unique.push_back(std::move(k));
    std::vector<std::pair<std::u16string, std::u16string>> keyed;
    for (auto& k : unique) keyed.emplace_back(toLowerFull(k), std::move(k));
    // Duplicates went by exact spelling, so EFFORT and Effort can both be here. They compare
    // equal, and the stable sort keeps them as found, the default one first.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return toScalars(a.first) < toScalars(b.first);
    });
    std::vector<std::u16string> out;
    for (auto& [lower, k] : keyed) out.push_back(std::move(k));
    return out;
}

} // namespace quivane::PropertyValues
