// The Denote sequence commands: new notes placed in the tree of sequence
// notes, stepping to siblings, finding relatives, linking, the hierarchy, and
// giving notes new sequences (reparenting, a new top-level sequence,
// converting to the configured scheme).

#include <algorithm>

#include "OrgApp/Notes/DenoteNote.h"
#include "OrgApp/Notes/NoteFiles.h"
#include "OrgApp/Notes/RoamActions.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Links/DenoteBlocks.h"

namespace quivane {

using DenoteSequence::FileSequence;
using DenoteSequence::Relation;

// What every sequence command works from, computed once when it starts.
struct RoamActions::SequenceState {
    // Holds the configured scheme, which convert also reads as its target.
    DenoteSequence::Sequences sequences;
    std::vector<FileSequence> files;
    // The sequence of each entry in files, in the same order. It is what newParent, newChild and
    // newSibling are given as the sequences already in use.
    std::vector<std::u16string> list;
    // Set when a file is open, with or without a sequence; reparent and renameAsParent act on this
    // one.
    std::optional<std::u16string> focused;
    // Set when the focused file's name has a signature that fits one of the known schemes. The
    // signature is read from the file name, not from the front matter.
    std::optional<FileSequence> current;
};

namespace {

const std::u16string noSequenceNotes = u"There are no sequence notes in the denote-directory";

std::vector<FileSequence> sequenceFiles(const std::vector<std::u16string>& roots,
                                        const SettingsStore& store) {
    return DenoteSequence::files(Denote::files(DenoteNote::directories(roots, store)));
}

// Accepts each of the three schemes, not just the configured one, so a note written in another
// scheme still counts as current and convert has something to work on.
bool isAnySequence(std::u16string_view text) {
    return DenoteSequence::isNumeric(text) || DenoteSequence::isAlphanumeric(text) ||
           DenoteSequence::isAlphanumericDelimited(text);
}

// The front matter's title, else the title part of the file name as written.
std::u16string noteTitle(const std::u16string& path) {
    const std::u16string text = DenoteBlocks::readNote(path);
    // A title that is present but empty is returned as it is and does not fall back to the file
    // name, so callers must cope with an empty result.
    if (const std::optional<std::u16string> title = Denote::frontMatter(text).title) return *title;
    return Denote::name(path).title.value_or(u"");
}

// A Failure becomes an empty list, so callers need one path for both cases: findRelatives reports
// that there are none, a sibling search starts without candidates, and a recursive reparent finds
// no descendants to rename.
std::vector<std::u16string> relativesOf(const DenoteSequence::Sequences& sequences, const std::u16string& of,
                                        Relation relation, const std::vector<FileSequence>& files) {
    try {
        return sequences.relatives(of, relation, files);
    } catch (const DenoteSequence::Failure&) {
        return {};
    }
}

// The result keeps the order of files, not that of paths, and a path without an entry in files
// drops out.
std::vector<FileSequence> among(const std::vector<FileSequence>& files,
                                const std::vector<std::u16string>& paths) {
    std::vector<FileSequence> out;
    for (const FileSequence& file : files) {
        if (std::find(paths.begin(), paths.end(), file.path) != paths.end()) out.push_back(file);
    }
    return out;
}

std::u16string emacsQuoted(std::u16string_view text) {
    return u"`" + std::u16string(text) + u"'";
}

} // namespace

// Takes the snapshot, then hands it to the command's own method. The state is in a shared_ptr and
// the callbacks capture it, the sequences and a copy of *this by value, so an answer that arrives
// after this call has returned still has what it needs.
void RoamActions::runSequence(const std::u16string& command) const {
    auto state = std::make_shared<SequenceState>(SequenceState{
        DenoteSequence::Sequences(OrgPreferences::denoteSequenceScheme(store())), {}, {}, {}, {}});
    state->files = sequenceFiles(roots(), store());
    for (const FileSequence& file : state->files)
        state->list.push_back(file.sequence);
    state->focused = session->focusedPath();
    if (state->focused) {
        const std::optional<std::u16string> signature = Denote::name(*state->focused).signature;
        // An open note whose signature is ordinary text leaves current empty, though focused is
        // set.
        if (signature && isAnySequence(*signature))
            state->current = FileSequence{*state->focused, *signature};
    }
    const DenoteSequence::Sequences& sequences = state->sequences;
    const std::vector<std::u16string>& list = state->list;

    if (command == u"new-parent") {
        // The sequence is passed as a function and worked out inside newNote, so a Failure from
        // newParent, newChild or newSibling is caught in that one place.
        newNote([sequences, list] { return sequences.newParent(list); });
    } else if (command == u"new-child" || command == u"new-sibling" || command == u"new-child-of-current" ||
               command == u"new-sibling-of-current") {
        // The prefix covers both the plain and the "-of-current" form; the suffix is tested
        // further down to decide whether the open note is used.
        const bool child = command.starts_with(u"new-child");
        const auto make = [self = *this, sequences, list, child](const std::u16string& of) {
            self.newNote([sequences, list, child, of] {
                return child ? sequences.newChild(of, list) : sequences.newSibling(of, list);
            });
        };
        const std::u16string prompt =
            child ? u"Make a new child of SEQUENCE" : u"Make a new sibling of SEQUENCE";
        if (command.ends_with(u"-of-current")) {
            currentOrChosen(state, prompt, make);
        } else {
            chooseSequenceFile(prompt, state->files,
                               [make](const FileSequence& file) { make(file.sequence); });
        }
    } else if (command == u"find") {
        findRelatives(state);
    } else if (command == u"next-sibling" || command == u"previous-sibling") {
        const bool next = command == u"next-sibling";
        // The candidates depend on the sequence chosen, so they are gathered in the callback, once
        // it is known. They exclude whatever relativesOf does not report as a sibling.
        currentOrChosen(
            state, next ? u"Find the next sibling of SEQUENCE" : u"Find the previous sibling of SEQUENCE",
            [self = *this, state, next](const std::u16string& of) {
                const std::vector<FileSequence> candidates =
                    among(state->files, relativesOf(state->sequences, of, Relation::siblings, state->files));
                self.findSibling(state, of, next, candidates);
            });
    } else if (command == u"reparent" || command == u"reparent-recursive") {
        reparent(state, command == u"reparent-recursive");
    } else if (command == u"rename-as-parent") {
        renameAsParent(state);
    } else if (command == u"convert") {
        convert(state);
    } else if (command == u"link") {
        linkSequence(state);
    } else if (command == u"hierarchy") {
        hierarchy(state);
    } else {
        show(u"Unknown command app.node.sequence-" + command);
    }
}

// Offers the files by their last path component and maps the answer back to the file with that
// label. An empty list shows a message instead of a prompt, and a dismissed prompt ends the
// command without calling action.
void RoamActions::chooseSequenceFile(const std::u16string& prompt, const std::vector<FileSequence>& files,
                                     const std::function<void(const FileSequence&)>& action) const {
    if (files.empty()) {
        show(noSequenceNotes);
        return;
    }
    Prompt question;
    question.key = u"sequence";
    question.message = prompt + u": ";
    for (const FileSequence& file : files)
        question.choices.push_back(NoteFiles::lastComponent(file.path));
    question.requireMatch = true;
    // The files are captured by value because callers also pass temporary lists, such as the
    // result of among or sequenceFiles, which are gone once this call returns.
    ask(question, [files, action](std::optional<std::u16string> answer) {
        if (!answer) return;
        for (const FileSequence& file : files) {
            if (NoteFiles::sameLabel(*answer, NoteFiles::lastComponent(file.path))) {
                action(file);
                return;
            }
        }
    });
}

// Runs the action on the open note's sequence without asking, or asks for a note when the open one
// has none. The list offered is read from disk again here, not taken from state.
void RoamActions::currentOrChosen(const std::shared_ptr<const SequenceState>& state,
                                  const std::u16string& prompt,
                                  const std::function<void(const std::u16string&)>& action) const {
    if (state->current) {
        action(state->current->sequence);
        return;
    }
    chooseSequenceFile(prompt, sequenceFiles(roots(), store()),
                       [action](const FileSequence& file) { action(file.sequence); });
}

void RoamActions::newNote(const std::function<std::u16string()>& sequence) const {
    std::u16string signature;
    // The sequence is settled before the title is asked for, so a failure shows up before the user
    // has typed anything. It stays fixed while the prompt is open.
    try {
        signature = sequence();
    } catch (const DenoteSequence::Failure& failure) {
        show(failure.description());
        return;
    }
    Prompt prompt;
    prompt.key = u"title";
    prompt.message = u"New file TITLE: ";
    ask(prompt, [self = *this, signature](std::optional<std::u16string> answer) {
        if (!answer) return;
        self.createDenote(NoteFiles::trimBlanks(*answer), self.nodes(), std::nullopt, signature,
                          [self](const NodeChoice& choice) {
                              // A choice marked as existing is not opened from here; otherwise the
                              // new note opens at its end, ready for typing.
                              if (!choice.existing) self.openAtEnd(choice.path);
                          });
    });
}

// Unlike the sibling commands, this one needs the open note to have a sequence and does not offer
// a choice of notes instead.
void RoamActions::findRelatives(const std::shared_ptr<const SequenceState>& state) const {
    if (!state->current) {
        show(u"The current file has no sequence");
        return;
    }
    Prompt prompt;
    prompt.key = u"relation";
    prompt.message = u"Find relatives of TYPE: ";
    for (Relation relation : DenoteSequence::allRelations())
        prompt.choices.push_back(DenoteSequence::rawValue(relation));
    prompt.requireMatch = true;
    ask(prompt, [self = *this, state](std::optional<std::u16string> answer) {
        if (!answer) return;
        std::optional<Relation> relation;
        for (Relation candidate : DenoteSequence::allRelations()) {
            if (NoteFiles::sameLabel(*answer, DenoteSequence::rawValue(candidate))) relation = candidate;
        }
        if (!relation) return;
        // The reference points into state, which this callback keeps alive through its own
        // shared_ptr.
        const std::u16string& of = state->current->sequence;
        const std::vector<std::u16string> relatives =
            relativesOf(state->sequences, of, *relation, state->files);
        if (relatives.empty()) {
            self.show(u"The sequence " + emacsQuoted(of) + u" has no relatives of type " +
                      emacsQuoted(DenoteSequence::rawValue(*relation)));
        } else if (*relation == Relation::parent) {
            self.open(relatives.front(), 0);
        } else {
            self.chooseSequenceFile(u"Select a relative", among(state->files, relatives),
                                    [self](const FileSequence& file) { self.open(file.path, 0); });
        }
    });
}

// Steps from one sequence to its neighbor until one has a file. With siblings 1, 2 and 5, going
// next from 2 tries 3 and 4, finds no file for either, and opens 5. Each miss narrows the
// candidates to those beyond the number just tried, and the search stops when none remain.
void RoamActions::findSibling(const std::shared_ptr<const SequenceState>& state, const std::u16string& of,
                              bool next, std::vector<FileSequence> candidates) const {
    const DenoteSequence::Sequences& sequences = state->sequences;
    std::u16string from = of;
    const auto none = [&](const std::u16string& sequence) {
        show(u"No " + emacsQuoted(next ? u"next" : u"previous") + u" sibling for sequence " +
             emacsQuoted(sequence));
    };
    // Gaps in the numbering are passed over: the nearest later (or earlier)
    // sibling that has a file is the one opened.
    for (;;) {
        std::optional<std::u16string> neighbor;
        // A sequence whose neighbor can't be computed is treated like one that has no neighbor:
        // both leave the optional empty and end with the message.
        try {
            neighbor = sequences.neighbor(from, next);
        } catch (const DenoteSequence::Failure&) {
        }
        if (!neighbor) {
            none(from);
            return;
        }
        if (!candidates.empty()) {
            if (const std::optional<std::u16string> path = DenoteSequence::path(*neighbor, candidates)) {
                open(*path, 0);
                return;
            }
        }
        // The missing neighbor joins the list as an entry with an empty path, so that sorting
        // shows which candidates lie before and after it.
        std::vector<FileSequence> ordered{FileSequence{u"", *neighbor}};
        ordered.insert(ordered.end(), candidates.begin(), candidates.end());
        std::vector<std::pair<std::u16string, size_t>> keys;
        for (size_t i = 0; i < ordered.size(); ++i)
            keys.emplace_back(sequences.sortKey(ordered[i].sequence), i);
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Index 0 is the placeholder and is in keys on each pass, so the search can't reach the
        // end and placeholder + 1 is a valid position.
        const auto placeholder =
            std::find_if(keys.begin(), keys.end(), [](const auto& key) { return key.second == 0; });
        std::vector<FileSequence> rest;
        if (next) {
            for (auto it = placeholder + 1; it != keys.end(); ++it)
                rest.push_back(ordered[it->second]);
        } else {
            for (auto it = keys.begin(); it != placeholder; ++it)
                rest.push_back(ordered[it->second]);
        }
        if (rest.empty()) {
            none(from);
            return;
        }
        // The search goes on from the number just tried. Keeping the old from would compute the
        // same neighbor again and never get past the gap.
        from = *neighbor;
        candidates = std::move(rest);
    }
}

// The link goes by identifier, so it doesn't depend on the file's name or folder; a file without
// one ends the command silently. The description is the sequence, two spaces and the title, or the
// sequence alone when the title is empty.
void RoamActions::linkSequence(const std::shared_ptr<const SequenceState>& state) const {
    chooseSequenceFile(u"Link to file with sequence", state->files, [self = *this](const FileSequence& file) {
        const std::optional<std::u16string> id = Denote::identifier(file.path);
        if (!id) return;
        const std::u16string title = noteTitle(file.path);
        self.insertLink(u"denote:" + *id, title.empty() ? file.sequence : file.sequence + u"  " + title);
    });
}

// Shows the sequence notes as an indented outline in a prompt and opens the one chosen. The
// outline is built from the snapshot in state, but titles are read from each note as its line is
// made.
void RoamActions::hierarchy(const std::shared_ptr<const SequenceState>& state) const {
    std::vector<std::u16string> lines;
    std::vector<std::u16string> paths;
    std::vector<std::u16string> seen;
    for (const std::u16string& sequence : state->sequences.sorted(state->list)) {
        // Files that share a sequence get one line, which stands for the first of them in files.
        if (std::find(seen.begin(), seen.end(), sequence) != seen.end()) continue;
        seen.push_back(sequence);
        const auto file = std::find_if(state->files.begin(), state->files.end(),
                                       [&](const FileSequence& f) { return f.sequence == sequence; });
        if (file == state->files.end()) continue;
        std::int64_t depth = 1;
        try {
            depth = state->sequences.depth(sequence);
        } catch (const DenoteSequence::Failure&) {
        }
        // Two spaces for each level below the top: depth 1 gives none and depth 3 gives four. The
        // max matters because a negative count cast to size_t would ask for an enormous string. A
        // depth that can't be computed stays 1.
        std::u16string line(static_cast<size_t>(2 * std::max<std::int64_t>(depth - 1, 0)), u' ');
        line += sequence;
        const std::u16string title = noteTitle(file->path);
        if (!NoteFiles::trimBlanks(title).empty()) line += u" " + title;
        const std::vector<std::u16string> keywords = Denote::name(file->path).keywords;
        if (!keywords.empty()) {
            // Keywords are written as in a file name: "a" and "b" give " _a_b" after the title.
            line += u" _";
            for (size_t i = 0; i < keywords.size(); ++i)
                line += (i ? u"_" : u"") + keywords[i];
        }
        lines.push_back(std::move(line));
        // Pushed together with its line, so the index of the chosen line finds the path below.
        paths.push_back(file->path);
    }
    if (lines.empty()) {
        show(noSequenceNotes);
        return;
    }
    Prompt prompt;
    prompt.key = u"sequence";
    prompt.message = u"Sequence hierarchy: ";
    prompt.choices = lines;
    prompt.requireMatch = true;
    ask(prompt, [self = *this, lines, paths](std::optional<std::u16string> answer) {
        if (!answer) return;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (NoteFiles::sameLabel(*answer, lines[i])) {
                self.open(paths[i], 0);
                return;
            }
        }
    });
}

