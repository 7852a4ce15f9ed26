/*
 * Builds the contents of the Denote dynamic blocks and provides the command that inserts such
 * blocks. denoteBlock reads the parameter text into a Prepared, then picks a builder by block
 * name; most of them take their notes from Prepared::filtered. InsertDenoteBlock::run goes the
 * other way: it gathers answers through prompts, writes them as a header line, creates the block
 * and has it updated. The two halves meet only in that header, so block names and parameter
 * spellings must agree between them.
 */
#include "OrgCore/Commands/Notes/DenoteBlock.h"

#include <algorithm>

#include "OrgCore/Agenda/EmacsRegex.h"
#include "OrgCore/Commands/Clock/ClockTable.h"
#include "OrgCore/Commands/Clock/DynamicBlocks.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Commands/Notes/DenoteSequence.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

using Paths = std::vector<std::u16string>;

// A final newline yields a last empty line and an empty text yields one empty line, so the result
// is never empty and joinLines restores the text exactly: "a\n" becomes "a" and "", then "a\n"
// again.
std::vector<std::u16string> splitLines(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (true) {
        const auto feed = text.find(u'\n', start);
        if (feed == std::u16string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, feed - start));
        start = feed + 1;
    }
}

std::u16string joinLines(const std::vector<std::u16string>& lines) {
    std::u16string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i > 0 ? u"\n" : u"") + lines[i];
    return out;
}

std::u16string trimmedBlanks(std::u16string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return std::u16string(text.substr(start, end - start));
}

// Keyword lines of a transcluded note must not end or restart the block
// around them: a zero-width space goes before their "#+".
std::u16string escapeKeywordLines(std::u16string_view text) {
    // The indentation is captured and put back, so "  #+end_src" keeps its two spaces and only
    // then gets the zero-width space.
    static const Regex keyword(u"^([ \\t]*)#\\+", Regex::multiline);
    return keyword.replaceAll(text, u"$1\u200B#+");
}

// Looks at the last path component only, so a dot in a folder name does not count. A leading dot
// does not either: ".org" has no extension, while "a.b.org" has "org".
std::u16string extensionOf(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    const auto name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0) return {};
    return std::u16string(name.substr(dot + 1));
}

// A present regular-expression parameter, translated from Emacs syntax.
std::optional<Regex> compiled(const ClockTable::Params& params, std::u16string_view key) {
    const auto written = params.symbol(key);
    // Absent, empty and nil all mean that no filter was asked for. A pattern that fails to compile
    // is reported as an error instead, since ignoring it would list the wrong notes.
    if (!written || written->empty() || *written == u"nil") return std::nullopt;
    auto regex = Regex::tryCompile(EmacsRegex::translate(*written, false));
    if (!regex) throw EmacsBuffer::UserError(u"Invalid regexp " + *written);
    return regex;
}

// The parameters shared by the block kinds, decoded once. `params` is kept as well because the
// builders read settings of their own from it, such as ":file-separator" or ":depth".
struct Prepared {
    ClockTable::Params params;
    std::vector<DenoteBlocks::NoteEntry> notes;
    // Must be spelled like the paths in `notes`, as filtered compares the two as plain text. Unset
    // when the buffer has no file, and then no note is left out on this account.
    std::optional<std::u16string> current;
    std::optional<Regex> regexp;
    std::optional<Regex> notRegexp;
    std::optional<std::u16string> sortKey;
    bool reverse = false;
    // Either empty or a complete "#+name:" line with its newline, so a builder can start its
    // output with it as it stands.
    std::u16string nameLine;
    bool idOnly = false;
    bool includeDate = false;
    DenoteBlocks::Random random;

    // Notes other than the current file, whose relative path the regexp
    // matches and whose path the not-regexp does not, sorted.
    Paths filtered() const {
        Paths kept;
        for (const auto& note : notes) {
            // A missing regexp or not-regexp lets every note through here; a builder that requires
            // a regexp has to check for it itself.
            if (current && *current == note.path) continue;
            if (regexp && !regexp->contains(note.relative)) continue;
            if (notRegexp && notRegexp->contains(note.path)) continue;
            kept.push_back(note.path);
        }
        return DenoteBlocks::sorted(std::move(kept), sortKey, reverse, random);
    }
};

