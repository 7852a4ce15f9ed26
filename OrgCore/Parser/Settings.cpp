#include "OrgCore/Parser/Settings.h"

#include <algorithm>
#include <functional>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Lines.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane {

namespace {

void hashCombine(std::size_t& seed, std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

std::size_t hashOptional(const std::optional<std::u16string>& s) {
    return s ? std::hash<std::u16string>()(*s) : 0x51ed27;
}

bool containsName(const std::vector<TodoKeyword>& list, std::u16string_view name) {
    for (const auto& k : list)
        if (k.name == name || canonicallyEqual(k.name, name)) return true;
    return false;
}

} // namespace

std::size_t TodoKeyword::Hash::operator()(const TodoKeyword& k) const {
    std::size_t seed = std::hash<std::u16string>()(k.name);
    hashCombine(seed, hashOptional(k.fastKey));
    hashCombine(seed, hashOptional(k.logOnEnter));
    hashCombine(seed, hashOptional(k.logOnLeave));
    return seed;
}

OrgSettings::OrgSettings(std::vector<TodoSequence> sequences, Priorities p, std::vector<std::u16string> radio)
    : todoSequences(std::move(sequences)), priorities(std::move(p)), radioTargets(std::move(radio)) {}

const OrgSettings& OrgSettings::defaults() {
    static const OrgSettings value(
        {TodoSequence{TodoSequence::Kind::sequence, {TodoKeyword{u"TODO"}}, {TodoKeyword{u"DONE"}}}},
        Priorities{u"A", u"C", u"B"});
    return value;
}

bool OrgSettings::isDone(std::u16string_view keyword) const {
    // Equal units decide at once; only a keyword that differs from every done
    // name, where one of them is not ASCII, pays for the canonical comparison
    // (two ASCII texts are canonically equal only when their units are).
    const auto isAscii = [](std::u16string_view s) {
        for (const char16_t u : s)
            if (u >= 0x80) return false;
        return true;
    };
    bool ascii = isAscii(keyword);
    for (const auto& seq : todoSequences)
        for (const auto& done : seq.done) {
            if (done.name == keyword) return true;
            ascii = ascii && isAscii(done.name);
        }
    if (ascii) return false;
    for (const auto& seq : todoSequences)
        if (containsName(seq.done, keyword)) return true;
    return false;
}

TextSet OrgSettings::todoKeywordNames() const {
    TextSet names;
    for (const auto& seq : todoSequences) {
        // Also composed, so that a keyword is found in either form.
        for (const auto* list : {&seq.active, &seq.done})
            for (const auto& k : *list) {
                names.insert(k.name);
                names.insert(toNFC(k.name));
            }
    }
    return names;
}

bool OrgSettings::inheritsTag(std::u16string_view tag) const {
    return quivane::inheritsTag(tagInheritance, tagsExcludedFromInheritance, tag);
}

std::optional<OrgSettings> OrgSettings::withTodoKeywords(std::u16string_view text) const {
    std::vector<TodoSequence> sequences;
    std::size_t start = 0;
    while (start <= text.size()) {
        // A CR directly before the LF forms one character with it, so that
        // pair is not a split point; the CR stays and counts as white space.
        std::size_t p = findChar(text, u'\n', start);
        const auto line = text.substr(start, p == std::u16string_view::npos ? text.npos : p - start);
        if (!line.empty())
            if (auto seq = SettingsScanner::todoSequence(line, TodoSequence::Kind::sequence))
                sequences.push_back(std::move(*seq));
        if (p == std::u16string_view::npos) break;
        start = p + 1;
    }
    if (sequences.empty()) return std::nullopt;
    OrgSettings copy = *this;
    copy.todoSequences = std::move(sequences);
    return copy;
}

namespace SettingsScanner {

std::optional<TodoSequence> todoSequence(std::u16string_view text, TodoSequence::Kind kind) {
    const auto words = splitWords(text);
    if (words.empty()) return std::nullopt;
    TodoSequence seq;
    seq.kind = kind;
    const auto bar = std::find(words.begin(), words.end(), std::u16string_view(u"|"));
    auto activeEnd = bar;
    auto doneBegin = bar == words.end() ? bar : bar + 1;
    if (bar == words.end()) {
        activeEnd = words.end() - 1;
        doneBegin = words.end() - 1;
    }
    for (auto it = words.begin(); it != activeEnd; ++it) seq.active.push_back(todoKeyword(*it));
    for (auto it = doneBegin; it != words.end(); ++it) seq.done.push_back(todoKeyword(*it));
    return seq;
}

TodoKeyword todoKeyword(std::u16string_view word) {
    TodoKeyword k;
    const std::size_t open = findChar(word, u'(');
    if (open == std::u16string_view::npos || !endsWithChar(word, u')')) {
        k.name = std::u16string(word);
        return k;
    }
    k.name = std::u16string(word.substr(0, open));
    // The last character is ")", so the inner text ends before it; when "("
    // is that last character itself there is no inner text at all.
    const std::size_t innerEnd = word.size() - 1;
    std::u16string_view inner = innerEnd > open ? word.substr(open + 1, innerEnd - open - 1) : std::u16string_view();
    std::u16string_view logging = inner;
    if (!inner.empty() && !isCharAt(inner, 0, u'!') && !isCharAt(inner, 0, u'@') && !isCharAt(inner, 0, u'/')) {
        const std::size_t e = clusterEnd(inner, 0);
        k.fastKey = std::u16string(inner.substr(0, e));
        logging = inner.substr(e);
    }
    const std::size_t slash1 = findChar(logging, u'/');
    const auto enter = logging.substr(0, slash1);
    if (!enter.empty()) k.logOnEnter = std::u16string(enter);
    if (slash1 != std::u16string_view::npos) {
        const auto rest = logging.substr(slash1 + 1);
        const auto leave = rest.substr(0, findChar(rest, u'/'));
        if (!leave.empty()) k.logOnLeave = std::u16string(leave);
    }
    return k;
}

std::u16string_view keywordValue(std::u16string_view content) {
    const std::size_t colon = findChar(content, u':');
    if (colon == std::u16string_view::npos) return {};
    return content.substr(colon + 1);
}

namespace {

struct ScanState {
    std::vector<TodoSequence> todo, seqTodo, typTodo;
    std::vector<std::u16string> startup;
    Priorities priorities;

