#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quivane {

struct EditingOptions;
struct OrgSettings;

// How one line is displayed, per UTF-16 unit: the width of the character that
// starts there (-1 for a tab, 0 for the further units of a character), whether
// a character starts there, and whether the display hides the unit (link
// brackets and targets, emphasis markers when they are hidden, script markers
// when entities are shown pretty). Tabs stop every 8 columns.
struct VisibleLine {
    std::vector<std::int32_t> widths;
    std::vector<bool> starts;
    std::vector<bool> hidden;

    VisibleLine() = default;
    // Measures `line`, the text of one line without its line feed.
    VisibleLine(std::u16string_view line, const EditingOptions& options, const OrgSettings& settings);

    std::int64_t length() const { return static_cast<std::int64_t>(widths.size()); }

    // The display column of an offset: the width of everything that counts
    // before it. Offsets past the end count as the end; negative ones as 0.
    std::int64_t column(std::int64_t offset) const;
    // The offset of the first visible character start whose column reaches
    // `column`, or the length when the line is shorter.
    std::int64_t offsetOfColumn(std::int64_t column) const;

    // The measurement of the units [from, to).
    VisibleLine slice(std::int64_t from, std::int64_t to) const;

    bool operator==(const VisibleLine&) const = default;

private:
    // Marks link markup, and emphasis markers when the options hide them.
    void hideMarkup(std::u16string_view line, const EditingOptions& options, const OrgSettings& settings);
    // Entities take the width of the character shown for them; the markers
    // of sub- and superscripts are hidden.
    void showPrettyEntities(std::u16string_view line, bool subSuperscriptsNeedBraces);
    bool counts(size_t i) const { return starts[i] && !hidden[i]; }
};

} // namespace quivane
