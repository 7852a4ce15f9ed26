#include "OrgDocument/FileStorage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "OrgCore/Support/LargeBuffers.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

std::string describe(const std::error_code& code, const fs::path& path, const char* doing) {
    return std::string("Couldn't ") + doing + " \"" + path.string() + "\": " + code.message() + ".";
}

[[noreturn]] void fail(int error, const fs::path& path, const char* doing) {
    throw FileError(std::error_code(error, std::generic_category()), path, doing);
}

// A file descriptor closed on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Hands the descriptor over, no longer closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes now, reporting the error a delayed write may surface here.
    int close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// Removes a named item of a folder on every path out, unless released.
class ItemGuard {
public:
    ItemGuard(int dirfd, std::string name) : dirfd_(dirfd), name_(std::move(name)) {}
    ItemGuard(const ItemGuard&) = delete;
    ItemGuard& operator=(const ItemGuard&) = delete;
    ~ItemGuard() {
        if (armed_) ::unlinkat(dirfd_, name_.c_str(), 0);
    }
    void release() { armed_ = false; }

private:
    int dirfd_;
    std::string name_;
    bool armed_ = true;
};

void writeContent(int fd, const FileSystem::Content& content, const fs::path& path) {
    content([&](FileSystem::Stretch s) { writeAll(fd, s, path); });
}

// Hands the content of an open file from its current offset to `take` a
// stretch at a time.
void eachStretch(int fd, const fs::path& path, const std::function<void(FileSystem::Stretch)>& take) {
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, path, "read");
        }
        if (n == 0) break;
        take(FileSystem::Stretch(buffer, static_cast<std::size_t>(n)));
    }
}

// From this size on a file is read straight into its buffer: below it the
// small buffer costs little, and a text of a few megabytes opens as before.
constexpr std::size_t readDirectFrom = std::size_t{32} << 20;

// A file of hundreds of megabytes is read straight into its buffer, whose
// pages are made present on several threads first: through a small buffer
// one thread copied it twice and stopped at every fresh page, a tenth of
// the opening of such a file. A file that grew meanwhile is read on to its
// end as before.
Bytes readAll(int fd, const fs::path& path) {
    Bytes out;
    struct stat st {};
    const std::size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (size >= readDirectFrom) {
        LargeBuffers::resizeReady(out, size, 8);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, out.data() + got, std::min<std::size_t>(size - got, std::size_t{1} << 30));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno, path, "read");
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
        if (got < size) return out;
    } else if (size > 0) {
        out.reserve(size);
    }
    eachStretch(fd, path, [&out](FileSystem::Stretch s) { out.insert(out.end(), s.begin(), s.end()); });
    return out;
}

// The content of an open file read from its start, unless its print is
// `expected`: then nothing, and the content is never held whole.
std::optional<Bytes> readUnlessPrinted(int fd, const fs::path& path, const ContentPrint& expected) {
    ContentPrinter printer;
    eachStretch(fd, path, [&](FileSystem::Stretch s) { printer.add(s); });
    if (printer.finish() == expected) return std::nullopt;
    if (::lseek(fd, 0, SEEK_SET) != 0) fail(errno, path, "read");
    return readAll(fd, path);
}

// The file a path names after following symbolic links, so that a link
// keeps pointing at the file it named and the file itself is replaced. A
// relative target is read from the real folder that holds the link, as the
// kernel reads it: the path may reach that folder through other links.
fs::path followLinks(const fs::path& file) {
    fs::path p = fs::absolute(file).lexically_normal();
    for (int hops = 0;; ++hops) {
        std::error_code folderError;
        const fs::path folder = fs::canonical(p.parent_path(), folderError);
        if (!folderError) p = folder / p.filename();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) return p;
            fail(errno, file, "look at");
        }
        if (!S_ISLNK(st.st_mode)) return p;
        if (hops == 40) fail(ELOOP, file, "follow the links of");
        std::error_code ec;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) throw FileError(ec, file, "follow the link");
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
}

// The permission bits a newly created file would get.
mode_t creationMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            unsigned mask = 0;
            for (char c : line.substr(6))
                if (c >= '0' && c <= '7') mask = mask * 8 + static_cast<unsigned>(c - '0');
            return static_cast<mode_t>(0666 & ~mask);
        }
    }
    return 0644;
}

