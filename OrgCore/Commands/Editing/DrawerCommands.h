#pragma once

// Two small element commands: a drawer inserted at the caret or wrapped
// around the selected lines, and the bullet style of the list at the caret
// cycled forward or backward.

#include <optional>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

class InsertDrawer final : public OrgCommand {
  public:
    // An empty drawer at point, or one around the lines of `region`; throws
    // "Drawers cannot contain headlines" when the region holds a heading line.
    static void insert(EmacsBuffer& buffer, std::u16string_view name, std::optional<TextRange> region);

    std::u16string id() const override { return u"org.drawer.insert"; }
    std::u16string title() const override { return u"Insert Drawer"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class CycleBullet final : public OrgCommand {
  public:
    explicit CycleBullet(bool previous) : previous_(previous) {}
    bool previous() const { return previous_; }

    std::u16string id() const override { return previous_ ? u"org.item.bullet-previous" : u"org.item.bullet-next"; }
    std::u16string title() const override { return previous_ ? u"Previous Bullet Type" : u"Next Bullet Type"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

  private:
    bool previous_;
};

} // namespace quivane
