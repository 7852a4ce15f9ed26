/*
 * Works out where Denote notes live and what they are called, and writes new ones. Folder lists
 * come from the preferences through paths, with the first workspace root as fallback, and
 * folderChoices turns such a list into labels for a prompt. Both create and renaming build a file
 * name from identifier, signature, title and keywords, and ask unusedIdentifier when they need a
 * fresh identifier. Of the two, create writes to disk, while renaming returns a path and text for
 * its caller to apply. Nothing is reserved between calls, so an identifier is free only as of the
 * scan that found it.
 */
#include "OrgApp/Notes/DenoteNote.h"

#include <chrono>

#include "OrgApp/Notes/NoteFiles.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Paths.h"

namespace quivane::DenoteNote {

using NoteFiles::joined;

std::vector<std::u16string> paths(std::u16string_view text, const std::vector<std::u16string>& roots) {
    const std::u16string base = roots.empty() ? OrgPaths::home() : roots.front();
    std::vector<std::u16string> out;
    size_t from = 0;
    // A piece runs to the next colon or the end: "a: :b" gives "a", " " and "b", and the middle
    // one trims to nothing. After a trailing colon, from equals the size, substr yields an empty
    // piece, and the next step passes the size and ends the loop.
    while (from <= text.size()) {
        size_t colon = text.find(u':', from);
        if (colon == std::u16string_view::npos) colon = text.size();
        const std::u16string piece = NoteFiles::trimBlanks(text.substr(from, colon - from));
        if (!piece.empty()) out.push_back(NoteFiles::expand(piece, base));
        from = colon + 1;
    }
    return out;
}

std::vector<std::u16string> directories(const std::vector<std::u16string>& roots,
                                        const SettingsStore& defaults) {
    std::vector<std::u16string> out = paths(OrgPreferences::denoteDirectory(defaults), roots);
    // With no folder configured the first root alone is used. No setting and no root gives an
    // empty list, which callers must expect.
    if (out.empty() && !roots.empty()) out.push_back(OrgPaths::lexicallyStandard(roots.front()));
    return out;
}

std::optional<std::u16string> directory(const std::vector<std::u16string>& roots,
                                        const SettingsStore& defaults) {
    const std::vector<std::u16string> all = directories(roots, defaults);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::vector<std::u16string> silos(const std::vector<std::u16string>& roots, const SettingsStore& defaults) {
    std::vector<std::u16string> out = paths(OrgPreferences::denoteSiloDirectories(defaults), roots);
    return out.empty() ? directories(roots, defaults) : out;
}

std::vector<std::u16string> subdirectories(std::u16string_view folder) {
    std::vector<std::u16string> out;
    NoteFiles::walk(folder, true, [&](const std::u16string& relative, bool isFolder) {
        if (isFolder) out.push_back(relative);
    });
    NoteFiles::sortNames(out);
    return out;
}

std::vector<FolderChoice> folderChoices(const std::vector<std::u16string>& folders) {
    std::vector<FolderChoice> out;
    // One folder gives short labels, "." and relative paths. With several, the same relative path
    // may exist under two of them, so the labels are whole paths to keep them apart.
    if (folders.size() == 1) {
        const std::u16string& folder = folders.front();
        out.push_back({u".", folder});
        for (const std::u16string& sub : subdirectories(folder))
            out.push_back({sub, joined(folder, sub)});
        return out;
    }
    for (const std::u16string& folder : folders) {
        out.push_back({abbreviated(folder), folder});
        for (const std::u16string& sub : subdirectories(folder)) {
            const std::u16string path = joined(folder, sub);
            out.push_back({abbreviated(path), path});
        }
    }
    return out;
}

std::u16string abbreviated(std::u16string_view path) {
    const std::u16string& home = OrgPaths::home();
    if (path == home) return u"~";
    // The slash test keeps out names that merely begin alike: with home /home/me, /home/me/notes
    // becomes ~/notes but /home/media stays whole. The size test comes first so that
    // path[home.size()] is in range.
    if (path.size() > home.size() && path.substr(0, home.size()) == home && path[home.size()] == u'/') {
        return u"~" + std::u16string(path.substr(home.size()));
    }
    return std::u16string(path);
}

std::set<std::u16string> identifiers(std::u16string_view folder) {
    std::set<std::u16string> out;
    NoteFiles::walk(folder, false, [&](const std::u16string& relative, bool) {
        if (std::optional<std::u16string> id = Denote::identifier(relative)) out.insert(std::move(*id));
    });
    return out;
}

std::u16string unusedIdentifier(Instant date, const std::vector<std::u16string>& roots,
                                const CalendarContext& calendar) {
    std::set<std::u16string> used;
    for (const std::u16string& root : roots)
        used.merge(identifiers(root));
    std::u16string id = Denote::identifier(date, calendar);
    while (used.contains(id)) {
        date += std::chrono::seconds(1);
        // Within a minute the next second only changes the last two digits;
        // the calendar is asked again at each new minute.
        const size_t n = id.size();
        // Seconds 08 go to 09 here and 09 to 10 in the next branch; 59 fits neither and goes to
        // the calendar, which carries into the minute. The date advances along with the digits, so
        // that call starts from the right second.
        if (n == 15 && id[n - 2] >= u'0' && id[n - 2] <= u'5' && id[n - 1] >= u'0' && id[n - 1] < u'9') {
            ++id[n - 1];
        } else if (n == 15 && id[n - 2] >= u'0' && id[n - 2] < u'5' && id[n - 1] == u'9') {
            ++id[n - 2];
            id[n - 1] = u'0';
        } else {
            id = Denote::identifier(date, calendar);
        }
    }
    return id;
}

Created create(std::u16string_view title, const std::vector<std::u16string>& keywords,
               std::u16string_view folder, const std::vector<std::u16string>& roots, Instant now,
               std::u16string_view signature, std::u16string_view templateText,
               const CalendarContext& calendar) {
    // Without roots, the target folder is the one place searched for used identifiers.
    const std::vector<std::u16string> searched =
        roots.empty() ? std::vector<std::u16string>{std::u16string(folder)} : roots;
    const std::u16string id = unusedIdentifier(now, searched, calendar);
    const std::vector<std::u16string> slugs = Denote::keywords(keywords);
    const std::u16string sig = Denote::signature(signature);
    const std::u16string name = Denote::fileName(
        id, sig.empty() ? std::nullopt : std::optional<std::u16string>(sig), title, slugs, u"org");
    const std::u16string path = joined(folder, name);
    NoteFiles::makeFolders(folder);
    if (NoteFiles::exists(path)) throw NoteFailure(name + u" is already there");
    // The front matter gets the time asked for, while id may lie some seconds later when that time
    // was taken.
    const std::u16string text =
        Denote::frontMatter(title, now, slugs, id, sig, calendar) + std::u16string(templateText);
    NoteFiles::createExclusive(path, text);
    return {path, id};
}

Renaming renaming(std::u16string_view path, std::u16string_view text, std::u16string_view title,
                  const std::vector<std::u16string>& keywords, std::u16string_view signature,
                  std::optional<Instant> date, const std::vector<std::u16string>& roots, Instant now,
                  const CalendarContext& calendar) {
    const Denote::Name name = Denote::name(path);
    const Denote::FrontMatter matter = Denote::frontMatter(text);
    const Instant fallback = NoteFiles::modified(path).value_or(now);
    const std::vector<std::u16string> slugs = Denote::keywords(keywords);
    const std::u16string sig = Denote::signature(signature);
    const std::optional<std::u16string> sigPart =
        sig.empty() ? std::nullopt : std::optional<std::u16string>(sig);
    const std::u16string ext = name.ext.empty() ? u"org" : name.ext;
    // A front-matter identifier is outside input: it is taken only when it
    // reads back from the name it makes, so it can't name another folder.
    std::optional<std::u16string> id = name.identifier;
    if (!id && matter.identifier &&
        Denote::identifier(Denote::fileName(*matter.identifier, sigPart, title, slugs, ext)) ==
            matter.identifier) {
        id = matter.identifier;
    }
    // An identifier from the name or front matter wins even when a date is given, so "denote:"
    // links to the note still find it. A file with neither gets one from the date, else its
    // modification time, else now.
    if (!id) id = unusedIdentifier(date.value_or(fallback), roots, calendar);
    Renaming out;
    out.path = joined(NoteFiles::parentFolder(path), Denote::fileName(*id, sigPart, title, slugs, ext));
    // Only org text is rewritten; with another extension the text comes back as it was and just
    // the path can change.
    out.text = ext == u"org" ? Denote::rewritingFrontMatter(text, title, slugs, sig, date, *id,
                                                            date.value_or(fallback), calendar)
                             : std::u16string(text);
    return out;
}

} // namespace quivane::DenoteNote