bool isUUID(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The name a replacement writes its new content under until the content is
// whole and flushed; then it takes the temporary item's name.
constexpr std::string_view partialTag = "partial-";

// What a folder item is to the file `name`: nothing of it, a temporary or
// backup item holding a whole version, or a temporary item a replacement was
// still writing.
enum class Leftover { none, whole, partial };

Leftover leftoverOf(std::string_view item, const std::string& name) {
    const std::string prefix = "." + name + CoordinatedFileSystem::marker;
    if (item.substr(0, prefix.size()) != prefix) return Leftover::none;
    std::string_view rest = item.substr(prefix.size());
    if (rest.substr(0, partialTag.size()) == partialTag) {
        rest.remove_prefix(partialTag.size());
        return isUUID(rest) ? Leftover::partial : Leftover::none;
    }
    if (rest.substr(0, 7) == "backup-") rest.remove_prefix(7);
    return isUUID(rest) ? Leftover::whole : Leftover::none;
}

} // namespace

bool CoordinatedFileSystem::isReplacementItem(std::string_view item) {
    const std::size_t at = item.rfind(marker);
    if (item.size() < 2 || item.front() != '.' || at == std::string_view::npos || at < 2) return false;
    return leftoverOf(item, std::string(item.substr(1, at - 1))) != Leftover::none;
}

namespace {

void removeLeftoversIn(int dirfd, const std::string& name, const FileSystem::Keeper* keep) {
    const int listing = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        const Leftover kind = leftoverOf(entry->d_name, name);
        if (kind == Leftover::whole) leftovers.emplace_back(entry->d_name);
        // Cut short while its content was written (the folder is locked, so
        // no replacement is writing it now): a torn piece of a text that
        // the document still held, never a version of its own.
        if (kind == Leftover::partial) ::unlinkat(dirfd, entry->d_name, 0);
    }
    ::closedir(dir);
    if (leftovers.empty()) return;
    if (!keep || !*keep) {
        // Files only we write (settings, state): a leftover holds nothing
        // that the next write would not make again.
        for (const auto& item : leftovers)
            ::unlinkat(dirfd, item.c_str(), 0);
        return;
    }
    // A leftover is read before it goes: one that differs from the file may
    // be the last copy of a version. Both are compared by their prints, a
    // stretch at a time; only a leftover to keep is held whole.
    std::optional<ContentPrint> file;
    try {
        const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) fail(errno, name, "read");
        if (fd >= 0) {
            const Descriptor d(fd);
            ContentPrinter printer;
            eachStretch(fd, name, [&](FileSystem::Stretch s) { printer.add(s); });
            file = printer.finish();
        }
    } catch (const std::exception&) {
        return;
    }
    for (const auto& item : leftovers) {
        std::optional<Bytes> bytes;
        try {
            const int fd = ::openat(dirfd, item.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT) continue;
                fail(errno, item, "read");
            }
            const Descriptor d(fd);
            bytes = file ? readUnlessPrinted(fd, item, *file) : std::optional(readAll(fd, item));
        } catch (const std::exception&) {
            continue;
        }
        if (bytes) {
            try {
                (*keep)(*bytes, "leftover");
            } catch (const std::exception&) {
                continue;
            }
        }
        ::unlinkat(dirfd, item.c_str(), 0);
    }
}

// Whether writing the existing file `name` is denied to this process: its
// owner (us) took away its own write permission, or its permissions or
// attributes keep us out.
bool isWriteProtected(int dirfd, const std::string& name, const struct stat& st) {
    if (st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR) == 0) return true;
    return ::faccessat(dirfd, name.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

// Holds an exclusive advisory lock on a folder, so that two of our processes
// never replace files in it at once. The lock dies with the process.
class FolderLock {
public:
    FolderLock(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_.get() < 0) fail(errno, dir, "open the folder");
        lock(dir);
    }
    // The folder open at `folder`, locked through its own open description.
    FolderLock(int folder, const fs::path& shown) : fd_(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_.get() < 0) fail(errno, shown, "open the folder");
        lock(shown);
    }
    int fd() const { return fd_.get(); }

private:
    void lock(const fs::path& dir) {
        while (::flock(fd_.get(), LOCK_EX) != 0)
            if (errno != EINTR) fail(errno, dir, "lock the folder");
    }

    Descriptor fd_;
};

void syncFolder(int dirfd) { ::fsync(dirfd); }

