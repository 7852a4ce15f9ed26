#include "OrgCore/Commands/Editing/ElectricPair.h"

#include <algorithm>
#include <mutex>

#include "OrgCore/Commands/Editing/PairText.h"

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

// The state of the text's start is kept at multiples of this many units from
// one key to the next, so that a key reads no more than this before its caret
// to know whether it is in a string and which lists are open there.
constexpr std::int64_t checkpointSpacing = std::int64_t(1) << 16;
// A state of more open lists than this is not kept: a text of thousands of
// unclosed openers is read on from an earlier kept state instead.
constexpr std::size_t keptOpensAtMost = 4096;

struct Kept {
    std::int64_t at;
    State state;
};

// The units any of the scans below acts on; they pass over all others.
bool special(char16_t c) {
    switch (c) {
    case u'(': case u')': case u'[': case u']': case u'{': case u'}': case u'<': case u'>': case u'"': case u'\\':
        return true;
    default:
        return false;
    }
}

} // namespace

// The states of one version's start, in order of offset.
struct ElectricPair::Memo {
    std::mutex lock;
    ChunkedText text;
    std::vector<Kept> states;
    // The last key's answer on this version: the editor asks whether a key
    // applies and then runs it on the same text.
    struct Answer {
        std::u16string key;
        TextRange selection;
        std::int64_t revision;
        std::optional<EditResult> result;
    };
    std::optional<Answer> last;

    // A state depends on the units before it alone: those of the new version
    // that the old one has alike before it keep it.
    void bringUp(const ChunkedText& current) {
        if (current.sameVersion(text)) return;
        if (!states.empty()) {
            const auto alike = std::int64_t(current.commonPrefix(text, std::size_t(states.back().at)));
            while (!states.empty() && states.back().at > alike) states.pop_back();
        }
        // No older version is held: it would keep its chunks alive.
        text = current;
        last.reset();
    }
};

std::shared_ptr<ElectricPair::Memo> ElectricPair::newMemo() { return std::make_shared<Memo>(); }

namespace {

// The text being typed into, with its caret.
class PairBuffer {
public:
    PairBuffer(PairText& text, std::int64_t point, ElectricPair::Memo* memo = nullptr, bool remember = true)
        : t(text), point(point), memo_(memo), remember_(remember) {}

    PairText& t;
    std::int64_t point;

    std::int64_t length() const { return t.length(); }
    std::optional<char16_t> at(std::int64_t i) const {
        if (i < 0 || i >= length()) return std::nullopt;
        return t[i];
    }
    void insert(std::int64_t at, std::u16string_view text) {
        forgetAfter(at);
        t.insert(at, text);
        if (at <= point) point += std::int64_t(text.size());
    }
    void erase(std::int64_t at, std::int64_t count) {
        forgetAfter(at);
        t.erase(at, count);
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
        if (from >= end) return;
        bool skipNext = false;
        t.forward(from, end, [&](std::u16string_view run, std::int64_t start) {
            for (std::size_t k = 0; k < run.size(); ++k) {
                const char16_t u = run[k];
                if (skipNext) {
                    skipNext = false;
                    continue;
                }
                if (!special(u)) continue;
                const Class c = classify(u, table);
                if (st.inString()) {
                    if (u == *st.stringChar) {
                        st.stringChar.reset();
                        st.stringStart.reset();
                    } else if (c.kind == Class::escape) {
                        skipNext = true;
                    }
                    continue;
                }
                switch (c.kind) {
                case Class::open:
                    st.opens.push_back(start + std::int64_t(k));
                    ++st.depth;
                    break;
                case Class::close:
                    --st.depth;
                    if (!st.opens.empty()) st.opens.pop_back();
                    break;
                case Class::string:
                    st.stringChar = u;
                    st.stringStart = start + std::int64_t(k);
                    break;
                case Class::escape: skipNext = true; break;
                case Class::other: break;
                }
            }
            return true;
        });
    }

