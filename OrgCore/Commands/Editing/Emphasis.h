#pragma once

// Wrapping the selection (or an empty pair at the caret) in one of Org's six
// emphasis markers, after stripping the markers that already wrap it; the
// space "marker" only strips.

#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

class Emphasize final : public OrgCommand {
  public:
    struct Marker {
        char16_t marker;
        std::u16string_view idSuffix;
        std::u16string_view title;
    };
    // The six markers in menu order: bold, italic, underline, verbatim, code,
    // strike-through.
    static const std::vector<Marker>& markers();
    // Characters after which the opening marker needs no space (besides
    // whitespace), and before which the closing one needs none.
    static bool noSpaceBefore(char32_t c);
    static bool noSpaceAfter(char32_t c);

    explicit Emphasize(std::optional<char16_t> marker = std::nullopt) : marker_(marker) {}
    const std::optional<char16_t>& marker() const { return marker_; }

    std::u16string id() const override;
    std::u16string title() const override;
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

  private:
    std::optional<char16_t> marker_;
};

} // namespace quivane
