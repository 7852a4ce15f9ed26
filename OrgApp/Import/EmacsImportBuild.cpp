// The scan: the files read and walked, then what was found turned into the
// reviewable result.
#include "OrgApp/Import/EmacsImport.h"

#include <algorithm>
#include <set>

#include "OrgCore/Keymap/Keys.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The variables the import looks at; the others are only counted.
bool isHandled(const std::u16string& name) {
    static const std::vector<std::u16string_view> prefixes{u"org-",        u"denote-",
                                                           u"appt-",       u"display-line-numbers",
                                                           u"fill-column", u"evil-",
                                                           u"doom-font",   u"doom-variable-pitch-font",
                                                           u"doom-theme",  u"calendar-week-start-day"};
    // Here "auto-fill-mode" must match in full, while the names above match as beginnings:
    // "org-agenda-files" is taken through "org-".
    return name == u"auto-fill-mode" ||
           std::any_of(prefixes.begin(), prefixes.end(), [&](auto p) { return startsWith(name, p); });
}

// A folder as a comparable key: "~" expanded, slashes at both ends gone.
std::u16string folderKey(const std::u16string& path, std::u16string_view home) {
    std::u16string key = OrgPaths::expandingTilde(path, home);
    // Both ends are trimmed so that one folder gives one key however it was written: with the home
    // at /home/u, "~/org" and "/home/u/org/" both come out as "home/u/org". The key is for
    // comparing only, since it has lost its root.
    while (!key.empty() && key.front() == u'/')
        key.erase(0, 1);
    while (!key.empty() && key.back() == u'/')
        key.pop_back();
    return key;
}

} // namespace

EmacsImport EmacsImport::scan(const std::vector<std::filesystem::path>& files,
                              const std::optional<std::vector<std::filesystem::path>>& doomDefaults) {
    auto reading = read(files, doomDefaults);
    reading.result.build(reading.scanner);
    // A member of a local isn't moved by a plain return, so std::move is what spares a copy of the
    // whole result.
    return std::move(reading.result);
}

