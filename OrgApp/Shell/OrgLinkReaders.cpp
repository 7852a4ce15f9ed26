/*
 * Adapts the core's link parsing and stored-link rule to the shell's `LinkReaders` types,
 * converting values on the way in and out and keeping no state between calls.
 */
#include "OrgApp/Shell/OrgLinkReaders.h"

#include <string>

#include "OrgCore/Links/OrgProtocol.h"
#include "OrgCore/Links/StoredLink.h"

namespace quivane {

std::optional<LinkReaders::AppLink> OrgLinkReaders::appLink(const std::u16string& url) const {
    return AppLink::parse(url);
}

std::optional<LinkReaders::ProtocolRequest> OrgLinkReaders::orgProtocol(const std::u16string& text) const {
    const std::optional<OrgProtocol::Request> request = OrgProtocol::parse(text);
    if (!request) {
        return std::nullopt;
    }
    ProtocolRequest out;
    if (const auto* store = std::get_if<OrgProtocol::StoreLink>(&*request)) {
        out.kind = ProtocolRequest::Kind::storeLink;
        out.url = store->url;
        out.title = store->title;
    } else {
        // `std::get` throws for any alternative but `Capture`, so a new request kind needs its own
        // branch before this.
        const auto& capture = std::get<OrgProtocol::Capture>(*request);
        out.kind = ProtocolRequest::Kind::capture;
        out.templateKey = capture.templateKey;
        out.properties = capture.properties;
    }
    return out;
}

std::u16string OrgLinkReaders::addStoredLink(const StoredLink& link, std::vector<StoredLink>& list) const {
    // Unqualified `StoredLink` is the shell's nested type here, so the core's needs the leading
    // `::`. The core works on this copy, and `list` is rebuilt from it only after `add` returns;
    // if `add` throws, `list` is untouched.
    std::vector<::quivane::StoredLink> core;
    core.reserve(list.size());
    for (const StoredLink& stored : list) {
        core.push_back(::quivane::StoredLink{stored.link, stored.description});
    }
    const std::u16string message =
        ::quivane::StoredLink::add(::quivane::StoredLink{link.link, link.description}, core);
    list.clear();
    for (const ::quivane::StoredLink& stored : core) {
        list.push_back(StoredLink{stored.link, stored.description});
    }
    return message;
}

} // namespace quivane
