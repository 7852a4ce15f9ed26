#include "OrgApp/Session/Attachments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QUuid>

#include "OrgApp/Workspace/Trash.h"
#include "OrgCore/Commands/Notes/Attach.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineEnds.h"

namespace quivane::Attachments {
namespace fs = std::filesystem;

namespace {

std::string bytes(const std::u16string& path) {
    return utf16ToUtf8(path);
}

[[noreturn]] void refused(const char* verb, const std::u16string& path, int error) {
    throw FileError("Can't " + std::string(verb) + " " + bytes(path) + ": " + std::strerror(error));
}

bool isDirectory(const std::u16string& path) {
    struct stat info {};
    return ::stat(bytes(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isLinkOrExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The raw names of a folder, or nothing when it can't be listed.
std::optional<std::vector<std::string>> listing(const std::u16string& folder) {
    DIR* dir = ::opendir(bytes(folder).c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// The entry's text after a change: the lines the change adds end as the
// file's lines do, so a CR LF file gets no bare line feeds.
void change(Entry& entry, std::u16string text) {
    entry.text = endLinesInCRLF(entry.text, text, usesCRLF(entry.text));
}

void addTag(Entry& entry, bool on) {
    change(entry, OrgAttach::tagging(entry.text, entry.offset, on, u"ATTACH", entry.options));
}

// A name holding NUL would reach the file system cut short at it (a file "a"
// for "a\0b.txt") and the document whole.
bool holdsNUL(const std::u16string& name) {
    return name.find(u'\0') != std::u16string::npos;
}

// A name as a sentence can show it: NUL written as "\0".
std::string shown(const std::u16string& name) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t nul = name.find(u'\0'); nul != std::u16string::npos; nul = name.find(u'\0', start)) {
        out += utf16ToUtf8(name.substr(start, nul - start)) + "\\0";
        start = nul + 1;
    }
    return out + utf16ToUtf8(name.substr(start));
}

[[noreturn]] void notAName(const std::u16string& name) {
    throw Failure("Not an attachment name: " + shown(name));
}

// Copies a file, or a folder with its contents; links are copied as links,
// and nothing that exists is replaced.
void copyItem(const std::string& from, const std::string& to) {
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) refused("copy", utf8ToUtf16(from), errno);
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(from, error);
        if (error) refused("copy", utf8ToUtf16(from), error.value());
        if (::symlink(target.c_str(), to.c_str()) != 0) refused("copy", utf8ToUtf16(from), errno);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        if (::mkdir(to.c_str(), 0777) != 0) refused("copy", utf8ToUtf16(from), errno);
        const auto names = listing(utf8ToUtf16(from));
        if (!names) refused("copy", utf8ToUtf16(from), errno ? errno : EACCES);
        for (const std::string& name : *names)
            copyItem(from + "/" + name, to + "/" + name);
        return;
    }
    if (!S_ISREG(info.st_mode)) refused("copy", utf8ToUtf16(from), EINVAL);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) refused("copy", utf8ToUtf16(from), errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        refused("copy", utf8ToUtf16(from), error);
    }
    // A failed read or write leaves no half copy behind.
    const auto fail = [&](int error) {
        ::close(in);
        ::close(out);
        ::unlink(to.c_str());
        refused("copy", utf8ToUtf16(from), error);
    };
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (wrote < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            done += wrote;
        }
    }
    ::close(in);
    if (::close(out) != 0) refused("copy", utf8ToUtf16(from), errno);
}

void removeAll(const std::u16string& path) {
    std::error_code error;
    fs::remove_all(fs::path(bytes(path)), error);
    if (error) refused("remove", path, error.value());
}

std::u16string realPath(const std::u16string& path) {
    std::error_code error;
    const fs::path real = fs::weakly_canonical(fs::path(bytes(path)), error);
    return error ? OrgPaths::lexicallyStandard(path) : utf8ToUtf16(real.string());
}

bool atOrAbove(const std::u16string& folder, const std::u16string& path) {
    if (folder == u"/" || folder == path) return true;
    return path.starts_with(folder + u"/");
}

} // namespace

std::u16string lastComponent(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string folderOf(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos) return u".";
    return slash == 0 ? u"/" : path.substr(0, slash);
}

std::u16string rawValue(Method method) {
    switch (method) {
    case Method::cp:
        return u"cp";
    case Method::mv:
        return u"mv";
    case Method::ln:
        return u"ln";
    case Method::lns:
        return u"lns";
    }
    return u"cp";
}

