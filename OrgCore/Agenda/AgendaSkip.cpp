#include "OrgCore/Agenda/AgendaSkip.h"

#include <algorithm>

#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/EmacsRegex.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

namespace {

using Kind = AgendaSkip::Condition::Kind;

std::u16string quoted(std::u16string_view text) {
    std::u16string out = u"\"";
    for (const char16_t c : text) {
        if (c == u'\\' || c == u'"') out += u'\\';
        out += c;
    }
    return out + u"\"";
}

// A search in [from, to) of the text; an empty range finds nothing.
bool found(const Regex& regex, std::u16string_view text, std::int64_t from, std::int64_t to) {
    if (to <= from) return false;
    try {
        return regex.search(text.substr(0, size_t(to)), from).has_value();
    } catch (const RegexError&) {
        return false;
    }
}

} // namespace

std::variant<AgendaSkip, AgendaSkip::Failure> AgendaSkip::parse(std::u16string_view text, bool subtree) {
    std::vector<LispReader::Form> forms;
    try {
        forms = LispReader::read(u"(" + std::u16string(text) + u")");
    } catch (const std::exception&) {
        return Failure{u"can't read " + std::u16string(text)};
    }
    std::vector<Sexp> items;
    if (!forms.empty() && forms.front().sexp.isList())
        for (const auto& item : forms.front().sexp.items()) {
            if (item.isList() && item.size() == 2 && item.items()[0].isSymbolNamed(u"quote"))
                items.push_back(item.items()[1]);
            else
                items.push_back(item);
        }
    AgendaSkip skip;
    skip.subtree = subtree;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (!item.isSymbol()) return Failure{item.description() + u" isn't a condition"};
        const auto& name = item.text();
        static const std::vector<std::pair<std::u16string_view, Kind>> plain{
            {u"scheduled", Kind::scheduled}, {u"notscheduled", Kind::notScheduled}, {u"deadline", Kind::deadline},
            {u"notdeadline", Kind::notDeadline}, {u"timestamp", Kind::timestamp}, {u"nottimestamp", Kind::notTimestamp}};
        auto p = std::find_if(plain.begin(), plain.end(), [&](const auto& e) { return e.first == name; });
        if (p != plain.end()) {
            skip.conditions.push_back({p->second, {}, {}});
            continue;
        }
        if (name == u"regexp" || name == u"notregexp") {
            if (i + 1 >= items.size() || !items[i + 1].isString()) return Failure{name + u" needs a string"};
            skip.conditions.push_back({name == u"regexp" ? Kind::regexp : Kind::notRegexp, items[i + 1].text(), {}});
            ++i;
            continue;
        }
        if (name == u"todo" || name == u"nottodo") {
            const Failure failure{name + u" needs keywords or todo, done or any"};
            if (i + 1 >= items.size()) return failure;
            const auto& next = items[i + 1];
            Keywords keywords;
            if (next.isSymbolNamed(u"todo"))
                keywords.kind = Keywords::Kind::open;
            else if (next.isSymbolNamed(u"done"))
                keywords.kind = Keywords::Kind::done;
            else if (next.isSymbolNamed(u"any"))
                keywords.kind = Keywords::Kind::any;
            else if (next.isNilSymbol() || next.isEmptyList())
                keywords.kind = Keywords::Kind::list;
            else if (next.isList()) {
                for (const auto& k : next.items()) {
                    if (!k.isString()) return failure;
                    keywords.list.push_back(k.text());
                }
            } else {
                return failure;
            }
            skip.conditions.push_back({name == u"todo" ? Kind::todo : Kind::notTodo, {}, keywords});
            ++i;
            continue;
        }
        return Failure{name + u" isn't supported"};
    }
    return skip;
}

std::u16string AgendaSkip::lisp() const {
    auto keywordSet = [](const Keywords& k) -> std::u16string {
        switch (k.kind) {
        case Keywords::Kind::open: return u"todo";
        case Keywords::Kind::done: return u"done";
        case Keywords::Kind::any: return u"any";
        case Keywords::Kind::list: break;
        }
        std::u16string out = u"(";
        for (size_t i = 0; i < k.list.size(); ++i) out += (i ? u" \"" : u"\"") + k.list[i] + u"\"";
        return out + u")";
    };
    std::u16string out;
    for (const auto& c : conditions) {
        if (!out.empty()) out += u' ';
        switch (c.kind) {
        case Kind::regexp: out += u"regexp " + quoted(c.pattern); break;
        case Kind::notRegexp: out += u"notregexp " + quoted(c.pattern); break;
        case Kind::todo: out += u"todo " + keywordSet(c.keywords); break;
        case Kind::notTodo: out += u"nottodo " + keywordSet(c.keywords); break;
        case Kind::scheduled: out += u"scheduled"; break;
        case Kind::notScheduled: out += u"notscheduled"; break;
        case Kind::deadline: out += u"deadline"; break;
        case Kind::notDeadline: out += u"notdeadline"; break;
        case Kind::timestamp: out += u"timestamp"; break;
        case Kind::notTimestamp: out += u"nottimestamp"; break;
        }
    }
    return out;
}

