#include "Quivane/Shared/InstanceForward.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace quivane::InstanceForward {

namespace {

// Whether the bytes are UTF-8 as a running program reads them back: no
// overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
            (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool isSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters a URL may hold as they are, less the brackets, which only
// an address in a host may; a percent sign only before two hex digits.
bool isPlainURLText(std::string_view text) {
    static constexpr std::string_view allowed = "-._~:/?#@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            allowed.find(c) != std::string_view::npos)
            continue;
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// A URL of one of the schemes a running program takes, in plain characters
// and with a plain host name, which Qt reads as the same URL.
bool isPlainURL(std::string_view argument, std::string_view scheme) {
    if (scheme != "quivane" && scheme != "org-protocol" && scheme != "file") return false;
    std::string_view rest = argument.substr(scheme.size() + 1);
    if (!isPlainURLText(rest)) return false;
    if (rest.starts_with("//")) {
        const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
        for (const char c : authority)
            if (!isSchemeCharacter(c) || c == '+') return false;
    }
    return true;
}

} // namespace

std::optional<std::string> socketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::filesystem::path folder = std::filesystem::path(runtime) / "quivane";
    ::mkdir(folder.c_str(), 0700);
    // The folder must be ours and private, or the hand-off stays off. It is
    // looked at and tightened through one descriptor that no link leads to:
    // a link planted there is refused, and the folder it names keeps its mode.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
                      ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    if (!ours) return std::nullopt;
    return (folder / "instance").string();
}

std::string request(const std::vector<std::string>& arguments) {
    std::string json = "[";
    for (const std::string& argument : arguments) {
        if (json.size() > 1) json += ',';
        json += '"';
        for (const char c : argument) {
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                json += escaped;
            } else {
                json += c;
            }
        }
        json += '"';
    }
    return json + "]";
}

bool send(const std::string& request, int patienceSeconds) {
    const std::optional<std::string> path = socketPath();
    if (!path) return false;
    sockaddr_un address{};
    if (path->size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A program serving a burst of invocations has its queue full for a
    // moment: the connection waits there for room rather than giving up and
    // starting a second program beside it, with the file open in both.
    const timeval patience{patienceSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return false;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    // The program reads the request up to the end of the connection.
    ::close(fd);
    return true;
}

std::optional<std::vector<std::string>> plainArguments(int argc, const char* const* argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view first = argv[1];
    if (first == "capture" || first == "focus") return std::nullopt;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.empty()) return std::nullopt;
        // A scheme is a letter and then letters, digits, '+', '-' and '.',
        // up to a colon; Qt takes one of a single letter for a drive.
        std::size_t end = 0;
        if ((argument[0] >= 'a' && argument[0] <= 'z') || (argument[0] >= 'A' && argument[0] <= 'Z'))
            while (end < argument.size() && isSchemeCharacter(argument[end]))
                ++end;
        if (end > 1 && end < argument.size() && argument[end] == ':') {
            if (!isPlainURL(argument, argument.substr(0, end))) return std::nullopt;
            arguments.emplace_back(argument);
            continue;
        }
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(argument), error);
        if (error) return std::nullopt;
        std::string normal = path.lexically_normal().string();
        if (!isUtf8(normal)) return std::nullopt;
        arguments.push_back(std::move(normal));
    }
    return arguments;
}

} // namespace quivane::InstanceForward
