#include "OrgApp/Workspace/AgendaFiles.h"

#include <algorithm>
#include <set>

#include <sys/stat.h>

#include <unicode/uchar.h>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/Discovery.h"

namespace quivane::AgendaFiles {

namespace {

std::u16string standardized(const std::u16string& path) {
    return utf8ToUtf16(standardizedPath(utf16ToUtf8(path)));
}

std::u16string expand(std::u16string_view entry, const std::optional<std::u16string>& base) {
    std::u16string path(entry);
    if (path == u"~" || path.starts_with(u"~/")) path = OrgPaths::home() + path.substr(1);
    path = OrgPaths::expandingTilde(path, OrgPaths::home());
    if (base && !path.starts_with(u'/')) path = *base + u"/" + path;
    return standardized(path);
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isBlank(char32_t c) {
    return c == u'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The lines of a list file: split at every line break, blanks trimmed,
// empty lines dropped. Nothing when it is not a readable regular UTF-8 file.
std::optional<std::vector<std::u16string>> listLines(const std::string& path) {
    std::string bytes;
    try {
        bytes = readBoundedFile(path, Bounds::agendaList);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
    if (!isValidUtf8(bytes)) return std::nullopt;
    std::u32string text = toScalars(utf8ToUtf16(bytes));
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) continue;
        size_t b = start, e = i;
        while (b < e && isBlank(text[b]))
            ++b;
        while (e > b && isBlank(text[e - 1]))
            --e;
        if (e > b) lines.push_back(fromScalars(std::u32string_view(text).substr(b, e - b)));
        start = i + 1;
    }
    return lines;
}

struct Visitor {
    const std::optional<std::u16string>& base;
    std::set<std::u16string> taken;
    std::vector<std::u16string> result;

    void add(const std::u16string& path) {
        if (taken.insert(path).second) result.push_back(path);
    }

    void visit(std::u16string_view entry, bool listed) {
        const std::u16string path = expand(entry, base);
        const std::string bytes = utf16ToUtf8(path);
        struct stat st {};
        if (::stat(bytes.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            std::error_code error;
            std::vector<std::string> names;
            for (std::filesystem::directory_iterator it(bytes, error), end; !error && it != end;
                 it.increment(error))
                names.push_back(it->path().filename().string());
            std::sort(names.begin(), names.end()); // UTF-8 bytes sort in code-point order
            for (const std::string& name : names) {
                if (name.starts_with('.') || !name.ends_with(".org")) continue;
                const std::string child = bytes + (bytes.ends_with('/') ? "" : "/") + name;
                struct stat cs {};
                if (::stat(child.c_str(), &cs) == 0 && !S_ISDIR(cs.st_mode)) add(utf8ToUtf16(child));
            }
            return;
        }
        if (listed || path.ends_with(u".org")) {
            add(path);
            return;
        }
        if (std::optional<std::vector<std::u16string>> lines = listLines(bytes))
            for (const std::u16string& line : *lines)
                visit(line, true);
    }
};

} // namespace

std::vector<std::u16string> resolve(const std::vector<std::u16string>& entries,
                                    const std::optional<std::u16string>& base) {
    Visitor visitor{base, {}, {}};
    for (const std::u16string& entry : entries)
        visitor.visit(entry, false);
    return std::move(visitor.result);
}

std::vector<std::u16string> agendaFilePaths(const WorkspaceModel& workspace,
                                            const std::vector<std::u16string>& list, bool includeSubfolders) {
    if (!list.empty()) {
        // Sorted by bytes, which for UTF-8 is code-point order.
        const std::vector<std::string> roots = workspace.rootPaths();
        return resolve(list, roots.empty() ? std::nullopt : std::optional(utf8ToUtf16(roots.front())));
    }
    // Sorted by their UTF-8 bytes, which is code-point order, before they
    // are converted: a thousand paths sort several times faster that way.
    std::vector<const std::string*> kept;
    kept.reserve(workspace.files().size());
    for (const FileEntry& file : workspace.files()) {
        if (file.kind != FileKind::org) continue;
        if (file.name().starts_with('.')) continue;
        const bool underRoot = file.path.size() > file.root.size() && file.path.starts_with(file.root) &&
                               file.path[file.root.size()] == '/';
        const std::string_view relative = underRoot ? std::string_view(file.path).substr(file.root.size() + 1)
                                                    : std::string_view(file.path);
        if (!includeSubfolders && relative.find('/') != std::string_view::npos) continue;
        kept.push_back(&file.path);
    }
    // A root the first pass of an index made afresh has not listed yet (a
    // new folder, a program just started on it) is read for its files as a
    // folder in the list is: an agenda opened meanwhile shows their entries
    // instead of none, and the pass's own files take over once it ends.
    // (With subfolders, which the pass finds by the workspace's rules, the
    // agenda waits for it.)
    std::vector<std::string> listed;
    if (workspace.isIndexing() && !includeSubfolders)
        for (const std::string& root : workspace.rootPaths()) {
            if (std::any_of(workspace.files().begin(), workspace.files().end(),
                            [&](const FileEntry& file) { return file.root == root; }))
                continue;
            for (const std::u16string& path : resolve({utf8ToUtf16(root)}, std::nullopt))
                listed.push_back(utf16ToUtf8(path));
        }
    for (const std::string& path : listed)
        kept.push_back(&path);
    std::sort(kept.begin(), kept.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    kept.erase(std::unique(kept.begin(), kept.end(), [](const std::string* a, const std::string* b) { return *a == *b; }),
               kept.end());
    std::vector<std::u16string> paths;
    paths.reserve(kept.size());
    for (const std::string* path : kept)
        paths.push_back(utf8ToUtf16(*path));
    return paths;
}

} // namespace quivane::AgendaFiles
