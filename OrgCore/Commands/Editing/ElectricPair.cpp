#include "OrgCore/Commands/Editing/ElectricPair.h"

#include <algorithm>

namespace quivane {
namespace {

enum class Table { org, text };

struct Class {
    enum Kind { open, close, string, escape, other } kind = other;
    char16_t partner = 0; // the closer of an opener, the opener of a closer
};

Class classify(char16_t c, Table table) {
    switch (c) {
    case u'(': return {Class::open, u')'};
    case u'[': return {Class::open, u']'};
    case u'{': return {Class::open, u'}'};
    case u')': return {Class::close, u'('};
    case u']': return {Class::close, u'['};
    case u'}': return {Class::close, u'{'};
    case u'<': return table == Table::org ? Class{Class::open, u'>'} : Class{};
    case u'>': return table == Table::org ? Class{Class::close, u'<'} : Class{};
    case u'"': return {Class::string, u'"'};
    case u'\\': return table == Table::text ? Class{Class::escape, 0} : Class{};
    default: return {};
    }
}

struct State {
    std::int64_t depth = 0;
    std::vector<std::int64_t> opens;
    std::optional<char16_t> stringChar;
    std::optional<std::int64_t> stringStart;
    bool inString() const { return stringChar.has_value(); }
};

struct Info {
    Class::Kind syntax = Class::other;
    char16_t pair = 0;
    bool unconditional = false;
    std::optional<std::int64_t> stringStart;
};

struct Side {
    bool matched = false;
    std::optional<char16_t> pair;
};

struct Scan {
    std::optional<std::int64_t> stoppedAt; // nothing: finished
};

// The text being typed into, with its caret.
class PairBuffer {
public:
    PairBuffer(std::u16string_view text, std::int64_t point, bool remember = true)
        : s(text), point(point), remember_(remember) {}

    std::u16string s;
    std::int64_t point;

    std::int64_t length() const { return std::int64_t(s.size()); }
    std::optional<char16_t> at(std::int64_t i) const {
        if (i < 0 || i >= length()) return std::nullopt;
        return s[size_t(i)];
    }
    void insert(std::int64_t at, std::u16string_view text) {
        forgetAfter(at);
        s.insert(size_t(at), text);
        if (at <= point) point += std::int64_t(text.size());
    }
    void erase(std::int64_t at, std::int64_t count) {
        forgetAfter(at);
        s.erase(size_t(at), size_t(count));
        if (at < point) point -= std::min(count, point - at);
    }

    State parse(std::int64_t from, std::int64_t to, Table table) const {
        State st;
        if (from < 0 || from >= to) return st;
        parseOn(st, from, to, table);
        return st;
    }

    // Carries `st` on from `from` to `to`.
    void parseOn(State& st, std::int64_t from, std::int64_t to, Table table) const {
        const std::int64_t end = std::min(to, length());
        for (std::int64_t i = from; i < end; ++i) {
            const Class c = classify(s[size_t(i)], table);
            if (st.inString()) {
                if (s[size_t(i)] == *st.stringChar) {
                    st.stringChar.reset();
                    st.stringStart.reset();
                } else if (c.kind == Class::escape) {
                    ++i;
                }
                continue;
            }
            switch (c.kind) {
            case Class::open:
                st.opens.push_back(i);
                ++st.depth;
                break;
            case Class::close:
                --st.depth;
                if (!st.opens.empty()) st.opens.pop_back();
                break;
            case Class::string:
                st.stringChar = s[size_t(i)];
                st.stringStart = i;
                break;
            case Class::escape: ++i; break;
            case Class::other: break;
            }
        }
    }

