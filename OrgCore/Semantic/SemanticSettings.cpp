/*
 * Reads the user's text forms of tag and property inheritance into rules, compares such rules, and
 * decides whether a tag is inherited. A rule is a kind plus a payload, and the constructors and
 * factories fill only the payload their kind uses. Equality and `inheritsTag` then look at no
 * other payload, so `kind` has to be set together with it. The member `inheritsTag` hands its
 * settings to the free function, which also serves a rule held elsewhere.
 */
#include "OrgCore/Semantic/SemanticSettings.h"

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

SemanticSettings::TagInheritance::TagInheritance(std::u16string_view text) {
    // Blanks only: line breaks are not trimmed from the tag form.
    const auto t = trimmingBlanks(text);
    // Case counts here, unlike for properties: "T" is read as a tag named T. The empty test also
    // guards the `front()` and `back()` calls below.
    if (t.empty() || t == u"t") {
        kind = Kind::all;
    } else if (t == u"nil") {
        kind = Kind::none;
    } else if (t.size() >= 2 && t.front() == u'{' && t.back() == u'}') {
        kind = Kind::matching;
        // The braces are cut off: "{^a}" has four units, so units 1 and 2 give "^a". The pattern
        // is not checked here; a bad one shows only when a tag is tested.
        pattern = std::u16string(t.substr(1, t.size() - 2));
    } else {
        kind = Kind::only;
        for (auto w : splitWords(t)) tags.emplace(w);
    }
}

SemanticSettings::TagInheritance SemanticSettings::TagInheritance::only(TextSet tags) {
    TagInheritance r;
    r.kind = Kind::only;
    r.tags = std::move(tags);
    return r;
}

SemanticSettings::TagInheritance SemanticSettings::TagInheritance::matching(std::u16string pattern) {
    TagInheritance r;
    r.kind = Kind::matching;
    r.pattern = std::move(pattern);
    return r;
}

SemanticSettings::TagInheritance SemanticSettings::TagInheritance::all() { return TagInheritance(); }

SemanticSettings::TagInheritance SemanticSettings::TagInheritance::none() {
    TagInheritance r;
    r.kind = Kind::none;
    return r;
}

bool SemanticSettings::TagInheritance::operator==(const TagInheritance& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::only: return tags == o.tags;
    case Kind::matching: return pattern == o.pattern;
    default: return true;
    }
}

// Counts the words before duplicates merge, since the set alone would mislead: "t t" leaves the
// one entry "T" but counts two, so it names a property T instead of meaning all.
SemanticSettings::PropertyInheritance::PropertyInheritance(std::u16string_view text) {
    TextSet words;
    for (auto w : splitWords(text)) words.insert(toUpperFull(w));
    const auto count = splitWords(text).size();
    if (count == 0 || (count == 1 && words.count(u"NIL"))) {
        kind = Kind::none;
    } else if (count == 1 && words.count(u"T")) {
        kind = Kind::all;
    } else {
        kind = Kind::only;
        names = std::move(words);
    }
}

SemanticSettings::PropertyInheritance SemanticSettings::PropertyInheritance::only(TextSet names) {
    PropertyInheritance r;
    r.kind = Kind::only;
    // Stored as given, without the upper-casing of the text constructor, so the caller passes
    // upper-case names.
    r.names = std::move(names);
    return r;
}

SemanticSettings::PropertyInheritance SemanticSettings::PropertyInheritance::none() { return PropertyInheritance(); }

SemanticSettings::PropertyInheritance SemanticSettings::PropertyInheritance::all() {
    PropertyInheritance r;
    r.kind = Kind::all;
    return r;
}

bool SemanticSettings::PropertyInheritance::operator==(const PropertyInheritance& o) const {
    return kind == o.kind && (kind != Kind::only || names == o.names);
}

const SemanticSettings& SemanticSettings::defaults() {
    static const SemanticSettings value{};
    return value;
}

bool SemanticSettings::inheritsTag(std::u16string_view tag) const {
    return quivane::inheritsTag(tagInheritance, tagsExcludedFromInheritance, tag);
}

bool inheritsTag(const SemanticSettings::TagInheritance& rule, const TextSet& excluded, std::u16string_view tag) {
    using Kind = SemanticSettings::TagInheritance::Kind;
    const std::u16string key(tag);
    switch (rule.kind) {
    case Kind::all: return excluded.count(key) == 0;
    case Kind::none: return false;
    // The exclusions are not consulted for listed tags: a tag both listed and excluded is still
    // inherited.
    case Kind::only: return rule.tags.count(key) != 0;
    case Kind::matching: {
        // The pattern is the user's own: one that does not compile, or that
        // runs past the matcher's limits, matches nothing.
        const auto re = Regex::tryCompile(rule.pattern);
        if (!re) return false;
        try {
            if (!re->search(tag)) return false;
        } catch (const RegexError&) {
            return false;
        }
        // An exclusion beats a match, as it does for `all`.
        return excluded.count(key) == 0;
    }
    }
    return false;
}

} // namespace quivane
