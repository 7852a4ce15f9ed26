#include "OrgDocument/RecoveryStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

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

void writePrivateFile(const fs::path& file, const FileSystem::Content& content) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno, file, "write");
    try {
        content([&](FileSystem::Stretch s) { writeAll(fd, s, file); });
    } catch (...) {
        ::close(fd);
        ::unlink(file.c_str());
        throw;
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

void writePrivateFile(const fs::path& file, const Bytes& bytes) {
    writePrivateFile(file, FileSystem::contentOf(bytes));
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

// The label of a version's name ("<20 digits>-<label>-<8 hex>-<file>");
// empty for an item of another kind.
std::string_view labelOf(std::string_view name) {
    if (name.size() < 21 || name[20] != '-') return {};
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    for (std::size_t at = name.find('-', 21); at != std::string_view::npos; at = name.find('-', at + 1)) {
        if (at + 10 > name.size() || name[at + 9] != '-') continue;
        if (std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + 1),
                        name.begin() + static_cast<std::ptrdiff_t>(at + 9), hex))
            return name.substr(21, at - 21);
    }
    return {};
}

// When a version was kept, in ns since 1970; nothing for an item of
// another kind.
std::optional<std::uint64_t> keptAt(std::string_view name) {
    std::uint64_t taken = 0;
    if (name.size() < 20) return std::nullopt;
    const auto [end, error] = std::from_chars(name.data(), name.data() + 20, taken);
    if (error != std::errc() || end != name.data() + 20) return std::nullopt;
    return taken;
}

// Versions kept within this of each other are one burst: a save starting
// over and over against a program that keeps rewriting the file.
constexpr std::uint64_t burstGap = 10'000'000'000; // ns

// Labels that stand for the only copy of a text the person made and that
// nothing else will bring back: they go last.
bool isLasting(std::string_view label) {
    return label == "leftover" || label == "unsaved";
}

