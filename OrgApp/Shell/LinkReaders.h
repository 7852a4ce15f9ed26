#pragma once

#include "OrgApp/Shell/AppLink.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

namespace quivane {

// The readers of links from outside and the stored-link list, which belong to
// the links layer: `OrgLinkReaders` in the program, a fake in tests.
class LinkReaders {
public:
    struct StoredLink {
        std::u16string link;
        std::optional<std::u16string> description;
        bool operator==(const StoredLink&) const = default;
    };
    // A link of the application's own "quivane" scheme.
    using AppLink = ::quivane::AppLink;
    // An org-protocol request.
    struct ProtocolRequest {
        enum class Kind { storeLink, capture };
        Kind kind = Kind::capture;
        std::u16string url;                      // storeLink
        std::optional<std::u16string> title;     // storeLink
        std::optional<std::u16string> templateKey; // capture
        std::map<std::u16string, std::u16string> properties; // capture
    };

    virtual ~LinkReaders() = default;
    // Whether these readers can read links at all.
    virtual bool available() const = 0;
    virtual std::optional<AppLink> appLink(const std::u16string& url) const = 0;
    virtual std::optional<ProtocolRequest> orgProtocol(const std::u16string& text) const = 0;
    // Puts a link first in the list and returns the message to show.
    virtual std::u16string addStoredLink(const StoredLink& link, std::vector<StoredLink>& list) const = 0;

    // The program's readers (OrgLinkReaders).
    static std::shared_ptr<LinkReaders> standard();
};

} // namespace quivane
