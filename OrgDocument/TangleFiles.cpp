/*
 * Tangled files reach the disk in two stages that share the `Target` records. `review` works out
 * where each file lands, notes the identity of the nearest folder that exists, and puts together
 * the listing and any question. `write` takes those records, checks all of them in a first pass
 * that creates nothing, then goes through them again to write. It reaches files through open
 * folder descriptors, so a folder swapped after the review is noticed by its device and inode
 * numbers.
 */
#include "OrgDocument/TangleFiles.h"

#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quivane::TangleFiles {

namespace fs = std::filesystem;

namespace {

// Owns one file descriptor and closes it on destruction; -1 stands for none. It can be moved but
// not copied, since two owners would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Swapping leaves the old descriptor with the moved-from object, which closes it when it goes
    // out of scope. `openFolder` relies on this to let go of each parent folder as it steps down.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::u16string shown(const fs::path& path) {
    return utf8ToUtf16(path.string());
}

[[noreturn]] void fail(int error, const fs::path& path, const char* doing) {
    throw FileError(std::error_code(error, std::generic_category()), path, doing);
}

// Compares whole components, so /a/bc is not under /a/b, while a folder counts as under itself.
// Nothing is looked up on disk: both paths must already be normalised the same way.
bool isUnder(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue; // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Nothing when no link stands there or the path can't be looked at. A link whose text can't be
// read gives an empty string, which keeps it distinct from no link when `checkPath` compares.
std::optional<std::string> linkText(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

bool isOrgFile(const fs::path& path) {
    const auto extension = path.extension().string();
    return extension == ".org" || extension == ".org_archive";
}

// Three octal digits: 0755 shifted by 6, 3 and 0 gives 7, 5 and 5. Higher bits are left out, as
// they are in `setMode`.
std::u16string modeText(int mode) {
    std::u16string text;
    for (int shift = 6; shift >= 0; shift -= 3)
        text += static_cast<char16_t>(u'0' + ((mode >> shift) & 7));
    return text;
}

std::u16string describe(const Target& target) {
    std::u16string text = shown(target.path);
    if (target.written != target.path)
        text += u" (through a symbolic link to " + shown(target.written) + u")";
    return text;
}

std::u16string joined(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? std::u16string(separator) : u"") + parts[i];
    return out;
}

[[noreturn]] void becameLink(const Target& target) {
    throw Refused(u"Tangling didn't write " + shown(target.path) +
                  u": a symbolic link stands there that wasn't there when the tangle was confirmed.");
}

[[noreturn]] void folderChanged(const Target& target) {
    throw Refused(u"Tangling didn't write " + shown(target.path) +
                  u": its folder changed after the tangle was confirmed.");
}

// The link at the tangled path must be the one the review saw, or none.
void checkPath(const Target& target) {
    const auto link = linkText(target.path);
    if (link != target.link) becameLink(target);
}

// The reviewed folder of a target, opened and checked, with the folders
// below it created (when the file asks for that) without following links.
Descriptor openFolder(const Target& target) {
    Descriptor folder(::open(target.anchor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        // These errors mean the folder is gone, is no longer a folder or is reached through a loop
        // of links, so the review no longer holds. Others, such as a denied permission, are
        // reported as file errors.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) folderChanged(target);
        fail(errno, target.anchor, "open the folder");
    }
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) fail(errno, target.anchor, "look at");
    // The same path can lead to a different folder by now; only the identity noted in the review
    // tells.
    if (st.st_dev != target.device || st.st_ino != target.inode) folderChanged(target);
    fs::path reached = target.anchor;
    for (const auto& name : target.missing) {
        reached /= name;
        if (!target.file.makeDirectories) fail(ENOENT, reached, "write into");
        // An existing folder is accepted, because an earlier target of the same run may have
        // created it. The open below refuses a link under that name. Both calls work relative to
        // the folder already open, so renaming something higher up can't redirect them.
        if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            fail(errno, reached, "create");
        Descriptor next(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            if (errno == ELOOP || errno == ENOTDIR) folderChanged(target);
            fail(errno, reached, "open the folder");
        }
        folder = std::move(next);
    }
    return folder;
}

void setMode(int folder, const std::string& name, const Target& target) {
    // O_NONBLOCK keeps the open from hanging if a named pipe stands there; the check for a regular
    // file then rejects it. The mode is changed through this descriptor, so it applies to the very
    // file that was checked.
    Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ELOOP) becameLink(target);
        fail(errno, target.path, "set the mode of");
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) fail(EINVAL, target.path, "set the mode of");
    // Only permission bits: a mode never adds set-user-ID, set-group-ID or sticky.
    if (::fchmod(file.get(), static_cast<mode_t>(*target.file.mode & 0777)) != 0)
        fail(errno, target.path, "set the mode of");
}

} // namespace

Refused::Refused(const std::u16string& message) : UserError(utf16ToUtf8(message)) {}

