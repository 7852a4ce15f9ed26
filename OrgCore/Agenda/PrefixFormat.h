#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/Regex.h"

namespace quivane {

struct AgendaSource;
class AgendaSourceList;

// An agenda line prefix format such as " %i %-12:c%?-12t% s", parsed once.
struct PrefixFormat {
    struct Piece {
        enum class Kind { literal, field };
        Kind kind = Kind::literal;
        std::u16string text; // literal
        char16_t key = 0;    // c l t s e i b T, or '(' for an expression
        bool optional = false;
        std::u16string width;
        std::u16string punctuation;
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    std::vector<Piece> pieces;
    bool hasTime = false;
    std::optional<std::int64_t> categoryMaxLength;

    PrefixFormat() = default;
    explicit PrefixFormat(std::u16string_view format);
    friend bool operator==(const PrefixFormat&, const PrefixFormat&) = default;

    // Some piece shows the field with this key.
    bool uses(char16_t key) const;
    // A missing key counts as empty text.
    std::u16string render(const std::map<char16_t, std::u16string>& values) const;
    // The same with the fields' values by name, for the agenda's lines.
    struct Values {
        std::u16string_view c, l, t, s, e, i, b, T;
    };
    std::u16string render(const Values& values) const;
    // Aligned, padded (by display cells) and cut (by characters) to a width
    // text such as "-12", "10" or "-12.10".
    static std::u16string format(std::u16string_view text, std::u16string_view width);
    static const std::map<std::u16string, std::u16string>& defaults();
    // Padding never goes beyond this many cells, whatever the width says.
    static constexpr std::int64_t maxWidth = 1000;
};

// What makes a project stuck: the projects are the entries matching `match`;
// one is stuck when no entry below it has one of `todo`, one of `tags`, or a
// match of `regexp`.
struct StuckProjects {
    std::u16string match = u"+LEVEL=2/-DONE";
    std::vector<std::u16string> todo{u"TODO", u"NEXT", u"NEXTACTION"};
    std::vector<std::u16string> tags;
    std::u16string regexp;
    friend bool operator==(const StuckProjects&, const StuckProjects&) = default;

    // One pattern for any line showing that a project moves on ("*" in
    // `todo` is every open keyword of the sources, in `tags` any tag); none
    // when the definition names nothing or its regexp does not compile.
    std::optional<Regex> unstuck(const AgendaSourceList& sources) const;
};

} // namespace quivane