// Writes the content of the open file `from` (read from its start) over the
// content of an open file from its start, keeping the file (and every other
// name it has). Room for a longer content is taken first, so that a full
// disk refuses the write before any of the file is overwritten.
void overwrite(int fd, const fs::path& file, int from) {
    struct stat st {};
    if (::fstat(from, &st) != 0) fail(errno, file, "write");
    const off_t size = st.st_size;
    if (::lseek(fd, 0, SEEK_SET) != 0 || ::lseek(from, 0, SEEK_SET) != 0) fail(errno, file, "write");
    if (size > 0) {
        const int reserved = ::posix_fallocate(fd, 0, size);
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) fail(reserved, file, "write");
    }
    off_t copied = 0;
    eachStretch(from, file, [&](FileSystem::Stretch s) {
        writeAll(fd, s, file);
        copied += static_cast<off_t>(s.size());
    });
    if (copied != size) fail(EIO, file, "write");
    if (::ftruncate(fd, size) != 0) fail(errno, file, "write");
    if (::fsync(fd) != 0) fail(errno, file, "write");
}

bool cannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

FileStamp stampOf(const struct stat& st) {
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

} // namespace

void writeAll(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, path, "write");
        }
        done += static_cast<std::size_t>(n);
    }
}

FileError::FileError(std::error_code code, std::filesystem::path path, const char* doing)
    : UserError(describe(code, path, doing)), code_(code), path_(std::move(path)) {}

FileError::FileError(std::error_code code, std::filesystem::path path, std::string sentence)
    : UserError(sentence), code_(code), path_(std::move(path)) {}

std::string newUUID() {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("The system could not supply random bytes.");
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0F) | 0x40);
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[raw[i] >> 4];
        out += digits[raw[i] & 15];
    }
    return out;
}

struct ContentPrinter::Digest {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Digest() { EVP_MD_CTX_free(context); }
};

ContentPrinter::ContentPrinter() : digest_(std::make_unique<Digest>()) {
    if (!digest_->context || EVP_DigestInit_ex(digest_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("The system could not compute a SHA-256 digest.");
}

ContentPrinter::~ContentPrinter() = default;

void ContentPrinter::add(std::span<const std::uint8_t> stretch) {
    if (stretch.empty()) return;
    EVP_DigestUpdate(digest_->context, stretch.data(), stretch.size());
    size_ += stretch.size();
}

ContentPrint ContentPrinter::finish() {
    ContentPrint print;
    print.size = size_;
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest_->context, print.digest.data(), &length);
    return print;
}

ContentPrint ContentPrint::of(std::span<const std::uint8_t> bytes) {
    ContentPrinter printer;
    printer.add(bytes);
    return printer.finish();
}

namespace {

// The file opened for reading once it is known to be a regular file; -1
// when no item exists at the path.
int openRegular(const fs::path& file) {
    // Without O_NONBLOCK, opening a named pipe waits for a writer, forever
    // when there is none; the kind of item is known only once it is open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        fail(errno, file, "read");
    }
    Descriptor d(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(errno, file, "read");
    if (!S_ISREG(st.st_mode)) {
        const char* kind = S_ISDIR(st.st_mode)                          ? "a folder"
                           : S_ISFIFO(st.st_mode)                       ? "a named pipe"
                           : S_ISSOCK(st.st_mode)                       ? "a socket"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                        : "not a file";
        throw FileError(std::error_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::generic_category()), file,
                        "Couldn't read \"" + file.string() + "\": it is " + kind +
                            ", and only regular files are opened as documents.");
    }
    return d.release();
}

} // namespace

std::optional<Bytes> CoordinatedFileSystem::read(const fs::path& file) {
    const int fd = openRegular(file);
    if (fd < 0) return std::nullopt;
    Descriptor d(fd);
    return readAll(fd, file);
}

