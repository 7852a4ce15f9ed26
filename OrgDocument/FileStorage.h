#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/UserError.h"

namespace quivane {

using Bytes = std::vector<std::uint8_t>;

// A failure of the operating system while reading or writing a file: the
// error code as the system gave it, and the path it concerned.
class FileError : public UserError {
public:
    FileError(std::error_code code, std::filesystem::path path, const char* doing);
    // With the whole sentence given.
    FileError(std::error_code code, std::filesystem::path path, std::string sentence);
    const std::error_code& code() const { return code_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::error_code code_;
    std::filesystem::path path_;
};

// What the file system says of a file without reading it: which item it
// is, its size and the times its content and its entry last changed
// (nanoseconds since the epoch). Two equal stamps of one path, taken as
// `FileSystem::stamp` gives them, mean that nothing wrote the file between.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const FileStamp&) const = default;
    // The same item with the same size and content time: nothing wrote it
    // since. The entry's time is left out, since an exchange of names
    // moves it without touching the content.
    bool sameContentAs(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified == o.modified;
    }
};

// A content told from every other by its length and SHA-256 digest, so that
// a file can be checked against bytes read earlier without holding them.
struct ContentPrint {
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> digest{};

    bool operator==(const ContentPrint&) const = default;
    static ContentPrint of(std::span<const std::uint8_t> bytes);
};

// The print of a content given a stretch at a time, in order.
class ContentPrinter {
  public:
    ContentPrinter();
    ~ContentPrinter();
    ContentPrinter(const ContentPrinter&) = delete;
    ContentPrinter& operator=(const ContentPrinter&) = delete;

    void add(std::span<const std::uint8_t> stretch);
    // The print of what was added; the printer is spent.
    ContentPrint finish();