// Each output file becomes a `Target` holding both its path as tangled and its resolved path. The
// state of the disk noted here is what `write` later compares against, so a review grows stale
// when folders or links change.
Review review(const Tangle::Output& output, const fs::path& orgFile) {
    const fs::path org = fs::absolute(orgFile).lexically_normal();
    const fs::path folder = org.parent_path();
    std::error_code ec;
    fs::path realFolder = fs::canonical(folder, ec);
    if (ec) realFolder = folder;
    const fs::path realOrg = fs::weakly_canonical(org, ec);
    struct stat orgStat {};
    const bool orgExists = ::stat(org.c_str(), &orgStat) == 0;

    Review result;
    result.blocks = output.blocks;
    std::vector<std::u16string> lines;
    std::vector<std::u16string> outside;
    std::vector<std::u16string> orgFiles;
    for (const auto& file : output.files) {
        Target target;
        target.file = file;
        fs::path path(utf16ToUtf8(file.path));
        // Relative paths count from the Org file's folder, not from the process's working
        // directory.
        if (path.is_relative()) path = folder / path;
        target.path = path.lexically_normal();
        target.link = linkText(target.path);
        std::error_code pathError;
        target.written = fs::weakly_canonical(target.path, pathError);
        if (pathError) target.written = target.path;
        struct stat st {};
        target.exists = ::stat(target.written.c_str(), &st) == 0;
        // The path comparison works even when the Org file isn't on disk yet. Device and inode
        // also catch a hard link to it, which has a different path.
        if (target.written == realOrg ||
            (orgExists && target.exists && st.st_dev == orgStat.st_dev && st.st_ino == orgStat.st_ino))
            throw Refused(u"Tangling would replace " + shown(org.filename()) +
                          u" itself; nothing was tangled.");
        // Both forms must be inside: a link in the Org file's folder that leads elsewhere counts
        // as outside. The resolved path is compared with the resolved folder, or a folder itself
        // reached through a link would look like another place.
        target.inside = isUnder(target.path, folder) && isUnder(target.written, realFolder);
        target.orgFile = isOrgFile(target.path) || isOrgFile(target.written);

        target.anchor = target.written.parent_path();
        std::vector<std::string> missing;
        struct stat folderStat {};
        // Climbs until a folder exists, adding names at the front so that they stand in the order
        // of creation. For /p/a/b/f.txt with only /p present, `missing` ends as a, b and the
        // anchor as /p. `folderStat` then describes that anchor.
        while (::stat(target.anchor.c_str(), &folderStat) != 0 && target.anchor.has_relative_path()) {
            missing.insert(missing.begin(), target.anchor.filename().string());
            target.anchor = target.anchor.parent_path();
        }
        target.device = folderStat.st_dev;
        target.inode = folderStat.st_ino;
        target.missing = std::move(missing);

        std::vector<std::u16string> notes;
        if (target.written != target.path)
            notes.push_back(u"through a symbolic link to " + shown(target.written));
        notes.push_back(target.exists ? u"replaced" : u"new");
        if (!target.missing.empty()) notes.push_back(u"its folder is created");
        if (file.mode) notes.push_back(u"mode " + modeText(*file.mode));
        // A new script with mode 0755 is listed as "/p/run.sh (new, mode 755)".
        lines.push_back(shown(target.path) + u" (" + joined(notes, u", ") + u")");
        if (!target.inside) outside.push_back(describe(target));
        if (target.orgFile) orgFiles.push_back(describe(target));
        result.targets.push_back(std::move(target));
    }
    result.listing = joined(lines, u"\n");
    std::vector<std::u16string> sentences;
    if (!outside.empty())
        sentences.push_back(u"Tangling writes outside the folder of " + shown(org.filename()) + u": " +
                            joined(outside, u", ") + u".");
    if (!orgFiles.empty())
        sentences.push_back(u"Tangling writes Org files: " + joined(orgFiles, u", ") + u".");
    // Left unset when nothing lies outside and no Org file is written; `write` then goes ahead
    // whatever `confirmed` says.
    if (!sentences.empty()) result.question = joined(sentences, u" ") + u" Write these files?";
    return result;
}

// A failure in the first pass leaves the disk as it was. One in the second pass leaves the files
// already replaced in place, as nothing is rolled back.
std::size_t write(const Review& review, bool confirmed) {
    if (review.question && !confirmed) throw Refused(u"The tangle wasn't confirmed; nothing was tangled.");
    for (const auto& target : review.targets) {
        checkPath(target);
        if (!target.missing.empty() && !target.file.makeDirectories)
            fail(ENOENT, target.anchor / target.missing.front(), "write into");
        // The copy has an empty `missing`, so `openFolder` checks the anchor without creating
        // folders. The descriptor it returns is closed at once.
        openFolder(Target{target.file,
                          target.path,
                          target.written,
                          target.inside,
                          target.orgFile,
                          target.exists,
                          target.link,
                          target.anchor,
                          target.device,
                          target.inode,
                          {}});
    }
    std::size_t written = 0;
    for (const auto& target : review.targets) {
        // Checked again at each file's turn, since the disk may have changed while earlier files
        // were written.
        const Descriptor folder = openFolder(target);
        checkPath(target);
        // The name comes from the resolved path: when a link stands at `path`, the bytes go to the
        // file it leads to and the link stays.
        const std::string name = target.written.filename().string();
        struct stat st {};
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            becameLink(target);
        const std::string bytes = utf16ToUtf8(target.file.contents);
        try {
            CoordinatedFileSystem::replaceAt(folder.get(), name, target.path,
                                             Bytes(bytes.begin(), bytes.end()));
        } catch (const FileError& error) {
            if (error.code().value() == ELOOP) becameLink(target);
            throw;
        }
        // Has to follow the replacement, because the name refers to the old file until then. If it
        // fails, the new contents are already in place.
        if (target.file.mode) setMode(folder.get(), name, target);
        ++written;
    }
    return written;
}

} // namespace quivane::TangleFiles