std::optional<Bytes> CoordinatedFileSystem::readBounded(const fs::path& file,
                                                        const Bounds::FileBound& bound) {
    const int fd = openRegular(file);
    if (fd < 0) return std::nullopt;
    Descriptor d(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(errno, file, "read");
    const auto tooLarge = [&] { return FileReadError(FileReadError::Reason::tooLarge, tooLargeFor(bound)); };
    if (st.st_size > bound.bytes) throw tooLarge();
    Bytes out;
    out.reserve(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
    eachStretch(fd, file, [&](Stretch s) {
        if (static_cast<std::int64_t>(out.size() + s.size()) > bound.bytes) throw tooLarge();
        out.insert(out.end(), s.begin(), s.end());
    });
    return out;
}

bool CoordinatedFileSystem::readInStretches(const fs::path& file, const std::function<void(Stretch)>& take) {
    const int fd = openRegular(file);
    if (fd < 0) return false;
    Descriptor d(fd);
    eachStretch(fd, file, take);
    return true;
}

namespace {

// Hands the regular file at `file`, of `size` bytes, to `take` a stretch at
// a time until `take` says no more; false when the file is missing,
// unreadable, not a regular file or of another size, or `take` stopped.
template <typename Take> bool readSized(const fs::path& file, std::uint64_t size, Take&& take) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    Descriptor d(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size)
        return false;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        if (!take(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)))) return false;
    }
}

} // namespace

bool fileHolds(const fs::path& file, std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    return readSized(file, bytes.size(),
                     [&](std::span<const std::uint8_t> s) {
                         if (s.size() > bytes.size() - at || std::memcmp(s.data(), bytes.data() + at, s.size()) != 0)
                             return false;
                         at += s.size();
                         return true;
                     }) &&
           at == bytes.size();
}

bool fileHolds(const fs::path& file, const ContentPrint& print) {
    ContentPrinter printer;
    return readSized(file, print.size,
                     [&](std::span<const std::uint8_t> s) {
                         printer.add(s);
                         return true;
                     }) &&
           printer.finish() == print;
}

std::optional<FileStamp> CoordinatedFileSystem::stamp(const fs::path& file) {
    // The clock is read before the file: a change made after the look gets
    // a time at least this late, so it cannot keep the times seen.
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return std::nullopt;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto nanoseconds = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
    };
    const FileStamp stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                          static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
    if (nanoseconds(now) <= std::max(stamp.modified, stamp.changed)) return std::nullopt;
    return stamp;
}

std::optional<std::string> CoordinatedFileSystem::writeRefusal(const fs::path& file) {
    const fs::path target = followLinks(file);
    const int dirfd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return std::nullopt; // the save says what is wrong
    const Descriptor folder(dirfd);
    const std::string name = target.filename().string();
    struct stat st {};
    const bool exists = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(st.st_mode)) return std::nullopt;
    if (exists && isWriteProtected(dirfd, name, st)) return "it is read-only on disk";
    // The new content is written beside the file first.
    if (::faccessat(dirfd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return "it is on a read-only file system";
        if ((errno == EACCES || errno == EPERM) && !(writesInPlaceWhenDenied_ && exists))
            return "its folder is read-only";
    }
    // A folder its owner made read-only is so for the owner whatever the
    // system would let through, as a file is.
    struct stat folderStat {};
    if (::fstat(dirfd, &folderStat) == 0 && folderStat.st_uid == ::geteuid() && (folderStat.st_mode & S_IWUSR) == 0 &&
        !(writesInPlaceWhenDenied_ && exists))
        return "its folder is read-only";
    return std::nullopt;
}

namespace {
// What `replaceKeeping` asks of the `replace` it calls on this thread. It goes
// through the virtual `replace`, so that a subclass watching or refusing
// replacements sees these too.
thread_local const void* pendingReplacement = nullptr;
} // namespace

std::optional<Bytes> CoordinatedFileSystem::replace(const fs::path& file, const Bytes& bytes) {
    const Replacement plain{nullptr, nullptr, &onStep};
    // The caller's own, which may learn from the replacement.
    const Replacement& how =
        pendingReplacement ? *static_cast<const Replacement*>(std::exchange(pendingReplacement, nullptr)) : plain;
    const fs::path target = followLinks(file);
    const FolderLock lock(target.parent_path());
    const Content given = how.content ? Content() : contentOf(bytes);
    return replaceIn(lock.fd(), target.filename().string(), file, how.content ? *how.content : given,
                     writesInPlaceWhenDenied_, how);
}

std::optional<Bytes> CoordinatedFileSystem::replaceKeeping(const fs::path& file, const Bytes& bytes,
                                                           const std::optional<Bytes>& expected,
                                                           const Keeper& keep) {
    const Replacement how{&expected, &keep, &onStep};
    struct Clear {
        ~Clear() { pendingReplacement = nullptr; }
    } clear;
    pendingReplacement = &how;
    std::optional<Bytes> old = replace(file, bytes);
    // An override that replaced the file without this class: kept afterwards.
    if (pendingReplacement == &how && old && (!expected || *old != *expected)) keep(*old, "external");
    return old;
}

