#pragma once

// The footnote command: on a reference it goes to the definition (offering to
// create a missing one), on a definition's label back to a reference, where a
// reference may go it makes a new footnote, and otherwise (or as the menu
// command) it offers sorting, renumbering, normalising and deleting.

#include "OrgCore/Commands/Engine/Command.h"

namespace quivane {

class FootnoteAction final : public OrgCommand {
public:
    explicit FootnoteAction(bool special = false) : special(special) {}
    bool special;

    // The maintenance menu, one key per action.
    static const FastSelection& menu();

    std::u16string id() const override { return special ? u"org.footnote.menu" : u"org.footnote.action"; }
    std::u16string title() const override { return special ? u"Footnote Menu" : u"Footnote Action"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

private:
    CommandStep runMenu(const EditContext& context) const;
};

} // namespace quivane
