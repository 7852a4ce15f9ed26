#include "OrgDocument/RecoveryStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/sha.h>

#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const fs::path& path, const char* doing) {
    throw FileError(std::error_code(error, std::generic_category()), path, doing);
}

// Creates the folder and its missing parents, each private to the user.
void createPrivateFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) fail(errno, *it, "create the folder");
}

void writePrivateFile(const fs::path& file, const Bytes& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno, file, "write");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(file.c_str());
            fail(error, file, "write");
        }
        done += static_cast<std::size_t>(n);
    }
    // A copy is often the only one left of a version: it is on the disk
    // before anything that relies on it goes on.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        ::unlink(file.c_str());
        fail(synced != 0 ? synced : closed, file, "write");
    }
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

std::vector<std::string> sortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) throw FileError(ec, folder, "list");
    // Byte order of UTF-8 is code point order.
    std::sort(names.begin(), names.end());
    return names;
}

bool isSnapshot(std::string_view name) { return name.size() > 21 && name.substr(21, 9) == "snapshot-"; }

std::uint64_t nanosecondsSince1970(std::chrono::system_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns); // no clock in use reads before 1970
}

std::string twentyDigits(std::uint64_t value) {
    std::string digits = std::to_string(value);
    return std::string(20 - std::min<std::size_t>(20, digits.size()), '0') + digits;
}

} // namespace

FileRecoveryStore::FileRecoveryStore(fs::path directory, std::int64_t limit)
    : now([] { return std::chrono::system_clock::now(); }), directory_(std::move(directory)),
      limit_(std::max<std::int64_t>(0, limit)) {}

fs::path dataDirectory() {
    fs::path data;
    if (const char* dir = std::getenv("QUIVANE_DATA_DIR"); dir && *dir) {
        data = dir;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = fs::path(xdg) / "quivane";
    } else {
        data = fs::path(utf16ToUtf8(OrgPaths::home())) / ".local" / "share" / "quivane";
    }
    return data;
}

fs::path FileRecoveryStore::defaultDirectory() { return dataDirectory() / "Recovery"; }

fs::path FileRecoveryStore::folder(const fs::path& document) const {
    const std::string path = fs::absolute(document).lexically_normal().string();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(path.data()), path.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 8; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return directory_ / name;
}

void FileRecoveryStore::keep(const Bytes& bytes, const fs::path& document, const std::string& label) {
    const fs::path dir = folder(document);
    createPrivateFolders(dir);
    const std::string name = twentyDigits(nanosecondsSince1970(now())) + "-" + label + "-" + newUUID().substr(0, 8) +
                             "-" + document.filename().string();
    writePrivateFile(dir / name, bytes);

    std::vector<std::string> snapshots, others;
    for (auto& n : sortedNames(dir)) (isSnapshot(n) ? snapshots : others).push_back(std::move(n));
    std::vector<std::string> doomed;
    auto oldest = [&](const std::vector<std::string>& list, std::int64_t allowance) {
        const auto count = static_cast<std::int64_t>(list.size());
        for (std::int64_t i = 0; i < count - allowance; ++i) doomed.push_back(list[static_cast<std::size_t>(i)]);
    };
    oldest(others, limit_);
    oldest(snapshots, snapshotLimit);
    for (const auto& n : doomed) {
        std::error_code ec;
        fs::remove_all(dir / n, ec);
        if (ec) throw FileError(ec, dir / n, "remove the old version");
    }
}

void FileRecoveryStore::keepLatest(const Bytes& bytes, const fs::path& document, const std::string& label) {
    const auto earlier = versions(document);
    keep(bytes, document, label);
    const std::string tag = "-" + label + "-";
    for (const auto& version : earlier) {
        const std::string name = version.filename().string();
        if (name.size() > 20 && name.compare(20, tag.size(), tag) == 0) {
            std::error_code ec;
            fs::remove(version, ec);
        }
    }
}

void FileRecoveryStore::keepSnapshot(const Bytes& bytes, const fs::path& document) {
    if (snapshotDue(document)) keep(bytes, document, "snapshot");
}

bool FileRecoveryStore::snapshotDue(const fs::path& document) const {
    const auto kept = versions(document);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        const std::string name = it->filename().string();
        if (!isSnapshot(name)) continue;
        std::uint64_t taken = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + 20, taken);
        if (error == std::errc() && end == name.data() + 20) {
            const double age = static_cast<double>(nanosecondsSince1970(now())) / 1e9 - static_cast<double>(taken) / 1e9;
            if (age < static_cast<double>(snapshotInterval.count())) return false;
        }
        break;
    }
    return true;
}

std::vector<fs::path> FileRecoveryStore::versions(const fs::path& document) const {
    const fs::path dir = folder(document);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir, ec))) return {};
    std::vector<fs::path> out;
    for (const auto& n : sortedNames(dir)) out.push_back(dir / n);
    return out;
}

} // namespace quivane