    // The state of the text's start up to `at`. One key asks for it several
    // times near the caret and once at the end, so each answer is kept and
    // the next one carries on from the nearest kept state before it: the
    // text's start is read once a key, not once a question. The text table
    // never skips a unit, so a state may be carried on from any offset.
    State stateAt(std::int64_t at) const {
        if (!remember_) return parse(0, at, Table::org);
        const std::int64_t to = std::clamp<std::int64_t>(at, 0, length());
        const Kept* from = nullptr;
        for (const Kept& k : kept_)
            if (k.at <= to && (!from || k.at > from->at)) from = &k;
        Kept next{to, from ? from->state : State{}};
        parseOn(next.state, from ? from->at : 0, to, Table::org);
        if (!from || from->at != to) kept_.push_back(next);
        return next.state;
    }

    bool quoted(std::int64_t at, Table table) const {
        if (table == Table::org) return false;
        std::int64_t n = 0;
        for (std::int64_t i = at - 1; i >= 0 && s[size_t(i)] == u'\\'; --i) ++n;
        return n % 2 == 1;
    }

    static bool opener(char16_t c, Table table) {
        return c == u'(' || c == u'[' || c == u'{' || (table == Table::org && c == u'<');
    }
    static bool closer(char16_t c, Table table) {
        return c == u')' || c == u']' || c == u'}' || (table == Table::org && c == u'>');
    }

    // The end of the string opened at `quote`, after its closing quote.
    std::optional<std::int64_t> stringEnd(std::int64_t quote, Table table) const {
        for (std::int64_t i = quote + 1; i < length(); ++i) {
            if (table == Table::text && s[size_t(i)] == u'\\') {
                ++i;
            } else if (s[size_t(i)] == u'"') {
                return i + 1;
            }
        }
        return std::nullopt;
    }

    Scan scan(std::int64_t from, bool forward, Table table) const {
        std::int64_t depth = 0;
        if (forward) {
            for (std::int64_t i = from; i < length(); ++i) {
                const char16_t c = s[size_t(i)];
                if (c == u'"') {
                    const auto end = stringEnd(i, table);
                    if (!end) return {};
                    i = *end - 1;
                } else if (opener(c, table)) {
                    ++depth;
                } else if (closer(c, table)) {
                    if (--depth < 0) return {i + 1};
                } else if (table == Table::text && c == u'\\') {
                    ++i;
                }
            }
            return {};
        }
        for (std::int64_t i = from - 1; i >= 0; --i) {
            if (quoted(i, table)) continue;
            const char16_t c = s[size_t(i)];
            if (opener(c, table)) {
                if (--depth < 0) return {i};
            } else if (closer(c, table)) {
                ++depth;
            } else if (classify(c, table).kind == Class::string) {
                std::int64_t j = i - 1;
                while (j >= 0 && (s[size_t(j)] != c || quoted(j, table))) --j;
                if (j <= 0) return {};
                i = j;
            }
        }
        return {};
    }

    std::optional<std::int64_t> scanOne(std::int64_t from, Table table) const {
        std::int64_t depth = 0;
        for (std::int64_t i = from; i < length(); ++i) {
            const char16_t c = s[size_t(i)];
            if (c == u'"') {
                const auto end = stringEnd(i, table);
                if (!end) return std::nullopt;
                if (depth == 0) return end;
                i = *end - 1;
            } else if (opener(c, table)) {
                ++depth;
            } else if (closer(c, table)) {
                if (depth == 1) return i + 1;
                if (depth == 0) return std::nullopt;
                --depth;
            } else if (table == Table::text && c == u'\\') {
                ++i;
            }
        }
        return std::nullopt;
    }

    // What the character just before point means there.
    std::optional<Info> info(char16_t typed) const {
        const bool beforeInString = point - 1 <= 0 || stateAt(point - 1).inString();
        const State after = stateAt(point);
        const Table table = beforeInString && after.inString() ? Table::text : Table::org;
        const Class c = classify(typed, table);
        Info info;
        switch (c.kind) {
        case Class::open: info = {Class::open, c.partner, false, {}}; break;
        case Class::close: info = {Class::close, c.partner, false, {}}; break;
        case Class::string: info = {Class::string, typed, false, {}}; break;
        default:
            if (typed == u'\u2018') info = {Class::open, u'\u2019', true, {}};
            else if (typed == u'\u201C') info = {Class::open, u'\u201D', true, {}};
            else if (typed == u'\u2019') info = {Class::close, u'\u2018', true, {}};
            else if (typed == u'\u201D') info = {Class::close, u'\u201C', true, {}};
            else return std::nullopt;
        }
        if (beforeInString) info.stringStart = after.stringStart;
        return info;
    }

