/*
 * Writes or rewrites a bracket link by asking one question at a time. run keeps nothing between
 * calls: each call works everything out again from the context, returns the prompt for the first
 * answer it lacks, and builds the edit once the answers are there. With a link under the caret or
 * without one, the first half settles the chosen link, a default description and the range to
 * replace. The second half, from forBuffer on, is the same for both.
 */
#include "OrgCore/Commands/Links/InsertLink.h"

#include <algorithm>

#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

Prompt question(std::u16string key, std::u16string message, std::u16string initial,
                std::vector<std::u16string> choices, bool requireMatch) {
    Prompt p;
    p.key = std::move(key);
    p.message = std::move(message);
    p.initial = std::move(initial);
    p.choices = std::move(choices);
    p.requireMatch = requireMatch;
    return p;
}

// Empty text counts as blank too, so run also fails on an empty answer when there is no stored
// link to fall back on.
bool isBlank(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return isWhiteSpaceScalar(c); });
}

// The abbreviation names in ascending order, then the built-in link types.
std::vector<std::u16string> linkTypes(const EditContext& context) {
    std::u16string source = context.tree().settings().setupKeywords;
    // Setup-file lines end with a line feed; one is added when not, so their
    // last line never runs into the document's first.
    if (!source.empty() && source.back() != u'\n') source += u'\n';
    source += context.text();
    std::vector<std::u16string> out;
    for (const auto& [name, replacement] : Links::abbreviations(source))
        out.push_back(name);
    const auto& builtIn = Links::types();
    out.insert(out.end(), builtIn.begin(), builtIn.end());
    return out;
}

} // namespace

CommandStep InsertLink::run(const EditContext& context) const {
    const std::u16string_view text = context.text();
    const std::int64_t caret = context.caret();
    std::optional<std::u16string> selected;
    TextRange target{0, 0};
    if (!context.selection().empty()) {
        const TextRange first = context.selection().front();
        target = first;
        // An empty range still sets the place to insert at, but `selected` stays unset, so that it
        // cannot become an empty default description.
        if (first.start < first.end)
            selected = std::u16string(text.substr(static_cast<size_t>(first.start),
                                                  static_cast<size_t>(first.end - first.start)));
    }

    std::u16string chosen;
    std::optional<std::u16string> defaultDescription;
    // A link under the caret takes precedence over the selection: its whole range becomes the
    // target below, and the selected text serves at most as a description.
    if (const auto found = Links::linkAt(caret, text, context.tree())) {
        const auto raw = text.substr(static_cast<size_t>(found->range.start),
                                     static_cast<size_t>(found->range.end - found->range.start));
        std::u16string existing;
        std::optional<std::u16string> description;
        if (raw.starts_with(u"[[") && raw.size() >= 3) {
            // Drops the two opening brackets and one closing bracket, so `rest` still ends in one
            // "]". For [[a][b]] it is "a][b]": the split at 1 gives the link "a", and "b]" loses
            // its last unit to give "b". For [[a]] it is "a]".
            const auto rest = raw.substr(2, raw.size() - 3);
            const auto split = rest.find(u"][");
            if (split != std::u16string_view::npos) {
                existing = Links::unescape(rest.substr(0, split));
                const auto after = rest.substr(split + 2);
                description = std::u16string(after.substr(0, after.empty() ? 0 : after.size() - 1));
            } else {
                existing = Links::unescape(rest.substr(0, rest.empty() ? 0 : rest.size() - 1));
            }
        } else if (raw.size() >= 2 && raw.front() == u'<' && raw.back() == u'>') {
            existing = std::u16string(raw.substr(1, raw.size() - 2));
            // Angle and plain links carry no description of their own, so the selected text, if
            // there is some, is offered instead.
            description = selected;
        } else {
            existing = std::u16string(raw);
            description = selected;
        }
        target = found->range;
        const auto answer = context.answer(u"link");
        if (!answer) return CommandStep::prompt(question(u"link", u"Link:", existing, {}, true));
        chosen = *answer;
        defaultDescription = description;
    } else {
        // Read before the answer is looked at, because both the list of choices and the later test
        // for a bare type need it.
        const auto types = linkTypes(context);
        const auto answer = context.answer(u"link");
        if (!answer) {
            std::vector<std::u16string> choices;
            for (const auto& s : stored_)
                choices.push_back(s.link);
            // Descriptions are offered beside the links, so an answer may be a description; it is
            // turned back into its link further down.
            for (const auto& s : stored_)
                if (s.description) choices.push_back(*s.description);
            for (const auto& type : types)
                choices.push_back(type + u":");
            const std::u16string message =
                stored_.empty() ? u"Insert link:" : u"Insert link (default " + stored_.front().link + u"):";
            return CommandStep::prompt(question(u"link", message, u"", std::move(choices), false));
        }
        // An empty answer accepts the default named in the prompt, the first stored link.
        chosen = answer->empty() ? (stored_.empty() ? std::u16string() : stored_.front().link) : *answer;
        if (isBlank(chosen)) return CommandStep::failed(u"No link selected");
        // A stored description stands for its link; the last one in the list wins.
        for (auto it = stored_.rbegin(); it != stored_.rend(); ++it) {
            if (it->description && *it->description == chosen) {
                chosen = it->link;
                break;
            }
        }
        std::u16string_view bare = chosen;
        // The colon is optional: if https is among the types, "https" and "https:" both lead to
        // the second question, which starts from "https:". Stored descriptions are resolved before
        // this, so one that reads like a type still gives its link.
        if (bare.ends_with(u":")) bare.remove_suffix(1);
        if (std::find(types.begin(), types.end(), bare) != types.end()) {
            const auto special = context.answer(u"special");
            if (!special)
                return CommandStep::prompt(
                    question(u"special", u"Link (no completion support):", std::u16string(bare) + u":", {}, true));
            chosen = *special;
        }
        defaultDescription = selected;
        if (!defaultDescription) {
            // Selected text comes first. Otherwise the first stored entry with this link decides,
            // even when it has no description.
            for (const auto& s : stored_) {
                if (s.link == chosen) {
                    defaultDescription = s.description;
                    break;
                }
            }
        }
    }

    // Needed before the last question, since the description it returns is the text that question
    // starts with. The answer then replaces that description entirely.
    const auto written = Links::forBuffer(chosen, defaultDescription, file_, home_);
    const auto description = context.answer(u"description");
    if (!description)
        return CommandStep::prompt(
            question(u"description", u"Description:", written.description.value_or(u""), {}, true));
    const std::u16string inserted = Links::makeString(written.link, *description);
    EditResult result;
    // The offsets in the edit hold only for the text of this revision.
    result.baseRevision = context.revision();
    result.edits.push_back(TextEdit{target, inserted});
    // An offset in the text after the edit: 12 units written over 10 to 15 put the caret at 22.
    const std::int64_t end = target.start + static_cast<std::int64_t>(inserted.size());
    result.selection = std::vector<TextRange>{{end, end}};
    // Compares `chosen` and not written.link, because the stored list has the link as it was
    // before forBuffer.
    if (std::any_of(stored_.begin(), stored_.end(), [&](const StoredLink& s) { return s.link == chosen; }))
        result.effects.push_back(Effect::storedLinkUsed(chosen));
    return CommandStep::commit(std::move(result));
}

} // namespace quivane