// Gives a note a new signature in both its text and its file name, keeping its title and keywords.
// Returns the path the note now has, or nullopt after passing one sentence to problem. The caller
// chooses what problem does: a single rename shows the sentence at once, while a recursive
// reparent collects them.
std::optional<std::u16string>
RoamActions::renameSequence(const std::u16string& path, const std::u16string& signature, bool reopen,
                            const std::function<void(const std::u16string&)>& problem) const {
    const std::u16string name = NoteFiles::lastComponent(path);
    // The session's text comes before the disk's, so edits not yet saved are carried into the
    // rewritten note.
    std::optional<std::u16string> text = session->text(path);
    if (!text) text = NoteFiles::readText(path);
    if (!text) {
        problem(u"Can't read " + name);
        return std::nullopt;
    }
    const Denote::Name parts = Denote::name(path);
    const Denote::FrontMatter matter = Denote::frontMatter(*text);
    std::u16string title;
    if (matter.title) {
        title = *matter.title;
    } else if (parts.title) {
        title = *parts.title;
        // The title in a file name has hyphens for spaces, so "my-first-note" is turned back into
        // "my first note" before it goes into the front matter.
        std::replace(title.begin(), title.end(), u'-', u' ');
    }
    // Keywords the front matter states win over those in the name, even when its list is empty.
    const std::vector<std::u16string> keywords = matter.keywords ? *matter.keywords : parts.keywords;
    const DenoteNote::Renaming next =
        DenoteNote::renaming(path, *text, title, keywords, signature, std::nullopt,
                             DenoteNote::directories(roots(), store()), now(), calendar);
    // The new name is checked before the text changes, so a taken name
    // leaves the note as it was.
    if (next.path != path && NoteFiles::exists(next.path)) {
        problem(NoteFiles::lastComponent(next.path) + u" is already there");
        return std::nullopt;
    }
    if (next.text != *text) {
        // An open note must change through the session, which is given the expected old text along
        // with the new; writing the file behind it would leave the editor with stale text. A note
        // that isn't open is written directly.
        const std::vector<std::u16string> open = session->openPaths();
        if (std::find(open.begin(), open.end(), path) != open.end()) {
            if (const std::optional<std::u16string> failed =
                    session->replaceText(path, *text, next.text, now())) {
                problem(*failed);
                return std::nullopt;
            }
        } else {
            try {
                NoteFiles::writeAtomic(path, next.text);
            } catch (const std::exception& error) {
                problem(u"Can't write: " + NoteFiles::describe(error));
                return std::nullopt;
            }
        }
    }
    // The name may already be right while the text was not. There is then nothing to move, and the
    // note isn't reopened.
    if (next.path == path) return path;
    try {
        move(path, next.path);
    } catch (const std::exception& error) {
        problem(u"Can't rename: " + NoteFiles::describe(error));
        return std::nullopt;
    }
    if (reopen) open(next.path, 0);
    return next.path;
}

