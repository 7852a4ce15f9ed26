/*
 * Resolves an entry's attachment folder from a parsed tree and makes the edited note texts that
 * attaching needs. The reading half builds a DocumentModel, finds the entry with entryAt and reads
 * properties through lookup or ownValue. The editing half works on a temporary EmacsBuffer placed
 * by entryBuffer, or runs the ToggleTag command, and returns a whole new text, so the caller's
 * text is never changed in place. Every `at` is an offset into the very text or tree passed along
 * with it.
 */
#include "OrgCore/Commands/Notes/Attach.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "OrgCore/Commands/Engine/ApplyEdits.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Text/Footnotes.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::OrgAttach {

namespace {

// The last heading starting at or before the offset; none at the file level.
std::optional<std::int64_t> entryAt(const DocumentModel& model, std::int64_t at) {
    // Yields an index into model.headings, not an offset. The last match wins, which is the
    // nearest heading because the list runs in document order: with headings at 0, 40 and 90,
    // offset 50 gives index 1.
    std::optional<std::int64_t> found;
    for (std::size_t i = 0; i < model.headings.size(); ++i)
        if (model.headings[i].headingRange.start <= at) found = static_cast<std::int64_t>(i);
    return found;
}

// Keys are uppercased before comparing, so `name` must be passed in capitals. Additive lines are
// skipped, and of several plain ones the last wins. An empty value still counts as found.
std::optional<std::u16string> ownValue(std::span<const Property> properties, std::u16string_view name) {
    std::optional<std::u16string> out;
    for (const auto& property : properties)
        if (!property.additive && toUpperFull(property.key) == name) out = property.value;
    return out;
}

// Without a heading the file-level value is the answer whatever `inherit` says. An absent
// `inherit` leaves the decision to the model; true and false bypass it and are worked out here.
std::optional<std::u16string> lookup(const DocumentModel& model, std::optional<std::int64_t> heading,
                                     std::u16string_view name, std::optional<bool> inherit) {
    if (!heading) {
        if (auto resolved = model.property(name, std::nullopt)) return resolved->value;
        return std::nullopt;
    }
    if (!inherit) {
        if (auto resolved = model.property(name, heading)) return resolved->value;
        return std::nullopt;
    }
    const auto& headings = model.headings;
    if (auto own = ownValue(headings[static_cast<std::size_t>(*heading)].properties(), name)) return own;
    if (!*inherit) return std::nullopt;
    auto ancestors = model.ancestors(*heading);
    // Walks the ancestor list from its end and stops at the first one with a value of its own; the
    // file's value is asked for only after all of them.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        if (auto value = ownValue(headings[static_cast<std::size_t>(*it)].properties(), name)) return value;
    if (auto resolved = model.property(name, std::nullopt)) return resolved->value;
    return std::nullopt;
}

// "/notes/a.org" gives "/notes", "/a.org" gives "/" rather than an empty text, and a bare "a.org"
// gives an empty text.
std::u16string folderOf(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return {};
    return std::u16string(path.substr(0, slash == 0 ? 1 : slash));
}

// A buffer over a text with point on the entry at `at` (its heading line), or
// at 0 before the first heading.
std::unique_ptr<EmacsBuffer> entryBuffer(std::u16string_view text, std::int64_t at) {
    auto b = std::make_unique<EmacsBuffer>(std::u16string(text),
                                           std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(text.size())),
                                           OrgSettings::defaults(), EditingOptions::org());
    if (b->outlineLevel() > 0) {
        b->backToHeading();
    } else {
        b->setPoint(0);
    }
    return b;
}

} // namespace

std::vector<std::u16string> idFolders(std::u16string_view id) {
    if (id.empty() || id.find(u'/') != std::u16string_view::npos || id.find(u"..") != std::u16string_view::npos ||
        id.find(u'\0') != std::u16string_view::npos)
        return {};
    // Cuts fall on grapheme boundaries, so a surrogate pair or a letter with combining marks is
    // never split between two folder names. The list of boundaries includes both ends, hence one
    // less for the count.
    const auto bounds = graphemeBoundaries(id);
    const auto count = static_cast<std::int64_t>(bounds.size()) - 1;
    const auto cut = [&](std::int64_t characters) { return static_cast<std::size_t>(bounds[static_cast<std::size_t>(characters)]); };
    std::vector<std::u16string> out;
    // The minimum of 3 keeps the second part from being empty or a single character's worth short:
    // "abc" gives "ab/c", while "ab" gets only the "__/a/ab" layout.
    if (count >= 3) out.push_back(std::u16string(id.substr(0, cut(2))) + u"/" + std::u16string(id.substr(cut(2))));
    if (count >= 7) out.push_back(std::u16string(id.substr(0, cut(6))) + u"/" + std::u16string(id.substr(cut(6))));
    out.push_back(u"__/" + std::u16string(id.substr(0, cut(1))) + u"/" + std::u16string(id));
    return out;
}

