#include "OrgApp/Workspace/GitBranch.h"

#include <array>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::GitBranch {

namespace {

// HEAD and ".git" files are a line long; anything bigger is no repository's.
constexpr std::size_t limit = Bounds::gitHeadBytes;

// The text of a regular UTF-8 file of at most `limit` bytes. Opened without
// blocking and checked before reading, so a pipe or a device named like a
// repository file (a synced folder can hold anything) answers at once.
std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string text;
        std::array<char, 4096> buffer{};
        bool failed = false;
        while (text.size() <= limit) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            if (got == 0) break;
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
        if (!failed && text.size() <= limit && isValidUtf8(text)) out = std::move(text);
    }
    ::close(fd);
    return out;
}

// The first line that is not empty, without the CR of a CR LF ending.
std::string firstLine(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) return std::string(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

// The text of the HEAD file reached from the ".git" entry of a folder.
std::optional<std::string> head(const std::string& folder) {
    const std::string entry = folder == "/" ? "/.git" : folder + "/.git";
    struct stat info {};
    if (::stat(entry.c_str(), &info) != 0) return std::nullopt;
    std::string gitFolder;
    if (S_ISDIR(info.st_mode)) {
        gitFolder = entry;
    } else {
        // Linked work trees and submodules: a file naming the git folder.
        const std::optional<std::string> text = readSmallFile(entry);
        if (!text) return std::nullopt;
        const std::string line = firstLine(*text);
        constexpr std::string_view prefix = "gitdir: ";
        if (!line.starts_with(prefix)) return std::nullopt;
        const std::string named = line.substr(prefix.size());
        if (named.empty()) return std::nullopt;
        gitFolder = named.front() == '/' ? named : (std::filesystem::path(folder) / named).string();
    }
    return readSmallFile(gitFolder + "/HEAD");
}

std::string parentOf(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return folder;
    return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The branch named by the text of a HEAD file.
std::optional<std::string> parse(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (text.starts_with("ref: ")) {
        text.remove_prefix(5);
        if (text.starts_with("refs/heads/")) text.remove_prefix(11);
        return std::string(text);
    }
    if (text.empty()) return std::nullopt;
    // Seven characters, never a part of one (the text is valid UTF-8).
    std::size_t end = 0;
    for (int count = 0; end < text.size() && count < 7; ++count) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(text.substr(0, end));
}

} // namespace

std::optional<std::string> current(const std::string& path) {
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(path, code);
    std::string folder = (code ? std::filesystem::path(path) : absolute).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder = parentOf(folder);
    while (true) {
        if (const std::optional<std::string> text = head(folder)) return parse(*text);
        const std::string parent = parentOf(folder);
        if (parent == folder) return std::nullopt;
        folder = parent;
    }
}

} // namespace quivane::GitBranch