void EmacsImport::build(const Scanner& scanner) {
    std::int64_t counter = 0;
    // Ids start at 1 and rise across items and notes alike, with gaps where one is later dropped.
    // The source refers to the local counter, so it must not be kept beyond this call.
    const IdSource id = [&counter] { return ++counter; };

    // Ascending rank, reading order among equals: the strongest comes last.
    std::vector<const Assignment*> ordered;
    for (const auto& a : scanner.assignments)
        ordered.push_back(&a);
    // Stability matters: assignments with ranks 2, 0, 2 in reading order end up as the second, the
    // first, the third, so the third is evaluated last and wins if all set the same name.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Assignment* a, const Assignment* b) { return a->rank < b->rank; });
    std::map<std::u16string, const Assignment*> winners;
    Values env;
    for (const auto* a : ordered) {
        // An assignment takes the name over from weaker ones whether or not it can be evaluated.
        // env only takes values that could be worked out, so after a failure it still holds the
        // name's earlier value, if there was one.
        winners[a->name] = a;
        if (auto value = evaluate(a->value, env)) env.insert_or_assign(a->name, std::move(*value));
    }

    if (isDoom || scanner.evilModule)
        items.push_back({id(), isDoom ? u"Doom Emacs" : u"evil-mode", u"keymap = \"doom\"", u"",
                         Change::Setting{u"keymap", TOML::Value(u"doom")}});

    for (const auto& [name, winner] : winners) {
        const bool users = winner->rank >= 2;
        if (!isHandled(name)) {
            if (users) ++skipped;
            continue;
        }
        if (name == u"doom-font") {
            if (auto font = fontSpec(winner->value)) {
                if (font->family)
                    items.push_back({id(), name, u"font = \"" + *font->family + u"\"", winner->source,
                                     Change::Setting{u"font", TOML::Value(*font->family)}});
                if (font->size)
                    items.push_back({id(), name, u"font-size = " + utf8ToUtf16(std::to_string(*font->size)),
                                     winner->source,
                                     Change::Setting{u"font-size", TOML::Value(*font->size)}});
                continue;
            }
        }
        // Evaluated afresh against the finished env, so a value may draw on variables that were
        // set after it in the pass above.
        if (auto value = evaluate(winner->value, env)) {
            // Marks where convert's notes begin: with 5 before and 7 after, a default's 2 notes go
            // into the count and the list is cut back to 5.
            const std::size_t notesBefore = unsupported.size();
            convert(name, *value, winner->source, env, id);
            if (!users) {
                // Doom's own defaults and declared defaults are not the
                // user's doing: what they cannot give is only counted.
                doomDefaultsLeftOut += static_cast<std::int64_t>(unsupported.size() - notesBefore);
                unsupported.resize(notesBefore);
            }
        } else if (users) {
            unreadable.push_back({id(), name,
                                  u"worked out when Emacs runs: " + printedPrefix(winner->value, 80),
                                  winner->source});
        } else {
            ++doomDefaultsLeftOut;
        }
    }

    for (const auto& [entry, source] : scanner.templates)
        structureTemplates(std::span(&entry, 1), source, id);
    for (const auto& [entry, source] : scanner.agendaCommands)
        agendaCommand(entry, source, id);

    std::set<std::u16string> seen;
    const std::u16string& home = OrgPaths::home();
    // The insert fails for a key already seen, so the first item for a folder stays and later ones
    // go. Items of other kinds stay and never touch the set.
    std::erase_if(items, [&](const Item& item) {
        auto* folder = item.change.as<Change::Folder>();
        return folder && !seen.insert(folderKey(folder->path, home)).second;
    });

    for (const auto& binding : scanner.bindings) {
        std::optional<std::u16string> command;
        // A quoted symbol and a bare one both name a command; a lambda or other form leaves
        // command empty and ends as a note.
        if (auto inner = unquote(binding.command); inner && inner->isSymbol())
            command = inner->text();
        else if (binding.command.isSymbol())
            command = binding.command.text();
        if (!command) {
            unsupported.push_back({id(), binding.keys, u"bound to code, not a command", binding.source});
            continue;
        }
        auto mapped = commands().find(*command);
        if (mapped == commands().end()) {
            unsupported.push_back(
                {id(), binding.keys + u" → " + *command, u"quivane has no such command", binding.source});
            continue;
        }
        auto chords = KeySequence::parse(binding.keys);
        if (!chords) {
            unsupported.push_back({id(), binding.keys, u"keys quivane can't read", binding.source});
            continue;
        }
        // Written back from the parsed chords, so the item's keys follow one spelling whatever the
        // configuration used; the notes above quote the original.
        const std::u16string keys = KeySequence::format(*chords);
        // A set, so a binding listed both without a state and for "normal" under Doom gives one
        // item, not two. Outside Doom a missing state becomes the empty name, turned back into
        // nullopt below.
        std::set<std::u16string> modes;
        for (const auto& mode : binding.modes)
            modes.insert(mode ? *mode : isDoom ? u"normal" : u"");
        for (const auto& mode : modes) {
            std::u16string summary = mapped->second;
            if (!mode.empty()) summary += u" in " + mode + u" state";
            items.push_back(
                {id(), keys + u" → " + *command, summary, binding.source,
                 Change::Binding{keys, mapped->second,
                                 mode.empty() ? std::nullopt : std::optional<std::u16string>(mode)}});
        }
    }
}

// Sorts copies of the items into titled groups in a fixed order, each keeping the order of items.
// With folders false the folder group stays empty and is dropped with the other empty ones.
std::vector<std::pair<std::u16string, std::vector<EmacsImport::Item>>>
EmacsImport::groups(bool folders) const {
    auto of = [&](auto test) {
        std::vector<Item> group;
        for (const auto& item : items)
            if (test(item.change)) group.push_back(item);
        return group;
    };
    std::vector<std::pair<std::u16string, std::vector<Item>>> all{
        {u"Settings", of([](const Change& c) { return c.is<Change::Setting>(); })},
        {u"Folders", of([&](const Change& c) { return folders && c.is<Change::Folder>(); })},
        {u"Capture templates", of([](const Change& c) { return c.is<Change::Capture>(); })},
        {u"Key bindings", of([](const Change& c) { return c.is<Change::Binding>(); })},
        {u"Structure templates", of([](const Change& c) { return c.is<Change::StructureTemplate>(); })},
        {u"Denote templates", of([](const Change& c) { return c.is<Change::DenoteTemplate>(); })},
        {u"Agenda views", of([](const Change& c) { return c.is<Change::View>(); })},
        // Shown so that nothing is imported that the user never saw.
        {u"Publishing projects", of([](const Change& c) { return c.is<Change::Publish>(); })},
    };
    std::erase_if(all, [](const auto& group) { return group.second.empty(); });
    return all;
}

} // namespace quivane
