// Bringing a Denote note's file name back in line with its front matter: the
// open note, every note of a folder, or through questions for a new title,
// keywords, signature and date. The new name is worked out and checked first;
// only then is the text rewritten and the file moved, never onto another
// file and never out of its folder.

#include <filesystem>
#include <memory>

#include "OrgApp/Notes/DenoteNote.h"
#include "OrgApp/Notes/NoteFiles.h"
#include "OrgApp/Notes/RoamActions.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

std::u16string joinedWith(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (const std::u16string& part : parts)
        out += (out.empty() ? u"" : std::u16string(separator)) + part;
    return out;
}

std::optional<std::u16string> tryRenamed(const std::u16string& path, const std::u16string& text) {
    try {
        return Denote::renamed(path, text);
    } catch (const Denote::RenameError&) {
        return std::nullopt;
    }
}

// The text without its first "#+identifier:" line.
std::u16string withoutIdentifierLine(const std::u16string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        end = end == std::u16string::npos ? text.size() : end + 1;
        if (toLowerFull(std::u16string_view(text).substr(start, 13)) == u"#+identifier:") {
            return text.substr(0, start) + text.substr(end);
        }
        start = end;
    }
    return text;
}

// The path a note should have by its front matter. The front matter's
// identifier is outside input: it counts only when it reads back from the
// name it makes (so it can't name another folder or lose the note its
// identity); otherwise the file name's own identifier stands.
std::optional<std::u16string> renamedPath(const std::u16string& path, const std::u16string& text) {
    const std::optional<std::u16string> identifier = Denote::frontMatter(text).identifier;
    const std::optional<std::u16string> renamed = tryRenamed(path, text);
    if (!identifier || (renamed && Denote::identifier(*renamed) == identifier)) return renamed;
    return tryRenamed(path, withoutIdentifierLine(text));
}

bool sameFolder(const std::u16string& a, const std::u16string& b) {
    return NoteFiles::parentFolder(a) == NoteFiles::parentFolder(b);
}

} // namespace

void RoamActions::move(const std::u16string& from, const std::u16string& to) const {
    if (!sameFolder(from, to)) throw NoteFailure(u"the new name would leave the note's folder");
    const std::vector<std::u16string> open = session->openPaths();
    const bool isOpen = std::find(open.begin(), open.end(), from) != open.end();
    if (isOpen && !session->save(from)) throw NoteFailure(u"Can't save " + NoteFiles::lastComponent(from));
    NoteFiles::moveNoReplace(from, to);
    if (isOpen) session->kill(from);
}

void RoamActions::rename(const std::u16string& from, const std::u16string& to) const {
    if (!sameFolder(from, to)) {
        show(u"Can't rename: the new name would leave the note's folder");
        return;
    }
    if (NoteFiles::exists(to)) {
        show(NoteFiles::lastComponent(to) + u" is already there");
        return;
    }
    try {
        move(from, to);
    } catch (const std::exception& error) {
        show(u"Can't rename: " + NoteFiles::describe(error));
        return;
    }
    refresh();
    open(to, 0);
    show(u"Renamed to " + NoteFiles::lastComponent(to));
}

void RoamActions::renameFromFrontMatter() const {
    const std::optional<std::u16string> path = session->focusedPath();
    if (!path) {
        show(u"No file is open");
        return;
    }
    const std::optional<std::u16string> text = session->text(*path);
    if (!text) {
        show(u"Can't read " + NoteFiles::lastComponent(*path));
        return;
    }
    const std::optional<std::u16string> renamed = renamedPath(*path, *text);
    if (!renamed) {
        show(u"Not a Denote note: no front matter or identifier");
    } else if (*renamed == *path) {
        show(u"Nothing to rename");
    } else {
        rename(*path, *renamed);
    }
}