    // The state of the text's start up to `at`. One key asks for it several
    // times near the caret and once at the end, so each answer is kept and
    // the next one carries on from the nearest kept state before it; with a
    // memo, the states at multiples of the spacing before the key's own
    // changes are kept for the keys that follow too. The org table never
    // skips a unit, so a state may be carried on from any offset.
    State stateAt(std::int64_t at) const {
        if (!remember_) return parse(0, at, Table::org);
        const std::int64_t to = std::clamp<std::int64_t>(at, 0, length());
        const Kept* from = nullptr;
        for (const Kept& k : kept_)
            if (k.at <= to && (!from || k.at > from->at)) from = &k;
        const std::int64_t unchangedTo = std::min(to, t.changedFrom());
        if (memo_) {
            const auto after = std::upper_bound(memo_->states.begin(), memo_->states.end(), unchangedTo,
                                                [](std::int64_t o, const Kept& k) { return o < k.at; });
            if (after != memo_->states.begin() && (!from || std::prev(after)->at > from->at)) from = &*std::prev(after);
        }
        // Keeping states below may move the memo's; `from` is done with first.
        const bool known = from && from->at == to;
        Kept next{to, from ? from->state : State{}};
        std::int64_t begin = from ? from->at : 0;
        if (memo_) {
            for (std::int64_t mark = (begin / checkpointSpacing + 1) * checkpointSpacing; mark <= unchangedTo;
                 mark += checkpointSpacing) {
                parseOn(next.state, begin, mark, Table::org);
                begin = mark;
                if ((memo_->states.empty() || memo_->states.back().at < mark) &&
                    next.state.opens.size() <= keptOpensAtMost)
                    memo_->states.push_back({mark, next.state});
            }
        }
        parseOn(next.state, begin, to, Table::org);
        if (!known) kept_.push_back(next);
        return next.state;
    }

    // Whether the text ends inside a string. Only quotes open and close
    // strings in the org table, so the quotes after point tell it from the
    // state there; read plainly, from the text's start.
    bool endsInString() const {
        if (!remember_) return stateAt(length()).inString();
        return stateAt(point).inString() != (t.count(point, length(), u'"') % 2 == 1);
    }

    bool quoted(std::int64_t at, Table table) const {
        if (table == Table::org) return false;
        std::int64_t n = 0;
        for (std::int64_t i = at - 1; i >= 0 && t[i] == u'\\'; --i) ++n;
        return n % 2 == 1;
    }

    static bool opener(char16_t c, Table table) {
        return c == u'(' || c == u'[' || c == u'{' || (table == Table::org && c == u'<');
    }
    static bool closer(char16_t c, Table table) {
        return c == u')' || c == u']' || c == u'}' || (table == Table::org && c == u'>');
    }
    // The units the forward scans act on, and the backward one.
    struct Stops {
        bool forward[128] = {};
        bool backward[128] = {};
    };
    static const Stops& stops(Table table) {
        static const auto make = [](Table t) {
            Stops out;
            for (char16_t c = 0; c < 128; ++c) {
                const bool bracket = opener(c, t) || closer(c, t);
                out.forward[c] = bracket || c == u'"' || (t == Table::text && c == u'\\');
                out.backward[c] = bracket || classify(c, t).kind == Class::string;
            }
            return out;
        };
        static const Stops org = make(Table::org), text = make(Table::text);
        return table == Table::org ? org : text;
    }
    static auto forwardStop(Table table) {
        return [&stop = stops(table).forward](char16_t c) { return c < 128 && stop[c]; };
    }

    // The end of the string opened at `quote`, after its closing quote.
    std::optional<std::int64_t> stringEnd(std::int64_t quote, Table table) const {
        for (std::int64_t i = quote + 1;;) {
            const std::int64_t j = t.findForward(i, length(), [table](char16_t c) {
                return c == u'"' || (table == Table::text && c == u'\\');
            });
            if (j < 0) return std::nullopt;
            if (t[j] == u'"') return j + 1;
            i = j + 2;
        }
    }

    Scan scan(std::int64_t from, bool forward, Table table) const {
        std::int64_t depth = 0;
        if (forward) {
            for (std::int64_t i = from; i < length(); ++i) {
                i = t.findForward(i, length(), forwardStop(table));
                if (i < 0) return {};
                const char16_t c = t[i];
                if (c == u'"') {
                    const auto end = stringEnd(i, table);
                    if (!end) return {};
                    i = *end - 1;
                } else if (opener(c, table)) {
                    ++depth;
                } else if (closer(c, table)) {
                    if (--depth < 0) return {i + 1};
                } else {
                    ++i; // an escape, in the text table
                }
            }
            return {};
        }
        for (std::int64_t i = from - 1; i >= 0; --i) {
            i = t.findBackward(0, i + 1, [&stop = stops(table).backward](char16_t c) { return c < 128 && stop[c]; });
            if (i < 0) return {};
            if (quoted(i, table)) continue;
            const char16_t c = t[i];
            if (opener(c, table)) {
                if (--depth < 0) return {i};
            } else if (closer(c, table)) {
                ++depth;
            } else {
                std::int64_t j = i;
                do {
                    j = t.findBackward(0, j, [c](char16_t u) { return u == c; });
                } while (j >= 0 && quoted(j, table));
                if (j <= 0) return {};
                i = j;
            }
        }
        return {};
    }