std::optional<Method> methodFromRawValue(std::u16string_view raw) {
    for (Method method : {Method::cp, Method::mv, Method::ln, Method::lns})
        if (raw == rawValue(method)) return method;
    return std::nullopt;
}

std::u16string newID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdU16String();
}

bool exists(const std::u16string& path) {
    return isLinkOrExists(bytes(path));
}

void makeFolders(const std::u16string& folder) {
    std::error_code error;
    fs::create_directories(fs::path(bytes(folder)), error);
    if (error && !isDirectory(folder)) refused("create the folder", folder, error.value());
}

void place(const std::u16string& source, const std::u16string& target, Method method) {
    const std::string from = bytes(source);
    const std::string to = bytes(target);
    switch (method) {
    case Method::cp:
        copyItem(from, to);
        return;
    case Method::mv: {
        const int moved = renameNoReplace(from, to);
        if (moved == 0) return;
        if (moved != EXDEV) refused("move", source, moved);
        // Another file system: a copy that replaces nothing, then the source goes.
        copyItem(from, to);
        std::error_code error;
        fs::remove_all(fs::path(from), error);
        if (error) refused("move", source, error.value());
        return;
    }
    case Method::ln:
        if (::link(from.c_str(), to.c_str()) != 0) refused("link", source, errno);
        return;
    case Method::lns:
        if (::symlink(from.c_str(), to.c_str()) != 0) refused("link", source, errno);
        return;
    }
}

namespace {

void writeAll(int fd, const std::string& data, const std::u16string& target) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(bytes(target).c_str());
            refused("write", target, error);
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::close(fd) != 0) refused("write", target, errno);
}

} // namespace

void writeNew(const std::u16string& target, const std::string& data) {
    const int fd = ::open(bytes(target).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) refused("write", target, errno);
    writeAll(fd, data, target);
}

std::optional<std::u16string> directory(const Entry& entry, bool noFSCheck) {
    const OrgTree tree = OrgParser::parse(entry.text, OrgSettings::defaults());
    const std::u16string idDir = entry.idDir.empty() ? std::u16string(u"data/") : entry.idDir;
    return OrgAttach::directory(tree, entry.offset, entry.path, idDir, entry.inherit, noFSCheck, isDirectory);
}

std::vector<std::u16string> files(const std::u16string& folder) {
    const auto names = listing(folder);
    if (!names) return {};
    std::vector<std::u16string> wide;
    for (const std::string& name : *names)
        if (isValidUtf8(name)) wide.push_back(utf8ToUtf16(name));
    return OrgAttach::fileList(wide);
}

std::u16string directoryCreating(Entry& entry, const std::function<std::u16string()>& makeID) {
    std::optional<std::u16string> folder = directory(entry, true);
    if (!folder) {
        auto [text, id] = OrgAttach::ensuringID(entry.text, entry.offset, makeID);
        change(entry, std::move(text));
        const std::u16string idDir = entry.idDir.empty() ? std::u16string(u"data/") : entry.idDir;
        folder = OrgAttach::folder(id, idDir, folderOf(entry.path), false, isDirectory);
        if (!folder) throw Failure("No attachment directory is associated with the current node");
    }
    makeFolders(*folder);
    return *folder;
}

std::optional<std::u16string> sync(Entry& entry) {
    const std::optional<std::u16string> folder = directory(entry, false);
    if (!folder) {
        addTag(entry, false);
        return std::nullopt;
    }
    addTag(entry, !files(*folder).empty());
    const auto names = listing(*folder);
    if (!names || names->empty()) return folder;
    return std::nullopt;
}

std::optional<std::u16string> inside(const std::u16string& name, const std::u16string& folder) {
    if (holdsNUL(name)) return std::nullopt;
    const std::u16string path = OrgPaths::lexicallyStandard(
        OrgAttach::expand(OrgPaths::expandingTilde(name, OrgPaths::home()), folder));
    const std::u16string base = OrgPaths::lexicallyStandard(folder);
    if (!path.starts_with(base + u"/")) return std::nullopt;
    // Existing parents may be links that lead elsewhere.
    const std::u16string realBase = realPath(base);
    const std::u16string realParent = realPath(folderOf(path));
    if (realParent != realBase && !realParent.starts_with(realBase + u"/")) return std::nullopt;
    return path;
}