// Makes the open note a child of the chosen one and, when recursive, moves its descendants along
// by swapping their common prefix. The new sequence and the descendants both come from the
// snapshot taken when the command started.
void RoamActions::reparent(const std::shared_ptr<const SequenceState>& state, bool recursive) const {
    if (!state->focused) {
        show(u"No file is open");
        return;
    }
    const std::u16string prompt = u"Reparent " + emacsQuoted(NoteFiles::lastComponent(*state->focused)) +
                                  (recursive ? u" (recursively)" : u"") + u" to be a child of";
    chooseSequenceFile(prompt, state->files, [self = *this, state, recursive](const FileSequence& parent) {
        // The old sequence is kept because the descendants' signatures still begin with it after
        // the note itself has been renamed. A note without a sequence has no descendants to bring
        // along.
        const std::optional<std::u16string> old =
            state->current ? std::optional<std::u16string>(state->current->sequence) : std::nullopt;
        std::u16string sequence;
        try {
            sequence = state->sequences.newChild(parent.sequence, state->list);
        } catch (const DenoteSequence::Failure& failure) {
            self.show(failure.description());
            return;
        }
        const std::vector<std::u16string> descendants =
            recursive && old ? relativesOf(state->sequences, *old, Relation::allChildren, state->files)
                             : std::vector<std::u16string>{};
        // If the note itself can't be renamed, the pass ends here with the descendants untouched;
        // otherwise they would hang under a parent that doesn't exist.
        if (!self.renameSequence(*state->focused, sequence, true, self.show)) return;
        std::vector<std::u16string> problems;
        for (const std::u16string& path : descendants) {
            const std::optional<std::u16string> signature = Denote::name(path).signature;
            if (!signature) continue;
            // What follows the old prefix is kept: when 1=2 becomes 3=1, the descendant 1=2=4
            // leaves "=4" and becomes 3=1=4.
            const std::u16string rest =
                signature->starts_with(*old) ? signature->substr(old->size()) : *signature;
            // One failure doesn't stop the others. Capturing problems by reference works because
            // renameSequence calls the function before it returns. Descendants aren't reopened, so
            // the note the user started from stays in view.
            self.renameSequence(path, sequence + rest, false,
                                [&problems](const std::u16string& problem) { problems.push_back(problem); });
        }
        // Refreshed once after the whole pass, not after each rename.
        self.refresh();
        // One line for the whole pass: the descendants that could not be
        // renamed are named after the success.
        std::u16string message = u"Renamed to " + Denote::signature(sequence);
        for (const std::u16string& problem : problems)
            message += u"; " + problem;
        self.show(message);
    });
}