std::u16string filesBlock(const Prepared& p) {
    // Without a regexp the block stays empty but for its name line, rather than taking in every
    // note.
    if (!p.regexp) return p.nameLine;
    std::u16string separator;
    // A string is used as written. Any other value except nil selects the built-in rule of 50
    // dashes with blank lines around it; absent or nil puts nothing between the notes.
    if (const Sexp* value = p.params.value(u":file-separator"); value && !value->isNilSymbol())
        separator = value->isString() ? value->text() : u"\n\n" + std::u16string(50, u'-') + u"\n\n\n";
    const Sexp* addLinks = p.params.value(u":add-links");
    // An explicit nil is turned into a null pointer, so that the tests below treat "nil" and
    // "absent" alike. The front matter setting gets the same treatment.
    if (addLinks && addLinks->isNilSymbol()) addLinks = nullptr;
    const Sexp* noFrontMatter = p.params.value(u":no-front-matter");
    if (noFrontMatter && noFrontMatter->isNilSymbol()) noFrontMatter = nullptr;

    std::u16string out = p.nameLine;
    bool first = true;
    for (const auto& path : p.filtered()) {
        auto lines = splitLines(DenoteBlocks::readNote(path));
        if (noFrontMatter) {
            if (noFrontMatter->isInteger()) {
                // A negative count removes nothing.
                const auto count = static_cast<std::size_t>(
                    std::clamp<std::int64_t>(noFrontMatter->number(), 0, static_cast<std::int64_t>(lines.size())));
                // An integer drops that many lines from the top: 3 removes the first three, and 20
                // on a ten-line note removes all ten.
                lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
            } else {
                // Any other value drops everything through the first empty line. A note without an
                // empty line is kept whole.
                const auto blank = std::find(lines.begin(), lines.end(), u"");
                if (blank != lines.end()) lines.erase(lines.begin(), blank + 1);
            }
        }
        std::u16string piece = joinLines(lines);
        if (addLinks) {
            const auto id = Denote::identifier(path).value_or(u"");
            const auto description = DenoteBlocks::description(path);
            const std::u16string link = addLinks->isSymbolNamed(u"id-only") || description.empty()
                                            ? u"[[denote:" + id + u"]]"
                                            : u"[[denote:" + id + u"][" + description + u"]]";
            // Two spaces put the note's text inside the list item that carries the link. Empty
            // lines stay empty, so no trailing blanks appear.
            for (auto& line : lines)
                if (!line.empty()) line = u"  " + line;
            piece = u"- " + link + u"\n\n" + joinLines(lines);
        }
        // A flag is needed because `out` may already hold the name line, so its being non-empty
        // does not show that a note was written.
        if (!first) out += separator;
        first = false;
        // Only the note's text is escaped. The name line must stay outside of this, or it would no
        // longer be read as a keyword.
        out += escapeKeywordLines(piece);
    }
    return out;
}

