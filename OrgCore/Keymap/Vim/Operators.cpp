/*
 * Stores text in registers, builds the edits for operators, enters insert mode, joins lines and
 * repeats the last change. The Buffer is not altered: the methods return Actions for the caller to
 * perform, with edits given in positions of the text before the change and carets in positions
 * after it. lastChange holds the keys of a change, and repeatChange feeds them to a copy of the
 * engine while it tracks the text and caret that the resulting actions produce.
 */
#include <unicode/uchar.h>

#include "OrgCore/Keymap/Vim/EngineParts.h"

namespace quivane::Vim {

using namespace parts;

namespace {

bool isTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// The text as it reads once s..<e is deleted, looked at without building it.
struct AfterDeletion {
    const Buffer& b;
    std::int64_t s, e;

    std::int64_t length() const { return b.length() - (e - s); }
    // Valid for 0 <= q < length(), as the result of charAt is dereferenced unchecked. With s = 2
    // and e = 5, q = 2 reads the old character 5.
    char16_t at(std::int64_t q) const { return *b.charAt(q < s ? q : q - s + e); }
    std::int64_t lineStart(std::int64_t p) const {
        while (p > 0) {
            char16_t c = at(p - 1);
            // A position between CR and LF is not a line start, even if the deletion is what
            // brought the two together.
            if (isTerminator(c) && !(c == u'\r' && p < length() && at(p) == u'\n')) break;
            --p;
        }
        return p;
    }
    std::int64_t lineEnd(std::int64_t p) const {
        auto q = lineStart(p);
        while (q < length() && !isTerminator(at(q)))
            ++q;
        return q;
    }
    // Onto the last character of p's line, never inside a surrogate pair.
    std::int64_t clampNormal(std::int64_t p) const {
        auto ls = lineStart(p), le = lineEnd(p);
        if (le <= ls) return ls;
        auto q = std::max(ls, std::min(p, le - 1));
        if (q > ls && at(q) >= 0xDC00 && at(q) <= 0xDFFF && at(q - 1) >= 0xD800 && at(q - 1) <= 0xDBFF) --q;
        return q;
    }
};

bool isLetter(char16_t c) {
    return u_isalpha(c);
}

} // namespace

Actions Engine::store(const std::u16string& text, bool linewise, std::optional<char16_t> reg, bool yank) {
    // Register _ drops the text: nothing is stored and the clipboard is left alone.
    if (reg == u'_') return {};
    if (reg && isLetter(*reg)) {
        auto name = static_cast<char16_t>(u_tolower(*reg));
        // A capital letter appends to the lower-case register if that already holds text, and
        // otherwise replaces it. count is asked first, because registers[name] would create a
        // missing entry.
        bool append = u_isupper(*reg) && registers.count(name) && !registers[name].text.empty();
        if (append) {
            auto& r = registers[name];
            r.text += text;
            r.linewise = r.linewise || linewise;
        } else {
            registers[name] = Register{text, linewise};
        }
        return {};
    }
    // Letter registers have returned above, so they never reach the clipboard. Register 0 is
    // filled here by yanks and not by deletions.
    if (yank) registers[u'0'] = Register{text, linewise};
    clipboardRecord = Register{text, linewise};
    return {Action::setClipboard(text)};
}

std::optional<Register> Engine::paste(std::optional<char16_t> reg, const Context& context) const {
    if (reg && *reg != u'"' && *reg != u'+' && *reg != u'*') {
        auto it = registers.find(static_cast<char16_t>(u_tolower(*reg)));
        if (it == registers.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::u16string> text = context.clipboard;
    if (!text && clipboardRecord) text = clipboardRecord->text;
    if (!text) return std::nullopt;
    // The clipboard text comes without a linewise flag, so the flag is taken from clipboardRecord
    // while the text still matches; text copied elsewhere pastes characterwise.
    bool linewise = clipboardRecord && clipboardRecord->text == *text && clipboardRecord->linewise;
    return Register{*text, linewise};
}

Actions Engine::change(std::vector<TextEdit> edits, std::int64_t caret, const std::vector<KeyChord>& keys) {
    lastChange = Change{keys, std::nullopt};
    return {Action::edit(std::move(edits), caret)};
}

Actions Engine::apply(std::u16string_view op, Range range, bool linewise, const Buffer& b,
                      std::optional<char16_t> reg, const std::vector<KeyChord>& keys, std::int64_t) {
    const bool wasVisual = mode == Mode::visual || mode == Mode::visualLine;
    // Saved before mode is set to normal below, as the visual mode is part of what is stored.
    if (wasVisual) lastVisual = VisualSelection{anchor, caretForApply, mode};
    const auto forApply = std::min(caretForApply, b.length());
    const auto column = std::max<std::int64_t>(0, forApply - b.lineStart(forApply));
    mode = Mode::normal;
    range.start = std::clamp<std::int64_t>(range.start, 0, b.length());
    range.end = std::clamp<std::int64_t>(range.end, range.start, b.length());
    const auto text = b.substring(range);
    // A visual change records no keys, and repeatChange returns at once for an empty list.
    const std::vector<KeyChord> recorded = wasVisual ? std::vector<KeyChord>{} : keys;
    auto record = [&] { lastChange = Change{recorded, std::nullopt}; };

    if (op == u"y") {
        auto out = store(text, linewise, reg, true);
        auto p = range.start;
        if (linewise) {
            p = std::min(range.start, b.length());
            if (wasVisual) p = b.lineStart(p);
        }
        out.push_back(Action::move(p));
        return out;
    }
    if (op == u"d") {
        auto stored = store(text, linewise, reg, false);
        auto start = range.start;
        // The last lines of a text without a final line break take the line
        // break before them, so that no empty line is left behind.
        if (linewise && range.end == b.length() && start > 0 && isTerminator(*b.charAt(start - 1)) &&
            !(text.size() && isTerminator(text.back())))
            start = b.lineEnd(start - 1);
        // In "a\nb" with the second line deleted, the range is 2..3 and start drops to 1, which
        // leaves "a"; the stored text is still just "b".
        AfterDeletion after{b, start, range.end};
        std::int64_t caret;
        if (linewise) {
            auto ls = after.lineStart(start);
            auto le = after.lineEnd(ls);
            // Keeps the old column as far as the line now there allows: column 7 on a line of 3
            // characters gives ls + 2.
            caret = le > ls ? after.clampNormal(ls + std::min(column, le - ls - 1)) : ls;
        } else {
            caret = after.clampNormal(start);
        }
        record();
        Actions out{Action::edit({edit(start, range.end, u"")}, caret)};
        out.insert(out.end(), stored.begin(), stored.end());
        return out;
    }
    if (op == u"c") {
        auto stored = store(text, linewise, reg, false);
        std::u16string replacement;
        auto end = range.end;
        if (linewise) {
            replacement = range.start == 0 ? u"" : indentation(b, range.start - 1);
            // The line break stays: the change replaces the lines' text.
            if (end > range.start && isTerminator(*b.charAt(end - 1))) {
                --end;
                // A CR LF counts as one break: for "ab\r\n" and the range 0..4, end goes to 3 and
                // then to 2.
                if (end > range.start && *b.charAt(end) == u'\n' && *b.charAt(end - 1) == u'\r') --end;
            }
        }
        auto caret = range.start + len(replacement);
        Actions out{Action::edit({edit(range.start, end, replacement)}, caret)};
        out.insert(out.end(), stored.begin(), stored.end());
        enterInsert(caret, recorded);
        return out;
    }
    if (op == u">" || op == u"<") {
        auto end = range.end;
        // A characterwise range is widened to the end of the line holding its last character,
        // since shifting works on whole lines.
        if (!linewise) end = std::max(end, b.lineEnd(std::max(range.start, range.end - 1)));
        std::vector<TextEdit> edits;
        auto first = b.lineStart(range.start);
        for (auto s = first;;) {
            auto e = b.lineEnd(s);
            if (e > s) {
                if (op == u">") {
                    edits.push_back(insertion(s, std::u16string(8, u' ')));
                } else {
                    auto q = s;
                    while (q < e && q - s < 8 && isSpaceTab(*b.charAt(q)))
                        ++q;
                    if (q > s) edits.push_back(edit(s, q, u""));
                }
            }
            auto next = b.lineFullEnd(s);
            // The next <= s test keeps the loop from standing still, and next >= end stops it
            // before a line that merely starts where the range ends.
            if (next <= s || next >= end || next > b.length() || e >= b.length()) break;
            s = next;
        }
        record();
        return {Action::edit(std::move(edits), first)};
    }
    if (op == u"gc") {
        record();
        return {Action::edit(toggleComments(b, range), b.lineStart(range.start))};
    }
    if (op == u"gq" || op == u"gw") {
        record();
        auto from = b.lineStart(range.start);
        auto to = b.lineFullEnd(std::max(range.start, range.end - 1));
        std::optional<std::int64_t> keep;
        if (op == u"gw") keep = caretForApply;
        return {Action::fill(Range{from, to}, keep)};
    }
    std::u16string changed = op == u"gu" ? lower(text) : op == u"gU" ? upper(text) : toggleCase(text);
    record();
    return {Action::edit({edit(range.start, range.end, changed)}, range.start)};
}

Actions Engine::enterInsert(std::u16string_view key, const Buffer& b, std::int64_t p,
                            const std::vector<KeyChord>& keys) {
    p = b.snap(p);
    Actions out;
    std::int64_t at;
    if (key == u"i") {
        at = p;
    } else if (key == u"a") {
        auto c = b.charAt(p);
        // On a line break or at the end of the text there is no character to step over, so the
        // caret stays at p.
        at = (!c || isTerminator(*c)) ? p : b.nextPoint(p);
    } else if (key == u"I") {
        at = b.firstNonBlank(b.lineStart(p));
    } else if (key == u"A") {
        at = b.lineEnd(p);
    } else if (key == u"o") {
        auto e = b.lineEnd(p);
        auto indent = indentation(b, p);
        auto brk = lineBreak(b, p);
        at = e + len(brk) + len(indent);
        out.push_back(Action::edit({insertion(e, brk + indent)}, at));
    } else {
        // Any other key opens a line above. The indent and the break go in at s, pushing the old
        // line down, and the caret stops between them.
        auto s = b.lineStart(p);
        auto indent = s == 0 ? std::u16string() : indentation(b, s - 1);
        at = s + len(indent);
        out.push_back(Action::edit({insertion(s, indent + lineBreak(b, p))}, at));
    }
    if (out.empty()) out.push_back(Action::move(at));
    enterInsert(at, keys);
    return out;
}

Actions Engine::join(const Buffer& b, std::int64_t at, std::int64_t lines,
                     const std::vector<KeyChord>& keys) {
    auto d = b.lineStart(at);
    std::vector<TextEdit> edits;
    // lines counts the first line too: 3 makes two joins, while 1 makes none and leaves lastChange
    // alone.
    for (std::int64_t i = 1; i < lines; ++i) {
        auto o = b.lineEnd(d);
        if (o >= b.length()) break;
        auto n = b.lineFullEnd(d);
        auto f = b.firstNonBlankOrEnd(n);
        auto nextEnd = b.lineEnd(n);
        bool blank = f >= nextEnd;
        bool paren = !blank && *b.charAt(f) == u')';
        bool endsWithSpace = o > d && *b.charAt(o - 1) == u' ';
        std::u16string sep = (blank || paren || endsWithSpace) ? u"" : u" ";
        auto start = o;
        if (blank || paren)
            while (start > d && isSpaceTab(*b.charAt(start - 1)))
                --start;
        edits.push_back(edit(start, f, sep));
        d = n;
    }
    if (edits.empty()) return {};
    lastChange = Change{keys, std::nullopt};
    // The edits use old positions, so the caret needs the length change of the earlier ones.
    // Joining the 3 lines of "a\n  b\nc" replaces 1..4 and 5..6 by one space each; shift is 1 - 3
    // = -2 and the caret 5 - 2 = 3, the space before c.
    std::int64_t shift = 0;
    for (size_t i = 0; i + 1 < edits.size(); ++i)
        shift += len(edits[i].replacement) - edits[i].range.length();
    auto caret = edits.back().range.start + shift;
    return {Action::edit(std::move(edits), caret)};
}

Actions Engine::repeatChange(std::int64_t count, const Context& context) {
    if (!lastChange || lastChange->keys.empty()) return {};
    const auto saved = lastChange;
    Engine copy = *this;
    copy.lastChange.reset();
    copy.pending.clear();
    auto keys = saved->keys;
    if (count > 1) {
        if (auto pre = prefix(keys)) {
            std::vector<KeyChord> replay;
            // The new count is fed as digit chords ahead of the rest that prefix returns: 12
            // becomes 1 and 2.
            for (char c : std::to_string(count))
                replay.emplace_back(std::u16string(1, static_cast<char16_t>(c)));
            replay.insert(replay.end(), pre->rest.begin(), pre->rest.end());
            keys = std::move(replay);
        }
    }
    auto text = context.text ? context.text : std::make_shared<const std::u16string>();
    auto caret = context.caret;
    Actions out;
    for (const auto& key : keys) {
        // The typed text is held in saved->inserted, apart from the keys, so it is put in here,
        // just before ESC is fed.
        if (copy.mode == Mode::insert && is(key, {u"ESC"}) && saved->inserted && !saved->inserted->empty()) {
            const auto& ins = *saved->inserted;
            auto at = std::clamp<std::int64_t>(caret, 0, len(*text));
            out.push_back(Action::edit({insertion(at, ins)}, at + len(ins)));
            auto next = *text;
            next.insert(static_cast<size_t>(at), ins);
            text = std::make_shared<const std::u16string>(std::move(next));
            caret = at + len(ins);
        }
        Context c;
        c.text = text;
        c.caret = caret;
        c.clipboard = context.clipboard;
        c.halfPage = context.halfPage;
        c.visible = context.visible;
        c.org = context.org;
        // Each key must see the text and caret left by the actions before it, so moves and edits
        // are applied to the local copies as well as returned.
        for (auto& a : copy.feed(key, c)) {
            if (a.kind == Action::Kind::move) {
                caret = a.value;
            } else if (a.kind == Action::Kind::edit) {
                text = std::make_shared<const std::u16string>(applyAll(*text, a.edits));
                caret = a.value;
            }
            out.push_back(std::move(a));
        }
    }
    *this = std::move(copy);
    // The replay can record a change of its own; putting saved back keeps the first keys and
    // inserted text for the next repeat.
    lastChange = saved;
    return out;
}

} // namespace quivane::Vim
