/*
 * Resolves an archive location, moves the subtree at the caret there as text edits, and implements
 * two commands that archive within the document. destination() turns a location into a path and
 * heading part; run() takes that result, copies the subtree from a source buffer, pastes and
 * stamps it in a target buffer, then deletes it from the source. The target is the source buffer
 * itself for a same-file archive, otherwise a second buffer whose difference from the old archive
 * text becomes a second edit. Since source and target may be one buffer, positions that must
 * outlive an insertion are held in markers.
 */
#include "OrgCore/Commands/Outline/ArchiveCommands.h"

#include <algorithm>

#include "OrgCore/Capture/Datetree.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/Refile.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineEnds.h"

namespace quivane {

namespace {

// Counts offset 0 as a line start, so callers that insert a newline when this is false add none at
// the top of an empty text.
bool atLineStartOrText(const EmacsBuffer& buffer) {
    return buffer.point() == 0 || buffer.unitAt(buffer.point() - 1) == u'\n';
}

// After removing a subtree: a caret left on a blank line goes on to the next
// heading, or to the end of the text.
void leaveBlankLine(EmacsBuffer& buffer) {
    // Blank means nothing but spaces and tabs up to the line's end; on any other line the caret
    // stays where it is.
    if (!buffer.matchAt(u"[ \\t]*$", buffer.lineStart(buffer.point()))) return;
    if (auto next = buffer.searchForward(u"^\\*+ "))
        buffer.setPoint((*next)[0]->start);
    else
        buffer.setPoint(buffer.length());
}

} // namespace

} // namespace quivane

namespace quivane::Archive {

namespace {

// With nothing after the "::" there is no heading part. For /a/notes.org the file part becomes
// notes.org_archive in the same folder.
constexpr std::u16string_view defaultLocation = u"%s_archive::";

// `what` must not be empty: an empty pattern is found at every position, so the loop would not
// end.
std::u16string replaceAll(std::u16string text, std::u16string_view what, std::u16string_view with) {
    size_t at = 0;
    while ((at = text.find(what, at)) != std::u16string::npos) {
        text.replace(at, what.size(), with);
        // Stepping over the inserted text matters when a file name itself contains "%s"; searching
        // it again would replace without end.
        at += with.size();
    }
    return text;
}

bool isBlank(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
    });
}

