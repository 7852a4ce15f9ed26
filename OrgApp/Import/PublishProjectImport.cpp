/*
 * Turns one project element, a name followed by keyword and value pairs, into the text of a
 * [[publish]] table. publishProject hands each pair to converted, and the outcome steers it: a
 * TOML value becomes a line of the table, nothing puts the keyword among those left out, and a
 * thrown Refusal drops the whole table. Values that must be strings may be Lisp forms, which the
 * caller's evaluator folds. Nothing is kept between calls.
 */
#include "OrgApp/Import/PublishProjectImport.h"

#include <algorithm>
#include <vector>

#include "OrgApp/Publish/PublishProject.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Keymap/TOML.h"

namespace quivane::PublishProjectImport {

namespace {

bool among(std::u16string_view keyword, std::initializer_list<std::u16string_view> list) {
    return std::find(list.begin(), list.end(), keyword) != list.end();
}

std::u16string quoted(std::u16string text) {
    return UserConfig::format(TOML::Value(std::move(text)));
}

std::u16string joined(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// A string value as it is, or what the evaluator folds it to.
std::optional<std::u16string> stringOf(const Sexp& value, const Evaluate& evaluate) {
    if (value.isString()) return value.text();
    // An empty std::function tests false here; calling it would throw. Without an evaluator only
    // literal strings convert.
    if (!evaluate) return std::nullopt;
    const std::optional<Sexp> folded = evaluate(value);
    if (folded && folded->isString()) return folded->text();
    return std::nullopt;
}

// Thrown by converted to end the whole project, which leaves an empty optional free to mean a
// keyword that is merely not read.
struct Refusal {
    std::u16string reason;
};

// The config.toml value of one understood keyword, or a refusal; nothing for
// a keyword the publishing projects do not read.
std::optional<std::u16string> converted(const std::u16string& keyword, const Sexp& value,
                                        const Evaluate& evaluate) {
    if (among(keyword, {u":base-directory", u":publishing-directory", u":exclude", u":sitemap-filename",
                        u":sitemap-title"})) {
        if (auto text = stringOf(value, evaluate)) return quoted(*text);
        throw Refusal{keyword + u" isn't a string"};
    }
    if (keyword == u":base-extension") {
        // This value never reaches the evaluator, so a form that would fold to a string is still
        // refused.
        if (value.isString() || value.isSymbol()) return quoted(value.text());
        throw Refusal{u":base-extension isn't a string"};
    }
    if (among(keyword, {u":recursive", u":auto-sitemap", u":sitemap-ignore-case", u":body-only"})) {
        // Only nil and the empty list are false, as in Lisp; t, 0 and an unevaluated form all give
        // true. The result is a bare TOML boolean, hence no quoting.
        return value.isNilSymbol() || value.isEmptyList() ? u"false" : u"true";
    }
    if (keyword == u":include" || keyword == u":components") {
        const auto elements = value.elements();
        if (!elements || value.isDotted() || value.isVector())
            throw Refusal{keyword + u" isn't a list of names"};
        std::vector<std::u16string> names;
        for (const Sexp& element : *elements) {
            auto text = stringOf(element, evaluate);
            if (!text) throw Refusal{keyword + u" isn't a list of names"};
            names.push_back(std::move(*text));
        }
        return quoted(joined(names, u" "));
    }
    if (keyword == u":publishing-function") {
        const Refusal refusal{u"publishing function " + value.description() + u" isn't one quivane has"};
        std::vector<std::u16string> names;
        if (value.isSymbol()) {
            names.push_back(value.text());
        } else if (value.isList()) {
            // Elements that aren't symbols are passed over. A list with no symbols leaves names
            // empty and is refused below.
            for (const Sexp& element : value.items()) {
                if (element.isSymbol()) names.push_back(element.text());
            }
        } else {
            throw refusal;
        }
        const auto& known = PublishProject::functions();
        if (names.empty()) throw refusal;
        for (const std::u16string& name : names) {
            // A single unknown name refuses the project, even when the others are known.
            if (std::find(known.begin(), known.end(), name) == known.end()) throw refusal;
        }
        return quoted(joined(names, u" "));
    }
    if (among(keyword, {u":sitemap-style", u":sitemap-sort-files", u":sitemap-sort-folders"})) {
        if (value.isSymbol()) return quoted(value.text());
        throw Refusal{keyword + u" isn't a symbol"};
    }
    return std::nullopt;
}

} // namespace

Conversion publishProject(const Sexp& element, std::u16string_view source, const Evaluate& evaluate,
                          const NextID& id) {
    Conversion out;
    // The size test must come before items()[0] is read. An element turned away here draws no
    // identifier.
    if (!element.isList() || element.size() == 0 || !element.items()[0].isString()) return out;
    const std::span<const Sexp> items = element.items();
    const std::u16string project = items[0].text();
    const std::u16string name = u"publishing project \"" + project + u"\"";
    std::u16string toml = u"[[publish]]\nname = " + quoted(project) + u"\n";
    std::vector<std::u16string> leftOut;
    // Starts after the name and needs a value at i + 1. With four items, the pair at 1 and 2 is
    // read and a lone keyword at 3 is ignored.
    for (std::size_t i = 1; i + 1 < items.size(); i += 2) {
        const Sexp& keyword = items[i];
        if (!keyword.isSymbol()) continue;
        std::optional<std::u16string> value;
        try {
            value = converted(keyword.text(), items[i + 1], evaluate);
        } catch (const Refusal& refusal) {
            // The lines gathered so far are dropped: the result has a note but no item.
            out.note = Note{id(), name, refusal.reason, std::u16string(source)};
            return out;
        }
        if (!value) {
            leftOut.push_back(keyword.text());
            continue;
        }
        std::u16string key = keyword.text();
        if (key.starts_with(u":")) key.erase(0, 1);
        toml += key + u" = " + *value + u"\n";
    }
    // Keywords left out don't stop the project, so note and item are both returned. The note draws
    // its identifier first, which gives it the earlier one from the counter.
    if (!leftOut.empty())
        out.note = Note{id(), name, joined(leftOut, u", ") + u" left out", std::u16string(source)};
    out.item = Item{id(), name, u"config.toml [[publish]] " + project, std::u16string(source), project, toml};
    return out;
}

} // namespace quivane::PublishProjectImport