    // The innermost and the outermost list around point, each matched or not.
    std::pair<Side, Side> balance(bool forward, std::optional<std::int64_t> stringStart) const {
        const Table table = stringStart ? Table::text : Table::org;
        std::optional<Side> innermost, outermost;
        std::int64_t pos = point;
        for (;;) {
            const Scan r = scan(pos, forward, table);
            if (!r.stoppedAt) break;
            if (stringStart && !stateAt(pos).inString()) break;
            const std::int64_t p = *r.stoppedAt;
            pos = p;
            bool matched = false;
            if (forward) {
                State st = stateAt(p - 1);
                Table used = Table::org;
                if (st.inString()) {
                    st = parse(*st.stringStart + 1, p - 1, Table::text);
                    used = Table::text;
                }
                if (!st.opens.empty()) {
                    const char16_t open = s[size_t(st.opens.back())];
                    const Class oc = classify(open, used);
                    const char16_t closing = oc.kind == Class::other ? open : oc.partner;
                    matched = at(p - 1) == closing;
                }
            } else {
                const auto end = scanOne(p, table);
                if (end) {
                    const char16_t last = s[size_t(*end - 1)];
                    const Class lc = classify(last, table);
                    if (const auto here = at(p)) matched = lc.kind == Class::close && *here == lc.partner;
                    else matched = lc.kind == Class::other;
                }
            }
            const Side side{matched, forward ? at(p - 1) : at(p)};
            if (!innermost) innermost = side;
            if (!matched) {
                outermost = side;
                break;
            }
        }
        if (!outermost) outermost = Side{true, std::nullopt};
        if (!innermost) innermost = outermost;
        return {*innermost, *outermost};
    }

    // Runs a query with the typed character (just before point) taken out.
    template <typename F>
    auto withoutTyped(F&& query) {
        const char16_t typed = s[size_t(point - 1)];
        erase(point - 1, 1);
        auto result = query();
        insert(point, std::u16string(1, typed));
        return result;
    }

    bool inhibit(const Info& info, char16_t typed) {
        return withoutTyped([&] {
            if (info.syntax == Class::open) {
                const auto [inner, outer] = balance(true, info.stringStart);
                (void)inner;
                return !outer.matched && outer.pair == info.pair;
            }
            if (info.syntax == Class::string) {
                const State whole = stateAt(length());
                return whole.inString() && whole.stringChar == typed;
            }
            return false;
        });
    }