std::u16string expand(std::u16string_view path, std::u16string_view folder) {
    const std::u16string& home = OrgPaths::home();
    std::u16string p(path);
    // Only the "~user" form is resolved here; "~" and "~/..." go on unchanged to Links::expand,
    // which gets the home folder for them.
    if (!(p == u"~" || p.starts_with(u"~/")) && p.starts_with(u"~")) p = OrgPaths::expandingTilde(p, home);
    return Links::expand(p, std::u16string(folder), home);
}

std::optional<std::u16string> folder(std::u16string_view id, std::u16string_view idDir, std::u16string_view in,
                                     bool existing, const IsDirectory& isDirectory) {
    const auto base = expand(idDir, in);
    const auto fallback = expand(u"data/", in);
    std::vector<std::u16string> fallbacks;
    // The fallback joins only when it differs from the main folder and exists, so nothing is
    // tested twice when `idDir` is already "data/".
    if (fallback != base && isDirectory(fallback)) fallbacks.push_back(fallback);
    std::optional<std::u16string> first;
    for (const auto& layout : idFolders(id)) {
        auto candidate = expand(layout, base);
        // Never outside its base, whatever the ID holds.
        if (!candidate.starts_with(base + u"/")) continue;
        // Without `existing` the first layout under the main folder is returned untested, which
        // suits a folder still to be created.
        if (!existing) return candidate;
        if (isDirectory(candidate)) return candidate;
        if (!first) first = candidate;
        // The fallback is tried within each layout, not after all of them: "data/ab/cdef" is found
        // before "__/a/abcdef" in the main folder.
        for (const auto& other : fallbacks) {
            auto there = expand(layout, other);
            if (there.starts_with(other + u"/") && isDirectory(there)) return there;
        }
    }
    // Reached when no folder exists. The answer is then the first candidate under the main folder,
    // never one under the fallback, or none when the ID gave no layouts.
    return first;
}

std::optional<std::u16string> directory(const OrgTree& tree, std::int64_t at, std::u16string_view path,
                                        std::u16string_view idDir, std::optional<bool> inherit, bool noFSCheck,
                                        const IsDirectory& isDirectory) {
    const DocumentModel model(tree);
    const auto heading = entryAt(model, at);
    const auto fileFolder = folderOf(path);
    std::optional<std::u16string> result;
    // DIR is looked up through the whole inheritance chain before ATTACH_DIR is considered, so
    // with `inherit` true an ancestor's DIR beats the entry's own ATTACH_DIR.
    if (auto dir = lookup(model, heading, u"DIR", inherit)) {
        result = expand(*dir, fileFolder);
    } else if (auto old = lookup(model, heading, u"ATTACH_DIR", inherit)) {
        result = expand(*old, fileFolder);
    } else {
        const auto id = lookup(model, heading, u"ID", inherit);
        if (!id || id->empty()) return std::nullopt;
        result = folder(*id, idDir, fileFolder, true, isDirectory);
    }
    // The ID branch can yield a folder that does not exist yet. `noFSCheck` lets it through;
    // otherwise the test below turns it into no result.
    if (!result || noFSCheck) return result;
    if (!isDirectory(*result)) return std::nullopt;
    return result;
}

std::optional<std::u16string> dirProperty(const OrgTree& tree, std::int64_t at) {
    const DocumentModel model(tree);
    const auto heading = entryAt(model, at);
    if (!heading) return ownValue(model.fileProperties, u"DIR");
    return ownValue(model.headings[static_cast<std::size_t>(*heading)].properties(), u"DIR");
}