std::u16string filesAsHeadingsBlock(const Prepared& p, const EditingOptions& options) {
    if (!p.regexp) return p.nameLine;
    const bool addLinks = p.params.flag(u":add-links");
    const bool excludeTags = p.params.flag(u":exclude-tags");
    std::u16string out = p.nameLine;
    for (const auto& path : p.filtered()) {
        // The comparison is exact, so notes in other formats, and also a file ending in ".ORG",
        // are passed over.
        if (extensionOf(path) != u"org") continue;
        auto lines = splitLines(DenoteBlocks::readNote(path));
        // Finds the first line starting with the keyword in any letter case; `key` itself must be
        // lowercase. Only the start of the line is lowercased for the test and the value is cut
        // from the original, so "#+TITLE:  My Note" gives "My Note".
        const auto valueOf = [&](std::u16string_view key) -> std::optional<std::u16string> {
            for (const auto& line : lines)
                if (toLowerFull(line.substr(0, std::min(line.size(), key.size() + 4))).starts_with(key))
                    return trimmedBlanks(std::u16string_view(line).substr(key.size()));
            return std::nullopt;
        };
        // Both values must be read before the front matter is erased from `lines` below.
        const auto title = valueOf(u"#+title:");
        // Excluded tags become an empty text, not a missing one, because the heading is written
        // only when title and tags are both present.
        const auto tags = excludeTags ? std::optional<std::u16string>(u"") : valueOf(u"#+filetags:");
        const auto blank = std::find(lines.begin(), lines.end(), u"");
        // An empty line that is the very last one does not count as the end of the front matter,
        // since cutting there would leave nothing of the note.
        if (blank != lines.end() && blank + 1 != lines.end()) lines.erase(lines.begin(), blank + 1);
        static const Regex stars(u"^(\\*+) ", Regex::multiline);
        // Each heading goes one level down, "** Task" becoming "*** Task", to make room for the
        // note's own first-level heading.
        const std::u16string body = stars.replaceAll(joinLines(lines), u"*$1 ");
        std::u16string piece = body;
        if (title && tags) {
            const auto id = Denote::identifier(path).value_or(u"");
            LineBuffer heading;
            heading.text = addLinks ? u"* [[denote:" + id + u"][" + *title + u"]] " + *tags : u"* " + *title + u" " + *tags;
            // Alignment applies only where tags were added to the line.
            if (!excludeTags) alignTags(heading, options, false);
            piece = heading.text + u"\n\n" + body;
        }
        out += escapeKeywordLines(piece);
    }
    return out;
}

std::u16string sequenceBlock(const Prepared& p, const EditingOptions& options) {
    const DenoteSequence::Sequences sequences(options.denoteSequenceScheme);
    Paths all;
    for (const auto& note : p.notes)
        all.push_back(note.path);
    auto entries = DenoteSequence::files(all);
    const auto root = p.params.symbol(u":sequence");
    // An absent or empty root and the pattern ".+" all mean every sequence note. Any other value
    // narrows the list to that note and its descendants.
    if (root && !root->empty() && *root != u".+") {
        const auto own = DenoteSequence::path(*root, entries);
        Paths relatives;
        try {
            // When the scheme can't work out relatives for this root, the list stays empty and
            // only the root's own note survives the filter below.
            relatives = sequences.relatives(*root, DenoteSequence::Relation::allChildren, entries);
        } catch (const DenoteSequence::Failure&) {
        }
        std::erase_if(entries, [&](const DenoteSequence::FileSequence& entry) {
            return entry.path != own && std::find(relatives.begin(), relatives.end(), entry.path) == relatives.end();
        });
    }
    // Must come before the root level is read, which is taken from the first entry. Being stable,
    // it leaves notes with equal keys in the order they were found.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        return codePointLess(sequences.sortKey(a.sequence), sequences.sortKey(b.sequence));
    });
    if (entries.empty()) return {};
    std::int64_t rootLevel = 0;
    try {
        rootLevel = sequences.depth(entries.front().sequence);
    } catch (const DenoteSequence::Failure&) {
        // The first sequence has no depth under this scheme, so there is nothing to measure the
        // others against, and the block gets no contents.
        return {};
    }
    std::optional<std::int64_t> maximum;
    if (const auto depth = p.params.integer(u":depth")) {
        std::int64_t limit = 0;
        // A depth beyond the integers means no limit.
        if (!__builtin_add_overflow(*depth, rootLevel - 1, &limit)) maximum = limit;
    }
    std::u16string out = p.nameLine;
    for (const auto& entry : entries) {
        std::int64_t level = 0;
        // One sequence the scheme can't measure skips that note alone; the rest of the list is
        // still written.
        try {
            level = sequences.depth(entry.sequence);
        } catch (const DenoteSequence::Failure&) {
            continue;
        }
        if (maximum && level > *maximum) continue;
        // Two spaces per level below the root, so level 4 under a root at level 2 is indented by
        // 4. The lower bound matters because a negative number would turn into a huge string
        // length.
        const auto indent = static_cast<std::size_t>(std::max<std::int64_t>(0, level - rootLevel) * 2);
        out += std::u16string(indent, u' ') + u"- [[denote:" + Denote::identifier(entry.path).value_or(u"") + u"][" +
               entry.sequence + u": " + DenoteBlocks::description(entry.path) + u"]]\n";
    }
    return out;
}

} // namespace