    std::optional<std::int64_t> scanOne(std::int64_t from, Table table) const {
        std::int64_t depth = 0;
        for (std::int64_t i = from; i < length(); ++i) {
            i = t.findForward(i, length(), forwardStop(table));
            if (i < 0) return std::nullopt;
            const char16_t c = t[i];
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
            } else {
                ++i; // an escape, in the text table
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
                    const char16_t open = t[st.opens.back()];
                    const Class oc = classify(open, used);
                    const char16_t closing = oc.kind == Class::other ? open : oc.partner;
                    matched = at(p - 1) == closing;
                }
            } else {
                const auto end = scanOne(p, table);
                if (end) {
                    const char16_t last = t[*end - 1];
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
        const char16_t typed = t[point - 1];
        erase(point - 1, 1);
        auto result = query();
        insert(point, std::u16string(1, typed));
        return result;
    }

    bool inhibit(const Info& info) {
        return withoutTyped([&] {
            if (info.syntax == Class::open) {
                const auto [inner, outer] = balance(true, info.stringStart);
                (void)inner;
                return !outer.matched && outer.pair == info.pair;
            }
            if (info.syntax == Class::string) {
                // The typed key is the quote that strings open and close with.
                return endsInString();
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
    // A change at `at` leaves the states up to it as they were.
    void forgetAfter(std::int64_t at) {
        std::erase_if(kept_, [at](const Kept& k) { return k.at > at; });
    }
    ElectricPair::Memo* memo_;
    bool remember_;
    mutable std::vector<Kept> kept_;
};

} // namespace

namespace {

// Types `x` over `selection` into `t`, the changes laid over the text; the new caret.
std::int64_t typeInto(char16_t x, PairText& t, TextRange selection, ElectricPair::Memo* memo, bool remember) {
    t.cover(selection.start, selection.end);
    PairBuffer b(t, selection.end, memo, remember);
    b.insert(selection.end, std::u16string(1, x));
    b.point = selection.end + 1;
    const auto info = b.info(x);
    if (!info) return b.point;

    if (!selection.empty()) {
        if (info->syntax == Class::open) {
            b.erase(selection.end, 1);
            b.insert(selection.end, std::u16string(1, info->pair));
            b.insert(selection.start, std::u16string(1, x));
            return selection.start + 1;
        }
        b.insert(selection.start, std::u16string(1, info->pair));
        return selection.end + 2;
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
                return probe;
            }
        }
        if (info->syntax == Class::close) return p + 1;
    }
    if (info->unconditional || !b.inhibit(*info)) b.insert(p + 1, std::u16string(1, info->pair));
    return p + 1;
}

std::pair<std::u16string, std::int64_t> typeWhole(char16_t x, std::u16string_view text, TextRange selection,
                                                  bool remember) {
    PairText t(text);
    const std::int64_t caret = typeInto(x, t, selection, nullptr, remember);
    return {t.substr(0, t.length()), caret};
}

} // namespace

std::pair<std::u16string, std::int64_t> ElectricPair::type(char16_t x, std::u16string_view text, TextRange selection) {
    return typeWhole(x, text, selection, true);
}

std::pair<std::u16string, std::int64_t> ElectricPair::typeReadingFromStart(char16_t x, std::u16string_view text,
                                                                           TextRange selection) {
    return typeWhole(x, text, selection, false);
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

namespace {

std::optional<TextRange> pairAround(PairText& t, std::int64_t caret, ElectricPair::Memo* memo) {
    if (caret <= 0 || caret >= t.length()) return std::nullopt;
    if (!mayPair(t[caret - 1], t[caret])) return std::nullopt;
    t.cover(caret, caret);
    const PairBuffer b(t, caret, memo);
    const auto info = b.info(t[caret - 1]);
    if (!info || (info->syntax != Class::open && info->syntax != Class::string)) return std::nullopt;
    if (info->pair != t[caret]) return std::nullopt;
    return TextRange{caret - 1, caret + 1};
}

} // namespace

std::optional<TextRange> ElectricPair::deletePair(std::u16string_view text, std::int64_t caret) {
    PairText t(text);
    return pairAround(t, caret, nullptr);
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

namespace {

// The key's one edit, leaving the caret at `caret`.
EditResult committing(const EditContext& context, TextEdit edit, std::int64_t caret) {
    EditResult result;
    result.baseRevision = context.revision();
    result.edits.push_back(std::move(edit));
    result.selection = std::vector<TextRange>{{caret, caret}};
    return result;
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
    const auto commit = [&context](TextEdit e, std::int64_t caret) { return committing(context, std::move(e), caret); };
    if (key_ == u"RET") {
        // The new lines end like the document's own.
        const std::u16string_view lineEnd = usesCRLF(context) ? u"\r\n" : u"\n";
        return commit(TextEdit{{selection.start, selection.start}, std::u16string(lineEnd) + std::u16string(lineEnd)},
                      selection.start + std::int64_t(lineEnd.size()));
    }
    // The text is read where it lies, in its chunks when it is held so, and
    // what the keys before learnt of it is brought up to this version.
    std::shared_ptr<const std::u16string> flat;
    std::optional<PairText> text;
    std::unique_lock<std::mutex> hold;
    ElectricPair::Memo* memo = nullptr;
    if (const ChunkedText* chunks = context.chunks()) {
        text.emplace(*chunks);
        if (memo_) {
            hold = std::unique_lock<std::mutex>(memo_->lock);
            memo_->bringUp(*chunks);
            memo = memo_.get();
        }
    } else {
        flat = context.sharedText();
        text.emplace(*flat);
    }
    if (memo && memo->last && memo->last->key == key_ && memo->last->revision == context.revision() &&
        memo->last->selection.start == selection.start && memo->last->selection.end == selection.end)
        return memo->last->result;
    std::optional<EditResult> answer = answerIn(context, *text, selection, memo);
    if (memo) memo->last = ElectricPair::Memo::Answer{key_, selection, context.revision(), answer};
    return answer;
}

std::optional<EditResult> ElectricPairKey::answerIn(const EditContext& context, PairText& text, TextRange selection,
                                                    ElectricPair::Memo* memo) const {
    const auto commit = [&context](TextEdit e, std::int64_t caret) { return committing(context, std::move(e), caret); };
    if (key_ == u"DEL") {
        const auto range = pairAround(text, selection.start, memo);
        if (!range) return std::nullopt;
        return commit(TextEdit{*range, u""}, range->start);
    }
    const auto& keys = characters();
    if (std::find(keys.begin(), keys.end(), key_) == keys.end()) return std::nullopt;
    const std::int64_t caret = typeInto(key_.front(), text, selection, memo, true);
    // The key changed the units [lo, hi) of the text alone.
    const std::int64_t lo = text.changedFrom(), hi = text.replacedTo();
    const std::u16string before = text.base(lo, hi);
    const std::u16string& after = text.replacement();
    // Typed plainly, the key replaces the selection and nothing else changes.
    std::u16string plainly = before;
    plainly.replace(size_t(selection.start - lo), size_t(selection.length()), 1, key_.front());
    if (caret == selection.start + 1 && after == plainly) return std::nullopt;
    // The stretch between the common prefix and the common suffix of the
    // whole texts, read from the stretch and the units after it.
    const std::int64_t length = context.length(), typedLength = text.length();
    const std::int64_t shorter = std::min(length, typedLength);
    const PairText untyped = text.unchanged();
    std::int64_t prefix = lo;
    const std::int64_t stretchEnd = lo + std::int64_t(std::min(before.size(), after.size()));
    while (prefix < stretchEnd && before[size_t(prefix - lo)] == after[size_t(prefix - lo)]) ++prefix;
    // Past a stretch of the same length the two are the same to the end.
    if (prefix == stretchEnd && before.size() == after.size()) prefix = shorter;
    while (prefix < shorter && untyped[prefix] == text[prefix]) ++prefix;
    // The units after the stretch are the text's own in both.
    std::int64_t suffix = std::min(length - hi, shorter - prefix);
    while (suffix < shorter - prefix && untyped[length - 1 - suffix] == text[typedLength - 1 - suffix]) ++suffix;
    return commit(TextEdit{{prefix, length - suffix}, text.substr(prefix, typedLength - suffix)}, caret);
}

bool ElectricPairKey::applies(const EditContext& context) const { return edit(context).has_value(); }

CommandStep ElectricPairKey::run(const EditContext& context) const {
    auto result = edit(context);
    if (!result) return CommandStep::failed(u"");
    return CommandStep::commit(std::move(*result));
}

} // namespace quivane