std::pair<std::u16string, std::u16string> ensuringID(std::u16string_view text, std::int64_t at,
                                                     const std::function<std::u16string()>& newID) {
    auto b = entryBuffer(text, at);
    if (auto id = entryProperty(*b, u"ID")) return {std::u16string(text), *id};
    const auto id = newID();
    entryPut(*b, u"ID", id);
    return {std::u16string(b->text()), id};
}

std::u16string settingDirectory(std::u16string_view text, std::int64_t at, const std::optional<std::u16string>& dir) {
    auto b = entryBuffer(text, at);
    // Setting DIR leaves an ATTACH_DIR line where it is; `directory` asks for DIR first.
    if (dir) {
        entryPut(*b, u"DIR", *dir);
        return std::u16string(b->text());
    }
    // Removes one property line of the entry's drawer, in any letter case.
    const auto remove = [&](std::u16string_view key) {
        b->saveExcursion([&] {
            const auto start = b->point();
            const auto drawerEnd = b->searchForward(u"^[ \\t]*:END:[ \\t]*$", std::nullopt, true);
            // The search for the drawer's end moved point, so it goes back to the start before the
            // property is sought. That end then bounds the second search, keeping it out of later
            // entries.
            b->setPoint(start);
            if (!drawerEnd) return;
            // The optional newline belongs to the match, so deleting it leaves no blank line in
            // the drawer. The colon right after the indentation keeps DIR from matching an
            // ATTACH_DIR line.
            const std::u16string pattern = u"^[ \\t]*:" + EmacsBuffer::regexEscape(key) + u":.*\\n?";
            if (auto line = b->searchForward(pattern, (*drawerEnd)[0]->start, true))
                b->deleteRegion((*line)[0]->start, (*line)[0]->end);
        });
    };
    // Only the entry's own drawer: right below the heading (or at the top).
    const auto drawer = [&]() -> bool {
        return b->saveExcursion([&] {
            if (b->outlineLevel() > 0) {
                b->forwardLine(1);
                if (b->looking(u"^[ \\t]*(?:SCHEDULED|DEADLINE|CLOSED):", false, false)) b->forwardLine(1);
            }
            return b->looking(u"^[ \\t]*:PROPERTIES:[ \\t]*$", true, false).has_value();
        });
    };
    // Without this check the search for ":END:" could run on to a child entry's drawer and delete
    // the property there. Each removal restores point, so the second starts from the same place as
    // the first.
    if (drawer()) {
        remove(u"DIR");
        remove(u"ATTACH_DIR");
    }
    return std::u16string(b->text());
}

std::u16string tagging(std::u16string_view text, std::int64_t at, bool on, const std::u16string& tag,
                       const EditingOptions& options) {
    const std::u16string source(text);
    const auto tree = OrgParser::parse(source, OrgSettings::defaults());
    // Before the first heading there is nothing to tag, and the text comes back unchanged. The
    // same holds below when the command answers with something other than an edit.
    if (!entryHeading(at, tree)) return source;
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const EditContext context(0, std::make_shared<const std::u16string>(source), tree, {{at, at}}, now,
                              CalendarContext::systemZone(), {}, {}, options);
    const auto step = ToggleTag(tag, on).run(context);
    const auto* result = step.editResult();
    if (!result) return source;
    return applyEdits(source, result->edits);
}

std::int64_t belowHeading(std::u16string_view text, std::int64_t at) {
    const auto clamped = std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(text.size()));
    auto b = std::make_unique<EmacsBuffer>(std::u16string(text), clamped, OrgSettings::defaults(), EditingOptions::org());
    b->setPoint(b->lineStart(clamped));
    // Point was moved to the line start first, so `at` may lie anywhere on the heading line. The
    // value returned for other lines is the caller's own `at`, not the clamped one.
    if (!b->looking(u"^\\*+ ", false, false)) return at;
    endOfMetaDataFull(*b);
    return b->point();
}

std::vector<std::u16string> fileList(const std::vector<std::u16string>& names) {
    std::vector<std::u16string> out;
    for (const auto& name : names)
        if (name != u"." && name != u".." && !name.ends_with(u"~")) out.push_back(name);
    // Comparing UTF-16 units directly would order differently: U+1F600 starts with the unit D83D
    // and would come before U+FF01, whereas in UTF-8 its first byte F0 comes after EF.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return utf16ToUtf8(a) < utf16ToUtf8(b); });
    return out;
}

} // namespace quivane::OrgAttach
