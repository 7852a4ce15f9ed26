#pragma once

// The fill commands: fill the element at the caret or the elements of the
// selection, fill the paragraphs of a region without respacing them, and type
// a space that breaks the line past the fill column.

#include <cstdint>
#include <optional>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

class FillParagraph final : public OrgCommand {
public:
    // `point`: where point is put before a selection is filled.
    explicit FillParagraph(std::optional<std::int64_t> point = {}) : point(point) {}
    std::optional<std::int64_t> point;

    std::u16string id() const override { return u"org.fill-paragraph"; }
    std::u16string title() const override { return u"Fill Paragraph"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class FillRegion final : public OrgCommand {
public:
    // `keep`: where point ends; without it, on the first non-blank character
    // of the line holding the region's last character.
    explicit FillRegion(TextRange range, std::optional<std::int64_t> keep = {}) : range(range), keep(keep) {}
    TextRange range;
    std::optional<std::int64_t> keep;

    std::u16string id() const override { return u"org.fill-region"; }
    std::u16string title() const override { return u"Fill Region"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class AutoFillSpace final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.auto-fill-space"; }
    std::u16string title() const override { return u"Type Space and Auto-Fill"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
