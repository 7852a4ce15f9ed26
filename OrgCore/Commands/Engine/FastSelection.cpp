#include <algorithm>
#include <set>

#include "OrgCore/Commands/Engine/RequestPayloads.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// The name lower-cased without one leading "@", as scalars.
std::u32string keySource(std::u16string_view name) {
    auto lower = toScalars(toLowerFull(name));
    if (!lower.empty() && lower.front() == U'@') lower.erase(lower.begin());
    return lower;
}

} // namespace

std::vector<FastSelection::KeyedName> FastSelection::options() const {
    std::vector<KeyedName> out;
    for (const auto& item : items)
        if (const auto* o = std::get_if<Option>(&item)) out.push_back({o->key, o->name});
    return out;
}

std::vector<std::vector<std::u16string>> FastSelection::groups() const {
    std::vector<std::vector<std::u16string>> out;
    // Just StartGroup opens a group here, so options in square brackets outside one stay
    // non-exclusive. Without an EndGroup, a group runs on to the next StartGroup or the end of the
    // items.
    bool inGroup = false;
    for (const auto& item : items) {
        if (std::holds_alternative<StartGroup>(item)) {
            out.emplace_back();
            inGroup = true;
        } else if (std::holds_alternative<EndGroup>(item)) {
            inGroup = false;
        } else if (const auto* o = std::get_if<Option>(&item); o && inGroup) {
            out.back().push_back(o->name);
        }
    }
    return out;
}

std::u16string FastSelection::encode(const std::vector<Input>& inputs) {
    std::u16string out;
    for (const auto& input : inputs) {
        if (input.kind == Input::Kind::key) {
            appendScalar(out, input.key);
        } else {
            out.push_back(u'\t');
            out += input.text;
            out.push_back(u'\n');
        }
    }
    return out;
}

std::vector<FastSelection::Input> FastSelection::decode(std::u16string_view answer) {
    std::vector<Input> out;
    const auto scalars = toScalars(answer);
    for (size_t i = 0; i < scalars.size(); ++i) {
        if (scalars[i] != U'\t') {
            out.push_back(Input::pressed(scalars[i]));
            continue;
        }
        size_t j = i + 1;
        while (j < scalars.size() && scalars[j] != U'\n') ++j;
        // For "a\twork\nb" the tab is at 1 and the line feed at 6, so the 4 scalars from 2 make
        // "work" and the loop goes on at "b". Without a line feed the text runs to the end of the
        // answer.
        out.push_back(Input::typedText(fromScalars(std::u32string_view(scalars).substr(i + 1, j - i - 1))));
        i = j; // the line feed, or the end
    }
    return out;
}

std::vector<std::u16string> FastSelection::toggle(std::vector<std::u16string> tags, const std::u16string& tag,
                                                  const std::vector<std::vector<std::u16string>>& groups) {
    // Composed and decomposed forms name the same tag.
    const auto same = [&](const std::u16string& t) { return canonicallyEqual(t, tag); };
    if (std::find_if(tags.begin(), tags.end(), same) != tags.end()) {
        tags.erase(std::remove_if(tags.begin(), tags.end(), same), tags.end());
        return tags;
    }
    // With tags home and x and the group {work, home}, toggling work removes home and gives work,
    // x. Toggling work again returns above with x: removal ignores the groups, and home does not
    // come back.
    for (const auto& group : groups) {
        if (std::find_if(group.begin(), group.end(), same) == group.end()) continue;
        tags.erase(std::remove_if(tags.begin(), tags.end(),
                                  [&](const std::u16string& t) {
                                      return std::find_if(group.begin(), group.end(), [&](const std::u16string& g) {
                                                 return canonicallyEqual(g, t);
                                             }) != group.end();
                                  }),
                   tags.end());
    }
    tags.insert(tags.begin(), tag);
    return tags;
}