// Which of the versions that are not snapshots (oldest first) go, so that
// `limit` stay. A burst's versions go before older ones: first those between
// the first and the latest of their label within the burst, oldest first, so
// that churn cannot push out what was kept before it; then the oldest of the
// rest; a lasting version only when nothing else is left. The version just
// kept (`kept`) stays unless nothing may.
std::vector<std::string> prunedOthers(const std::vector<std::string>& names, std::int64_t limit,
                                      const std::string& kept) {
    const auto count = static_cast<std::int64_t>(names.size());
    if (count <= limit) return {};
    auto excess = static_cast<std::size_t>(count - limit);
    std::vector<bool> gone(names.size(), false);
    std::vector<std::string> doomed;
    if (limit <= 0) return names;
    auto take = [&](std::size_t i) {
        gone[i] = true;
        doomed.push_back(names[i]);
        --excess;
    };
    // Items of another kind (a foreign hidden file) go first.
    for (std::size_t i = 0; i < names.size() && excess > 0; ++i)
        if (!keptAt(names[i]) || labelOf(names[i]).empty()) take(i);
    // The middle versions of each burst.
    std::vector<bool> middle(names.size(), false);
    for (std::size_t start = 0; start < names.size();) {
        std::size_t end = start + 1;
        while (end < names.size() && keptAt(names[end - 1]) && keptAt(names[end]) &&
               *keptAt(names[end]) - std::min(*keptAt(names[end]), *keptAt(names[end - 1])) <= burstGap)
            ++end;
        for (std::size_t i = start; i < end; ++i) {
            if (isLasting(labelOf(names[i]))) continue;
            bool earlier = false, later = false;
            for (std::size_t j = start; j < end; ++j) {
                if (j == i || labelOf(names[j]) != labelOf(names[i])) continue;
                (j < i ? earlier : later) = true;
            }
            middle[i] = earlier && later;
        }
        start = end;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == kept) gone[i] = true; // stays; not counted as gone
    for (std::size_t i = 0; i < names.size() && excess > 0; ++i)
        if (middle[i] && !gone[i]) take(i);
    for (std::size_t i = 0; i < names.size() && excess > 0; ++i)
        if (!gone[i] && !isLasting(labelOf(names[i]))) take(i);
    for (std::size_t i = 0; i < names.size() && excess > 0; ++i)
        if (!gone[i]) take(i);
    return doomed;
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

namespace {

void prune(const fs::path& dir, std::int64_t limit, const std::string& name);

// The newest version of the label in the document's folder `dir`.
std::optional<std::string> latestOf(const fs::path& dir, const std::string& label) {
    const auto kept = sortedNames(dir);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        if (labelOf(*it) == label) return *it;
    return std::nullopt;
}

std::string versionName(std::uint64_t time, const std::string& label, const fs::path& document) {
    return twentyDigits(time) + "-" + label + "-" + newUUID().substr(0, 8) + "-" +
           document.filename().string();
}

// Keeps one version in the document's folder `dir` and prunes the folder;
// returns the name of the version that holds the bytes.
std::string keepIn(const fs::path& dir, std::uint64_t time, std::int64_t limit, const Bytes& bytes,
                   const fs::path& document, const std::string& label) {
    createPrivateFolders(dir);
    // A save that starts over against a program rewriting the file keeps
    // the same version again and again: once is enough.
    const std::optional<std::string> latest = latestOf(dir, label);
    if (latest && fileHolds(dir / *latest, bytes)) return *latest;
    const std::string name = versionName(time, label, document);
    writePrivateFile(dir / name, bytes);
    prune(dir, limit, name);
    return name;
}

// The same for content made as it is written, never held whole: it is
// compared with the latest version of its label once written, by print.
std::string keepWritingIn(const fs::path& dir, std::uint64_t time, std::int64_t limit,
                          const FileSystem::Content& content, const fs::path& document,
                          const std::string& label) {
    createPrivateFolders(dir);
    const std::optional<std::string> latest = latestOf(dir, label);
    const std::string name = versionName(time, label, document);
    ContentPrinter printer;
    writePrivateFile(dir / name, [&](const std::function<void(FileSystem::Stretch)>& take) {
        content([&](FileSystem::Stretch s) {
            printer.add(s);
            take(s);
        });
    });
    if (latest && fileHolds(dir / *latest, printer.finish())) {
        ::unlink((dir / name).c_str());
        return *latest;
    }
    prune(dir, limit, name);
    return name;
}

// Removes what the limits leave no room for, now that `name` is kept.
void prune(const fs::path& dir, std::int64_t limit, const std::string& name) {
    std::vector<std::string> snapshots, others;
    for (auto& n : sortedNames(dir)) (isSnapshot(n) ? snapshots : others).push_back(std::move(n));
    std::vector<std::string> doomed = prunedOthers(others, limit, name);
    const auto count = static_cast<std::int64_t>(snapshots.size());
    for (std::int64_t i = 0; i < count - FileRecoveryStore::snapshotLimit; ++i)
        doomed.push_back(snapshots[static_cast<std::size_t>(i)]);
    for (const auto& n : doomed) {
        std::error_code ec;
        fs::remove_all(dir / n, ec);
        if (ec) throw FileError(ec, dir / n, "remove the old version");
    }
}

} // namespace

void FileRecoveryStore::keep(const Bytes& bytes, const fs::path& document, const std::string& label) {
    keepIn(folder(document), nanosecondsSince1970(now()), limit_, bytes, document, label);
}

fs::path FileRecoveryStore::keepLatest(const Bytes& bytes, const fs::path& document, const std::string& label,
                                       const fs::path& replacing) {
    const fs::path dir = folder(document);
    const std::string kept = keepIn(dir, nanosecondsSince1970(now()), limit_, bytes, document, label);
    // Only a version of this store's folder for the document, under the
    // label, that is not the one just kept.
    const std::string name = replacing.filename().string();
    if (!replacing.empty() && replacing.parent_path() == dir && name != kept && labelOf(name) == label) {
        std::error_code ec;
        fs::remove(replacing, ec);
    }
    return dir / kept;
}

void FileRecoveryStore::keepSnapshot(const Bytes& bytes, const fs::path& document) {
    if (snapshotDue(document)) keep(bytes, document, "snapshot");
}

void FileRecoveryStore::keepSnapshotWriting(const FileSystem::Content& content, const fs::path& document) {
    if (snapshotDue(document))
        keepWritingIn(folder(document), nanosecondsSince1970(now()), limit_, content, document, "snapshot");
}

FileRecoveryStore::Adoption FileRecoveryStore::adoptSnapshot(int from, const std::string& item,
                                                             const ContentPrint& print, const fs::path& document) {
    if (!snapshotDue(document)) return Adoption::notDue;
    const fs::path dir = folder(document);
    createPrivateFolders(dir);
    const int fd = ::openat(from, item.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Adoption::refused;
    struct stat st {};
    // Another name of the item would be made private with it, and another
    // user's file cannot be.
    const bool fits = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                      st.st_uid == ::geteuid() && static_cast<std::uint64_t>(st.st_size) == print.size &&
                      ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!fits) return Adoption::refused;
    const std::optional<std::string> latest = latestOf(dir, "snapshot");
    const std::string name = versionName(nanosecondsSince1970(now()), "snapshot", document);
    // Across file systems the move fails (EXDEV), and the item stays.
    if (::renameat(from, item.c_str(), AT_FDCWD, (dir / name).c_str()) != 0) return Adoption::refused;
    const int folderFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    if (latest && fileHolds(dir / *latest, print)) {
        ::unlink((dir / name).c_str());
        return Adoption::taken;
    }
    try {
        prune(dir, limit_, name);
    } catch (const std::exception&) {
    }
    return Adoption::taken;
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
