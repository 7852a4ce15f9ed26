#include "OrgPresentation/Display/RemoteImages.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "OrgCore/Support/Files.h"

namespace quivane {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The scheme before the first ":", lower-cased; empty when there is none.
std::string schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return {};
    }
    return lowered(std::string_view(url).substr(0, colon));
}

// The extension of the last path segment as written (undecoded); empty when
// the segment has none or holds characters that could leave the folder.
std::string extensionOf(const std::string& url) {
    std::string_view s(url);
    auto scheme = s.find("://");
    if (scheme == std::string_view::npos) return {};
    s.remove_prefix(scheme + 3);
    auto pathStart = s.find('/');
    if (pathStart == std::string_view::npos) return {};
    s.remove_prefix(pathStart);
    s = s.substr(0, s.find_first_of("?#"));
    std::string_view segment = s.substr(s.rfind('/') + 1);
    auto dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == segment.size()) return {};
    std::string ext(segment.substr(dot + 1));
    if (ext.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return {};
    if (lowered(ext).find("%2f") != std::string::npos) return {};
    return ext;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > RemoteImages::maxBytes)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

void writeAtomically(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path temp = path;
    temp += ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, path, error);
    if (error) std::filesystem::remove(temp, error);
}

std::filesystem::path cacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path base;
    if (xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".cache";
    else
        base = "/tmp";
    return base / "quivane" / "RemoteImages";
}

RemoteImages::Fetch& sharedFetch() {
    static RemoteImages::Fetch fetch;
    return fetch;
}

} // namespace

std::optional<RemoteImages::Mode> RemoteImages::mode(std::u16string_view name) {
    if (name == u"skip") return Mode::skip;
    if (name == u"download") return Mode::download;
    if (name == u"cache") return Mode::cache;
    return std::nullopt;
}

RemoteImages::RemoteImages(std::filesystem::path directory, Fetch fetch)
    : directory_(std::move(directory)), fetch_(std::move(fetch)) {}

std::filesystem::path RemoteImages::file(const std::string& url) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr);
    std::string name;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        name += hex;
    }
    std::string ext = extensionOf(url);
    if (!ext.empty()) name += "." + ext;
    return directory_ / name;
}

std::optional<std::string> RemoteImages::data(const std::string& url, Mode mode,
                                              std::function<void()> loaded) {
    if (mode == Mode::skip) return std::nullopt;
    std::string scheme = schemeOf(url);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (auto found = memory_.find(url); found != memory_.end()) return found->second;
    if (mode == Mode::cache) {
        if (auto bytes = readSmallFile(file(url))) {
            memory_[url] = *bytes;
            return bytes;
        }
    }
    if (failed_.contains(url)) return std::nullopt;
    waiting_[url].push_back(std::move(loaded));
    if (!loading_.insert(url).second) return std::nullopt;
    bool toDisk = mode == Mode::cache;
    if (!fetch_) {
        finished(url, toDisk, std::nullopt);
        return std::nullopt;
    }
    fetch_(url, [this, url, toDisk](std::optional<std::string> bytes) {
        finished(url, toDisk, std::move(bytes));
    });
    return std::nullopt;
}

void RemoteImages::finished(const std::string& url, bool toDisk, std::optional<std::string> bytes) {
    loading_.erase(url);
    if (bytes) {
        memory_[url] = *bytes;
        if (toDisk) {
            // What the notes show is cached for this user alone.
            PrivateFiles::makeFolder(directory_.string());
            writeAtomically(file(url), *bytes);
            PrivateFiles::tightenFile(file(url).string());
        }
    } else {
        failed_.insert(url);
    }
    ++version_;
    if (onVersion) onVersion();
    auto callbacks = std::move(waiting_[url]);
    waiting_.erase(url);
    for (auto& callback : callbacks)
        if (callback) callback();
}

RemoteImages& RemoteImages::shared() {
    static RemoteImages images(cacheFolder(), [](const std::string& url, Done done) {
        if (sharedFetch())
            sharedFetch()(url, std::move(done));
        else
            done(std::nullopt);
    });
    return images;
}

void RemoteImages::setSharedFetch(Fetch fetch) {
    sharedFetch() = std::move(fetch);
}

} // namespace quivane