std::optional<std::vector<std::u16string>> FastSelection::tags(const std::vector<Input>& inputs) const {
    const auto keyed = options();
    std::vector<std::u16string> order;
    for (const auto& o : keyed) order.push_back(o.name);
    const auto exclusiveGroups = groups();
    bool exclusive = true;
    std::vector<std::u16string> list = current;
    auto rank = [&](const std::u16string& tag) {
        const auto it = std::find(order.begin(), order.end(), tag);
        return it == order.end() ? order.size() : static_cast<size_t>(it - order.begin());
    };
    auto toggleTag = [&](const std::u16string& tag) {
        list = toggle(std::move(list), tag, exclusive ? exclusiveGroups : std::vector<std::vector<std::u16string>>{});
    };
    for (const auto& input : inputs) {
        // For a key, the order of the tests decides: "!", space and the bell act before option
        // keys are looked up, while "q" cancels only if no option uses it. Cancelling discards the
        // effect of the earlier inputs too.
        if (input.kind == Input::Kind::typed) {
            bool blank = true;
            for (char32_t c : toScalars(input.text))
                if (!isWhiteSpaceScalar(c)) blank = false;
            if (blank) continue;
            toggleTag(input.text);
        } else if (input.key == U'!') {
            exclusive = !exclusive;
        } else if (input.key == U' ') {
            list.clear();
        } else if (input.key == U'\a') {
            return std::nullopt;
        } else if (auto it = std::find_if(keyed.begin(), keyed.end(), [&](const KeyedName& o) { return o.key == input.key; });
                   it != keyed.end()) {
            toggleTag(it->name);
        } else if (input.key == U'q') {
            return std::nullopt;
        }
        // Toggle puts a new tag first, so menu order is restored after it. With options a and b
        // and the list z, b, pressing a gives a, z, b and then a, b, z: z is not in the menu and
        // gets the rank past the last option. Stability keeps such tags in their relative order.
        std::stable_sort(list.begin(), list.end(),
                         [&](const std::u16string& a, const std::u16string& b) { return rank(a) < rank(b); });
    }
    return list;
}

std::optional<std::vector<FastSelection::Item>> FastSelection::tagTable(std::u16string_view text) {
    static const Regex line(u"^[ \\t]*#\\+TAGS:[ \\t]*(.*?)[ \\t]*$", Regex::caseInsensitive | Regex::multiline);
    static const Regex word(u"^([\\p{L}\\p{N}_@#%]+|\\{.+?\\})(?:\\((.)\\))?$");
    const auto matches = line.findAll(text);
    // A #+TAGS line with nothing after it still counts: the result is then an empty table, not
    // nothing.
    if (matches.empty()) return std::nullopt;
    std::u16string joined;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (i) joined.push_back(u'\n');
        joined += matches[i].group(text, 1);
    }
    std::vector<Item> items;
    std::set<std::u16string> seen;
    bool definition = false;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find(u'\n', start);
        if (end == std::u16string::npos) end = joined.size();
        const std::u16string_view piece = std::u16string_view(joined).substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        items.push_back(newline());
        // Words split at white space.
        std::vector<std::u16string> words;
        std::u16string currentWord;
        for (char32_t c : toScalars(piece)) {
            if (isWhiteSpaceScalar(c)) {
                if (!currentWord.empty()) words.push_back(std::move(currentWord));
                currentWord.clear();
            } else {
                appendScalar(currentWord, c);
            }
        }
        if (!currentWord.empty()) words.push_back(std::move(currentWord));
        for (size_t i = 0; i < words.size(); ++i) {
            const auto& w = words[i];
            if (w == u"{" || w == u"[") {
                items.push_back(w == u"{" ? startGroup() : startTagGroup());
                // A colon two words after the bracket, as in "{ g : a b }", marks a group tag
                // definition. Inside it a name may repeat one listed elsewhere, so the `seen` test
                // below is off until a closing bracket. Other repeats are dropped, the first
                // staying with its key.
                if (i + 2 < words.size() && words[i + 2] == u":") definition = true;
            } else if (w == u"}" || w == u"]") {
                items.push_back(w == u"}" ? endGroup() : endTagGroup());
                definition = false;
            } else if (w == u":") {
                items.push_back(groupTags());
            } else if (auto m = word.matchAt(w, 0); m && m->end() == static_cast<std::int64_t>(w.size())) {
                // The pattern must cover the whole word: "work(w)" gives the name work and the key
                // w, but "work(wx)" gives no item.
                std::u16string name(m->group(w, 1));
                const char32_t key = m->matched(2) ? toScalars(m->group(w, 2)).front() : 0;
                if (!definition && seen.count(name)) continue;
                seen.insert(name);
                items.push_back(option(key, std::move(name)));
            }
        }
    }
    // Each non-empty line began with a Newline item; the first one goes, so that they merely
    // separate lines.
    if (!items.empty()) items.erase(items.begin());
    return items;
}

