#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quivane {

// The links of the program's own "quivane" scheme: an Org entry, the capture
// window, the agenda or the running clock. Built and parsed here only, so the
// widgets and the program agree on one grammar.
struct AppLink {
    enum class Kind { entry, capture, agenda, clock };
    Kind kind = Kind::agenda;
    std::u16string path;                       // entry
    std::int64_t offset = 0;                   // entry
    std::optional<std::u16string> templateKey; // capture
    // capture: text from whoever made the link; the capture window opens on
    // it as its selection, and nothing is filed before the user sees it.
    std::optional<std::u16string> text;

    static constexpr std::u16string_view scheme = u"quivane";

    static AppLink entry(std::u16string path, std::int64_t offset) {
        return {Kind::entry, std::move(path), offset, {}};
    }
    static AppLink capture(std::optional<std::u16string> key = std::nullopt,
                           std::optional<std::u16string> text = std::nullopt) {
        return {Kind::capture, {}, 0, std::move(key), std::move(text)};
    }
    static AppLink agenda() { return {Kind::agenda, {}, 0, {}}; }
    static AppLink clock() { return {Kind::clock, {}, 0, {}}; }

    bool operator==(const AppLink&) const = default;

    // "quivane://entry?path=...&offset=...": every byte of a query name or
    // value outside the unreserved set and "/" percent-encoded.
    std::u16string url() const;
    // The scheme and host compared exactly; the query split at "&" and at
    // the first "=", percent escapes decoded as UTF-8 ("+" stays a plus);
    // the first item of a name counts. Nothing for any other text.
    static std::optional<AppLink> parse(std::u16string_view url);
};

} // namespace quivane