FileSystem::SwappedOut CoordinatedFileSystem::replaceExpecting(const fs::path& file, const Bytes& bytes,
                                                              const std::optional<ContentPrint>& expected,
                                                              const Keeper& keep) {
    const Replacement how{nullptr, &keep, &onStep, &expected};
    struct Clear {
        ~Clear() { pendingReplacement = nullptr; }
    } clear;
    pendingReplacement = &how;
    std::optional<Bytes> old = replace(file, bytes);
    if (how.asExpected) return {true, std::nullopt};
    SwappedOut out{old.has_value(), std::nullopt};
    if (old && (!expected || ContentPrint::of(*old) != *expected)) {
        // An override that replaced the file without this class: kept here.
        if (pendingReplacement == &how) keep(*old, "external");
        out.unexpected = std::move(old);
    }
    return out;
}

FileSystem::SwappedOut CoordinatedFileSystem::replaceWriting(const fs::path& file, const Content& content,
                                                             const std::optional<ContentPrint>& expected,
                                                             const Keeper& keep,
                                                             const std::optional<FileStamp>& expectedStamp,
                                                             const Taker& take) {
    Replacement how{nullptr, &keep, &onStep, &expected};
    how.content = &content;
    how.expectedStamp = &expectedStamp;
    how.take = &take;
    struct Clear {
        ~Clear() { pendingReplacement = nullptr; }
    } clear;
    pendingReplacement = &how;
    static const Bytes none;
    std::optional<Bytes> old = replace(file, none);
    // An override that took the call and replaced the file without this
    // class cannot have written the content: it was handed no bytes.
    if (pendingReplacement == &how)
        throw std::logic_error("A replacement made as it is written was not made.");
    if (how.asExpected) return {true, std::nullopt, how.made, how.taken};
    SwappedOut out{old.has_value(), std::nullopt, how.made};
    if (old && (!expected || ContentPrint::of(*old) != *expected)) out.unexpected = std::move(old);
    return out;
}

std::optional<Bytes> CoordinatedFileSystem::replaceAt(int folder, const std::string& name,
                                                      const fs::path& shown, const Bytes& bytes) {
    const FolderLock lock(folder, shown);
    return replaceIn(lock.fd(), name, shown, contentOf(bytes), false, Replacement{});
}

namespace {

using ReplaceStep = CoordinatedFileSystem::Step;

// What the caller of a replacement asks of it, as its steps read it.
struct Asked {
    const std::optional<Bytes>* expected = nullptr; // with `keep`: the content last read
    const FileSystem::Keeper* keep = nullptr;
    // With `keep`, instead of `expected`: the print of the content last read.
    const std::optional<ContentPrint>* expectedPrint = nullptr;
    bool* asExpected = nullptr; // set when an old content had that print
    const std::function<void(ReplaceStep)>* onStep = nullptr;
    // With `expectedPrint`: the file's stamp while it held that content.
    const std::optional<FileStamp>* expectedStamp = nullptr;
    // May take the swapped-out item of the expected content; `taken` is set
    // when it did.
    const FileSystem::Taker* take = nullptr;
    bool* taken = nullptr;
    void step(ReplaceStep s) const {
        if (onStep && *onStep) (*onStep)(s);
    }
};

// One replacement of a folder's item, in the steps replaceIn takes: what
// stands at the name now, the new content written beside it, and the way
// it takes the name (written over, renamed to it, or exchanged with it).
class ItemReplacement {
  public:
    ItemReplacement(int dirfd, const std::string& name, const fs::path& file, const Asked& how)
        : dirfd_(dirfd), name_(name), file_(file), how_(how) {}

