/*
 * Builds the text of a project's sitemap page and answers for the title, date and order of single
 * entries. An entry is a path string whose trailing slash marks it as a folder, and the helpers
 * rely on that convention. sitemap gathers the base files, adds folders when the style or folder
 * order calls for them, sorts by facts worked out beforehand, then writes a flat list or a nested
 * outline. File text comes through the caller's Reader, while modification times come straight
 * from the file system. before compares two entries with the same factsOf and precedes that the
 * full sort uses.
 */
#include "OrgApp/Publish/Publish.h"

#include <sys/stat.h>

#include <chrono>
#include <unordered_map>

#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane::Publish {

namespace {

// The lazy group leaves blanks at the end of the line out of the title, so "#+title:  My page  "
// yields "My page".
const Regex& titleLine() {
    static const Regex regex(u"(?mi)^[ \\t]*#\\+TITLE:[ \\t]*(.*?)[ \\t]*$");
    return regex;
}
const Regex& dateLine() {
    static const Regex regex(u"(?mi)^[ \\t]*#\\+DATE:[ \\t]*(.*?)[ \\t]*$");
    return regex;
}
// Takes stamps in either bracket style, such as "<2024-03-05 Tue 10:30>" or "[2024-03-05]".
// Whatever follows the day stays in the match, so Timestamp::parse can still find a time there.
const Regex& stampPattern() {
    static const Regex regex(u"[<\\[][0-9]{4}-[0-9]{2}-[0-9]{2}[^>\\]]*[>\\]]");
    return regex;
}

bool isFolder(std::u16string_view entry) {
    return !entry.empty() && entry.back() == u'/';
}

// The path without its last component, followed by "/".
std::u16string folderOf(std::u16string_view entry) {
    std::u16string_view path = entry;
    // Without this the last slash would be the folder's own, and "/a/b/" would come back as its
    // own parent instead of giving "/a/".
    if (isFolder(path)) path.remove_suffix(1);
    const std::size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return u"/";
    return std::u16string(path.substr(0, slash + 1));
}

std::u16string lastComponent(std::u16string_view entry) {
    std::u16string_view path = entry;
    if (isFolder(path)) path.remove_suffix(1);
    const std::size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string withoutExtension(std::u16string name) {
    const std::size_t dot = name.rfind(u'.');
    // Just the last extension goes, so "a.tar.gz" becomes "a.tar". A name whose only dot comes
    // first, like ".notes", stays whole.
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

Instant nowInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Gives nothing when stat fails, as for a missing file, and leaves the fallback to dateOfText.
// Nanoseconds are cut to whole milliseconds.
std::optional<Instant> modified(const std::u16string& path) {
    struct stat info {};
    if (::stat(utf16ToUtf8(path).c_str(), &info) != 0) return std::nullopt;
    const auto since =
        std::chrono::seconds(info.st_mtim.tv_sec) +
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    return Instant(std::chrono::duration_cast<std::chrono::milliseconds>(since));
}

// Several title lines are joined with one space: "A" and "B" give "A B". The file name serves only
// when no title line exists or there is no text; a title line with nothing after it gives an empty
// title.
std::u16string titleOfText(const std::u16string& path, const std::optional<std::u16string>& text) {
    std::optional<std::u16string> joined;
    if (text) {
        for (const Regex::Match& match : titleLine().findAll(*text)) {
            if (joined)
                *joined += u' ';
            else
                joined.emplace();
            *joined += match.group(*text, 1);
        }
    }
    if (joined) return *joined;
    return withoutExtension(lastComponent(path));
}

// Tries the first date line of a file, then the modification time, then the present moment. A date
// line without a stamp, or with one that doesn't parse, falls through to the modification time.
Instant dateOfText(const std::u16string& path, const std::optional<std::u16string>& text) {
    if (!isFolder(path) && text) {
        if (auto line = dateLine().search(*text)) {
            const std::u16string_view value = line->group(*text, 1);
            if (auto stamp = stampPattern().search(value)) {
                if (auto parsed = Timestamp::parse(stamp->group(value))) {
                    const Timestamp::Point& p = parsed->start;
                    // A stamp without a time counts from midnight in the system zone. If the zone
                    // has no instant for the parsed fields, the result is the present, not the
                    // modification time.
                    const auto instant = CalendarContext::systemZone().instant(
                        p.year, p.month, p.day, p.hour.value_or(0), p.minute.value_or(0));
                    return instant ? *instant : nowInstant();
                }
            }
        }
    }
    return modified(path).value_or(nowInstant());
}

// What the ordering needs of one entry, read once per sitemap.
struct Facts {
    // factsOf fills key or date, never both, depending on the file order; under any other order
    // this flag is the only fact set.
    bool folder = false;
    std::u16string key; // for alphabetical order
    Instant date{};     // for the chronological orders
};

Facts factsOf(const std::u16string& entry, const PublishProject& project, const Reader& read, bool needText) {
    Facts facts;
    facts.folder = isFolder(entry);
    const std::u16string& order = project.sitemapSortFiles;
    std::optional<std::u16string> text;
    if (needText && !facts.folder) {
        text = read(entry);
    }
    if (order == u"alphabetically") {
        if (entry.ends_with(u".org")) {
            // folderOf never returns an empty string, so the size() - 1 below cannot wrap. For
            // "/p/a/x.org" titled "Zed" the key is "/p/a/Zed"; folders and other files use their
            // path as it is.
            std::u16string folder = folderOf(entry);
            // The key is the folder without its trailing slash, "/", then the title.
            facts.key = folder.substr(0, folder.size() - 1) + u"/" + titleOfText(entry, text);
        } else {
            facts.key = entry;
        }
        // Folding comes after the key is complete, so folder and title are both compared without
        // regard to case.
        if (project.sitemapIgnoreCase) facts.key = toLowerFull(facts.key);
    } else if (order == u"chronologically" || order == u"anti-chronologically") {
        facts.date = dateOfText(entry, text);
    }
    return facts;
}

// Under an unknown file order this answers false both ways, making entries equal, so a stable sort
// keeps them as they came.
bool precedes(const Facts& a, const Facts& b, const PublishProject& project) {
    bool result = false;
    const std::u16string& order = project.sitemapSortFiles;
    if (order == u"alphabetically")
        result = codePointLess(a.key, b.key);
    else if (order == u"chronologically")
        result = a.date < b.date;
    else if (order == u"anti-chronologically")
        result = a.date > b.date;
    const std::u16string& folders = project.sitemapSortFolders;
    // Overrides the file order, but only between a folder and a file; two entries of the same kind
    // keep the result found above.
    if ((folders == u"first" || folders == u"last") && a.folder != b.folder) {
        return folders == u"first" ? a.folder : !a.folder;
    }
    return result;
}

bool needsText(const PublishProject& project) {
    return project.sitemapSortFiles == u"alphabetically" || project.sitemapSortFiles == u"chronologically" ||
           project.sitemapSortFiles == u"anti-chronologically";
}

} // namespace

std::u16string title(const std::u16string& path, const Reader& read) {
    return titleOfText(path, read(path));
}

Instant date(const std::u16string& path, const Reader& read) {
    // A folder has no text to search, so the reader isn't called and the modification time
    // decides.
    if (isFolder(path)) return dateOfText(path, std::nullopt);
    return dateOfText(path, read(path));
}

// Works out the facts of both entries anew on each call, reading files again where the order needs
// text. sitemap avoids that cost by computing them once per entry.
bool before(const std::u16string& a, const std::u16string& b, const PublishProject& project,
            const Reader& read) {
    const bool text = needsText(project);
    return precedes(factsOf(a, project, read, text), factsOf(b, project, read, text), project);
}

std::u16string sitemap(const PublishProject& project, const Reader& read) {
    std::u16string base = project.baseDirectory;
    // The trailing slash lets base compare equal to what folderOf returns, and makes its length
    // the exact prefix that relative cuts off.
    if (base.empty() || base.back() != u'/') base += u'/';
    const std::u16string self = base + project.sitemapFilename;

    // Each file is read once, for its title and its date alike.
    std::unordered_map<std::u16string, std::optional<std::u16string>> texts;
    const Reader cached = [&](const std::u16string& path) -> std::optional<std::u16string> {
        auto it = texts.find(path);
        // A failed read is stored too, as an empty optional, so it isn't tried again.
        if (it == texts.end()) it = texts.emplace(path, read(path)).first;
        return it->second;
    };

    std::vector<std::u16string> entries;
    for (std::u16string& file : baseFiles(project)) {
        if (file != self) entries.push_back(std::move(file));
    }
    // A plain list that ignores folders needs none. The outline needs them even when their order
    // is ignored, because the walk below descends through folder entries.
    if (project.sitemapStyle != u"list" || project.sitemapSortFolders != u"ignore") {
        std::vector<std::u16string> folders;
        std::unordered_map<std::u16string, bool> seen;
        for (const std::u16string& entry : entries) {
            std::u16string folder = folderOf(entry);
            // The base folder is the root of the outline, not an entry in it.
            if (folder == base) continue;
            if (seen.emplace(folder, true).second) folders.push_back(std::move(folder));
        }
        entries.insert(entries.end(), folders.begin(), folders.end());
    }
    // With file order "nil" the sort still runs if folders must go first or last; files then keep
    // their order among themselves.
    if (project.sitemapSortFiles != u"nil" || project.sitemapSortFolders != u"ignore") {
        const bool text = needsText(project);
        std::vector<Facts> facts;
        facts.reserve(entries.size());
        for (const std::u16string& entry : entries)
            facts.push_back(factsOf(entry, project, cached, text));
        // Sorts indices rather than entries, so that facts[i] keeps describing entries[i] until
        // the order is final.
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        order = stableSorted(
            order, [&](std::size_t x, std::size_t y) { return precedes(facts[x], facts[y], project); });
        std::vector<std::u16string> sorted;
        sorted.reserve(entries.size());
        for (std::size_t i : order)
            sorted.push_back(std::move(entries[i]));
        entries = std::move(sorted);
    }

    // The std::min keeps substr from throwing on an entry shorter than base. With base "/p/",
    // "/p/a/x.org" becomes "a/x.org".
    const auto relative = [&](const std::u16string& entry) {
        return entry.substr(std::min(base.size(), entry.size()));
    };
    const auto link = [&](const std::u16string& entry) {
        return u"[[file:" + relative(entry) + u"][" + titleOfText(entry, cached(entry)) + u"]]";
    };

    std::vector<std::u16string> lines;
    if (project.sitemapStyle == u"list") {
        for (const std::u16string& entry : entries) {
            lines.push_back(u"- " + (isFolder(entry) ? relative(entry) : link(entry)));
        }
    } else {
        // Entries by the folder that holds them, in order, so that each
        // folder's lines are made without scanning every entry again.
        std::unordered_map<std::u16string, std::vector<const std::u16string*>> filesIn;
        // Both maps hold pointers into entries, which must not be changed or moved from here on.
        std::unordered_map<std::u16string, std::vector<const std::u16string*>> foldersIn;
        for (const std::u16string& entry : entries) {
            (isFolder(entry) ? foldersIn : filesIn)[folderOf(entry)].push_back(&entry);
        }
        // One open folder of a depth-first walk that uses its own stack instead of recursion;
        // nextFolder indexes the subfolder to visit next.
        struct Step {
            const std::u16string* folder;
            std::u16string indent;
            std::size_t nextFolder = 0;
        };
        std::vector<Step> stack;
        // Writes the folder's own files at once, so they come before its subfolders whatever the
        // sort decided between the two kinds.
        const auto open = [&](const std::u16string* folder, std::u16string indent) {
            if (auto it = filesIn.find(*folder); it != filesIn.end()) {
                for (const std::u16string* file : it->second)
                    lines.push_back(indent + u"- " + link(*file));
            }
            stack.push_back(Step{folder, std::move(indent), 0});
        };
        open(&base, u"");
        while (!stack.empty()) {
            Step& step = stack.back();
            const auto it = foldersIn.find(*step.folder);
            if (it == foldersIn.end() || step.nextFolder == it->second.size()) {
                stack.pop_back();
                continue;
            }
            const std::u16string* sub = it->second[step.nextFolder++];
            // For "/p/a/b/" under base "/p/", the tree style shows "b" and any other outline style
            // shows "a/b/".
            const std::u16string label =
                project.sitemapStyle == u"tree" ? lastComponent(*sub) : relative(*sub);
            lines.push_back(step.indent + u"- " + label);
            // Must be built before open is called: open pushes onto the stack, which may
            // reallocate and leave step dangling.
            std::u16string indent = step.indent + u"  ";
            open(sub, std::move(indent));
        }
    }

    std::u16string text =
        u"#+TITLE: " + project.sitemapTitle.value_or(u"Sitemap for project " + project.name);
    text += u"\n\n";
    // Newlines go between lines only, so the text doesn't end with one after the last entry.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += u'\n';
        text += lines[i];
    }
    return text;
}

} // namespace quivane::Publish