namespace {

// The values renameNote edits, shared by every answer closure.
struct RenameValues {
    std::u16string path;
    std::u16string text;
    std::u16string title;
    std::vector<std::u16string> keywords;
    std::u16string signature;
    std::optional<Instant> date;
};

void askRename(const RoamActions& actions, std::shared_ptr<RenameValues> values,
               std::vector<std::u16string> words);

void finishRename(const RoamActions& actions, const RenameValues& values) {
    const Instant now = actions.clock();
    const DenoteNote::Renaming next = DenoteNote::renaming(
        values.path, values.text, values.title, values.keywords, values.signature, values.date,
        DenoteNote::directories(actions.roots(), *actions.defaults), now, actions.calendar);
    if (next.path == values.path && next.text == values.text) {
        actions.show(u"Nothing to rename");
        return;
    }
    // The new name is checked before anything changes, so a taken name
    // leaves both the text and the name as they were.
    if (next.path != values.path) {
        if (!sameFolder(next.path, values.path)) {
            actions.show(u"Can't rename: the new name would leave the note's folder");
            return;
        }
        if (NoteFiles::exists(next.path)) {
            actions.show(NoteFiles::lastComponent(next.path) + u" is already there");
            return;
        }
    }
    if (next.text != values.text) {
        if (const std::optional<std::u16string> failed =
                actions.session->replaceText(values.path, values.text, next.text, now)) {
            actions.show(*failed);
            return;
        }
    }
    if (next.path == values.path) {
        actions.show(u"Front matter rewritten");
    } else {
        actions.rename(values.path, next.path);
    }
}

void askRename(const RoamActions& actions, std::shared_ptr<RenameValues> values,
               std::vector<std::u16string> words) {
    while (!words.empty() && words.front() != u"title" && words.front() != u"keywords" &&
           words.front() != u"signature" && words.front() != u"date") {
        words.erase(words.begin());
    }
    if (words.empty()) {
        finishRename(actions, *values);
        return;
    }
    const std::u16string word = words.front();
    words.erase(words.begin());
    const std::u16string name = NoteFiles::lastComponent(values->path);
    Prompt prompt;
    prompt.key = word;
    if (word == u"title") {
        prompt.message = u"Rename " + name + u" with TITLE (empty to remove): ";
        prompt.initial = values->title;
    } else if (word == u"keywords") {
        prompt.message = u"Rename " + name + u" with KEYWORDS (empty to remove): ";
        prompt.initial = joinedWith(values->keywords, u",");
    } else if (word == u"signature") {
        prompt.message = u"Rename " + name + u" with SIGNATURE (empty to remove): ";
        prompt.initial = values->signature;
    } else {
        prompt.message = u"Rename " + name + u" with DATE: ";
        prompt.requireMatch = true;
        prompt.date = Prompt::DateRead{Denote::date(values->text, actions.calendar), false};
    }
    actions.ask(prompt, [actions, values, words, word](std::optional<std::u16string> answer) {
        if (!answer) return;
        if (word == u"title") {
            values->title = *answer;
        } else if (word == u"keywords") {
            values->keywords = NoteFiles::splitKeywords(*answer, false);
        } else if (word == u"signature") {
            values->signature = *answer;
        } else {
            values->date = answer->empty() ? std::nullopt
                                           : RoamActions::date(*answer, actions.clock(), actions.calendar);
        }
        askRename(actions, values, words);
    });
}

} // namespace

void RoamActions::renameNote() const {
    const std::optional<std::u16string> path = session->focusedPath();
    if (!path) {
        show(u"No file is open");
        return;
    }
    const std::optional<std::u16string> text = session->text(*path);
    if (!text) {
        show(u"Can't read " + NoteFiles::lastComponent(*path));
        return;
    }
    const Denote::Name name = Denote::name(*path);
    const Denote::FrontMatter matter = Denote::frontMatter(*text);
    auto values = std::make_shared<RenameValues>();
    values->path = *path;
    values->text = *text;
    if (matter.title) {
        values->title = *matter.title;
    } else if (name.title) {
        values->title = *name.title;
        std::replace(values->title.begin(), values->title.end(), u'-', u' ');
    }
    values->keywords = matter.keywords ? *matter.keywords : name.keywords;
    values->signature = name.signature ? *name.signature : matter.signature.value_or(u"");
    askRename(*this, values, OrgPreferences::denotePrompts(store()));
}

void RoamActions::renameFolderFromFrontMatter() const {
    const std::vector<DenoteNote::FolderChoice> choices =
        DenoteNote::folderChoices(DenoteNote::directories(roots(), store()));
    if (choices.empty()) {
        show(u"No folder for notes");
        return;
    }
    Prompt prompt;
    prompt.key = u"folder";
    prompt.message = u"Rename notes in: ";
    for (const DenoteNote::FolderChoice& choice : choices)
        prompt.choices.push_back(choice.label);
    prompt.requireMatch = true;
    ask(prompt, [self = *this, choices](std::optional<std::u16string> answer) {
        if (!answer) return;
        std::optional<std::u16string> folder;
        for (const DenoteNote::FolderChoice& choice : choices) {
            if (NoteFiles::sameLabel(*answer, choice.label)) {
                folder = choice.path;
                break;
            }
        }
        if (!folder) return;
        const std::optional<std::u16string> focused = self.session->focusedPath();
        std::vector<std::u16string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(utf16ToUtf8(*folder), error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (isValidUtf8(name)) names.push_back(utf8ToUtf16(name));
        }
        NoteFiles::sortNames(names);
        std::int64_t count = 0;
        std::vector<std::u16string> problems;
        for (const std::u16string& name : names) {
            if (!Denote::identifier(name)) continue;
            const std::u16string path = NoteFiles::joined(*folder, name);
            std::optional<std::u16string> text = self.session->text(path);
            if (!text) text = NoteFiles::readText(path);
            if (!text) continue;
            const std::optional<std::u16string> renamed = renamedPath(path, *text);
            if (!renamed || *renamed == path) continue;
            if (NoteFiles::exists(*renamed)) {
                problems.push_back(NoteFiles::lastComponent(*renamed) + u" is already there");
                continue;
            }
            try {
                self.move(path, *renamed);
            } catch (const std::exception& failure) {
                problems.push_back(NoteFiles::describe(failure));
                continue;
            }
            ++count;
            if (focused == path) self.open(*renamed, 0);
        }
        self.refresh();
        std::u16string message =
            count == 1 ? u"Renamed 1 note" : u"Renamed " + utf8ToUtf16(std::to_string(count)) + u" notes";
        for (const std::u16string& problem : problems)
            message += u"; " + problem;
        self.show(message);
    });
}

} // namespace quivane