    // Looks at what stands at the name: nothing, or a regular file that is
    // not write-protected.
    void lookAtExisting() {
        exists_ = ::fstatat(dirfd_, name_.c_str(), &st_, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists_ && errno != ENOENT) fail(errno, file_, "look at");
        // A link standing at the name now was put there after it was resolved:
        // never write through it.
        if (exists_ && S_ISLNK(st_.st_mode)) fail(ELOOP, file_, "replace");
        if (exists_ && !S_ISREG(st_.st_mode)) fail(EISDIR, file_, "replace");
        foundAsStamped_ = exists_ && how_.expectedStamp && *how_.expectedStamp &&
                          stampOf(st_) == **how_.expectedStamp;

        // A person who took away the write permission of a document (or one
        // whose permissions keep us out) has protected it: the exchange below
        // would replace it all the same, so it is refused as a write in place
        // would be.
        if (exists_ && how_.keep && isWriteProtected(dirfd_, name_, st_))
            throw FileError(std::error_code(EACCES, std::generic_category()), file_,
                            "Couldn't write \"" + file_.string() + "\": it is read-only on disk.");
    }

    bool exists() const { return exists_; }
    bool hasOtherNames() const { return exists_ && st_.st_nlink > 1; }

    // The item written, once the clock has moved past its last write: any
    // write after this moment, when it takes the file's name, stamps it
    // with a later modification time. Nothing while the clock stands at
    // that write's tick.
    std::optional<FileStamp> madeStamp() const {
        timespec now{};
        if (!made_ || ::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 || nanoseconds(now) <= made_->modified)
            return std::nullopt;
        return made_;
    }

