#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "OrgCore/Support/UserError.h"

// The org-protocol URLs other programs send: capture and store-link requests
// read into their fields, and capture URLs made from their parts. Percent
// escapes are decoded strictly, so a malformed URL is refused as a whole
// rather than read in part.
namespace quivane {

// An org-protocol URL whose percent escapes do not decode to text.
class OrgProtocolError : public UserError {
public:
    using UserError::UserError;
};

namespace OrgProtocol {

struct Capture {
    std::optional<std::u16string> templateKey;
    std::map<std::u16string, std::u16string> properties;
    bool operator==(const Capture&) const = default;
};

struct StoreLink {
    std::u16string url;
    std::optional<std::u16string> title;
    bool operator==(const StoreLink&) const = default;
};

using Request = std::variant<Capture, StoreLink>;
using Pairs = std::vector<std::pair<std::u16string, std::optional<std::u16string>>>;
using Assigned = std::map<std::u16string, std::optional<std::u16string>>;

// What an org-protocol URL asks for; nothing when it is not a capture or
// store-link URL. Throws OrgProtocolError on a bad percent escape.
std::optional<Request> parse(std::u16string_view url);
std::u16string captureURL(const std::optional<std::u16string>& templateKey, const std::optional<std::u16string>& url,
                          std::u16string_view title, std::u16string_view body);

// Old-form pieces ("a/b/c"), decoded.
std::vector<std::u16string> split(std::u16string_view text);
// New-form "key=value&..." pairs, values decoded.
Pairs query(std::u16string_view text);
Assigned assign(const std::vector<std::u16string>& pieces, const std::vector<std::u16string>& names);
// Puts back the "//" after a scheme that was collapsed on the way.
std::u16string sanitize(std::u16string_view url);
std::u16string percentDecode(std::u16string_view text);

} // namespace OrgProtocol
} // namespace quivane