// Returns the text that goes inside the block and leaves the buffer itself alone. Bad parameters
// are reported by throwing EmacsBuffer::UserError.
std::u16string denoteBlock(EmacsBuffer& buffer, std::u16string_view name, std::u16string_view paramText,
                           const DenoteBlocks::Random& random) {
    Prepared p{ClockTable::Params(paramText, {})};
    p.random = random;
    if (const Sexp* only = p.params.value(u":this-heading-only"); only && !only->isNilSymbol())
        throw EmacsBuffer::UserError(u":this-heading-only isn't supported");
    const auto& options = buffer.options();
    p.notes = DenoteBlocks::files(options.denoteDirectories.value_or(std::vector<std::u16string>{}));
    // Expanded to a full path so that it can be compared with the paths of the notes.
    if (options.filePath) p.current = Links::expand(*options.filePath, std::nullopt, OrgPaths::home());
    p.regexp = compiled(p.params, u":regexp");
    p.notRegexp = compiled(p.params, u":not-regexp");
    p.sortKey = p.params.symbol(u":sort-by-component");
    // A written nil means no sort component; left in place it would be passed on as the name of
    // one.
    if (p.sortKey == u"nil") p.sortKey.reset();
    p.reverse = p.params.flag(u":reverse-sort");
    if (const auto blockName = p.params.symbol(u":block-name")) p.nameLine = u"#+name: " + *blockName + u"\n";
    p.idOnly = p.params.flag(u":id-only");
    p.includeDate = p.params.flag(u":include-date");

    std::u16string content;
    if (name == u"denote-links") {
        content = p.nameLine + DenoteBlocks::links(p.filtered(), p.idOnly, p.includeDate);
    } else if (name == u"denote-missing-links") {
        // Stops after the identifier, so a link counts whether "]" or a "::" search part follows.
        // Only links in this buffer are collected, wherever in it they stand.
        static const Regex linked(u"\\[\\[denote:([0-9]{8}T[0-9]{6})");
        std::vector<std::u16string> identifiers;
        const auto text = buffer.text();
        for (const auto& match : linked.findAll(text))
            identifiers.emplace_back(match.group(text, 1));
        Paths kept;
        for (auto& path : p.filtered()) {
            const auto id = Denote::identifier(path).value_or(u"");
            // A note without an identifier is compared as an empty text, which the pattern can
            // never have collected, so it is always listed as missing.
            if (std::find(identifiers.begin(), identifiers.end(), id) == identifiers.end()) kept.push_back(path);
        }
        content = p.nameLine + DenoteBlocks::links(kept, p.idOnly, p.includeDate);
    } else if (name == u"denote-backlinks") {
        const auto id = p.current ? Denote::identifier(*p.current) : std::nullopt;
        // Also raised for a buffer without a file, as the identifier is taken from the file's
        // path.
        if (!id) throw EmacsBuffer::UserError(u"The file does not have a Denote identifier");
        Paths all;
        for (const auto& note : p.notes)
            all.push_back(note.path);
        // Backlinks don't go through filtered: the current file may list itself and ":regexp" is
        // not consulted, while ":not-regexp" still applies below. Sorting here gives the notes a
        // fixed order to start from.
        std::sort(all.begin(), all.end(), codePointLess);
        Paths linking;
        for (const auto& path : all) {
            // The current file is taken from the buffer, so edits not yet saved count; the other
            // notes are read through readNote.
            const std::u16string text = path == *p.current ? std::u16string(buffer.text()) : DenoteBlocks::readNote(path);
            // What follows the identifier is checked too, so that it is not found as the mere
            // beginning of a longer one. The first form covers "[[denote:ID]]" and
            // "[[denote:ID][text]]", the second a link with a search part.
            const bool links = text.find(u"[denote:" + *id + u"]") != std::u16string::npos ||
                               text.find(u"[denote:" + *id + u"::") != std::u16string::npos;
            if (links && !(p.notRegexp && p.notRegexp->contains(path))) linking.push_back(path);
        }
        content = DenoteBlocks::links(DenoteBlocks::sorted(std::move(linking), p.sortKey, p.reverse, random), p.idOnly,
                                      p.includeDate);
    } else if (name == u"denote-files") {
        content = filesBlock(p);
    } else if (name == u"denote-files-as-headings") {
        content = filesAsHeadingsBlock(p, options);
    } else {
        // Every name not matched above ends up here, so a new kind of block needs its own branch
        // before this one.
        content = sequenceBlock(p, options);
    }
    // Takes off a single newline, such as the one ending the last sequence line. A text ending in
    // two newlines keeps one.
    if (content.ends_with(u"\n")) content.pop_back();
    return content;
}