    // When no item could be made beside the file (`error` from making it):
    // the file itself is written, where the caller allows that.
    std::optional<Bytes> writeInPlace(int error, const FileSystem::Content& content,
                                      bool writesInPlaceWhenDenied) {
        if (writesInPlaceWhenDenied && (error == EACCES || error == EPERM)) {
            // The folder takes no new items: write the file itself.
            std::optional<Bytes> old = exists_ ? oldContentAt(name_) : std::nullopt;
            keepOld(old);
            const int out = ::openat(dirfd_, name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (out < 0) fail(errno, file_, "write");
            Descriptor o(out);
            writeContent(out, content, file_);
            if (::fsync(out) != 0) fail(errno, file_, "write");
            if (o.close() != 0) fail(errno, file_, "write");
            return old;
        }
        if (error == EACCES || error == EPERM)
            // The file may well be writable: it is the folder that refuses,
            // and "Permission denied" alone would point at the file.
            throw FileError(
                std::error_code(error, std::generic_category()), file_,
                "Couldn't write \"" + file_.string() +
                    "\": its folder doesn't let a new file be made, and saving first writes the new "
                    "text to a temporary file beside it.");
        fail(error, file_, "write");
    }

    // Writes and flushes the content into the item `fd` opened as
    // `partialName`, with the file's owner and mode, then names it
    // `tempName`.
    void writeTemporary(int fd, const std::string& partialName, const std::string& tempName,
                        const FileSystem::Content& content) {
        ItemGuard partialGuard(dirfd_, partialName);
        Descriptor d(fd);
        writeContent(fd, content, file_);
        if (exists_) {
            // The owner where we may set it; the mode always, after the
            // owner, since changing the owner can clear mode bits.
            if (::fchown(fd, st_.st_uid, st_.st_gid) != 0 && errno != EPERM)
                fail(errno, file_, "keep the owner of");
        }
        const mode_t mode = exists_ ? static_cast<mode_t>(st_.st_mode & 07777) : creationMode();
        if (::fchmod(fd, mode) != 0) fail(errno, file_, "keep the permissions of");
        if (::fsync(fd) != 0) fail(errno, file_, "write");
        struct stat made {};
        if (::fstat(fd, &made) == 0) made_ = stampOf(made);
        if (d.close() != 0) fail(errno, file_, "write");
        if (::renameat(dirfd_, partialName.c_str(), dirfd_, tempName.c_str()) != 0)
            fail(errno, file_, "write");
        partialGuard.release();
    }

    // The file has other names, which an exchange would leave holding
    // the old content: the file itself is written over, from the
    // temporary item (the content is made only once). That item, flushed
    // already, stays until the file holds its content, so that a kill or
    // failure in between leaves it for the next sweep. What the file held
    // is read through the same descriptor that writes it, so that a
    // program renaming another version over the name meanwhile keeps its
    // version there.
    std::optional<Bytes> overwriteFromTemporary(const std::string& tempName, ItemGuard& tempGuard) {
        const int written = ::openat(dirfd_, tempName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (written < 0) fail(errno, file_, "write");
        const Descriptor w(written);
        const int fd = ::openat(dirfd_, name_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) fail(errno, file_, "write");
        Descriptor d(fd);
        std::optional<Bytes> old = oldContent(fd);
        keepOld(old);
        tempGuard.release();
        overwrite(fd, file_, written);
        if (d.close() != 0) fail(errno, file_, "write");
        how_.step(ReplaceStep::exchanged);
        ::unlinkat(dirfd_, tempName.c_str(), 0);
        syncFolder(dirfd_);
        how_.step(ReplaceStep::finished);
        return old;
    }

    // A new file takes the name unless someone created the file meanwhile;
    // false then, and it is swapped with like any other.
    bool renameNew(const std::string& tempName, ItemGuard& tempGuard) {
        if (::renameat2(dirfd_, tempName.c_str(), dirfd_, name_.c_str(), RENAME_NOREPLACE) == 0) {
            tempGuard.release();
            syncFolder(dirfd_);
            return true;
        }
        const int error = errno;
        if (cannotExchange(error)) {
            if (::renameat(dirfd_, tempName.c_str(), dirfd_, name_.c_str()) != 0) fail(errno, file_, "write");
            tempGuard.release();
            syncFolder(dirfd_);
            return true;
        }
        if (error != EEXIST) fail(error, file_, "write");
        return false;
    }

    // The temporary item and the file exchange names, or, where the file
    // system cannot, the item is renamed over the file.
    std::optional<Bytes> exchange(const std::string& tempName, ItemGuard& tempGuard) {
        if (::renameat2(dirfd_, tempName.c_str(), dirfd_, name_.c_str(), RENAME_EXCHANGE) == 0)
            return afterExchange(tempName, tempGuard);
        const int error = errno;
        if (!cannotExchange(error)) fail(error, file_, "write");
        // A file system that cannot exchange: read the old content, keep it if
        // it must be, then rename over it (still atomic for the file; a change
        // between the two steps by a program that does not take our lock goes
        // unseen).
        std::optional<Bytes> old = oldContentAt(name_);
        keepOld(old);
        if (::renameat(dirfd_, tempName.c_str(), dirfd_, name_.c_str()) != 0) fail(errno, file_, "write");
        tempGuard.release();
        syncFolder(dirfd_);
        return old;
    }

  private:
    // The temporary name now holds what the file held, perhaps a change
    // another program wrote after the caller's last read: it is removed
    // only once it was read and, when it is such a change, kept. Until
    // then a kill leaves it beside the file, where the next sweep finds
    // it differing from the file.
    std::optional<Bytes> afterExchange(const std::string& tempName, ItemGuard& tempGuard) {
        syncFolder(dirfd_);
        how_.step(ReplaceStep::exchanged);
        tempGuard.release();
        std::optional<Bytes> old = oldContentAt(tempName);
        if (!old && *how_.asExpected && takenAway(tempName)) {
            how_.step(ReplaceStep::swappedOutKept);
            how_.step(ReplaceStep::finished);
            return std::nullopt;
        }
        try {
            keepOld(old);
        } catch (const std::exception&) {
            // No copy could be made: the item stays for the next sweep, and
            // the caller still learns what it held.
            return old ? std::move(old) : *how_.asExpected ? std::nullopt : std::optional<Bytes>(Bytes{});
        }
        how_.step(ReplaceStep::swappedOutKept);
        ::unlinkat(dirfd_, tempName.c_str(), 0);
        how_.step(ReplaceStep::finished);
        return old ? std::move(old) : *how_.asExpected ? std::nullopt : std::optional<Bytes>(Bytes{});
    }

    // Whether the caller's taker took the swapped-out item, which holds the
    // expected content, away whole. It is never the file's any more: the
    // exchange gave the file the new item, and an old file with other names
    // is written over instead. A taker that fails leaves it to be removed.
    bool takenAway(const std::string& item) const {
        if (!how_.take || !*how_.take) return false;
        try {
            *how_.taken = (*how_.take)(dirfd_, item);
        } catch (const std::exception&) {
            *how_.taken = false;
        }
        return *how_.taken;
    }

    // Hands an old content that is about to be lost to the keeper, when it
    // is not the content the caller last read.
    void keepOld(const std::optional<Bytes>& old) const {
        if (!old || !how_.keep || !*how_.keep) return;
        if (how_.expected && *how_.expected && **how_.expected == *old) return;
        (*how_.keep)(*old, "external");
    }

    // What an open item about to be lost holds, read from its start. A
    // caller that expects a content by its print learns only that the item
    // holds it, and then nothing is read whole.
    std::optional<Bytes> oldContent(int fd) const {
        if (how_.expectedPrint && *how_.expectedPrint) {
            if (unwrittenSinceStamped(fd)) {
                *how_.asExpected = true;
                return std::nullopt;
            }
            std::optional<Bytes> old = readUnlessPrinted(fd, file_, **how_.expectedPrint);
            if (!old) *how_.asExpected = true;
            return old;
        }
        return readAll(fd, file_);
    }

    // Whether the open item is the file as the caller's stamp found it
    // holding the expected content, written by nobody since: it stood at
    // the name with that very stamp (its entry's time too) when this
    // replacement began, and a write after that stamp, which was taken once
    // the clock had moved past the file's last change, would have moved its
    // modification time. An exchange of names moves the entry's time, so
    // only the item, its size and that time are compared here.
    bool unwrittenSinceStamped(int fd) const {
        if (!foundAsStamped_ || (*how_.expectedPrint)->size != static_cast<std::uint64_t>(st_.st_size))
            return false;
        struct stat now {};
        if (::fstat(fd, &now) != 0) return false;
        return stampOf(now).sameContentAs(stampOf(st_));
    }

    std::optional<Bytes> oldContentAt(const std::string& item) const {
        const int fd = ::openat(dirfd_, item.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return std::nullopt;
            fail(errno, file_, "read");
        }
        Descriptor d(fd);
        return oldContent(fd);
    }

    int dirfd_;
    const std::string& name_;
    const fs::path& file_;
    const Asked how_;
    struct stat st_ {};
    bool exists_ = false;
    std::optional<FileStamp> made_;
    bool foundAsStamped_ = false; // the file stood at the name with the caller's stamp
};

} // namespace

std::optional<Bytes> CoordinatedFileSystem::replaceIn(int dirfd, const std::string& name,
                                                      const fs::path& file, const Content& content,
                                                      bool writesInPlaceWhenDenied, const Replacement& how) {
    removeLeftoversIn(dirfd, name, how.keep);
    ItemReplacement item(dirfd, name, file,
                         Asked{how.expected, how.keep, how.expectedPrint, &how.asExpected, how.onStep,
                               how.expectedStamp, how.take, &how.taken});
    item.lookAtExisting();

    const std::string id = newUUID();
    const std::string tempName = "." + name + marker + id;
    // The content is written under a name of its own, which it leaves once
    // it is whole and flushed: a kill meanwhile leaves a torn item that the
    // next sweep removes, instead of one kept as a version.
    const std::string partialName = "." + name + marker + std::string(partialTag) + id;
    const int fd = ::openat(dirfd, partialName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        return item.writeInPlace(error, content, writesInPlaceWhenDenied);
    }
    item.writeTemporary(fd, partialName, tempName, content);
    ItemGuard tempGuard(dirfd, tempName);
    how.step(Step::temporaryWritten);

    if (item.hasOtherNames()) return item.overwriteFromTemporary(tempName, tempGuard);
    how.made = item.madeStamp();
    if (!item.exists() && item.renameNew(tempName, tempGuard)) return std::nullopt;
    return item.exchange(tempName, tempGuard);
}

bool CoordinatedFileSystem::isPermissionDenied(const std::exception& error) {
    auto denied = [](const std::error_code& c) {
        return c.category() == std::generic_category() || c.category() == std::system_category()
                   ? (c.value() == EACCES || c.value() == EPERM)
                   : false;
    };
    if (auto f = dynamic_cast<const FileError*>(&error); f && denied(f->code())) return true;
    if (auto s = dynamic_cast<const std::system_error*>(&error); s && denied(s->code())) return true;
    if (auto f = dynamic_cast<const fs::filesystem_error*>(&error); f && denied(f->code())) return true;
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& inner) {
        return isPermissionDenied(inner);
    } catch (...) {
    }
    return false;
}

void CoordinatedFileSystem::removeLeftovers(const fs::path& file, const Keeper& keep) {
    const fs::path target = followLinks(file);
    const FolderLock lock(target.parent_path());
    removeLeftoversIn(lock.fd(), target.filename().string(), &keep);
}

} // namespace quivane
