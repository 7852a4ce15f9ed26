/*
 * Backs the note commands with path, text and file-system helpers that take UTF-16 and turn it
 * into UTF-8 for system calls. Failed writes and moves go through fail or taken, which throw a
 * NoteFailure, while reads and time look-ups give an empty optional and walk simply ends. New
 * content is written and flushed before it counts as stored, and a half-written file is unlinked
 * before the exception leaves. The helpers share no state of their own but one C locale, made on
 * first use.
 */
#include "OrgApp/Notes/NoteFiles.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "OrgCore/Commands/Notes/Attach.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/Files.h"

namespace fs = std::filesystem;

namespace quivane {

// The base class gets UTF-8 for what(), while the UTF-16 original is kept so that describe can
// return it without converting back.
NoteFailure::NoteFailure(const std::u16string& description)
    : UserError(utf16ToUtf8(description)), description_(description) {}

namespace NoteFiles {
namespace {

// Made once and kept for the life of the process, so error texts and date names don't follow a
// setlocale call made elsewhere.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::string bytes(std::u16string_view path) {
    return utf16ToUtf8(path);
}

// The error number is passed by value. Callers with clean-up to do copy errno first, since close
// and unlink may overwrite it.
[[noreturn]] void fail(int errorNumber, std::u16string_view path) {
    throw NoteFailure(describe(errorNumber, path));
}

[[noreturn]] void taken(std::u16string_view path) {
    throw NoteFailure(lastComponent(path) + u" is already there");
}

// Writes all bytes to a descriptor; false with errno set on failure.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // A write may take fewer bytes than asked: if it takes 4 of 10, the next turn sends the 6
        // left from offset 4. Empty data makes no call and succeeds.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // A signal came before any byte was written, so the same part is sent again.
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::u16string describe(int errorNumber, std::u16string_view path) {
    const char* text = strerror_l(errorNumber, cLocale());
    std::u16string out = utf8ToUtf16(text ? text : "Unknown error");
    const std::u16string name = lastComponent(path);
    // The path "/" has an empty last component, so its sentence stands without brackets.
    if (!name.empty()) out += u" (" + name + u")";
    return out;
}

std::u16string describe(const std::exception& error) {
    // Tested first because a NoteFailure is also a UserError and would match the wider test below.
    if (const auto* failure = dynamic_cast<const NoteFailure*>(&error)) return failure->description();
    if (dynamic_cast<const UserError*>(&error)) return utf8ToUtf16(error.what());
    if (const auto* system = dynamic_cast<const fs::filesystem_error*>(&error)) {
        return describe(system->code().value(), utf8ToUtf16(system->path1().string()));
    }
    return u"Unexpected failure";
}

std::u16string lastComponent(std::u16string_view path) {
    // Stops at one character so that "/" survives. "/a/b//" becomes "/a/b", and the result is "b".
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return std::u16string(path);
    return std::u16string(path.substr(slash + 1));
}

std::u16string parentFolder(std::u16string_view path) {
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return std::u16string(path);
    // For "/notes" the part before the slash is empty, so the root has to be given explicitly.
    if (slash == 0) return u"/";
    return std::u16string(path.substr(0, slash));
}

std::u16string joined(std::u16string_view folder, std::u16string_view name) {
    std::u16string out(folder);
    // An empty folder gets the slash too, so joining "" and "a" gives "/a".
    if (out.empty() || out.back() != u'/') out += u'/';
    while (!name.empty() && name.front() == u'/')
        name.remove_prefix(1);
    out += name;
    return out;
}

std::u16string expand(std::u16string_view path, std::u16string_view base) {
    return OrgPaths::lexicallyStandard(OrgAttach::expand(path, base));
}

std::u16string trimBlanks(std::u16string_view text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::u16string(text);
}

std::vector<std::u16string> splitKeywords(std::u16string_view text, bool colons) {
    std::vector<std::u16string> out;
    std::u16string piece;
    size_t i = 0;
    while (i < text.size()) {
        size_t units = 1;
        // Reads a whole code point and its length, so a surrogate pair is tested and copied as
        // one. "a:b, c" gives a, b, c with colons, and a:b, c without.
        const char32_t c = scalarAt(text, i, &units);
        if (c == U',' || (colons && c == U':') || isWhiteSpaceScalar(c)) {
            if (!piece.empty()) out.push_back(std::move(piece));
            // A moved-from string has no promised content, so it is emptied before the next piece.
            piece.clear();
        } else {
            piece.append(text.substr(i, units));
        }
        i += units;
    }
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

bool sameLabel(std::u16string_view a, std::u16string_view b) {
    // Identical text is settled by the plain comparison, which spares the costlier canonical one.
    return a == b || canonicallyEqual(a, b);
}

bool orderLess(std::u16string_view a, std::u16string_view b) {
    return codePointLess(toNFC(a), toNFC(b));
}

void sortNames(std::vector<std::u16string>& names) {
    // Each name normalised once, not once per comparison.
    std::vector<std::pair<std::u16string, std::u16string>> keyed;
    keyed.reserve(names.size());
    // The key is built before emplace_back moves the name into the pair. The original spelling is
    // what comes back, and the key serves only for ordering.
    for (std::u16string& name : names)
        keyed.emplace_back(toNFC(name), std::move(name));
    // Names with the same NFC form but different spelling keep the order they came in.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return codePointLess(a.first, b.first); });
    names.clear();
    for (auto& [key, name] : keyed)
        names.push_back(std::move(name));
}

bool exists(std::u16string_view path) {
    struct stat info {};
    // lstat looks at a link itself, so a dangling one still counts as present. Any failure of the
    // call reads as absent.
    return ::lstat(bytes(path).c_str(), &info) == 0;
}

void makeFolders(std::u16string_view path) {
    std::error_code error;
    fs::create_directories(fs::path(bytes(path)), error);
    // Folders that already exist are no error, so repeating the call does no harm.
    if (error) fail(error.value(), path);
}

void createExclusive(std::u16string_view path, std::u16string_view text) {
    const std::string target = bytes(path);
    // O_EXCL makes the test for a free name and the creation one step, so no other program can
    // slip a file in between.
    const int fd = ::open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) taken(path);
        fail(errno, path);
    }
    if (!writeAll(fd, utf16ToUtf8(text)) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(target.c_str());
        fail(error, path);
    }
    // A failed close can still report lost data, so it counts as a failed write. The descriptor
    // isn't closed a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        fail(error, path);
    }
}

