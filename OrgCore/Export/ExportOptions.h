#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// The export settings of one export, read from "#+OPTIONS:" lines and the
// tag, HTML-head and LaTeX keywords over a starting value. Every back-end
// keeps its own copy and reads the fields it needs.
struct ExportOptions {
    enum class Scripts { on, braces, off };

    std::optional<std::int64_t> toc;
    std::optional<std::int64_t> num;
    bool tags = true;
    bool tagsInTOC = true;
    bool todo = true;
    bool priority = false;
    Scripts scripts = Scripts::on;
    std::int64_t headlineLevels = 3;
    bool tex = true;
    bool author = true;
    bool date = true;
    bool title = true;
    bool specialStrings = true;
    std::optional<std::u16string> timestamps;
    std::vector<std::u16string> excludeTags{u"noexport"};
    std::vector<std::u16string> selectTags{u"export"};
    std::vector<std::u16string> htmlHead;
    std::optional<std::u16string> latexClass;
    std::optional<std::u16string> latexClassOptions;
    std::vector<std::u16string> latexHeader;
    std::vector<std::u16string> latexHeaderExtra;
    std::optional<std::u16string> latexCompiler;
    std::map<std::u16string, std::u16string> items; // every key:value pair, raw

    bool operator==(const ExportOptions&) const = default;

    // The defaults of every export: a table of contents and numbering down
    // to the headline-level limit.
    static const ExportOptions& org();
    // The fixed options of a body-only rendering: priorities shown, no table
    // of contents, no numbering.
    static const ExportOptions& orgo();

    // Lays the keyword lines of the text over the defaults (any line of the
    // text counts, also inside blocks). Never fails.
    static ExportOptions parse(std::u16string_view text, const ExportOptions& defaults);
};

} // namespace quivane