std::u16string create(const std::u16string& name, Entry& entry) {
    if (holdsNUL(name)) notAName(name);
    const std::u16string folder = directoryCreating(entry);
    addTag(entry, true);
    const std::optional<std::u16string> path = inside(name, folder);
    if (!path) notAName(name);
    if (!exists(*path)) {
        makeFolders(folderOf(*path));
        const int fd = ::open(bytes(*path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) refused("create", *path, errno);
        if (fd >= 0) ::close(fd);
    }
    return *path;
}

void deleteNamed(const std::u16string& name, const Entry& entry) {
    const std::optional<std::u16string> folder = directory(entry, false);
    if (!folder) throw Failure("No attachment directory exist");
    const std::optional<std::u16string> path = inside(name, *folder);
    if (!path) notAName(name);
    if (!exists(*path)) throw Failure("No such attachment: " + bytes(*path));
    removeAll(*path);
}

std::optional<std::u16string> refusal(const std::u16string& folder, const std::u16string& documentPath,
                                      const std::vector<std::u16string>& keep) {
    const std::u16string real = realPath(folder);
    std::vector<std::u16string> guarded = {realPath(OrgPaths::home()), realPath(folderOf(documentPath))};
    for (const std::u16string& kept : keep)
        guarded.push_back(realPath(kept));
    bool refuse = real.empty() || real == u"/";
    for (const std::u16string& other : guarded)
        refuse = refuse || atOrAbove(real, other);
    if (refuse) return u"Won't remove " + folder;
    return std::nullopt;
}

void deleteAll(Entry& entry, const std::vector<std::u16string>& keep) {
    const std::optional<std::u16string> folder = directory(entry, false);
    if (!folder) return;
    if (const std::optional<std::u16string> no = refusal(*folder, entry.path, keep))
        throw Failure(bytes(*no));
    // The Trash, so that a folder named by someone else's file can come back.
    Trash::move(bytes(*folder));
    addTag(entry, false);
}

NewDirectory setDirectory(const std::u16string& name, Entry& entry) {
    const std::optional<std::u16string> old = directory(entry, false);
    const std::u16string folder = OrgPaths::lexicallyStandard(
        OrgAttach::expand(OrgPaths::expandingTilde(name, OrgPaths::home()), folderOf(entry.path)));
    change(entry, OrgAttach::settingDirectory(entry.text, entry.offset,
                                              name.ends_with(u'/') ? folder + u"/" : folder));
    NewDirectory out{folder, std::nullopt};
    if (old && OrgPaths::lexicallyStandard(*old) != folder) out.old = old;
    return out;
}

OldDirectory unsetDirectory(Entry& entry) {
    const std::optional<std::u16string> old = directory(entry, false);
    change(entry, OrgAttach::settingDirectory(entry.text, entry.offset, std::nullopt));
    const std::optional<std::u16string> now = directory(entry, false);
    if (!old && !now) return {};
    if (old && now && OrgPaths::lexicallyStandard(*old) == OrgPaths::lexicallyStandard(*now)) return {};
    return {old, now};
}

void copyContents(const std::u16string& source, const std::u16string& target) {
    makeFolders(target);
    const auto names = listing(source);
    if (!names) refused("read", source, errno ? errno : EACCES);
    for (const std::string& name : *names) {
        const std::string to = bytes(target) + "/" + name;
        if (isLinkOrExists(to)) continue;
        copyItem(bytes(source) + "/" + name, to);
    }
}

StoredLink attach(const std::u16string& file, Method method, Entry& entry) {
    const std::u16string folder = directoryCreating(entry);
    if (holdsNUL(file)) notAName(lastComponent(file));
    const std::u16string source = OrgPaths::lexicallyStandard(file);
    const std::u16string name = lastComponent(source);
    place(source, folder + u"/" + name, method);
    addTag(entry, true);
    return StoredLink{u"attachment:" + name, name};
}

StoredLink attach(const std::string& data, const std::u16string& name, Entry& entry) {
    checkFileName(name);
    const std::u16string folder = directoryCreating(entry);
    const std::u16string target = folder + u"/" + name;
    // Created exclusively, so that the check and the write can't race.
    const int fd = ::open(bytes(target).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) throw Failure("File exists: " + bytes(target));
        refused("write", target, errno);
    }
    writeAll(fd, data, target);
    addTag(entry, true);
    return StoredLink{u"attachment:" + name, name};
}

void checkFileName(const std::u16string& name) {
    if (name.empty()) throw Failure("No file name to attach as");
    if (name.find(u'/') != std::u16string::npos || name == u"." || name == u".." || holdsNUL(name))
        notAName(name);
}

std::u16string nameOfURL(std::u16string_view url) {
    const std::size_t slash = url.find_last_of(u'/');
    return std::u16string(slash == std::u16string_view::npos ? url : url.substr(slash + 1));
}

} // namespace quivane::Attachments