void writeAtomic(std::u16string_view path, std::u16string_view text, bool noReplace) {
    const std::string target = bytes(path);
    // The temporary sits in the target's own folder because rename can't cross file systems. For
    // "/n/a.org" the pattern is "/n/.a.org.XXXXXX", and mkstemp fills in the last six characters
    // in place, so the string must be writable.
    std::string temporary = bytes(joined(parentFolder(path), u"." + lastComponent(path) + u".XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail(errno, path);
    // mkstemp makes the file 0600; a note is an ordinary file of the user.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat old {};
    // A file being replaced passes on its permissions. A new one gets 0666 less the umask, so 022
    // gives 0644. The umask can only be read by setting it, hence the two calls above.
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask);
    ::fchmod(fd, mode);
    // Takes the error as an argument so that it is read before the clean-up. It ends by throwing,
    // so control doesn't return to the caller.
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(error, path);
    };
    if (!writeAll(fd, utf16ToUtf8(text)) || ::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error, path);
    }
    // Both ways yield 0 or an error number. The content is already flushed, so the name moves from
    // the old file to the complete new one.
    const int error = noReplace ? renameNoReplace(temporary, target)
                                : (::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno);
    if (error != 0) {
        ::unlink(temporary.c_str());
        if (error == EEXIST) taken(path);
        fail(error, path);
    }
}

void moveNoReplace(std::u16string_view from, std::u16string_view to) {
    if (const int error = renameNoReplace(bytes(from), bytes(to)); error != 0) {
        // A taken name is reported with the destination, other failures with the source.
        if (error == EEXIST) taken(to);
        fail(error, from);
    }
}

std::optional<std::u16string> readText(std::u16string_view path) {
    // A note's name may be a named pipe or a sparse file of gigabytes that
    // another program left in the folder: neither is waited on or read.
    const std::optional<std::string> data = readRegularFile(bytes(path), Bounds::orgFile.bytes);
    // Checked before converting, so damaged or foreign text is refused rather than altered.
    if (!data || !isValidUtf8(*data)) return std::nullopt;
    return utf8ToUtf16(*data);
}

std::optional<Instant> modified(std::u16string_view path) {
    struct stat info {};
    if (::stat(bytes(path).c_str(), &info) != 0) return std::nullopt;
    // Nanoseconds are cut down to whole milliseconds: 10 s and 1,999,999 ns give 10,001 ms.
    const auto since =
        std::chrono::seconds(info.st_mtim.tv_sec) +
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    return Instant(std::chrono::duration_cast<std::chrono::milliseconds>(since));
}

std::u16string resolved(std::u16string_view path) {
    std::error_code error;
    const fs::path real = fs::weakly_canonical(fs::path(bytes(path)), error);
    // When links can't be followed, for example in a loop, the path is only tidied as text.
    if (error) return OrgPaths::lexicallyStandard(path);
    return OrgPaths::lexicallyStandard(utf8ToUtf16(real.string()));
}

void walk(std::u16string_view folder, bool skipHidden,
          const std::function<void(const std::u16string& relative, bool isFolder)>& visit) {
    std::error_code error;
    const fs::path root(bytes(OrgPaths::lexicallyStandard(folder)));
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    if (error) return;
    // Length to cut from each full path: under "/n" it is 3, so "/n/a/b.org" becomes "a/b.org".
    // The root already ends in its slash and adds none.
    const size_t prefix = root.string().size() + (root.string() == "/" ? 0 : 1);
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            error.clear();
            continue;
        }
        const std::string full = it->path().string();
        const std::string name = it->path().filename().string();
        // Takes the errors of the type checks, so an entry that can't be examined counts as no
        // folder instead of throwing.
        std::error_code kind;
        // Not followed: a link to a folder is listed as what it is, a link.
        const bool isFolder = it->is_directory(kind) && !it->is_symlink(kind);
        if ((skipHidden && !name.empty() && name.front() == '.') || !isValidUtf8(full)) {
            // Skipping the visit alone would still let the iterator go down into the folder.
            if (isFolder) it.disable_recursion_pending();
            continue;
        }
        if (full.size() <= prefix) continue;
        // Entries arrive in directory order, a folder before its contents. Callers that need a
        // fixed order must sort.
        visit(utf8ToUtf16(std::string_view(full).substr(prefix)), isFolder);
    }
}

std::u16string strftime(std::u16string_view format, Instant instant) {
    const auto millis = instant.time_since_epoch().count();
    // Seconds truncated toward zero, as the note names expect.
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm broken{};
    if (!::localtime_r(&seconds, &broken)) return u"";
    const std::string pattern = utf16ToUtf8(format);
    char buffer[256] = {};
    const size_t n = ::strftime_l(buffer, sizeof buffer, pattern.c_str(), &broken, cLocale());
    // 0 means the result didn't fit or was empty; both end as "".
    if (n == 0) return u"";
    return utf8ToUtf16(std::string_view(buffer, n));
}

} // namespace NoteFiles
} // namespace quivane
