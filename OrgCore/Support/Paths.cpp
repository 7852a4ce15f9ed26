#include "OrgCore/Support/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "OrgCore/Support/Utf.h"

namespace quivane::OrgPaths {
namespace {

// Runs a reentrant user-database lookup with a buffer that grows while the
// library says it is too small (within a sane bound).
template <typename Lookup> std::optional<std::string> homeFieldOf(Lookup lookup) {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 4096;
    constexpr std::size_t maximum = 1u << 20;
    for (; size <= maximum; size *= 2) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* result = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE) continue;
        if (error != 0 || result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] == '\0')
            return std::nullopt;
        return std::string(result->pw_dir);
    }
    return std::nullopt;
}

// $HOME, as every shell and program has it, so that a person (or a test)
// who moves it never sees the other home written; the user database only
// when it is unset or empty.
std::u16string computeHome() {
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') return utf8ToUtf16(env);
    const uid_t uid = getuid();
    if (auto dir = homeFieldOf([uid](passwd* entry, char* buffer, std::size_t size, passwd** result) {
            return getpwuid_r(uid, entry, buffer, size, result);
        }))
        return utf8ToUtf16(*dir);
    return u"/";
}

std::optional<std::u16string> homeOfUser(std::u16string_view name) {
    const std::string user = utf16ToUtf8(name);
    if (user.empty() || user.find('\0') != std::string::npos) return std::nullopt;
    auto dir = homeFieldOf([&user](passwd* entry, char* buffer, std::size_t size, passwd** result) {
        return getpwnam_r(user.c_str(), entry, buffer, size, result);
    });
    if (!dir) return std::nullopt;
    return utf8ToUtf16(*dir);
}

// The system's own tilde expansion: "~" and "~/..." use the process's home,
// "~name" and "~name/..." the home of that user; an unknown user leaves the
// path as it is.
std::u16string expandTildePrefix(std::u16string_view path) {
    if (path.empty() || path[0] != u'~') return std::u16string(path);
    const auto slash = path.find(u'/');
    const auto name =
        path.substr(1, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - 1);
    const auto rest = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash);
    const std::optional<std::u16string> dir =
        name.empty() ? std::optional<std::u16string>(home()) : homeOfUser(name);
    if (!dir) return std::u16string(path);
    return *dir + std::u16string(rest);
}

} // namespace

const std::u16string& home() {
    static const std::u16string value = computeHome();
    return value;
}

std::u16string expandingTilde(std::u16string_view path, std::u16string_view homeFolder) {
    if (path == u"~" || path.starts_with(u"~/")) {
        std::u16string expanded(homeFolder);
        expanded += path.substr(1);
        return expandTildePrefix(expanded);
    }
    return expandTildePrefix(path);
}

std::u16string abbreviatingWithTilde(std::u16string_view path, std::u16string_view homeFolder) {
    const std::u16string working = path.starts_with(u"~") ? std::u16string(path) : expandTildePrefix(path);
    if (working == homeFolder) return u"~";
    if (working.size() > homeFolder.size() && std::u16string_view(working).starts_with(homeFolder) &&
        working[homeFolder.size()] == u'/')
        return u"~" + working.substr(homeFolder.size());
    return working;
}

std::string lexicallyStandard(std::string_view path) {
    std::string out = std::filesystem::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::u16string lexicallyStandard(std::u16string_view path) {
    return utf8ToUtf16(lexicallyStandard(utf16ToUtf8(path)));
}

} // namespace quivane::OrgPaths
