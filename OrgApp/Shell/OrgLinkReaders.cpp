#include "OrgApp/Shell/OrgLinkReaders.h"

#include <charconv>
#include <string>

#include "OrgCore/Links/OrgProtocol.h"
#include "OrgCore/Links/StoredLink.h"

namespace quivane {

namespace {

// The decoded value of the first query item `name`: none when absent, and
// none inside when the item has no "=".
std::optional<std::optional<QString>> queryItem(const QUrl& url, const QString& name) {
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QString key = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        if (key != name) {
            continue;
        }
        if (equals < 0) {
            return std::optional<QString>();
        }
        return std::optional<QString>(QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
    return std::nullopt;
}

// An optional sign and digits within the 64-bit range.
std::optional<std::int64_t> integer(const QString& text) {
    std::string ascii = text.toStdString();
    if (!ascii.empty() && ascii.front() == '+') {
        ascii.erase(0, 1);
    }
    if (ascii.empty() || ascii.front() == '+') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<LinkReaders::AppLink> OrgLinkReaders::appLink(const QUrl& url) const {
    if (url.scheme().compare(u"quivane", Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    const QString host = url.host();
    AppLink link;
    if (host == u"entry") {
        const auto path = queryItem(url, QStringLiteral("path"));
        const auto offset = queryItem(url, QStringLiteral("offset"));
        if (!path || !*path || !offset || !*offset) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> number = integer(**offset);
        if (!number) {
            return std::nullopt;
        }
        link.kind = AppLink::Kind::entry;
        link.path = (**path).toStdU16String();
        link.offset = *number;
        return link;
    }
    if (host == u"capture") {
        link.kind = AppLink::Kind::capture;
        if (const auto key = queryItem(url, QStringLiteral("template")); key && *key) {
            link.templateKey = (**key).toStdU16String();
        }
        return link;
    }
    if (host == u"agenda") {
        link.kind = AppLink::Kind::agenda;
        return link;
    }
    if (host == u"clock") {
        link.kind = AppLink::Kind::clock;
        return link;
    }
    return std::nullopt;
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
        const auto& capture = std::get<OrgProtocol::Capture>(*request);
        out.kind = ProtocolRequest::Kind::capture;
        out.templateKey = capture.templateKey;
        out.properties = capture.properties;
    }
    return out;
}

std::u16string OrgLinkReaders::addStoredLink(const StoredLink& link, std::vector<StoredLink>& list) const {
    std::vector<::quivane::StoredLink> core;
    core.reserve(list.size());
    for (const StoredLink& stored : list) {
        core.push_back(::quivane::StoredLink{stored.link, stored.description});
    }
    const std::u16string message = ::quivane::StoredLink::add(::quivane::StoredLink{link.link, link.description}, core);
    list.clear();
    for (const ::quivane::StoredLink& stored : core) {
        list.push_back(StoredLink{stored.link, stored.description});
    }
    return message;
}

} // namespace quivane
