/*
 * Reads, replaces and toggles the tags of the heading that holds the caret. Setting tags takes two
 * passes: without an answer the command returns a prompt, and when run again with one it turns the
 * answer into a list and writes it. The choices come from the tag keywords, then from an option,
 * then from the tags already in use. Both commands end in the same writer, which works on the
 * top-level section alone where it can and otherwise commits on the whole text. File tags are read
 * from the keyword lines, so collecting and inheriting tags need no search of the full text for
 * them.
 */
#include "OrgCore/Commands/Outline/TagCommands.h"

#include <algorithm>
#include <set>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/SectionWindow.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/ModelText.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Group 1 is the tag group with its outer colons and group 2 the text between them. The group must
// follow a blank or the stars' own space: "* :a:" has tags, "* x:a:" has none.
constexpr std::u16string_view tagGroupPattern = u"^\\*+ (?:.*[ \t])?(:([[:alnum:]\\p{M}_@#%:]+):)[ \t]*$";

// Empty pieces are dropped, so ":a::b:" gives a and b, and an empty text gives an empty list.
std::vector<std::u16string> splitColons(std::u16string_view text) {
    std::vector<std::u16string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u':', start);
        if (end == std::u16string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::u16string join(const std::vector<std::u16string>& tags) {
    std::u16string out;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i) out.push_back(u':');
        out += tags[i];
    }
    return out;
}

// Unlike splitColons this keeps empty pieces: "a" followed by a newline gives "a" and an empty
// line, which the caller has to skip.
std::vector<std::u16string> splitLines(std::u16string_view text) {
    std::vector<std::u16string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) end = text.size();
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Reads the parsed heading, not a buffer. No heading and no tags both give an empty list, so a
// caller that must tell them apart has to check for the heading itself.
std::vector<std::u16string> currentTags(const EditContext& context) {
    const auto heading = entryHeading(context.caret(), context.tree());
    if (!heading) return {};
    const HeadingLine line(*heading);
    return line.tags ? splitColons(line.tags->text) : std::vector<std::u16string>{};
}

} // namespace

std::vector<std::u16string> SetTags::tags(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&] {
        const std::int64_t h = buffer.backToHeading();
        const auto m = buffer.matchAt(tagGroupPattern, h, buffer.lineEnd(h));
        if (!m) return std::vector<std::u16string>{};
        return splitColons(buffer.slice(*(*m)[2]));
    });
}

void SetTags::set(const std::vector<std::u16string>& tags, EmacsBuffer& buffer) {
    buffer.saveExcursion([&] {
        const std::int64_t h = buffer.backToHeading();
        // Remembers the heading across the edits below; it has to be released before the function
        // returns.
        const auto heading = buffer.marker(h, false);
        const auto m = buffer.matchAt(tagGroupPattern, h, buffer.lineEnd(h));
        const auto existing = m ? splitColons(buffer.slice(*(*m)[2])) : std::vector<std::u16string>{};
        // An unchanged list, in the same order, leaves the text of the group alone and goes
        // straight to the alignment.
        if (tags != existing) {
            // Deletion starts before the blanks in front of the old group, or before the trailing
            // blanks of an untagged title, so the gap does not grow with each change.
            buffer.setPoint(m ? (*m)[1]->start : buffer.lineContentEnd(h));
            buffer.skipBackward(EmacsBuffer::blanks());
            buffer.deleteRegion(buffer.point(), buffer.lineContentEnd(buffer.point()));
            // With an empty title the skip also passes the space after the stars: "* :a:" is cut
            // down to "*", which is no heading, so the space is put back.
            if (!buffer.headingLevel(buffer.lineStart(buffer.point()))) buffer.insert(u" ");
            if (!tags.empty()) {
                const std::int64_t at = buffer.point();
                buffer.insert(u" :" + join(tags) + u":");
                buffer.setPoint(at);
            }
        }
        // Also done when the list did not change, so setting the same tags again still realigns
        // them.
        if (!tags.empty()) alignTagsOnLine(buffer, buffer.point());
        buffer.setPoint(heading->position);
        buffer.release(heading);
    });
}

// The change is to the heading line alone: in a large file it runs on the
// heading's top-level section.
CommandStep SetTags::set(const std::vector<std::u16string>& tags, const EditContext& context) {
    // The lambda calls this same function on the smaller context. A step that comes back is the
    // finished result; otherwise the commit below works on the full context.
    if (auto step = runInTopSection(context, [&](const EditContext& window) { return set(tags, window); }))
        return std::move(*step);
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        set(tags, buffer);
        const std::int64_t start = buffer.lineStart(buffer.point());
        bool starsOnly = true;
        // Looks at the units between the line's start and the caret. In "* Title" a caret at
        // column 1 has only stars before it and a space after it, so it moves to 2; at column 0
        // the next unit is a star and it stays.
        for (std::int64_t i = start; i < buffer.point(); ++i)
            if (buffer.unitAt(i) != u'*') starsOnly = false;
        if (starsOnly && buffer.point() < buffer.length() && buffer.unitAt(buffer.point()) == u' ')
            buffer.setPoint(buffer.point() + 1);
    });
}

