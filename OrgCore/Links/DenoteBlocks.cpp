/*
 * Finds the notes below a set of folders, orders their paths and renders them as link lines.
 * `walk` recurses through a `Walker`, whose record of visited folders and growing listing are
 * shared by all levels, and uses `Denote::identifier` to decide which files are notes. The
 * resulting paths can go through `sorted`, which takes its keys from the file names or the
 * modification times, and then to `links`. That calls `description` and `title`, which read the
 * content of Org notes and fall back on the file name.
 */
#include "OrgCore/Links/DenoteBlocks.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::DenoteBlocks {

namespace {

// Far deeper than any note tree; keeps a pathological tree of links from
// exhausting the stack.
constexpr int maximumDepth = 128;

struct Walker {
    // Device and inode together, since inode numbers repeat across devices. `stat` follows links,
    // so a link to a folder has the identity of the folder itself.
    std::set<std::pair<dev_t, ino_t>> visited;
    Listing listing;

    // `folder` is the UTF-8 path for system calls and `folder16` the same path for the results.
    // `prefix` is the part below the starting folder, empty at the top.
    void walk(const std::string& folder, const std::u16string& folder16, const std::u16string& prefix, int depth) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
        if (!visited.insert({info.st_dev, info.st_ino}).second) return;
        if (depth > maximumDepth) return;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        // Each name with the type the listing gives, so that plain files and
        // folders need no stat of their own; links and unknown types get one.
        std::vector<std::pair<std::string, unsigned char>> names;
        // The whole listing is read and closed before any subfolder is entered, so a deep tree
        // holds only one directory open at a time.
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            // This also drops "." and "..", the latter of which would lead the walk out of the
            // folder it was given.
            if (name.empty() || name[0] == '.') continue;
            if (!isValidUtf8(name)) {
                ++listing.skippedNames;
                continue;
            }
            names.emplace_back(std::move(name), entry->d_type);
        }
        ::closedir(dir);
        // Byte order of UTF-8 is code-point order.
        std::sort(names.begin(), names.end());
        // The folder's own notes wait here while the loop descends, so that those of the
        // subfolders reach the listing first.
        std::vector<NoteEntry> own;
        // Keeps a folder given as "notes/" or "/" from producing a double slash in the paths.
        const bool slashEnded = !folder.empty() && folder.back() == '/';
        for (const auto& [name, type] : names) {
            const std::string path = slashEnded ? folder + name : folder + "/" + name;
            const std::u16string name16 = utf8ToUtf16(name);
            bool isFolder = type == DT_DIR;
            bool isFile = type == DT_REG;
            if (!isFolder && !isFile) {
                struct stat item {};
                if (::stat(path.c_str(), &item) != 0) continue; // a broken link
                isFolder = S_ISDIR(item.st_mode);
                // Only regular files: a FIFO with a note's name would block a reader.
                isFile = S_ISREG(item.st_mode);
            }
            // The name is tested for files only; a folder is entered whatever it is called.
            if (!isFolder && (!isFile || !Denote::identifier(name16) || name16.ends_with(u"~"))) continue;
            const std::u16string path16 = (slashEnded ? folder16 : folder16 + u"/") + name16;
            const std::u16string relative = prefix.empty() ? name16 : prefix + u"/" + name16;
            if (isFolder) {
                walk(path, path16, relative, depth + 1);
                continue;
            }
            own.push_back({path16, relative});
        }
        listing.entries.insert(listing.entries.end(), own.begin(), own.end());
    }
};

std::optional<std::u16string> component(const std::u16string& path, std::u16string_view key) {
    const auto name = Denote::name(path);
    if (key == u"identifier") return name.identifier;
    if (key == u"title") return name.title;
    if (key == u"signature") return name.signature;
    // Any key but the three above lands here; `sorted` passes only "keywords" as the fourth. No
    // keywords counts as a missing component, not as an empty text.
    if (name.keywords.empty()) return std::nullopt;
    std::u16string joined;
    for (std::size_t i = 0; i < name.keywords.size(); ++i)
        joined += (i > 0 ? u"_" : u"") + name.keywords[i];
    return joined;
}

