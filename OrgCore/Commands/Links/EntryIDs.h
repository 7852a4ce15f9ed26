#pragma once

// Entry identity: "org.id.create" gives the entry at the caret (or the file,
// before the first heading) an "ID" property when it has none.

#include <functional>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

namespace EntryIDs {
// A new random (version 4) UUID from OpenSSL's generator, lower case, 36
// characters.
std::u16string randomUUID();
} // namespace EntryIDs

class CreateID final : public OrgCommand {
public:
    using Generator = std::function<std::u16string()>;

    explicit CreateID(Generator newID = EntryIDs::randomUUID) : newID_(std::move(newID)) {}
    std::u16string id() const override { return u"org.id.create"; }
    std::u16string title() const override { return u"Create ID"; }
    bool applies(const EditContext&) const override { return true; }
    // Always a commit: one edit adding the ID line (and its drawer), or none
    // when the entry has an ID already. The caret keeps its place.
    CommandStep run(const EditContext& context) const override;

private:
    Generator newID_;
};

} // namespace quivane
