#include "OrgCore/Links/StoredLink.h"

#include <algorithm>

#include "OrgCore/Support/Utf.h"

namespace quivane {

std::u16string StoredLink::add(const StoredLink& link, std::vector<StoredLink>& list) {
    if (!list.empty() && list.front() == link) return u"This link has already been stored";
    const bool contained = std::find(list.begin(), list.end(), link) != list.end();
    std::erase(list, link);
    list.insert(list.begin(), link);
    return (contained ? u"Link moved to front: " : u"Stored: ") + link.description.value_or(link.link);
}

nlohmann::json StoredLink::toJSON() const {
    nlohmann::json out = nlohmann::json::object();
    out["link"] = utf16ToUtf8(link);
    if (description) out["description"] = utf16ToUtf8(*description);
    return out;
}

std::optional<StoredLink> StoredLink::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto link = json.find("link");
    if (link == json.end() || !link->is_string()) return std::nullopt;
    StoredLink out{utf8ToUtf16(link->get<std::string>()), std::nullopt};
    const auto description = json.find("description");
    if (description != json.end() && description->is_string())
        out.description = utf8ToUtf16(description->get<std::string>());
    return out;
}

} // namespace quivane