std::int64_t modified(const std::u16string& path) {
    struct stat info {};
    // The smallest value puts a file that cannot be examined after all others when the newest come
    // first.
    if (::stat(utf16ToUtf8(path).c_str(), &info) != 0) return INT64_MIN;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The dot is looked for in the last component only, so "a.b/note" has no extension.
std::u16string_view extensionOf(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    const auto name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

} // namespace

const std::vector<std::u16string>& names() {
    static const std::vector<std::u16string> list{u"denote-links",   u"denote-missing-links",
                                                  u"denote-backlinks", u"denote-files",
                                                  u"denote-files-as-headings", u"denote-sequence"};
    return list;
}

bool isName(std::u16string_view name) {
    const auto& list = names();
    return std::find(list.begin(), list.end(), name) != list.end();
}

Listing walk(const std::vector<std::u16string>& folders) {
    Walker walker;
    for (const auto& folder : folders) {
        // Each folder given is walked on its own: a folder inside another
        // given folder is listed under both.
        walker.visited.clear();
        // The listing is not cleared between folders, so entries and the count of skipped names
        // add up over all of them.
        walker.walk(utf16ToUtf8(folder), folder, {}, 0);
    }
    return std::move(walker.listing);
}

std::vector<NoteEntry> files(const std::vector<std::u16string>& folders) {
    return walk(folders).entries;
}

std::vector<std::u16string> sorted(std::vector<std::u16string> paths, const std::optional<std::u16string>& key,
                                   bool reverse, const Random& random) {
    // An absent key equals none of these texts, so it passes through every branch and keeps the
    // order.
    if (key == u"identifier" || key == u"title" || key == u"keywords" || key == u"signature") {
        std::vector<std::pair<std::optional<std::u16string>, std::u16string>> keyed;
        // `std::move` is only a cast here: the text leaves `path` inside `emplace_back`, after
        // `component` has returned.
        for (auto& path : paths)
            keyed.emplace_back(component(path, *key), std::move(path));
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            // A path with the component goes before one without it. Two without it compare as
            // equal, so the stable sort leaves them in their given order.
            if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
            return codePointLess(*a.first, *b.first);
        });
        paths.clear();
        for (auto& [value, path] : keyed)
            paths.push_back(std::move(path));
    } else if (key == u"last-modified") {
        std::vector<std::pair<std::int64_t, std::u16string>> keyed;
        for (auto& path : paths)
            keyed.emplace_back(modified(path), std::move(path));
        // The times were read once per path beforehand, so a file saved during the sort cannot
        // make the comparisons contradict each other.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        paths.clear();
        for (auto& [time, path] : keyed)
            paths.push_back(std::move(path));
    } else if (key == u"random") {
        Random source = random;
        if (!source) {
            // A `std::function` copies what it holds; through the shared pointer every copy
            // advances the same engine. The pointer also lets the lambda, whose call is const,
            // change the engine.
            auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
            source = [engine] { return (*engine)(); };
        }
        // Each pass fixes the last open place with a pick from those up to and including it. With
        // a source that always gives 0, a, b, c becomes c, b, a and then b, c, a.
        for (std::size_t i = paths.size(); i > 1; --i)
            std::swap(paths[i - 1], paths[static_cast<std::size_t>(source() % i)]);
    }
    // Reverses everything, so paths without the component now come first and equal ones swap their
    // order too.
    if (reverse) std::reverse(paths.begin(), paths.end());
    return paths;
}

std::u16string readNote(std::u16string_view path) {
    const std::string file = utf16ToUtf8(path);
    // `O_NONBLOCK` lets the open of a FIFO return at once instead of waiting for a writer; the
    // check after it uses the open descriptor, so it concerns the very file that is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat info {};
    std::string bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[65536];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // Checked on the whole content, since a character may be split between two reads of the
    // buffer.
    if (!isValidUtf8(bytes)) return {};
    return utf8ToUtf16(bytes);
}

std::u16string title(std::u16string_view path) {
    if (extensionOf(path) == u"org") {
        // Only an Org note is opened; if its front matter gives no title, the slug from the name
        // serves.
        if (auto fromText = Denote::frontMatter(readNote(path)).title) return *fromText;
    }
    return Denote::name(path).title.value_or(u"");
}

std::u16string description(std::u16string_view path) {
    const auto signature = Denote::name(path).signature;
    const auto noteTitle = title(path);
    if (!signature) return noteTitle;
    if (noteTitle.empty()) return *signature;
    return *signature + u"  " + noteTitle;
}

std::u16string links(const std::vector<std::u16string>& paths, bool idOnly, bool includeDate) {
    std::u16string out;
    for (const auto& path : paths) {
        const auto id = Denote::identifier(path).value_or(u"");
        auto text = description(path);
        if (includeDate) {
            // "20240305T101500" gives "2024-03-05". A shorter identifier is used whole, because
            // `substr` throws when its start lies past the end.
            const std::u16string date =
                id.size() < 8 ? id : id.substr(0, 4) + u"-" + id.substr(4, 2) + u"-" + id.substr(6, 2);
            // Replaces the description, so the signature does not appear in dated links.
            text = title(path) + u" (" + date + u")";
        }
        const std::u16string link =
            idOnly || text.empty() ? u"[[denote:" + id + u"]]" : u"[[denote:" + id + u"][" + text + u"]]";
        out += u"- " + link + u"\n";
    }
    return out;
}

} // namespace quivane::DenoteBlocks