void RoamActions::renameAsParent(const std::shared_ptr<const SequenceState>& state) const {
    if (!state->focused) {
        show(u"No file is open");
        return;
    }
    // A note that already has a sequence is refused, as a new top-level one would cut it off from
    // its parent and children; reparent is the command for moving it.
    if (state->current) {
        show(u"The " + emacsQuoted(NoteFiles::lastComponent(*state->focused)) +
             u" already has a sequence; aborting");
        return;
    }
    std::u16string sequence;
    try {
        sequence = state->sequences.newParent(state->list);
    } catch (const DenoteSequence::Failure& failure) {
        show(failure.description());
        return;
    }
    if (renameSequence(*state->focused, sequence, true, show)) refresh();
}

// Rewrites the open note's sequence in the configured scheme. Other notes, its descendants
// included, keep the sequences they have.
void RoamActions::convert(const std::shared_ptr<const SequenceState>& state) const {
    if (!state->current) {
        show(u"The current file has no sequence");
        return;
    }
    const DenoteSequence::Scheme scheme = state->sequences.scheme;
    std::optional<std::u16string> converted;
    try {
        converted = state->sequences.converted(state->current->sequence, scheme);
    } catch (const DenoteSequence::Failure&) {
    }
    // An unchanged sequence ends here, before any text or file is touched.
    if (!converted || *converted == state->current->sequence) {
        show(u"The sequence already is " + DenoteSequence::rawValue(scheme));
        return;
    }
    if (renameSequence(state->current->path, *converted, true, show)) refresh();
}

} // namespace quivane
