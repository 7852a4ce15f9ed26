#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

class ShellSession;

// A settings store seen as text values under keys.
class TextStore {
public:
    virtual ~TextStore() = default;
    virtual std::optional<std::string> text(std::string_view key) const = 0;
    virtual void setText(std::string_view key, std::string value) = 0;
};

// Carries the open buffers across runs as a JSON record under "openBuffers":
// the open paths, the focused one, each buffer's caret and stored bookmarks.
namespace BufferRestore {

struct State {
    std::vector<std::u16string> paths;
    std::optional<std::u16string> current;
    std::map<std::u16string, std::int64_t> carets;
    // Per path, the bookmark bytes (on Linux the path itself, never stale).
    std::optional<std::map<std::u16string, std::string>> bookmarks;

    bool operator==(const State&) const = default;
};

inline constexpr std::string_view key = "openBuffers";

// Compact JSON; "current" and "bookmarks" are left out when absent, and
// bookmark bytes are Base64 strings.
std::string encode(const State& state);
// None when the text is not such a record ("paths" and "carets" are required).
std::optional<State> decode(std::string_view text);

void save(ShellSession& session, TextStore& store);
// Reopens the stored buffers that still exist (the current one last, so that
// it is shown) and returns the stored carets by path.
std::map<std::u16string, std::int64_t> restore(ShellSession& session, const TextStore& store);

} // namespace BufferRestore

} // namespace quivane