std::optional<FastSelection> FastSelection::tags(const std::vector<Item>& table, std::vector<std::u16string> current,
                                                 std::vector<std::u16string> inherited) {
    // Explicit keys are gathered before any are handed out, so an option without a key cannot take
    // one that a later option declares. For work, walk and home(h), work gets its first letter w,
    // walk finds w taken and gets a from the alphabet, and home keeps h.
    std::set<char32_t> explicitKeys;
    for (const auto& item : table)
        if (const auto* o = std::get_if<Option>(&item); o && o->key != 0) explicitKeys.insert(o->key);
    if (explicitKeys.empty()) return std::nullopt;
    static const std::u32string alphabet = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~";
    // The cursor never moves back, which is enough because a key once used stays used. When the
    // alphabet runs out, further options that need it get a space.
    size_t cursor = 0;
    std::set<char32_t> assigned;
    auto used = [&](char32_t c) { return explicitKeys.count(c) || assigned.count(c); };
    FastSelection menu;
    menu.multiple = true;
    menu.current = std::move(current);
    menu.inherited = std::move(inherited);
    for (const auto& item : table) {
        const auto* o = std::get_if<Option>(&item);
        if (!o) {
            menu.items.push_back(item);
            continue;
        }
        if (o->key != 0) {
            assigned.insert(o->key);
            menu.items.push_back(item);
            continue;
        }
        const auto source = keySource(o->name);
        char32_t key = 0;
        if (!source.empty() && !used(source.front())) {
            key = source.front();
        } else {
            while (cursor < alphabet.size() && used(alphabet[cursor])) ++cursor;
            key = cursor < alphabet.size() ? alphabet[cursor] : U' ';
        }
        assigned.insert(key);
        menu.items.push_back(option(key, o->name));
    }
    return menu;
}

std::optional<FastSelection> FastSelection::todo(const OrgSettings& settings) {
    std::set<char32_t> usedKeys;
    for (const auto& sequence : settings.todoSequences)
        for (const auto* list : {&sequence.active, &sequence.done})
            for (const auto& k : *list)
                if (k.fastKey && !k.fastKey->empty()) usedKeys.insert(toScalars(*k.fastKey).front());
    if (usedKeys.empty()) return std::nullopt;
    char32_t candidate = U'0';
    FastSelection menu;
    for (const auto& sequence : settings.todoSequences) {
        menu.items.push_back(startGroup());
        for (const auto* list : {&sequence.active, &sequence.done}) {
            for (const auto& k : *list) {
                char32_t key = 0;
                if (k.fastKey && !k.fastKey->empty()) {
                    key = toScalars(*k.fastKey).front();
                } else {
                    for (char32_t c : keySource(k.name))
                        if (!usedKeys.count(c)) {
                            key = c;
                            break;
                        }
                    if (key == 0) {
                        while (usedKeys.count(candidate)) ++candidate;
                        key = candidate;
                    }
                }
                usedKeys.insert(key);
                menu.items.push_back(option(key, k.name));
            }
        }
        menu.items.push_back(endGroup());
    }
    return menu;
}

std::optional<std::optional<std::u16string>> FastSelection::keyword(
    char32_t key, const std::optional<std::u16string>& currentKeyword) const {
    // The typed empty optional matters: a plain nullopt here would leave the outer optional empty
    // and mean that the key selects nothing.
    if (key == U' ') return std::optional<std::u16string>();
    std::vector<std::vector<Option>> lists;
    for (const auto& item : items) {
        if (std::holds_alternative<StartGroup>(item))
            lists.emplace_back();
        else if (const auto* o = std::get_if<Option>(&item); o && !lists.empty())
            lists.back().push_back(*o);
    }
    if (currentKeyword) {
        for (const auto& list : lists) {
            const bool holds = std::any_of(list.begin(), list.end(), [&](const Option& o) { return o.name == *currentKeyword; });
            if (!holds) continue;
            for (const auto& o : list)
                if (o.key == key) return std::optional<std::u16string>(o.name);
            break;
        }
    }
    for (const auto& item : items)
        if (const auto* o = std::get_if<Option>(&item); o && o->key == key) return std::optional<std::u16string>(o->name);
    return std::nullopt;
}

} // namespace quivane
