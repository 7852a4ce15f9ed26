/*
 * Turns archive locations into file paths and uses them to widen a list of files with their
 * archives. addArchiveFiles reads each given file, allArchiveFiles collects the locations written
 * in its text, and archiveFile resolves one location against that file's path. Disk access goes
 * through the caller's `read` and `exists` functions, and nothing is remembered between calls.
 */
#include "OrgCore/Agenda/Archive.h"

#include <algorithm>

#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"

namespace quivane::Archive {

namespace {

std::u16string replaceAll(std::u16string text, std::u16string_view what, std::u16string_view with) {
    size_t at = 0;
    while ((at = text.find(what, at)) != std::u16string::npos) {
        text.replace(at, what.size(), with);
        // Moving past the inserted text keeps a file name that itself contains "%s" from being
        // expanded again without end.
        at += with.size();
    }
    return text;
}

bool blank(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; });
}

} // namespace

std::optional<std::u16string> archiveFile(std::u16string_view location, std::u16string_view sourcePath) {
    const auto split = location.find(u"::");
    if (split == std::u16string_view::npos) return std::nullopt;
    const auto filePart = location.substr(0, split);
    if (blank(filePart)) return std::u16string(sourcePath);
    const auto slash = sourcePath.rfind(u'/');
    const auto name = slash == std::u16string_view::npos ? sourcePath : sourcePath.substr(slash + 1);
    const auto folder = slash == std::u16string_view::npos ? std::u16string_view() : sourcePath.substr(0, slash);
    // For "%s_archive::" and "/org/notes.org" the name is "notes.org" and the result is
    // "/org/notes.org_archive".
    std::u16string expanded = replaceAll(std::u16string(filePart), u"%s", name);
    if (expanded.front() != u'/' && expanded.front() != u'~') expanded = std::u16string(folder) + u"/" + expanded;
    // Tested after the folder is joined on, so a "~" that came from the source's own folder is
    // expanded too.
    if (expanded.front() == u'~') expanded = OrgPaths::home() + expanded.substr(1);
    return SetupFile::standardizedPath(expanded);
}

std::vector<std::u16string> allArchiveFiles(std::u16string_view text, std::u16string_view path,
                                            const std::optional<std::u16string>& location,
                                            const std::function<bool(const std::u16string&)>& exists) {
    static const Regex keyword(u"^[ \\t]*#\\+ARCHIVE:[ \\t]*(.*?)[ \\t]*$", Regex::caseInsensitive | Regex::multiline);
    static const Regex property(u"^[ \\t]*:ARCHIVE:[ \\t]+(.*?)[ \\t]*$", Regex::caseInsensitive | Regex::multiline);
    std::vector<std::u16string> locations;
    // Only the first keyword line counts, and it replaces the fallback location; the property
    // lines below add to it.
    if (auto m = keyword.search(text))
        locations.emplace_back(m->group(text, 1));
    else
        locations.push_back(location.value_or(u"%s_archive::"));
    for (const auto& m : property.findAll(text)) locations.emplace_back(m.group(text, 1));
    std::vector<std::u16string> paths;
    // Locations without "::" drop out here, and repeats go before the existence test, so `exists`
    // runs once per path.
    for (const auto& l : locations)
        if (auto p = archiveFile(l, path))
            if (std::find(paths.begin(), paths.end(), *p) == paths.end()) paths.push_back(*p);
    std::vector<std::u16string> out;
    for (auto& p : paths)
        if (exists(p)) out.push_back(std::move(p));
    return out;
}

std::vector<std::u16string> addArchiveFiles(const std::vector<std::u16string>& paths,
                                            const std::optional<std::u16string>& location,
                                            const std::function<std::optional<std::u16string>(const std::u16string&)>& read,
                                            const std::function<bool(const std::u16string&)>& exists) {
    std::vector<std::u16string> out;
    auto add = [&](const std::u16string& p) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    for (const auto& p : paths) {
        const auto text = read(p);
        if (!text) continue;
        add(p);
        // An archive found here is not searched for archives of its own unless it is also in
        // `paths`. New archives land right after the file that names them.
        for (const auto& a : allArchiveFiles(*text, p, location, exists)) add(a);
    }
    return out;
}

} // namespace quivane::Archive
