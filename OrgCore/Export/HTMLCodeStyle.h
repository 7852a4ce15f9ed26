#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// Code highlighting handed to HTML export by its caller, so that export knows
// no highlighter: a function that splits a block's code into classed ranges,
// and the style sheet for those classes.
struct HTMLCodeStyle {
    struct ClassedRange {
        TextRange range;   // UTF-16 offsets into the code
        std::u16string cls; // the CSS class of that stretch

        bool operator==(const ClassedRange&) const = default;
    };
    // Called with a block's language word and its code, from any thread, also
    // concurrently.
    using Classes = std::function<std::vector<ClassedRange>(std::u16string_view language, std::u16string_view code)>;

    Classes classes;
    std::u16string css; // put into the page's style element unchanged

    HTMLCodeStyle(std::u16string css, Classes classes) : classes(std::move(classes)), css(std::move(css)) {}

    // The code as HTML with a span around every classed run; none when the
    // function classes nothing (the caller then writes the code escaped).
    std::optional<std::u16string> html(std::u16string_view language, std::u16string_view code) const;
};

} // namespace quivane
