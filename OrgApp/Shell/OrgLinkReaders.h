#pragma once

#include "OrgApp/Shell/LinkReaders.h"

namespace quivane {

// The link readers of the program: "quivane" URLs, org-protocol URLs through
// the core's reader (a bad percent escape throws its OrgProtocolError), and
// the stored-link list rule.
class OrgLinkReaders final : public LinkReaders {
public:
    bool available() const override { return true; }
    std::optional<AppLink> appLink(const std::u16string& url) const override;
    std::optional<ProtocolRequest> orgProtocol(const std::u16string& text) const override;
    std::u16string addStoredLink(const StoredLink& link, std::vector<StoredLink>& list) const override;
};

} // namespace quivane
