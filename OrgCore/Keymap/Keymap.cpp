/*
 * Builds an ordered list of bindings from keymap text and answers lookups over it. Parsing keeps
 * the valid tables in text order and layering joins lists end to end, so position in the list is
 * the only record of which binding is newer. The questions about prefixes, live bindings, a
 * command's keys and continuations all rest on candidates(), where unbinding is decided. Modes
 * must be equal to match, so a non-modal binding does not answer in "normal".
 */
#include "OrgCore/Keymap/Keymap.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "OrgCore/Keymap/KeyContext.h"
#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Support/LineError.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// The size check must come first, because std::equal reads as many chords from keys as prefix
// holds. An empty prefix matches every sequence.
bool startsWith(const std::vector<KeyChord>& keys, const std::vector<KeyChord>& prefix) {
    return keys.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), keys.begin());
}

// Reads one [[bind]] table; on a problem appends it and gives nothing.
std::optional<KeyBinding> readBinding(const TOML::Table& table, std::vector<std::u16string>& problems,
                                      const std::optional<Keymap::CommandSet>& commands) {
    auto text = [&](const char16_t* key) -> std::optional<std::u16string> {
        auto it = table.values.find(key);
        if (it == table.values.end()) return std::nullopt;
        return it->second.string();
    };
    KeyBinding binding;
    // Checks stop at the first failure, so a table with bad keys and an unknown mode reports only
    // the keys.
    auto keys = text(u"keys");
    auto parsed = keys ? KeySequence::parse(*keys) : std::nullopt;
    if (!parsed) {
        problems.push_back(lineMessage(table.line, u"bad or missing keys"));
        return std::nullopt;
    }
    binding.keys = std::move(*parsed);
    auto command = text(u"command");
    if (!command || command->empty()) {
        problems.push_back(lineMessage(table.line, u"missing command"));
        return std::nullopt;
    }
    // "none" is exempt because it marks an unbinding and need not be in the set. Without a set,
    // ids go unchecked.
    if (commands && *command != u"none" && !commands->count(*command)) {
        problems.push_back(lineMessage(table.line, u"unknown command " + *command));
        return std::nullopt;
    }
    binding.command = std::move(*command);
    binding.when = text(u"when");
    if (binding.when && !KeyContext::names().count(*binding.when)) {
        problems.push_back(lineMessage(table.line, u"unknown context " + *binding.when));
        return std::nullopt;
    }
    binding.mode = text(u"mode");
    if (binding.mode && !KeyBinding::modes().count(*binding.mode)) {
        problems.push_back(lineMessage(table.line, u"unknown mode " + *binding.mode));
        return std::nullopt;
    }
    return binding;
}

} // namespace

const std::set<std::u16string>& KeyBinding::modes() {
    static const std::set<std::u16string> all{u"normal", u"insert", u"visual"};
    return all;
}

Keymap::Keymap(std::u16string_view toml, std::vector<std::u16string>& problems,
               const std::optional<CommandSet>& commands) {
    const auto tables = TOML::parse(toml);
    for (const auto& table : tables) {
        if (&table == &tables.front() && table.values.empty()) continue; // the root table
        // A plain [bind] table is no array element and is reported as unknown. A rejected [[bind]]
        // does not stop the tables after it.
        if (table.name == u"bind" && table.isArrayElement) {
            if (auto binding = readBinding(table, problems, commands))
                bindings.push_back(std::move(*binding));
            continue;
        }
        problems.push_back(lineMessage(table.line, u"unknown table [" + table.name + u"]"));
    }
}

Keymap Keymap::layered(const std::vector<Keymap>& keymaps) {
    Keymap out;
    for (const auto& keymap : keymaps)
        out.bindings.insert(out.bindings.end(), keymap.bindings.begin(), keymap.bindings.end());
    return out;
}

// Take these bindings of the same keys, oldest first: save, none, find when "table", none when
// "item". The walk passes over the conditional none, keeps find and stops at the plain none, so
// save is never reached and find is the whole answer.
std::vector<KeyBinding> Keymap::candidates(const std::vector<KeyChord>& keys, const Mode& mode) const {
    std::vector<KeyBinding> out;
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (it->mode != mode || it->keys != keys) continue;
        if (it->unbinds()) {
            if (!it->when) break; // shadows every older binding of these keys
            continue;             // a conditional unbinding neither answers nor shadows
        }
        out.push_back(*it);
    }
    return out;
}

