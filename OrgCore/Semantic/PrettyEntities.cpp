#include "OrgCore/Semantic/PrettyEntities.h"

#include <algorithm>

#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::PrettyEntities {

const Regex& entity() {
    static const Regex re(uR"(\\(there4|sup[123]|frac[13][24]|[a-zA-Z]+)($|\{\}|[^\p{L}\n]))");
    return re;
}

const Regex& scripts() {
    static const Regex re(uR"(\S([_^])(?:(\{)[^{}\n]*(\})|[*]|[-+]?[^-+*!@#$%^_ \t\r\n,:"?<>~;./{}=()]+))");
    return re;
}

const Regex& scriptsWithBraces() {
    static const Regex re(uR"(\S([_^])(\{)[^{}\n]*(\}))");
    return re;
}

namespace {

bool isTrigger(char16_t u) { return u == u'\\' || u == u'_' || u == u'^'; }

// Whether some character of the text (a whole grapheme cluster) is "\", "_"
// or "^". A trigger between ASCII neighbours always stands alone; otherwise
// the clusters decide (a combining mark after "_" makes another character).
bool hasTriggerCharacter(std::u16string_view text) {
    bool ambiguous = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isTrigger(text[i])) continue;
        const bool asciiBefore = i == 0 || text[i - 1] < 0x80;
        const bool asciiAfter = i + 1 == text.size() || text[i + 1] < 0x80;
        if (asciiBefore && asciiAfter) return true;
        ambiguous = true;
    }
    if (!ambiguous) return false;
    bool found = false;
    forEachGrapheme(text, [&](std::int64_t b, std::int64_t e) {
        if (e - b == 1 && isTrigger(text[static_cast<std::size_t>(b)])) found = true;
        return !found;
    });
    return found;
}

TextRange rangeOf(const Regex::Match& m, std::size_t group) { return {m.start(group), m.end(group)}; }

} // namespace

namespace {

// The runs of `text`, whether or not it has a trigger character.
std::vector<Run> matchedRuns(std::u16string_view text, bool subSuperscriptsNeedBraces) {
    std::vector<Run> out;
    for (const auto& m : entity().findAll(text)) {
        const auto name = m.group(text, 1);
        const auto display = OrgEntities::displayFor(name);
        // Entities without a one-character display ("shy", "sin", the
        // spaces) are left as they are.
        if (!display || graphemeCount(*display) != 1) continue;
        const bool braces = m.group(text, 2) == u"{}";
        out.push_back(EntityRun{{m.start(), braces ? m.end(2) : m.end(1)}, std::u16string(*display)});
    }

    const Regex& pattern = subSuperscriptsNeedBraces ? scriptsWithBraces() : scripts();
    const auto size = static_cast<std::int64_t>(text.size());
    std::int64_t position = 0;
    while (position < size) {
        const auto m = pattern.search(text, position);
        if (!m) break;
        // The last character of one script may begin the next ("x_1^2").
        std::int64_t next = m->end();
        if (next < size && (text[static_cast<std::size_t>(next)] == u'_' || text[static_cast<std::size_t>(next)] == u'^'))
            --next;
        ScriptRun run;
        run.markers.push_back(rangeOf(*m, 1));
        if (m->matched(2)) {
            run.markers.push_back(rangeOf(*m, 2));
            run.markers.push_back(rangeOf(*m, 3));
            run.body = {m->end(2), m->start(3)};
        } else {
            run.body = {m->end(1), m->end()};
        }
        run.superscript = m->group(text, 1) == u"^";
        out.push_back(std::move(run));
        position = next;
    }
    return out;
}

bool isBlank(char16_t u) { return u == u' ' || u == u'\t'; }
bool isBrace(char16_t u) { return u == u'{' || u == u'}'; }
bool isTerminator(char16_t u) { return u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029; }

char16_t unitAt(const LineUnits& line, std::int64_t at) {
    std::int64_t chunkStart = 0;
    const auto run = line.chunkAt(at, chunkStart);
    return run[static_cast<std::size_t>(at - chunkStart)];
}

// The first offset in [from, to) whose unit passes `test`, or `to`.
template <typename Test> std::int64_t findForward(const LineUnits& line, std::int64_t from, std::int64_t to, Test test) {
    while (from < to) {
        std::int64_t chunkStart = 0;
        const auto run = line.chunkAt(from, chunkStart);
        const std::int64_t stop = std::min(to, chunkStart + static_cast<std::int64_t>(run.size()));
        for (; from < stop; ++from)
            if (test(run[static_cast<std::size_t>(from - chunkStart)])) return from;
    }
    return to;
}

// The last offset below `before` whose unit passes `test`, or -1.
template <typename Test> std::int64_t findBackward(const LineUnits& line, std::int64_t before, Test test) {
    while (before > 0) {
        std::int64_t chunkStart = 0;
        const auto run = line.chunkAt(before - 1, chunkStart);
        for (; before > chunkStart; --before)
            if (test(run[static_cast<std::size_t>(before - 1 - chunkStart)])) return before - 1;
    }
    return -1;
}

std::u16string unitsOf(const LineUnits& line, std::int64_t from, std::int64_t to) {
    std::u16string out;
    out.reserve(static_cast<std::size_t>(to - from));
    while (from < to) {
        std::int64_t chunkStart = 0;
        const auto run = line.chunkAt(from, chunkStart);
        const std::int64_t stop = std::min(to, chunkStart + static_cast<std::int64_t>(run.size()));
        out.append(run.substr(static_cast<std::size_t>(from - chunkStart), static_cast<std::size_t>(stop - from)));
        from = stop;
    }
    return out;
}

// Where a scan of the whole line is between matches at or before `at`. No
// match runs over a blank but a braced script body, which holds no brace:
// after a blank the scan stands between matches unless a "{" before it and
// a "}" after it, with no brace between, could make one.
std::int64_t scanStartBefore(const LineUnits& line, std::int64_t at) {
    for (;;) {
        at = findBackward(line, at, isBlank) + 1;
        if (at == 0) return 0;
        const std::int64_t ahead = findForward(line, at, line.length, isBrace);
        if (ahead == line.length || unitAt(line, ahead) != u'}') return at;
        const std::int64_t behind = findBackward(line, at, isBrace);
        if (behind < 0 || unitAt(line, behind) != u'{') return at;
        at = behind;
    }
}

// Past the end of every match begun before `at`, and past the unit after
// it. Entity names and unbraced scripts end by the first blank or
// terminator (an entity takes up to two units more); a braced script, whose
// "{" comes at most three units after its start, ends at the first brace
// after that.
std::int64_t scanEndAfter(const LineUnits& line, std::int64_t at) {
    const std::int64_t blank = findForward(line, at, line.length,
                                           [](char16_t u) { return isBlank(u) || isTerminator(u); });
    const std::int64_t brace = findForward(line, std::min(at + 3, line.length), line.length, isBrace);
    std::int64_t end = std::max(blank + 3, at + 4);
    if (brace < line.length) end = std::max(end, brace + 2);
    return std::min(end, line.length);
}

std::int64_t startOf(const Run& run) {
    if (const auto* entity = std::get_if<EntityRun>(&run)) return entity->range.start;
    return std::get<ScriptRun>(run).markers.front().start;
}

void shift(Run& run, std::int64_t by) {
    const auto move = [by](TextRange& r) { r = {r.start + by, r.end + by}; };
    if (auto* entity = std::get_if<EntityRun>(&run)) {
        move(entity->range);
    } else {
        auto& script = std::get<ScriptRun>(run);
        for (auto& m : script.markers) move(m);
        move(script.body);
    }
}

} // namespace