    void apply(std::u16string_view key, std::u16string_view value) {
        if (key == u"TODO") {
            if (auto s = todoSequence(value, TodoSequence::Kind::sequence)) todo.push_back(std::move(*s));
        } else if (key == u"SEQ_TODO") {
            if (auto s = todoSequence(value, TodoSequence::Kind::sequence)) seqTodo.push_back(std::move(*s));
        } else if (key == u"TYP_TODO") {
            if (auto s = todoSequence(value, TodoSequence::Kind::type)) typTodo.push_back(std::move(*s));
        } else if (key == u"STARTUP") {
            for (auto w : splitWords(value)) startup.emplace_back(w);
        } else if (key == u"PRIORITIES") {
            const auto words = splitWords(value);
            if (words.size() == 3)
                priorities = Priorities{std::u16string(words[0]), std::u16string(words[1]), std::u16string(words[2])};
        }
    }
};

// Whether "<<<" occurs in the text. Sixteen units a step give a mask of
// their "<", in which three in a row are three neighbouring bits; the step
// is fourteen, so that a run across two steps lies whole in one of them. A
// timestamp's single "<" is common, and a search for it that stopped at
// each one paid its setup again every time.
bool containsTripleOpen(std::u16string_view s) {
    const std::size_t n = s.size();
    std::size_t p = 0;
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi16(u'<');
    const auto at = [&](std::size_t k) {
        return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + k)), open);
    };
    for (; p + 16 <= n; p += 14) {
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(at(p), at(p + 8))));
        if ((m & (m >> 1) & (m >> 2)) != 0) return true;
    }
#endif
    for (; p + 2 < n; ++p)
        if (s[p] == u'<' && s[p + 1] == u'<' && s[p + 2] == u'<') return true;
    return false;
}

std::vector<std::u16string> collectRadioTargets(const std::vector<RawLine>& lines, std::optional<bool> holdsTripleOpen) {
    std::vector<std::u16string> found;
    // Most texts hold no "<<<" at all, which one pass over the whole of it
    // tells when the lines lie one after another in one text (the split
    // into lines tells it for a parse).
    if (lines.empty() || holdsTripleOpen == false) return found;
    bool adjacent = !holdsTripleOpen.has_value();
    for (std::size_t k = 1; k < lines.size() && adjacent; ++k)
        adjacent = lines[k].content().data() == lines[k - 1].content().data() + lines[k - 1].whole().size();
    const char16_t* first = lines.front().content().data();
    const char16_t* end = first;
    if (adjacent) end = lines.back().content().data() + lines.back().whole().size();
    if (adjacent && !containsTripleOpen(std::u16string_view(first, static_cast<std::size_t>(end - first))))
        return found;
    // Compiled here, past the tests: a program that never meets "<<<" never
    // pays for it, which was the largest part of its first parse's settings.
    static const Regex pattern(u"<<<([^<>\\n\\r \\t](?:[^<>\\n\\r]*[^<>\\n\\r \\t])?)>>>");
    for (const auto& line : lines) {
        const auto content = line.content();
        if (!containsTripleOpen(content)) continue;
        std::vector<Regex::Match> matches;
        try {
            matches = pattern.findAll(content);
        } catch (const RegexError&) {
            continue; // a line that exhausts the matcher's limits has no targets
        }
        for (const auto& m : matches) {
            std::u16string target(m.group(content, 1));
            if (std::find(found.begin(), found.end(), target) == found.end()) found.push_back(std::move(target));
        }
    }
    std::vector<std::pair<std::size_t, std::u16string>> keyed;
    keyed.reserve(found.size());
    for (auto& t : found) keyed.emplace_back(characterCount(t), std::move(t));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::u16string> result;
    result.reserve(keyed.size());
    for (auto& k : keyed) result.push_back(std::move(k.second));
    return result;
}

} // namespace