  private:
    struct Digest;
    std::unique_ptr<Digest> digest_;
    std::uint64_t size_ = 0;
};

// Whether the regular file at `file` holds exactly `bytes`, compared a
// stretch at a time so that neither is copied; false when it is missing,
// unreadable or not a regular file. Never waits for a writer.
bool fileHolds(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
// The same for the bytes known by their print: a file of another size is
// not read.
bool fileHolds(const std::filesystem::path& file, const ContentPrint& print);

// Writes all of `bytes` to the open descriptor, again after an interrupted
// write. Throws FileError (naming `path`).
void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

// Every read and replacement of an Org file by the document layer goes
// through this, so that saving can be tested against a file system that
// changes between calls.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The whole content, or nothing when no item exists at the path. Only a
    // regular file is read: anything else (a folder, a named pipe, a device)
    // is a FileError, and reading never waits for a writer.
    virtual std::optional<Bytes> read(const std::filesystem::path& file) = 0;
    // The same for a file that other programs may write, held to `bound`: a
    // larger file throws FileReadError (its reason `tooLarge`, its sentence
    // naming the bound), and no more than the bound is ever held. By default
    // the content is read whole, then measured.
    virtual std::optional<Bytes> readBounded(const std::filesystem::path& file,
                                             const Bounds::FileBound& bound) {
        std::optional<Bytes> bytes = read(file);
        if (bytes && static_cast<std::int64_t>(bytes->size()) > bound.bytes)
            throw FileReadError(FileReadError::Reason::tooLarge, tooLargeFor(bound));
        return bytes;
    }
    // The same content handed to `take` a stretch at a time, in order, so
    // that a large file can be compared without being held whole; false
    // when no item exists at the path. By default one stretch, read whole.
    using Stretch = std::span<const std::uint8_t>;
    virtual bool readInStretches(const std::filesystem::path& file, const std::function<void(Stretch)>& take) {
        std::optional<Bytes> bytes = read(file);
        if (!bytes) return false;
        take(*bytes);
        return true;
    }
    // Makes `bytes` the file's content; returns what it held just before,
    // or nothing when it did not exist.
    virtual std::optional<Bytes> replace(const std::filesystem::path& file, const Bytes& bytes) = 0;
    // The file's stamp, once any later change of it must show in the stamp:
    // nothing for a missing or irregular file, and nothing while the clock
    // the system stamps changes with has not moved past the file's last
    // change (a change within the same tick of a coarse clock would keep its
    // times). A file system that cannot tell says nothing, and callers read.
    virtual std::optional<FileStamp> stamp(const std::filesystem::path& file) {
        (void)file;
        return std::nullopt;
    }
    // Whether `stamp` ever tells.
    virtual bool hasStamps() const { return false; }
    // Why a replacement of the file would be refused by its permissions or
    // its folder's, as a clause ("it is read-only on disk"); nothing when it
    // would be allowed or the file system cannot tell. Looked at, never
    // tried: nothing is written.
    virtual std::optional<std::string> writeRefusal(const std::filesystem::path& file) {
        (void)file;
        return std::nullopt;
    }

    // Takes a copy of bytes that would otherwise be lost ("external": what a
    // replacement swapped out; "leftover": what an interrupted replacement
    // left beside the file). A copy that cannot be made throws.
    using Keeper = std::function<void(const Bytes& bytes, const char* label)>;
    // The same replacement, handing what it swapped out to `keep` before
    // letting go of it when that differs from `expected` (the content last
    // read; nothing: the file did not exist), so that a change another
    // program wrote at the last moment is never held by the swapped-out item
    // alone. `keep` also receives the leftovers of interrupted replacements
    // that differ from the file.
    virtual std::optional<Bytes> replaceKeeping(const std::filesystem::path& file, const Bytes& bytes,
                                                const std::optional<Bytes>& expected, const Keeper& keep) {
        std::optional<Bytes> old = replace(file, bytes);
        if (old && (!expected || *old != *expected)) keep(*old, "external");
        return old;
    }
    // What a replacement that knew the content last read only by its print
    // swapped out: whether there was a file, and its content when that was
    // not the expected one (handed to the keeper already).
    struct SwappedOut {
        bool existed = false;
        std::optional<Bytes> unexpected;
        // The item written as it took the file's name, when the clock had
        // moved past its last write by then: a later stamp of the file with
        // the same device, item, size and modification time shows that
        // nothing wrote the file since (a write would have moved that
        // time). Nothing when the file system cannot tell.
        std::optional<FileStamp> made;
        // The swapped-out item was handed to the replacement's taker, which
        // took it away whole.
        bool taken = false;
        bool operator==(const SwappedOut&) const = default;
    };
    // Takes the item a replacement swapped out, once it is known to hold
    // the expected content and to be no longer the file, in place of its
    // removal: handed the open folder and the item's name, it moves the
    // item away and says so, or says no and leaves it to be removed.
    using Taker = std::function<bool(int folder, const std::string& item)>;
    // `replaceKeeping` against the print of the content last read (nothing:
    // the file did not exist). What the replacement swapped out is read
    // whole only when its print differs, so that a save of a large file
    // holds its own bytes and no second copy of the file.
    virtual SwappedOut replaceExpecting(const std::filesystem::path& file, const Bytes& bytes,
                                        const std::optional<ContentPrint>& expected, const Keeper& keep) {
        std::optional<Bytes> old = replace(file, bytes);
        SwappedOut out{old.has_value(), std::nullopt};
        if (old && (!expected || ContentPrint::of(*old) != *expected)) {
            keep(*old, "external");
            out.unexpected = std::move(old);
        }
        return out;
    }
    // Content made while it is written: it hands the bytes to its argument a
    // stretch at a time, in order. A replacement asks for it once.
    using Content = std::function<void(const std::function<void(Stretch)>& take)>;
    // Bytes already whole, as content (they must outlive it).
    static Content contentOf(const Bytes& bytes) {
        return [&bytes](const std::function<void(Stretch)>& take) { take(bytes); };
    }
    // Content gathered into bytes whole, for a reader that needs them so.
    static Bytes gathered(const Content& content) {
        Bytes bytes;
        content([&bytes](Stretch s) { bytes.insert(bytes.end(), s.begin(), s.end()); });
        return bytes;
    }
    // `replaceExpecting` with the content made as it is written, so that a
    // large file's new bytes are never held whole. By default they are
    // gathered first. `expectedStamp`, when given, is the file's stamp while
    // it held the expected content: a swapped-out file that was not written
    // since then needs no reading to be known as expected. `take`, when
    // given, may take the swapped-out item of the expected content instead
    // of its removal; a file system that cannot hand it over never asks.
    virtual SwappedOut replaceWriting(const std::filesystem::path& file, const Content& content,
                                      const std::optional<ContentPrint>& expected, const Keeper& keep,
                                      const std::optional<FileStamp>& expectedStamp, const Taker& take) {
        (void)expectedStamp;
        (void)take;
        return replaceExpecting(file, gathered(content), expected, keep);
    }
    // Hands `keep` what interrupted replacements of the file left beside it
    // and that differs from the file, then removes every such item handed
    // over or equal to the file; one that could not be kept stays. A file
    // system whose replacements leave nothing behind has nothing to sweep.
    virtual void sweepLeftovers(const std::filesystem::path& file, const Keeper& keep) {
        (void)file;
        (void)keep;
    }
};

// The file system of the machine. A replacement writes a hidden temporary
// item beside the file (".<name>.quivane-partial-<UUID>"), created private,
// given the file's mode and owner and flushed to disk, renames it
// ".<name>.quivane-<UUID>" once it is whole, then exchanges it with the file
// in one atomic step, so that the file always holds either the whole old or
// the whole new content; what was swapped out is read back and removed.
// Symbolic links are followed to the real file. Our own processes take turns
// on a folder through an advisory lock on it. A document whose permissions
// forbid us to write it is not replaced.
// The temporary item is made 0600 with O_EXCL; a new file takes its place with
// RENAME_NOREPLACE, an existing one is swapped with RENAME_EXCHANGE, and on a
// file system that cannot exchange the old content is read first and the item
// renamed over it. Linux has no file coordinator, so the folder's flock is the
// only turn-taking, and it dies with the process that held it.
class CoordinatedFileSystem : public FileSystem {
public:
    explicit CoordinatedFileSystem(bool writesInPlaceWhenDenied) : writesInPlaceWhenDenied_(writesInPlaceWhenDenied) {}