std::u16string_view fileName(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The file part of a location as a path, not yet standardised.
std::u16string expandFilePart(std::u16string_view filePart, std::u16string_view sourcePath) {
    // A blank file part, as in "::* Archive", means the source file. The path is returned
    // unchanged because destination() compares it with sourcePath to detect a same-file archive.
    if (isBlank(filePart)) return std::u16string(sourcePath);
    std::u16string expanded = replaceAll(std::u16string(filePart), u"%s", fileName(sourcePath));
    // A relative name is taken from the source's folder, not from the process's working directory.
    if (expanded.front() != u'/' && expanded.front() != u'~') {
        const auto slash = sourcePath.rfind(u'/');
        const auto folder = slash == std::u16string_view::npos ? std::u16string_view() : sourcePath.substr(0, slash);
        expanded = std::u16string(folder) + u"/" + expanded;
    }
    // Only the "~" is cut off, so the slash after it joins the home folder to the rest: "~/org/a"
    // becomes home + "/org/a".
    if (expanded.front() == u'~') expanded = OrgPaths::home() + expanded.substr(1);
    return expanded;
}

// destination() uses this buffer for look-ups and then drops it, so it yields no edit; run() goes
// through commitBuffer() instead.
EmacsBuffer bufferFor(const EditContext& context) {
    return EmacsBuffer(context.sharedText(), context.caret(), context.tree().settings(), context.options(),
                       context.now(), context.calendar());
}

std::u16string join(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Without a heading, level stays 0 and the subtree is pasted as a top-level entry. `subheading`
// tells a date tree with a heading to find below the day from one where the day itself is the
// parent.
struct HeadingPlan {
    std::optional<std::u16string> heading; // with its stars
    std::int64_t level = 0;
    bool datetree = false;
    bool subheading = false;
};

HeadingPlan readHeading(const std::optional<std::u16string>& location) {
    HeadingPlan plan;
    if (!location) return plan;
    std::u16string heading = *location;
    if (heading.starts_with(u"datetree/")) {
        size_t stars = 0;
        while (9 + stars < heading.size() && heading[9 + stars] == u'*') ++stars;
        plan.datetree = true;
        plan.subheading = stars > 0;
        heading = std::u16string(3 + stars, u'*') + heading.substr(9 + stars);
    }
    size_t level = 0;
    while (level < heading.size() && heading[level] == u'*') ++level;
    if (level == 0) {
        // A heading without stars names nothing; a date tree always has some.
        return plan;
    }
    plan.heading = heading;
    plan.level = static_cast<std::int64_t>(level);
    return plan;
}

// The date of the CLOSED stamp on the planning line right after the heading
// at point, if any.
std::optional<Days::Date> closedDate(EmacsBuffer& buffer) {
    // A heading on the last line of the text has no planning line after it.
    const std::int64_t next = buffer.lineEnd(buffer.point());
    if (next >= buffer.length()) return std::nullopt;
    const std::int64_t line = next + 1;
    if (!buffer.matchAt(u"[ \\t]*(?:SCHEDULED|DEADLINE|CLOSED):.*$", line)) return std::nullopt;
    const auto text = buffer.slice(line, buffer.lineEnd(line));
    // The pattern is searched for anywhere in the line, so CLOSED may follow a SCHEDULED or
    // DEADLINE stamp. Being static, it is compiled once.
    static const auto closed = EmacsBuffer::regex(u"CLOSED: *\\[([^\\]]+)\\]");
    const auto match = closed->search(text);
    if (!match) return std::nullopt;
    const auto fields = Timestamps::parseTimeString(match->group(text, 1));
    // A stamp without a full date counts as no CLOSED date, and run() then files the entry under
    // today.
    if (!fields || !fields->year || !fields->month || !fields->day) return std::nullopt;
    return Days::Date{*fields->year, *fields->month, *fields->day};
}

// The inherited tags are kept as a list beside their joined form in `values`, because a same-file
// archive also writes them on the heading as real tags.
struct Properties {
    std::vector<std::pair<std::u16string, std::u16string>> values;
    std::vector<std::u16string> inherited;
};

// Reads the outline path, tags, category and keyword from the entry's old place, so it has to run
// with point on the heading and before the subtree is moved.
Properties collect(EmacsBuffer& buffer, std::u16string_view sourcePath, const std::u16string& time) {
    Properties p;
    std::u16string file(sourcePath);
    const auto& home = OrgPaths::home();
    // The slash in the comparison keeps /home/ann2 from passing for /home/ann. A file
    // /home/ann/org/a.org is recorded as ~/org/a.org.
    if (!home.empty() && file.starts_with(home + u"/")) file = u"~" + file.substr(home.size());
    std::u16string category;
    if (auto c = inheritedProperty(buffer, u"CATEGORY"))
        category = c->value;
    else if (auto k = keyword(buffer, u"CATEGORY"))
        category = *k;
    else {
        // Last resort is the file name without its last extension: "work.old.org" gives
        // "work.old". A name whose only dot comes first, such as ".notes", is kept whole.
        const auto name = fileName(sourcePath);
        const auto dot = name.rfind(u'.');
        category = std::u16string(dot == std::u16string_view::npos || dot == 0 ? name : name.substr(0, dot));
    }
    std::u16string todo;
    if (auto m = buffer.matchAt(u"^(\\*+)(?: +(" + buffer.keywordAlternation() + u"))?(?: +(.*?))?[ \\t]*$",
                                buffer.point());
        m && (*m)[2])
        todo = std::u16string(buffer.slice(*(*m)[2]));
    const auto t = tags(buffer);
    p.inherited = t.inherited;
    p.values = {{u"ARCHIVE_TIME", time},
                {u"ARCHIVE_FILE", file},
                {u"ARCHIVE_OLPATH", join(outlinePath(buffer), u"/")},
                {u"ARCHIVE_CATEGORY", category},
                {u"ARCHIVE_TODO", todo},
                {u"ARCHIVE_ITAGS", join(t.inherited, u" ")}};
    return p;
}

// Puts the copied subtree into the target and stamps it; the target's point is
// kept.
void insertIntoTarget(EmacsBuffer& target, const std::u16string& tree, const HeadingPlan& plan,
                      std::optional<Days::Date> date, const Properties& properties, const std::vector<std::u16string>& localTags,
                      bool sameFile) {
    target.saveExcursion([&] {
        // The bounds are markers because plain offsets would go stale as headings are inserted.
        // The date tree steps receive both, and the code below reads their positions afresh.
        const auto low = target.marker(0, false);
        const auto high = target.marker(target.length(), true);
        if (date) {
            const auto levels = Datetree::levels(CaptureTemplate::TreeType::day(), *date);
            // Each level gets one star more than the one before it: year 1, month 2, day 3.
            std::int64_t stars = 1;
            for (const auto& level : levels) Datetree::subheading(target, level, stars++, low, high);
        }
        target.setPoint(low->position);
        // A bare "datetree/" also has a heading, but it only carries the level; looking for the
        // text "***" would be pointless, so `subheading` must be set as well.
        if (plan.heading && (!date || plan.subheading)) {
            // The heading is matched literally over the whole line, with optional tags after it,
            // so "* Finished" also finds "* Finished :old:" but not "* Finished work".
            const std::u16string pattern = u"^" + EmacsBuffer::regexEscape(*plan.heading) +
                                           u"([ \\t]+:([[:alnum:]_@#%]+:)+)?[ \\t]*$";
            if (!target.searchForward(pattern, high->position, true)) {
                target.setPoint(high->position);
                if (!atLineStartOrText(target)) target.insert(u"\n");
                if (!date) target.insert(u"\n");
                target.insert(*plan.heading);
                const std::int64_t lineEnd = target.point();
                target.insert(u"\n");
                // Point goes back onto the new heading line, so that endOfSubtree() below measures
                // this heading's subtree just as it does for one that was found.
                target.setPoint(lineEnd);
            }
            std::int64_t end = std::min(target.endOfSubtree(true), high->position);
            target.setPoint(end);
            // Replaces the whole run of whitespace around the subtree's end with one fixed gap: a
            // single newline in a date tree, otherwise two, which leaves one blank line. If three
            // blank lines followed the last entry, one remains, and point stands right after it
            // for the paste.
            while (target.point() > low->position &&
                   EmacsBuffer::whitespace().contains(target.unitAt(target.point() - 1)))
                target.setPoint(target.point() - 1);
            end = target.point();
            while (end < high->position && EmacsBuffer::whitespace().contains(target.unitAt(end))) ++end;
            target.replace({target.point(), end}, date ? u"\n" : u"\n\n");
            target.setPoint(target.point() + (date ? 1 : 2));
        } else {
            target.setPoint(high->position);
            // Outside a date tree a newline goes in even at a line start, to set the entry apart;
            // in a date tree it is added only to finish an open line.
            if (!date || !atLineStartOrText(target)) target.insert(u"\n");
        }
        const std::optional<std::int64_t> limit = date ? std::optional<std::int64_t>(high->position) : std::nullopt;
        // The entry lands one level below its target heading, so under "* Finished" it becomes
        // level 2.
        pasteSubtree(target, plan.heading ? plan.level + 1 : 1, tree, limit);
        target.setPoint(target.lineStart(target.point()));
        // Remembers the pasted heading's line start, from which the tag and property steps below
        // work.
        const std::int64_t pasted = target.point();
        // Moving the entry within the file takes it away from the parents it inherited tags from,
        // so these are written on the heading itself. An archive in another file records them just
        // in ARCHIVE_ITAGS.
        if (sameFile && !properties.inherited.empty()) {
            if (auto m = target.matchAt(u"^\\*+ (?:.*[ \\t])?(:([[:alnum:]_@#%:]+):)[ \\t]*$", pasted)) {
                // The blanks before the old tags go too, since the new tag string brings its own
                // space. Local tag "a" with inherited "x" and "y" gives " :a:x:y:".
                std::int64_t from = (*m)[1]->start;
                while (from > pasted && (target.unitAt(from - 1) == u' ' || target.unitAt(from - 1) == u'\t')) --from;
                target.deleteRegion(from, target.lineEnd(pasted));
            }
            std::vector<std::u16string> all = localTags;
            all.insert(all.end(), properties.inherited.begin(), properties.inherited.end());
            target.setPoint(target.lineEnd(pasted));
            target.insert(u" :" + join(all, u":") + u":");
            alignTagsOnLine(target, pasted);
            // The properties that follow are put on the entry at point, so point must be back on
            // the pasted heading.
            target.setPoint(pasted);
        }
        // Blank values are left out, so an entry without a keyword or inherited tags gets no empty
        // property for them.
        for (const auto& [key, value] : properties.values)
            if (!isBlank(value)) entryPut(target, key, value);
        target.release(low);
        target.release(high);
    });
}

} // namespace

// The base class is initialised before message_, so the UTF-8 copy is made before the string is
// moved from.
ArchiveError::ArchiveError(std::u16string message) : UserError(utf16ToUtf8(message)), message_(std::move(message)) {}

std::u16string archiveTime(const EditContext& context) {
    static constexpr std::u16string_view days[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    // Weekdays are numbered from 1 for Sunday, and adding 6 modulo 7 turns that into an index:
    // Tuesday is 3, (3 + 6) % 7 = 2, "Tue". The names are fixed English ones, whatever the locale.
    const auto c = context.calendar().components(context.now());
    return decimalText(c.year, 4) + u"-" + decimalText(c.month, 2) + u"-" + decimalText(c.day, 2) + u" " +
           std::u16string(days[(c.weekday + 6) % 7]) + u" " + decimalText(c.hour, 2) + u":" +
           decimalText(c.minute, 2);
}

Destination destination(const EditContext& context, std::u16string_view sourcePath) {
    auto buffer = bufferFor(context);
    if (buffer.outlineLevel() == 0) throw ArchiveError(u"Before first headline");
    std::u16string location;
    if (auto property = inheritedProperty(buffer, u"ARCHIVE"))
        location = property->value;
    else if (auto k = keyword(buffer, u"ARCHIVE"))
        location = *k;
    else if (context.options().archiveLocation)
        location = *context.options().archiveLocation;
    else
        location = std::u16string(defaultLocation);
    // The first "::" divides the location, so a later one stays in the heading. For /a/notes.org,
    // "%s_archive::* From %s" gives the path /a/notes.org_archive and the heading "* From
    // notes.org".
    const auto split = location.find(u"::");
    if (split == std::u16string::npos) throw ArchiveError(u"Invalid archive location: \"" + location + u"\"");
    const std::u16string expanded = expandFilePart(std::u16string_view(location).substr(0, split), sourcePath);
    const std::u16string heading = replaceAll(location.substr(split + 2), u"%s", fileName(sourcePath));
    Destination d;
    d.path = SetupFile::standardizedPath(expanded);
    // An empty heading part stays unset, which readHeading() takes as a paste at top level.
    if (!heading.empty()) d.heading = heading;
    // Compared before standardising, because a blank file part gives back sourcePath exactly as it
    // was passed in.
    d.isSameFile = expanded == sourcePath;
    return d;
}

Edits run(const EditContext& context, std::u16string_view sourcePath, const Destination& destination,
          const std::optional<std::u16string>& archiveText) {
    const std::u16string time = archiveTime(context);
    const HeadingPlan plan = readHeading(destination.heading);
    const bool sameFile = destination.isSameFile;
    // This is the base that the archive edit's offsets refer to; a same-file archive has none and
    // leaves the second buffer unused.
    const std::u16string archiveBefore = sameFile ? std::u16string() : archiveText.value_or(std::u16string());
    EmacsBuffer archive(std::make_shared<const std::u16string>(archiveBefore), 0, context.tree().settings(),
                        context.options(), context.now(), context.calendar());

    const auto step = commitBuffer(context, [&](EmacsBuffer& source) {
        // The caret is kept in a marker because a same-file paste may insert text before it, and
        // the subtree has to be found again from it for the deletion.
        const auto caret = source.marker(source.point(), false);
        source.backToHeading();
        std::optional<Days::Date> date;
        if (plan.datetree) {
            date = closedDate(source);
            if (!date) {
                const auto c = context.calendar().components(context.now());
                date = Days::Date{c.year, c.month, c.day};
            }
        }
        // Everything taken from the entry is read before the paste, as the target may be this very
        // buffer.
        const Properties properties = collect(source, sourcePath, time);
        const auto localTags = tags(source).local;
        const std::u16string tree = copySubtree(source);
        EmacsBuffer& target = sameFile ? source : archive;
        // The introductory line is written only when there is no archive file yet; a file that
        // exists but is empty does not get it.
        if (!sameFile && !archiveText) {
            target.setPoint(target.length());
            target.insert(u"\nArchived entries from file " + std::u16string(sourcePath) + u"\n\n");
        }
        insertIntoTarget(target, tree, plan, date, properties, localTags, sameFile);

        source.setPoint(caret->position);
        source.release(caret);
        // The range is worked out after the paste, since a same-file archive has changed the text
        // by then.
        const auto range = subtreeRange(source);
        source.deleteRegion(range.start, range.end);
        const std::int64_t at = source.point();
        // The parent's cookies are recounted after the deletion, so that the count leaves out the
        // entry that moved. Finding the parent moves point, hence the saved position.
        if (source.outlineLevel() > 0 && upHeadingSafe(source)) updateStatisticsCookies(source);
        source.setPoint(at);
        leaveBlankLine(source);
    });
    // commitBuffer() hands back failures as steps, while callers of run() expect an ArchiveError.
    // Once these three kinds are ruled out, the edit result can be dereferenced.
    if (auto failure = step.failureMessage()) throw ArchiveError(*failure);
    if (step.isPrompt()) throw ArchiveError(u"unexpected prompt");
    if (step.isExternal()) throw ArchiveError(u"unexpected external request");
    Edits edits{*step.editResult(), std::nullopt};
    if (!sameFile) {
        auto edit = minimalEdit(archiveBefore, archive.text(), 0, 0);
        // The archive's lines end like its own, or like the source's in a
        // file that has none yet.
        const bool crlf = archiveBefore.find(u'\n') != std::u16string_view::npos ? usesCRLF(archiveBefore)
                                                                                 : usesCRLF(context.text());
        if (edit && crlf) {
            std::int64_t unused = 0;
            endLinesInCRLF(archiveBefore, *edit, unused);
        } else if (edit) {
            // A CR LF entry moved into an LF file takes the file's ends.
            std::u16string& r = edit->replacement;
            // After the CR is erased, i stands on the LF, and the search goes on from there. A CR
            // without an LF after it is kept.
            for (size_t i = r.find(u"\r\n"); i != std::u16string::npos; i = r.find(u"\r\n", i))
                r.erase(i, 1);
        }
        // Another file gets an edit even when nothing changed, an empty one at 0, so an unset
        // `archive` means a same-file archive.
        edits.archive = edit ? *edit : TextEdit{{0, 0}, u""};
    }
    return edits;
}

std::optional<std::u16string> outsideRootsQuestion(std::u16string_view path, const std::vector<std::u16string>& roots) {
    const std::u16string file = SetupFile::standardizedPath(path);
    for (const auto& root : roots) {
        std::u16string folder = SetupFile::standardizedPath(root);
        // The closing slash makes the prefix a whole folder name: /home/ann/org must not take in
        // /home/ann/org2/a.org. With no roots at all, the question is asked for every path.
        if (!folder.empty() && folder.back() != u'/') folder += u'/';
        if (file.starts_with(folder)) return std::nullopt;
    }
    return u"Archive to " + file + u", outside the workspace folders?";
}

} // namespace quivane::Archive

namespace quivane {

namespace {

bool inEntry(const EditContext& context) { return entryHeading(context.caret(), context.tree()).has_value(); }

} // namespace

bool ToggleArchiveTag::applies(const EditContext& context) const { return inEntry(context); }

CommandStep ToggleArchiveTag::run(const EditContext& context) const {
    const auto heading = entryHeading(context.caret(), context.tree());
    if (!heading) return CommandStep::failed(u"Before first headline");
    const HeadingLine line(*heading);
    std::vector<std::u16string> tags;
    if (line.tags) {
        std::u16string_view rest = line.tags->text;
        // Splits the tag string at its colons and skips the empty pieces at both ends: ":a:b:"
        // yields "", "a", "b", of which "a" and "b" are kept.
        while (!rest.empty()) {
            const auto colon = rest.find(u':');
            const auto part = rest.substr(0, colon);
            if (!part.empty()) tags.emplace_back(part);
            if (colon == std::u16string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    const bool archived = std::find(tags.begin(), tags.end(), u"ARCHIVE") != tags.end();
    if (archived)
        std::erase(tags, u"ARCHIVE");
    else
        tags.emplace_back(u"ARCHIVE");
    const auto step = SetTags::set(tags, context);
    const auto* result = step.editResult();
    if (!result) return step;
    EditResult out = *result;
    out.effects.push_back(Effect::message(archived ? u"Subtree unarchived" : u"Subtree archived"));
    // The caret (or its line's start) is found in the context's text and
    // carried over the tag edit, so that it stays where it was when the
    // heading line changes length above it.
    std::int64_t caret = context.caret();
    // When archiving, the heading is folded ahead of the other effects, and the caret moves to the
    // start of its line.
    if (!archived) {
        out.effects.insert(out.effects.begin(), Effect::fold(line.start));
        const auto& text = context.text();
        while (caret > 0 && text[static_cast<size_t>(caret - 1)] != u'\n') --caret;
    }
    // Sums the length changes of edits that lie wholly before the caret. If " :ARCHIVE:" (10
    // units) is inserted at offset 20, a caret at 40 moves to 50, while one at 20 stays, because
    // the edit does not start before it.
    std::int64_t shift = 0;
    for (const auto& edit : out.edits)
        if (edit.range.end <= caret && edit.range.start < caret)
            shift += static_cast<std::int64_t>(edit.replacement.size()) - (edit.range.end - edit.range.start);
    caret += shift;
    out.selection = std::vector<TextRange>{{caret, caret}};
    return CommandStep::commit(std::move(out));
}

bool ArchiveToSibling::applies(const EditContext& context) const { return inEntry(context); }

CommandStep ArchiveToSibling::run(const EditContext& context) const {
    const std::u16string time = Archive::archiveTime(context);
    // Filled in by the lambda, because the fold effect can be added only after commitBuffer() has
    // produced the result.
    std::int64_t foldAt = 0;
    auto step = commitBuffer(context, [&](EmacsBuffer& buffer) {
        const std::int64_t start = buffer.backToHeading();
        const std::int64_t level = *buffer.headingLevel(start);
        const std::u16string leader = std::u16string(static_cast<size_t>(level), u'*') + u" ";
        const auto entry = buffer.marker(start, true);
        // The search for the sibling covers the parent's subtree, or the whole text when the entry
        // has no parent.
        std::int64_t regionStart = 0;
        std::int64_t regionEnd = buffer.length();
        if (upHeadingSafe(buffer)) {
            regionStart = buffer.point();
            regionEnd = buffer.endOfSubtree(true);
        }
        buffer.setPoint(regionStart);
        // The stars must equal the entry's own and the tag must be there, so a plain heading
        // called "Archive" is not reused.
        const std::u16string pattern =
            u"^" + EmacsBuffer::regexEscape(leader) + u"[ \\t]*Archive[ \\t]*:ARCHIVE:";
        if (!buffer.searchForward(pattern, regionEnd)) {
            buffer.setPoint(regionEnd);
            if (!atLineStartOrText(buffer)) buffer.insert(u"\n");
            buffer.insert(leader + u"Archive\n");
            // Steps back over the newline, so that the tag goes at the end of the new heading and
            // point stays on its line, as it does after a successful search.
            buffer.setPoint(buffer.point() - 1);
            buffer.insert(u" :ARCHIVE:");
            alignTagsOnLine(buffer, buffer.point());
        }
        const auto sibling = buffer.marker(buffer.lineStart(buffer.point()), false);
        buffer.setPoint(sibling->position);
        // New entries go after those archived earlier. The place is marked before the deletion,
        // which shifts it if the entry stood above the sibling.
        const auto paste = buffer.marker(buffer.endOfSubtree(true), false);
        buffer.setPoint(entry->position);
        const std::u16string tree = copySubtree(buffer);
        const auto range = subtreeRange(buffer);
        buffer.deleteRegion(range.start, range.end);
        buffer.setPoint(paste->position);
        pasteSubtree(buffer, level + 1, tree, std::nullopt);
        entryPut(buffer, u"ARCHIVE_TIME", time);
        buffer.setPoint(sibling->position);
        // Read after the entry was deleted, since the sibling may have moved up. The sibling
        // shares the entry's former parent, so starting from it updates the right statistics.
        foldAt = sibling->position;
        updateParentTodoStatistics(buffer);
        // The marker now stands where the entry was, and the caret returns there.
        buffer.setPoint(entry->position);
        leaveBlankLine(buffer);
        buffer.release(entry);
        buffer.release(sibling);
        buffer.release(paste);
    });
    if (auto* result = step.editResult()) {
        EditResult out = *result;
        out.effects.push_back(Effect::fold(foldAt));
        return CommandStep::commit(std::move(out));
    }
    return step;
}

} // namespace quivane