    bool skip(const Info& info, char16_t typed) {
        return withoutTyped([&] {
            if (info.syntax == Class::close) {
                const auto [inner, outer] = balance(false, info.stringStart);
                if (outer.matched) return inner.matched;
                if (inner.matched) return !(outer.pair && *outer.pair == info.pair);
                return false;
            }
            if (info.syntax == Class::string) {
                const State here = stateAt(point);
                return here.inString() && here.stringChar == typed;
            }
            return false;
        });
    }

private:
    struct Kept {
        std::int64_t at;
        State state;
    };
    // A change at `at` leaves the states up to it as they were.
    void forgetAfter(std::int64_t at) {
        std::erase_if(kept_, [at](const Kept& k) { return k.at > at; });
    }
    bool remember_;
    mutable std::vector<Kept> kept_;
};

} // namespace

namespace {

std::pair<std::u16string, std::int64_t> typeInto(char16_t x, std::u16string_view text, TextRange selection,
                                                 bool remember) {
    PairBuffer b(text, selection.end, remember);
    b.insert(selection.end, std::u16string(1, x));
    b.point = selection.end + 1;
    const auto info = b.info(x);
    if (!info) return {std::move(b.s), b.point};

    if (!selection.empty()) {
        if (info->syntax == Class::open) {
            b.erase(selection.end, 1);
            b.insert(selection.end, std::u16string(1, info->pair));
            b.insert(selection.start, std::u16string(1, x));
            return {std::move(b.s), selection.start + 1};
        }
        b.insert(selection.start, std::u16string(1, info->pair));
        return {std::move(b.s), selection.end + 2};
    }

    const std::int64_t p = selection.start;
    if (info->syntax == Class::close || info->syntax == Class::string) {
        if (info->unconditional || b.skip(*info, x)) {
            std::int64_t probe = p + 1;
            while (const auto c = b.at(probe)) {
                // A CR LF line end is stepped over as one.
                if (*c != u' ' && *c != u'\t' && *c != u'\n' && *c != u'\r') break;
                ++probe;
            }
            if (b.stateAt(probe).stringStart != b.stateAt(p + 1).stringStart) probe = p + 1;
            if (b.at(probe) == x) {
                b.erase(p, 1);
                return {std::move(b.s), probe};
            }
        }
        if (info->syntax == Class::close) return {std::move(b.s), p + 1};
    }
    if (info->unconditional || !b.inhibit(*info, x)) b.insert(p + 1, std::u16string(1, info->pair));
    return {std::move(b.s), p + 1};
}

} // namespace

std::pair<std::u16string, std::int64_t> ElectricPair::type(char16_t x, std::u16string_view text, TextRange selection) {
    return typeInto(x, text, selection, true);
}

std::pair<std::u16string, std::int64_t> ElectricPair::typeReadingFromStart(char16_t x, std::u16string_view text,
                                                                           TextRange selection) {
    return typeInto(x, text, selection, false);
}

namespace {

// Whether two characters could make a pair that DEL removes together: an
// opener or a quote and its closer. Anything else never does, whatever the
// text around them says, so that most deletions need no reading of the text.
bool mayPair(char16_t open, char16_t close) {
    switch (open) {
    case u'(':
        return close == u')';
    case u'[':
        return close == u']';
    case u'{':
        return close == u'}';
    case u'<':
        return close == u'>';
    case u'"':
        return close == u'"';
    case u'\u2018':
        return close == u'\u2019';
    case u'\u201C':
        return close == u'\u201D';
    default:
        return false;
    }
}

} // namespace

std::optional<TextRange> ElectricPair::deletePair(std::u16string_view text, std::int64_t caret) {
    if (caret <= 0 || caret >= std::int64_t(text.size())) return std::nullopt;
    if (!mayPair(text[size_t(caret - 1)], text[size_t(caret)])) return std::nullopt;
    const PairBuffer b(text, caret);
    const auto info = b.info(text[size_t(caret - 1)]);
    if (!info || (info->syntax != Class::open && info->syntax != Class::string)) return std::nullopt;
    if (info->pair != text[size_t(caret)]) return std::nullopt;
    return TextRange{caret - 1, caret + 1};
}

bool ElectricPair::mayBePair(char16_t before, char16_t after) { return mayPair(before, after); }

bool ElectricPair::opensLine(std::u16string_view text, std::int64_t caret) {
    if (caret <= 0 || caret >= std::int64_t(text.size())) return false;
    const Class c = classify(text[size_t(caret)], Table::org);
    if (c.kind != Class::open && c.kind != Class::close) return false;
    return text[size_t(caret - 1)] == c.partner;
}

const std::vector<std::u16string>& ElectricPairKey::characters() {
    static const std::vector<std::u16string> keys{u"(", u")", u"[", u"]", u"{", u"}", u"<",
                                                  u">", u"\"", u"\u2018", u"\u2019", u"\u201C", u"\u201D"};
    return keys;
}

namespace {

// Whether the text's first line ends in CR LF, read a stretch at a time
// from the context, so that the whole text is not made for it.
bool usesCRLF(const EditContext& context) {
    constexpr std::int64_t stretch = 4096;
    for (std::int64_t at = 0; at < context.length(); at += stretch) {
        const std::int64_t from = at > 0 ? at - 1 : 0;
        const std::u16string units = context.units(from, at + stretch);
        const std::size_t lf = units.find(u'\n', static_cast<std::size_t>(at - from));
        if (lf != std::u16string::npos) return lf > 0 && units[lf - 1] == u'\r';
    }
    return false;
}

} // namespace

std::optional<EditResult> ElectricPairKey::edit(const EditContext& context) const {
    if (!context.options().electricPair) return std::nullopt;
    const TextRange selection = context.selection().empty() ? TextRange{0, 0} : context.selection().front();
    // DEL and RET look at the two units around the caret before anything
    // else: most of them pair nothing, and then the whole text is not read.
    const std::int64_t c = selection.start;
    const std::u16string around = c > 0 && c < context.length() ? context.units(c - 1, c + 1) : std::u16string();
    if ((key_ == u"DEL" || key_ == u"RET") && (!selection.empty() || around.size() != 2)) return std::nullopt;
    if (key_ == u"DEL" && !ElectricPair::mayBePair(around[0], around[1])) return std::nullopt;
    if (key_ == u"RET" && !ElectricPair::opensLine(around, 1)) return std::nullopt;
    EditResult result;
    result.baseRevision = context.revision();
    auto commit = [&](TextEdit e, std::int64_t caret) {
        result.edits.push_back(std::move(e));
        result.selection = std::vector<TextRange>{{caret, caret}};
        return result;
    };
    if (key_ == u"RET") {
        // The new lines end like the document's own.
        const std::u16string_view lineEnd = usesCRLF(context) ? u"\r\n" : u"\n";
        return commit(TextEdit{{selection.start, selection.start}, std::u16string(lineEnd) + std::u16string(lineEnd)},
                      selection.start + std::int64_t(lineEnd.size()));
    }
    const std::u16string& text = context.text();
    if (key_ == u"DEL") {
        const auto range = ElectricPair::deletePair(text, selection.start);
        if (!range) return std::nullopt;
        return commit(TextEdit{*range, u""}, range->start);
    }
    const auto& keys = characters();
    if (std::find(keys.begin(), keys.end(), key_) == keys.end()) return std::nullopt;
    auto [typed, caret] = ElectricPair::type(key_.front(), text, selection);
    // Typed plainly, the key replaces the selection and nothing else changes;
    // compared in place so that no second copy of the text is made.
    const std::u16string_view before(text), after(typed);
    const auto start = size_t(selection.start), end = size_t(selection.end);
    const bool plain = caret == selection.start + 1 && after.size() == before.size() - (end - start) + 1 &&
                       after.substr(0, start) == before.substr(0, start) && after[start] == key_.front() &&
                       after.substr(start + 1) == before.substr(end);
    if (plain) return std::nullopt;
    // The stretch between the common prefix and the common suffix.
    const size_t shorter = std::min(text.size(), typed.size());
    const size_t prefix = size_t(std::mismatch(before.begin(), before.begin() + std::ptrdiff_t(shorter), after.begin()).first -
                                 before.begin());
    const size_t suffix = size_t(std::mismatch(before.rbegin(), before.rbegin() + std::ptrdiff_t(shorter - prefix),
                                               after.rbegin())
                                     .first -
                                 before.rbegin());
    return commit(TextEdit{{std::int64_t(prefix), std::int64_t(text.size() - suffix)},
                           typed.substr(prefix, typed.size() - suffix - prefix)},
                  caret);
}

bool ElectricPairKey::applies(const EditContext& context) const { return edit(context).has_value(); }

CommandStep ElectricPairKey::run(const EditContext& context) const {
    auto result = edit(context);
    if (!result) return CommandStep::failed(u"");
    return CommandStep::commit(std::move(*result));
}

} // namespace quivane