// Only strictly longer bindings count, and only while candidates() still answers for their keys.
// Once a plain "none" covers "C-x a", "C-x" stops being a prefix unless another longer binding
// survives.
bool Keymap::isPrefix(const std::vector<KeyChord>& keys, const Mode& mode) const {
    std::vector<const std::vector<KeyChord>*> seen;
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (it->mode != mode || it->keys.size() <= keys.size() || !startsWith(it->keys, keys)) continue;
        // The answer depends on keys and mode alone, so each distinct sequence is asked once. The
        // stored pointers stay valid because nothing here changes bindings.
        const bool repeated =
            std::any_of(seen.begin(), seen.end(), [&](const auto* s) { return *s == it->keys; });
        if (repeated) continue;
        seen.push_back(&it->keys);
        if (!candidates(it->keys, mode).empty()) return true;
    }
    return false;
}

// With save always, find when "table" and quit always on the same keys, oldest first, only quit is
// live: it is met first and ends the walk for the others. An unbinding is never a candidate, so it
// is never live.
bool Keymap::isLive(const KeyBinding& binding) const {
    for (const auto& candidate : candidates(binding.keys, binding.mode)) {
        if (candidate == binding) return true;
        if (!candidate.when) return false; // always applies, so nothing behind it runs
    }
    return false;
}

std::optional<std::vector<KeyChord>> Keymap::keys(std::u16string_view command, const Mode& mode) const {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (it->mode != mode || it->command != command) continue;
        // A binding cancelled by a newer plain "none" is missing from this answer, and the search
        // moves on to an older one.
        const auto answer = candidates(it->keys, mode);
        if (std::find(answer.begin(), answer.end(), *it) != answer.end()) return it->keys;
    }
    return std::nullopt;
}

std::vector<KeyContinuation> Keymap::continuations(const std::vector<KeyChord>& prefix, const Mode& mode,
                                                   const std::function<bool(const KeyBinding&)>& runs) const {
    std::vector<KeyContinuation> out;
    std::vector<KeyChord> done;
    for (const auto& binding : bindings) {
        if (binding.mode != mode || binding.keys.size() <= prefix.size() || !startsWith(binding.keys, prefix))
            continue;
        const KeyChord& next = binding.keys[prefix.size()];
        // The outcome depends on the extended sequence, not on this binding, so the first binding
        // met with a given next chord settles it.
        if (std::find(done.begin(), done.end(), next) != done.end()) continue;
        done.push_back(next);
        std::vector<KeyChord> extended = prefix;
        extended.push_back(next);
        // A chord that leads further gets no command, even when the extended keys are bound
        // themselves.
        if (isPrefix(extended, mode)) {
            out.push_back({next, std::nullopt});
            continue;
        }
        const auto answer = candidates(extended, mode);
        if (answer.empty()) continue;
        // The newest candidate stands in when runs is empty or accepts none of them.
        const KeyBinding* chosen = &answer.front();
        for (const auto& candidate : answer) {
            if (runs && runs(candidate)) {
                chosen = &candidate;
                break;
            }
        }
        out.push_back({next, chosen->command});
    }
    std::stable_sort(out.begin(), out.end(), [](const KeyContinuation& a, const KeyContinuation& b) {
        return a.key.description() < b.key.description();
    });
    return out;
}

std::vector<std::u16string> Keymap::keyLabels(std::u16string_view command, const std::vector<Mode>& modes,
                                              std::int64_t limit) const {
    using Rank = std::tuple<size_t, int, size_t, size_t>;
    // Ranks compare field by field: place of the mode in modes, unconditional before conditional,
    // fewer chords, then order found, which is newest first within a mode. The last field makes
    // ranks unique, so the unstable sort still gives one fixed order.
    std::vector<std::pair<Rank, const KeyBinding*>> taken;
    for (size_t p = 0; p < modes.size(); ++p) {
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
            if (it->mode != modes[p] || it->command != command) continue;
            if (it->when == u"speed" || !isLive(*it)) continue;
            taken.push_back({Rank{p, it->when ? 1 : 0, it->keys.size(), taken.size()}, &*it});
        }
    }
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::u16string> labels;
    for (const auto& [rank, binding] : taken) {
        // The limit counts distinct labels, so a text bound in two modes takes one place, at its
        // better rank. The signed comparison makes a negative limit give no labels, as zero does.
        if (static_cast<std::int64_t>(labels.size()) >= limit) break;
        auto text = KeySequence::format(binding->keys);
        if (std::find(labels.begin(), labels.end(), text) == labels.end()) labels.push_back(std::move(text));
    }
    return labels;
}

} // namespace quivane