    bool writesInPlaceWhenDenied() const { return writesInPlaceWhenDenied_; }

    std::optional<Bytes> read(const std::filesystem::path& file) override;
    // Refused by its size before anything is read, and while it grows.
    std::optional<Bytes> readBounded(const std::filesystem::path& file,
                                     const Bounds::FileBound& bound) override;
    bool readInStretches(const std::filesystem::path& file, const std::function<void(Stretch)>& take) override;
    std::optional<Bytes> replace(const std::filesystem::path& file, const Bytes& bytes) override;
    std::optional<FileStamp> stamp(const std::filesystem::path& file) override;
    bool hasStamps() const override { return true; }
    // Decided as a replacement decides: a protected file, or a folder that
    // takes no new item (unless the file may be written in place).
    std::optional<std::string> writeRefusal(const std::filesystem::path& file) override;
    std::optional<Bytes> replaceKeeping(const std::filesystem::path& file, const Bytes& bytes,
                                        const std::optional<Bytes>& expected, const Keeper& keep) override;
    SwappedOut replaceExpecting(const std::filesystem::path& file, const Bytes& bytes,
                                const std::optional<ContentPrint>& expected, const Keeper& keep) override;
    // Goes through `replace` as the others do, which is then handed no
    // bytes: an override may refuse or count the replacement and passes the
    // call on, and the content is made as the temporary item is written.
    // The taker is asked only after an exchange of names, when the item
    // swapped out is the old file whole and has no other name.
    SwappedOut replaceWriting(const std::filesystem::path& file, const Content& content,
                              const std::optional<ContentPrint>& expected, const Keeper& keep,
                              const std::optional<FileStamp>& expectedStamp, const Taker& take) override;
    void sweepLeftovers(const std::filesystem::path& file, const Keeper& keep) override {
        removeLeftovers(file, keep);
    }

    // The steps of a replacement, in order, for tests that stop a save
    // between two of them (a kill there leaves the disk as it is).
    enum class Step {
        temporaryWritten, // the new content is flushed beside the file
        exchanged,        // the file holds it; the temporary name holds the old content
        swappedOutKept,   // what was swapped out is kept where it had to be
        finished,         // the temporary name is gone
    };
    std::function<void(Step)> onStep;
    // Replaces the item `name` of a folder the caller opened and checked, the
    // same way but never following a symbolic link: a link at the name is
    // refused. `shown` is the path the errors name.
    static std::optional<Bytes> replaceAt(int folder, const std::string& name, const std::filesystem::path& shown,
                                          const Bytes& bytes);

    // Whether a failure is a denied permission (EACCES or EPERM), looking
    // through nested exceptions to the innermost one.
    static bool isPermissionDenied(const std::exception& error);

    // Removes the temporary items of the file that an interrupted
    // replacement left beside it. Replacing a file does this first. With a
    // keeper (documents), a whole item whose bytes differ from the file's may
    // hold the only copy of a version (an outside change it swapped out, or
    // our own unsaved text): it is handed to `keep` first, and stays where it
    // is when keeping it fails. An item cut short while it was written holds
    // no version and goes unread. Without a keeper (files only we write)
    // leftovers go.
    static void removeLeftovers(const std::filesystem::path& file, const Keeper& keep = {});

    // The marker in the names of every item a replacement makes.
    static constexpr const char* marker = ".quivane-";
    // Whether a folder item's name is one of those a replacement makes
    // beside a file: never a file of anyone's own.
    static bool isReplacementItem(std::string_view item);

  private:
    struct Replacement {
        const std::optional<Bytes>* expected = nullptr; // with `keep`: the content last read
        const Keeper* keep = nullptr;
        const std::function<void(Step)>* onStep = nullptr;
        // With `keep`, instead of `expected`: the print of the content last
        // read. An old content with that print is compared, never read whole,
        // and `asExpected` tells the caller so.
        const std::optional<ContentPrint>* expectedPrint = nullptr;
        mutable bool asExpected = false;
        // The content to write in place of the bytes `replace` is handed.
        const Content* content = nullptr;
        // With `expectedPrint`: the file's stamp while it held that content.
        const std::optional<FileStamp>* expectedStamp = nullptr;
        // Set by the replacement: the item written as it took the name.
        mutable std::optional<FileStamp> made;
        // May take the swapped-out item of the expected content; set when it did.
        const Taker* take = nullptr;
        mutable bool taken = false;
        void step(Step s) const {
            if (onStep && *onStep) (*onStep)(s);
        }
    };
    static std::optional<Bytes> replaceIn(int dirfd, const std::string& name,
                                          const std::filesystem::path& file, const Content& content,
                                          bool writesInPlaceWhenDenied, const Replacement& how);

    bool writesInPlaceWhenDenied_;
};

// A new random UUID in its 36-character upper-case form.
std::string newUUID();

} // namespace quivane