// --- Inserting blocks ---

namespace {

// The key is the name under which run later looks up the reply with context.answer, so the two
// must be spelled alike.
Prompt ask(std::u16string key, std::u16string message, std::vector<std::u16string> choices, bool requireMatch) {
    Prompt p;
    p.key = std::move(key);
    p.message = std::move(message);
    p.choices = std::move(choices);
    p.requireMatch = requireMatch;
    return p;
}

// A Lisp string the block update reads back exactly as typed.
std::u16string lispString(std::u16string_view text) {
    // Quotes and backslashes get a backslash in front. This matters for regular expressions: the
    // typed \.org$ is written as "\\.org$".
    std::u16string out = u"\"";
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"') out += u'\\';
        out += c;
    }
    return out + u"\"";
}

std::u16string lastComponent(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

// kindFromRawValue searches this list, so a kind left out of it could not be found again from its
// raw value.
const std::vector<InsertDenoteBlock::Kind>& InsertDenoteBlock::allKinds() {
    static const std::vector<Kind> all{Kind::links, Kind::missingLinks, Kind::backlinks,
                                       Kind::files, Kind::filesAsHeadings, Kind::sequence};
    return all;
}

// With "denote-" in front this becomes the block's name, so each text must match a name that
// denoteBlock tests for; "sequence" is the one that falls through to its last branch.
std::u16string InsertDenoteBlock::rawValue(Kind kind) {
    switch (kind) {
    case Kind::links: return u"links";
    case Kind::missingLinks: return u"missing-links";
    case Kind::backlinks: return u"backlinks";
    case Kind::files: return u"files";
    case Kind::filesAsHeadings: return u"files-as-headings";
    case Kind::sequence: return u"sequence";
    }
    return u"links";
}

std::optional<InsertDenoteBlock::Kind> InsertDenoteBlock::kindFromRawValue(std::u16string_view raw) {
    for (const auto kind : allKinds())
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

// The chosen text is written into the header unquoted, as a symbol, so an entry must not contain
// spaces.
const std::vector<std::u16string>& InsertDenoteBlock::sortComponents() {
    static const std::vector<std::u16string> list{u"title",      u"keywords", u"signature",
                                                  u"identifier", u"random",   u"last-modified"};
    return list;
}

const Prompt& InsertDenoteBlock::regexpPrompt() {
    static const Prompt prompt = ask(u"regexp", u"Match files with the given REGEXP: ", {}, false);
    return prompt;
}

std::u16string InsertDenoteBlock::title() const {
    switch (kind_) {
    case Kind::links: return u"Insert Denote Links Block";
    case Kind::missingLinks: return u"Insert Denote Missing Links Block";
    case Kind::backlinks: return u"Insert Denote Backlinks Block";
    case Kind::files: return u"Insert Denote Files Block";
    case Kind::filesAsHeadings: return u"Insert Denote Files as Headings Block";
    case Kind::sequence: return u"Insert Denote Sequence Block";
    }
    return {};
}

// Starts from the top each time and returns a prompt for the first answer still missing. Nothing
// is edited until all answers are there and commitBuffer is reached.
CommandStep InsertDenoteBlock::run(const EditContext& context) const {
    std::u16string parameters;
    const auto regexp = context.answer(u"regexp");
    const auto sort = context.answer(u"sort");
    switch (kind_) {
    case Kind::links:
    case Kind::missingLinks:
        if (!regexp) return CommandStep::prompt(regexpPrompt());
        parameters = u":regexp " + lispString(*regexp) +
                     u" :not-regexp nil :excluded-dirs-regexp nil :sort-by-component nil :reverse-sort nil"
                     u" :id-only nil :include-date nil";
        break;
    case Kind::backlinks:
        parameters = u":excluded-dirs-regexp nil :sort-by-component nil :reverse-sort nil :id-only nil"
                     u" :this-heading-only nil :include-date nil";
        break;
    case Kind::files:
    case Kind::filesAsHeadings:
        if (!regexp) return CommandStep::prompt(regexpPrompt());
        if (!sort)
            return CommandStep::prompt(ask(u"sort", u"Sort by file name component: ", sortComponents(), true));
        // An empty sort answer is written as nil, which denoteBlock reads as no sort component.
        // Without this the parameter would have no value and the next keyword would follow it
        // directly.
        parameters = u":regexp " + lispString(*regexp) + u" :not-regexp nil :excluded-dirs-regexp nil :sort-by-component " +
                     (sort->empty() ? u"nil" : *sort) + u" :reverse-sort nil " +
                     (kind_ == Kind::files ? u":no-front-matter nil :file-separator nil :add-links nil"
                                           : u":add-links nil :exclude-tags nil");
        break;
    case Kind::sequence: {
        const auto notes = DenoteBlocks::files(context.options().denoteDirectories.value_or(std::vector<std::u16string>{}));
        std::vector<std::u16string> paths;
        for (const auto& note : notes)
            paths.push_back(note.path);
        const auto sequences = DenoteSequence::files(paths);
        // Checked before any prompt, so nobody is asked to choose from an empty list.
        if (sequences.empty()) return CommandStep::failed(u"There are no sequence notes in the denote-directory");
        const auto chosen = context.answer(u"sequence");
        if (!chosen) {
            // The choices show file names without their folders; the answer is turned back into a
            // note below by applying the same shortening to each path.
            std::vector<std::u16string> names;
            for (const auto& entry : sequences)
                names.push_back(lastComponent(entry.path));
            return CommandStep::prompt(ask(u"sequence", u"List descendants of: ", std::move(names), true));
        }
        const auto depthAnswer = context.answer(u"depth");
        if (!depthAnswer)
            return CommandStep::prompt(ask(u"depth", u"Maximum relative depth from root node (default 2): ", {}, false));
        const auto entry = std::find_if(sequences.begin(), sequences.end(), [&](const auto& e) {
            return lastComponent(e.path) == *chosen;
        });
        if (entry == sequences.end()) return CommandStep::failed(u"No sequence note " + *chosen);
        // An empty answer keeps 2, that is the chosen note and one level below it. Otherwise
        // blanks around the number are ignored, and text that is not a number ends the command
        // without an edit.
        std::int64_t depth = 2;
        if (!depthAnswer->empty()) {
            const auto number = parseInt64(trimmedBlanks(*depthAnswer));
            if (!number) return CommandStep::failed(u"Please enter a number.");
            depth = *number;
        }
        // The header stores the note's sequence, not its file name, and sequenceBlock looks the
        // note up by it at each update.
        parameters = u":sequence " + lispString(entry->sequence) + u" :depth " + decimalText(depth);
        break;
    }
    }
    const std::u16string header = u"denote-" + rawValue(kind_) + u" " + parameters;
    return commitBuffer(context, [&](EmacsBuffer& b) {
        // The block has to exist before it can be filled, and the update needs the start that
        // creation returns. Point is set last, so it ends at the block's start wherever the update
        // left it.
        const std::int64_t start = createDynamicBlock(b, header);
        updateDynamicBlock(b, start);
        b.setPoint(start);
    });
}

} // namespace quivane