namespace {

// What a document's own lines say, before it is laid over the defaults.
struct Found {
    std::vector<TodoSequence> sequences; // none: the defaults'
    Priorities priorities;
    std::vector<std::u16string> radioTargets;
    std::vector<std::u16string> startup;
};

Found gather(const std::vector<RawLine>& lines, const std::vector<ClassifiedLine>& info, const BlockEnds& blockEnds,
             const OrgSettings& defaults, std::optional<bool> holdsTripleOpen, const std::vector<MarkedLine>* marked) {
    ScanState state;
    state.priorities = defaults.priorities;
    for (const auto& [key, value] : SetupFile::keywords(defaults.setupKeywords)) state.apply(key, value);

    const auto n = static_cast<std::int64_t>(std::min(lines.size(), info.size()));
    // Lines before `next` lie inside a block already passed over.
    std::int64_t next = 0;
    auto look = [&](std::int64_t i, LineClass::Kind kind) {
        if (i < next || i >= n) return;
        if (kind == LineClass::Kind::blockBegin || kind == LineClass::Kind::dynamicBegin) {
            if (auto end = blockEnds.find(i); end && *end > i) next = *end + 1;
        } else if (kind == LineClass::Kind::keyword) {
            state.apply(info[static_cast<std::size_t>(i)].cls.name,
                        keywordValue(lines[static_cast<std::size_t>(i)].content()));
        }
    };
    // Keywords and begin lines are among the marked lines, when the caller
    // has them: the walk over every line's class read a large text's whole
    // table from memory again.
    if (marked) {
        for (const auto& m : *marked) look(m.line(), m.kind());
    } else {
        for (std::int64_t i = 0; i < n; ++i) look(i, info[static_cast<std::size_t>(i)].cls.kind);
    }

    Found found;
    for (auto* group : {&state.typTodo, &state.todo, &state.seqTodo})
        for (auto& s : *group) found.sequences.push_back(std::move(s));
    found.priorities = std::move(state.priorities);
    found.radioTargets = collectRadioTargets(lines, holdsTripleOpen);
    found.startup = std::move(state.startup);
    return found;
}

OrgSettings laidOver(const OrgSettings& defaults, Found&& found) {
    OrgSettings result = defaults;
    if (!found.sequences.empty()) result.todoSequences = std::move(found.sequences);
    result.priorities = std::move(found.priorities);
    result.radioTargets = std::move(found.radioTargets);
    result.startup = std::move(found.startup);
    return result;
}

// Whether laying `found` over the defaults that `made` came from gives `made`.
bool gives(const OrgSettings& made, const OrgSettings& defaults, const Found& found) {
    const auto& sequences = found.sequences.empty() ? defaults.todoSequences : found.sequences;
    return made.todoSequences == sequences && made.priorities == found.priorities &&
           made.radioTargets == found.radioTargets && made.startup == found.startup;
}

} // namespace

OrgSettings scan(const std::vector<RawLine>& lines, const std::vector<ClassifiedLine>& info,
                 const BlockEnds& blockEnds, const OrgSettings& defaults, std::optional<bool> holdsTripleOpen) {
    return laidOver(defaults, gather(lines, info, blockEnds, defaults, holdsTripleOpen, nullptr));
}

std::shared_ptr<const OrgSettings> scanShared(const std::vector<RawLine>& lines,
                                              const std::vector<ClassifiedLine>& info, const BlockEnds& blockEnds,
                                              const OrgSettings& defaults, std::optional<bool> holdsTripleOpen,
                                              const std::vector<MarkedLine>& marked) {
    // The thread's last result and a copy of the defaults it came from.
    struct Last {
        std::optional<OrgSettings> defaults;
        std::shared_ptr<const OrgSettings> made;
    };
    thread_local Last last;
    Found found = gather(lines, info, blockEnds, defaults, holdsTripleOpen, &marked);
    const bool sameDefaults = last.defaults && *last.defaults == defaults;
    if (sameDefaults && last.made && gives(*last.made, defaults, found)) return last.made;
    auto made = std::make_shared<const OrgSettings>(laidOver(defaults, std::move(found)));
    if (!sameDefaults) last.defaults = defaults;
    last.made = made;
    return made;
}

} // namespace SettingsScanner

namespace SetupFile {

std::vector<std::pair<std::u16string, std::u16string>> keywords(std::u16string_view text) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t p = text.find(u'\n', start);
        if (p == std::u16string_view::npos) p = text.size();
        const auto line = text.substr(start, p - start);
        start = p + 1;
        if (line.size() < 2 || line[0] != u'#' || line[1] != u'+') continue;
        const std::size_t colon = line.find(u':', 2);
        if (colon == std::u16string_view::npos) continue;
        pairs.emplace_back(toUpperFull(line.substr(2, colon - 2)), std::u16string(line.substr(colon + 1)));
    }
    return pairs;
}

} // namespace SetupFile

} // namespace quivane