std::optional<std::u16string> AgendaSkip::todoRegex(const AgendaSource& source, const Keywords& keywords) {
    std::vector<std::u16string> list;
    switch (keywords.kind) {
    case Keywords::Kind::open: list = source.notDoneKeywords; break;
    case Keywords::Kind::done: list = source.doneKeywords(); break;
    case Keywords::Kind::any: list = source.keywords; break;
    case Keywords::Kind::list:
        list = std::find(keywords.list.begin(), keywords.list.end(), u"*") != keywords.list.end() ? source.keywords
                                                                                                 : keywords.list;
        break;
    }
    if (list.empty()) return std::nullopt;
    std::u16string alternation;
    for (const auto& k : AgendaText::longestFirst(list)) {
        if (!alternation.empty()) alternation += u'|';
        alternation += AgendaText::escaped(k);
    }
    return u"^\\*+[ \\t]+\\b(?:" + alternation + u")\\b";
}

std::optional<std::int64_t> AgendaSkip::skipEnd(const AgendaSource& source, std::int64_t heading, bool caseFold) const {
    const auto held = source.text();
    const std::u16string_view text = *held;
    const auto& headings = source.headings;
    const auto& h = headings.at(size_t(heading));
    const auto t = h.start;
    const auto length = std::int64_t(text.size());
    std::int64_t e = length;
    if (!subtree) {
        if (size_t(heading) + 1 < headings.size()) e = headings[size_t(heading) + 1].start;
    } else {
        for (size_t k = size_t(heading) + 1; k < headings.size(); ++k)
            if (headings[k].level <= h.level) {
                e = headings[k].start;
                break;
            }
        if (e > 0 && text[size_t(e - 1)] == u'\n')
            while (e > t && (text[size_t(e - 1)] == u' ' || text[size_t(e - 1)] == u'\t' || text[size_t(e - 1)] == u'\n' ||
                             text[size_t(e - 1)] == u'\r'))
                --e;
    }
    std::int64_t p = e;
    if (!subtree) {
        auto lineEnd = text.find(u'\n', size_t(t));
        const std::int64_t first = lineEnd == std::u16string_view::npos ? length : std::int64_t(lineEnd) + 1;
        std::int64_t second = first;
        if (first < length) {
            auto next = text.find(u'\n', size_t(first));
            second = next == std::u16string_view::npos ? length : std::int64_t(next);
        }
        p = std::min(std::max(first, second), length);
    }
    const std::uint32_t flags = Regex::multiline | (caseFold ? Regex::caseInsensitive : Regex::none);
    const Regex scheduled(u"\\bSCHEDULED: *<([^>]+)>", flags);
    const Regex deadline(u"\\bDEADLINE: *<([^>]+)>", flags);
    const Regex stamp(u"<([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)>", flags);
    auto first = [&](Kind kind) -> const Condition* {
        for (const auto& c : conditions)
            if (c.kind == kind) return &c;
        return nullptr;
    };
    auto pattern = [&](const std::u16string& emacs) -> std::optional<Regex> {
        return Regex::tryCompile(EmacsRegex::translate(emacs, false), flags);
    };
    if (first(Kind::scheduled) && found(scheduled, text, t, p)) return e;
    if (first(Kind::notScheduled) && !found(scheduled, text, t, p)) return e;
    if (first(Kind::deadline) && found(deadline, text, t, p)) return e;
    if (first(Kind::notDeadline) && !found(deadline, text, t, p)) return e;
    if (first(Kind::timestamp) && found(stamp, text, t, e)) return e;
    if (first(Kind::notTimestamp) && !found(stamp, text, t, e)) return e;
    if (const auto* c = first(Kind::regexp)) {
        const auto r = pattern(c->pattern);
        if (r && found(*r, text, t, e)) return e;
    }
    if (const auto* c = first(Kind::notRegexp)) {
        const auto r = pattern(c->pattern);
        if (!r || !found(*r, text, t, e)) return e;
    }
    if (const auto* c = first(Kind::notTodo)) {
        const auto source_ = todoRegex(source, c->keywords);
        const auto r = source_ ? Regex::tryCompile(*source_, Regex::multiline) : std::nullopt;
        if (!r || !found(*r, text, t, e)) return e;
    } else if (const auto* c = first(Kind::todo)) {
        const auto source_ = todoRegex(source, c->keywords);
        const auto r = source_ ? Regex::tryCompile(*source_, Regex::multiline) : std::nullopt;
        if (r && found(*r, text, t, e)) return e;
    }
    return std::nullopt;
}

bool Skipper::skips(std::int64_t position, std::int64_t heading) {
    if (!skip || !source) return false;
    if (position < until) return true;
    if (auto end = skip->skipEnd(*source, heading, caseFold)) {
        until = *end;
        return true;
    }
    return false;
}

} // namespace quivane
