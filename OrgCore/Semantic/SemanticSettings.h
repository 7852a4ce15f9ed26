#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quivane {

using TextSet = std::unordered_set<std::u16string>;

// Which tags and properties a heading passes on to the headings below it.
struct SemanticSettings {
    struct TagInheritance {
        enum class Kind { only, matching, all, none };

        Kind kind = Kind::all;
        TextSet tags;        // payload of `only`
        std::u16string pattern; // payload of `matching`

        TagInheritance() = default;
        // Reads the user's text form: "t" or nothing for all, "nil" for none,
        // "{regex}" for matching, otherwise the listed tags.
        explicit TagInheritance(std::u16string_view text);

        static TagInheritance only(TextSet tags);
        static TagInheritance matching(std::u16string pattern);
        static TagInheritance all();
        static TagInheritance none();

        bool operator==(const TagInheritance& other) const;
    };

    struct PropertyInheritance {
        enum class Kind { only, none, all };

        Kind kind = Kind::none;
        TextSet names; // payload of `only`, upper case

        PropertyInheritance() = default;
        // Reads the user's text form: "t" (any case) for all, "nil" or nothing
        // for none, otherwise the listed property names.
        explicit PropertyInheritance(std::u16string_view text);

        static PropertyInheritance only(TextSet names);
        static PropertyInheritance none();
        static PropertyInheritance all();

        bool operator==(const PropertyInheritance& other) const;
    };

    TagInheritance tagInheritance = TagInheritance::all();
    TextSet tagsExcludedFromInheritance;
    PropertyInheritance propertyInheritance = PropertyInheritance::none();

    static const SemanticSettings& defaults();

    bool inheritsTag(std::u16string_view tag) const;

    bool operator==(const SemanticSettings&) const = default;
};

// Whether a tag is inherited under the given rule and exclusions.
bool inheritsTag(const SemanticSettings::TagInheritance& rule, const TextSet& excluded, std::u16string_view tag);

// Where a resolved value was found.
struct ValueSource {
    enum class Kind { heading, defaults, file, element };

    Kind kind = Kind::defaults;
    std::int64_t headingIndex = 0; // payload of `heading`

    static ValueSource heading(std::int64_t index) { return {Kind::heading, index}; }
    static ValueSource defaults() { return {Kind::defaults, 0}; }
    static ValueSource file() { return {Kind::file, 0}; }
    static ValueSource element() { return {Kind::element, 0}; }

    bool operator==(const ValueSource& o) const {
        return kind == o.kind && (kind != Kind::heading || headingIndex == o.headingIndex);
    }
};

// A value together with the place where it was found.
template <typename T>
struct Resolved {
    T value;
    ValueSource source;

    Resolved(T v, ValueSource s) : value(std::move(v)), source(s) {}

    bool operator==(const Resolved& o) const
        requires requires(const T& a, const T& b) { a == b; }
    {
        return value == o.value && source == o.source;
    }
};

} // namespace quivane
