#include "OrgCore/Semantic/PrettyEntities.h"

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

std::vector<Run> runs(std::u16string_view text, bool subSuperscriptsNeedBraces) {
    std::vector<Run> out;
    if (!hasTriggerCharacter(text)) return out;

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

} // namespace quivane::PrettyEntities