bool hasTriggerUnit(std::u16string_view text) {
    // Blocks of units are tested with no early exit inside one, so that the
    // compiler tests a block at once.
    constexpr std::size_t block = 64;
    std::size_t i = 0;
    for (; i + block <= text.size(); i += block) {
        unsigned found = 0;
        for (std::size_t k = i; k < i + block; ++k) found |= static_cast<unsigned>(isTrigger(text[k]));
        if (found) return true;
    }
    return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), isTrigger);
}

std::vector<Run> runs(std::u16string_view text, bool subSuperscriptsNeedBraces) {
    if (!hasTriggerCharacter(text)) return {};
    return matchedRuns(text, subSuperscriptsNeedBraces);
}

std::vector<Run> runsAround(const LineUnits& line, TextRange range, bool subSuperscriptsNeedBraces) {
    const std::int64_t from = scanStartBefore(line, range.start);
    const std::int64_t to = scanEndAfter(line, range.end);
    const std::u16string text = unitsOf(line, from, to);
    // Whether the line has a trigger character is told by the stretch when
    // it has none of the units (no match could begin there either) or one
    // between ASCII neighbours; otherwise the whole line's clusters decide.
    bool triggers = false, standalone = false;
    for (std::size_t i = 0; i < text.size() && !standalone; ++i) {
        if (!isTrigger(text[i])) continue;
        triggers = true;
        const auto at = from + static_cast<std::int64_t>(i);
        standalone = (at == 0 || unitAt(line, at - 1) < 0x80) && (at + 1 == line.length || unitAt(line, at + 1) < 0x80);
    }
    if (!triggers || (!standalone && !hasTriggerCharacter(unitsOf(line, 0, line.length)))) return {};
    std::vector<Run> out;
    for (auto& run : matchedRuns(text, subSuperscriptsNeedBraces)) {
        if (startOf(run) + from >= range.end) continue;
        shift(run, from);
        out.push_back(std::move(run));
    }
    return out;
}

} // namespace quivane::PrettyEntities