// Runs of separators give no empty tags: "a, b-c" becomes a, b and c. Repeated names are kept.
std::vector<std::u16string> SetTags::tagsFrom(std::u16string_view text) {
    // Whole characters, judged by their base, so that a combining accent
    // stays with its letter.
    std::vector<std::u16string> out;
    std::u16string current;
    forEachGrapheme(text, [&](std::int64_t start, std::int64_t end) {
        const auto character = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        const char32_t c = scalarAt(character, 0);
        if (isLetterScalar(c) || isNumberScalar(c) || c == U'_' || c == U'@' || c == U'#' || c == U'%') {
            current += character;
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next tag
            // is gathered in it.
            current.clear();
        }
        return true;
    });
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

namespace {

// Hands `each` the local tags of the headings of the sections among `node`'s
// children and below them, in the order of the text, as the document model
// reads them (a section without a heading is passed over with all it holds),
// without making the rest of the model: C-c C-q in a file of millions of
// headings asks for nothing else.
template <typename Each> void eachLocalTag(const GreenNode& node, Each& each) {
    for (const auto c : node.children()) {
        if (!c.isNode() || c.kind != SyntaxKind::section) continue;
        const GreenNode* heading = nullptr;
        for (const auto h : c.node->children())
            if (h.isNode() && h.kind == SyntaxKind::heading) {
                heading = h.node;
                break;
            }
        if (!heading) continue;
        for (const auto t : heading->children())
            if (!t.isNode() && t.kind == SyntaxKind::tags) {
                for (const auto tag : ModelText::splitWhere(t.text, [](char16_t u) { return u == u':'; })) each(tag);
                break;
            }
        // Goes down after the heading's own tags were handed over, so a parent's tags come before
        // its children's. The recursion is as deep as the sections are nested.
        eachLocalTag(*c.node, each);
    }
}

} // namespace

namespace {

// The value of the file's first FILETAGS line (or of the setup files'),
// read from the lines holding "#+": the first such line matched in the
// whole text is the first among them.
std::optional<std::u16string> fileTags(const EditContext& context, std::u16string_view keywordLines) {
    // The buffer gets its own copy of the lines, so it does not depend on the lifetime of the
    // view.
    EmacsBuffer lines(std::make_shared<const std::u16string>(keywordLines), 0, context.tree().settings(),
                      context.options());
    return keyword(lines, u"FILETAGS");
}

} // namespace

std::vector<std::u16string> SetTags::bufferTags(const EditContext& context) {
    return bufferTags(context, context.keywordLines());
}

// Each tag is listed once, where it was first met, with heading tags ahead of file tags. Equality
// is by exact code units here, unlike in ToggleTag, where canonically equal spellings count as one
// tag.
std::vector<std::u16string> SetTags::bufferTags(const EditContext& context, std::u16string_view keywordLines) {
    std::vector<std::u16string> out;
    std::set<std::u16string, std::less<>> seen;
    auto take = [&](std::u16string_view tag) {
        if (seen.insert(std::u16string(tag)).second) out.emplace_back(tag);
    };
    if (const GreenNodePtr& root = context.tree().green()) eachLocalTag(*root, take);
    if (auto filetags = fileTags(context, keywordLines)) {
        // The value is cut at colons, spaces and tabs, so ":a:b c" gives a, b and c; flushing an
        // empty piece does nothing.
        std::u16string piece;
        auto flush = [&] {
            if (!piece.empty() && seen.insert(piece).second) out.push_back(piece);
            piece.clear();
        };
        for (char16_t c : *filetags) {
            if (c == u':' || c == u' ' || c == u'\t')
                flush();
            else
                piece.push_back(c);
        }
        // The last piece has no separator after it to trigger the flush.
        flush();
    }
    return out;
}

std::vector<std::u16string> SetTags::inheritedTags(const EditContext& context) {
    return inheritedTags(context, context.keywordLines());
}

// A heading's ancestors are the nearest headings above it with fewer stars:
// all of them lie in its top-level section, which is read alone.
std::vector<std::u16string> SetTags::inheritedTags(const EditContext& context, std::u16string_view keywordLines) {
    const std::int64_t length = context.length();
    const std::int64_t caret = std::clamp<std::int64_t>(context.caret(), 0, length);
    const GreenNodePtr& root = context.tree().green();
    if (!root || length == 0) return {};
    // A caret at the very end lies in no child, so the last unit is looked up instead: with length
    // 10 and caret 10, the child holding unit 9.
    const auto found = root->childEndingAfter(std::min(caret, length - 1));
    // Text above the first heading is not a section, and the result there is empty, file tags
    // included.
    if (!found || !found->child().isNode() || found->child().kind != SyntaxKind::section) return {};
    const std::int64_t from = found->offset;
    // The buffer holds only this section, so the caret is made relative to it: a section at 100
    // and a caret at 130 give point 30.
    EmacsBuffer section(std::make_shared<const std::u16string>(context.units(from, from + found->child().length)),
                        caret - from, context.tree().settings(), context.options());
    if (section.outlineLevel() == 0) return {};
    // The namespace is spelled out because the member function of the same name would otherwise be
    // found first.
    return quivane::tags(section, fileTags(context, keywordLines)).inherited;
}

bool SetTags::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

// Runs once to ask and once more with the answer. Nothing is stored between the two, so the table
// and the menu are built afresh each time.
CommandStep SetTags::run(const EditContext& context) const {
    const auto heading = entryHeading(context.caret(), context.tree());
    if (!heading) return CommandStep::failed(u"Setting file tags is not supported yet");
    const HeadingLine line(*heading);
    const std::u16string currentText = line.tags ? line.tags->text : std::u16string();
    const auto current = splitColons(currentText);

    const std::u16string keywords = context.keywordLines();
    auto table = FastSelection::tagTable(context.tree().settings().setupKeywords + keywords);
    // The option counts only when neither the setup files nor the document define tags. Its
    // non-empty lines are rewritten as TAGS keyword lines so that the same parser reads them.
    if (!table && context.options().tagAlist) {
        std::u16string lines;
        for (const auto& piece : splitLines(*context.options().tagAlist)) {
            if (piece.empty()) continue;
            if (!lines.empty()) lines.push_back(u'\n');
            lines += u"#+TAGS: " + piece;
        }
        table = FastSelection::tagTable(lines);
    }
    // With no definitions at all, the tags already in use become the table.
    if (!table) {
        table.emplace();
        for (auto& tag : bufferTags(context, keywords)) table->push_back(FastSelection::option(0, std::move(tag)));
    }
    const auto menu = FastSelection::tags(*table, current, inheritedTags(context, keywords));
    const auto answer = context.answer(u"tags");
    std::vector<std::u16string> chosen;
    if (menu) {
        if (!answer) {
            Prompt prompt;
            prompt.key = u"tags";
            prompt.message = u"Tags: [a-z..]:toggle [SPC]:clear [RET]:accept [TAB]:edit [!] groups";
            prompt.requireMatch = true;
            prompt.fast = *menu;
            return CommandStep::prompt(std::move(prompt));
        }
        const auto result = menu->tags(FastSelection::decode(*answer));
        // A decoded answer that yields no list ends the command before anything is written.
        if (!result) return CommandStep::failed(u"Quit");
        // Sent through the same splitting as a typed list, so both branches hand the writer tags
        // of the same form.
        chosen = tagsFrom(join(*result));
    } else {
        if (!answer) {
            Prompt prompt;
            prompt.key = u"tags";
            prompt.message = u"Tags:";
            prompt.initial = currentText;
            // Table names come first and known tags after them, each once; table items that are
            // not options are passed over.
            std::set<std::u16string> listed;
            for (const auto& item : *table)
                if (const auto* o = std::get_if<FastSelection::Option>(&item))
                    if (listed.insert(o->name).second) prompt.choices.push_back(o->name);
            for (auto& tag : context.knownTags())
                if (listed.insert(tag).second) prompt.choices.push_back(std::move(tag));
            prompt.completionSeparator = U':';
            return CommandStep::prompt(std::move(prompt));
        }
        // An empty answer is still an answer: it gives an empty list, and the writer then removes
        // the whole group.
        chosen = tagsFrom(*answer);
    }
    return set(chosen, context);
}

bool ToggleTag::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep ToggleTag::run(const EditContext& context) const {
    // Checked here because currentTags also returns an empty list for a caret outside any entry.
    if (!entryHeading(context.caret(), context.tree())) return CommandStep::failed(u"Before first headline");
    auto list = currentTags(context);
    // Composed and decomposed forms name the same tag; the written form stays.
    const auto same = [&](const std::u16string& tag) { return canonicallyEqual(tag, tag_); };
    // A new tag goes to the end of the list. Adding one that is present, or removing one that is
    // absent, leaves the list equal, so the writer only realigns.
    if (on_) {
        if (std::find_if(list.begin(), list.end(), same) == list.end()) list.push_back(tag_);
    } else {
        list.erase(std::remove_if(list.begin(), list.end(), same), list.end());
    }
    return SetTags::set(list, context);
}

} // namespace quivane
