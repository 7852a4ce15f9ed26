/*
 * Turns key chords into lists of actions, without changing the text itself. feed sends insert and
 * replace mode keys to their own handlers; in the other modes it gathers chords in pending and
 * calls parse until the command is complete or invalid. Before that it copies the context into
 * members, so that code reached from parse can read it. enterInsert opens a change and insertKey
 * closes it on the leave key, storing keys and typed text in lastChange.
 */
#include "OrgCore/Keymap/Vim/Engine.h"

#include <unicode/uchar.h>

#include "OrgCore/Keymap/Vim/EngineParts.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::Vim {

using namespace parts;

// ---- modes and actions ----

std::u16string_view modeName(Mode mode) {
    switch (mode) {
    case Mode::normal:
        return u"normal";
    case Mode::insert:
        return u"insert";
    case Mode::visual:
        return u"visual";
    case Mode::visualLine:
        return u"visual-line";
    case Mode::visualBlock:
        return u"visual-block";
    case Mode::replace:
        return u"replace";
    }
    return u"normal";
}

// Folds the modes into three names: replace shares insert's, and the visual modes share one.
std::u16string_view keymapMode(Mode mode) {
    switch (mode) {
    case Mode::normal:
        return u"normal";
    case Mode::insert:
    case Mode::replace:
        return u"insert";
    default:
        return u"visual";
    }
}

// Tries each mode against modeName, so a new mode has to be added to this list as well or its name
// will not be found.
std::optional<Mode> modeNamed(std::u16string_view name) {
    for (auto m :
         {Mode::normal, Mode::insert, Mode::visual, Mode::visualLine, Mode::visualBlock, Mode::replace})
        if (modeName(m) == name) return m;
    return std::nullopt;
}

namespace {
Action make(Action::Kind k) {
    Action a;
    a.kind = k;
    return a;
}
Action withValue(Action::Kind k, std::int64_t v) {
    auto a = make(k);
    a.value = v;
    return a;
}
Action withText(Action::Kind k, std::u16string t) {
    auto a = make(k);
    a.text = std::move(t);
    return a;
}
} // namespace

// The caret is an offset in the text as it stands after the edits. When two spaces are inserted at
// 13 to type behind them, the caret passed is 15.
Action Action::edit(std::vector<TextEdit> edits, std::int64_t caret) {
    auto a = withValue(Kind::edit, caret);
    a.edits = std::move(edits);
    return a;
}
Action Action::move(std::int64_t caret) {
    return withValue(Kind::move, caret);
}
Action Action::select(Range r) {
    auto a = make(Kind::select);
    a.range = r;
    return a;
}
Action Action::command(std::u16string id) {
    return withText(Kind::command, std::move(id));
}
Action Action::undo(std::int64_t n) {
    return withValue(Kind::undo, n);
}
Action Action::redo(std::int64_t n) {
    return withValue(Kind::redo, n);
}
Action Action::setClipboard(std::u16string text) {
    return withText(Kind::setClipboard, std::move(text));
}
Action Action::prompt(std::u16string key) {
    return withText(Kind::prompt, std::move(key));
}
Action Action::fill(Range r, std::optional<std::int64_t> keep) {
    auto a = make(Kind::fill);
    a.range = r;
    a.keep = keep;
    return a;
}
Action Action::ex(std::u16string line) {
    return withText(Kind::ex, std::move(line));
}
Action Action::message(std::u16string text) {
    return withText(Kind::message, std::move(text));
}
Action Action::setMark(char16_t name, std::int64_t offset) {
    auto a = withValue(Kind::setMark, offset);
    a.name = name;
    return a;
}
Action Action::jumped(std::int64_t from) {
    return withValue(Kind::jumped, from);
}
Action Action::jumpBack(std::int64_t n) {
    return withValue(Kind::jumpBack, n);
}
Action Action::jumpForward(std::int64_t n) {
    return withValue(Kind::jumpForward, n);
}
Action Action::recordMacro(std::optional<char16_t> reg) {
    auto a = make(Kind::recordMacro);
    a.name = reg;
    return a;
}
Action Action::playMacro(char16_t reg, std::int64_t n) {
    auto a = withValue(Kind::playMacro, n);
    a.name = reg;
    return a;
}
Action Action::selectBlock(std::vector<Range> ranges) {
    auto a = make(Kind::selectBlock);
    a.ranges = std::move(ranges);
    return a;
}
Action Action::visualLines(std::int64_t n) {
    return withValue(Kind::visualLines, n);
}
Action Action::scroll(ScrollLine line) {
    auto a = make(Kind::scroll);
    a.line = line;
    return a;
}
Action Action::commandWindow(std::u16string key) {
    return withText(Kind::commandWindow, std::move(key));
}

// ---- shared helpers ----

namespace parts {

// Counts whole visible characters, so "e" followed by U+0301 passes here although it fails
// onePoint, which wants a single code point.
bool oneCharacter(std::u16string_view key) {
    return !key.empty() && graphemeCount(key) == 1;
}

// A lone surrogate is refused, and two units pass only as a high half followed by a low half.
bool onePoint(std::u16string_view key) {
    if (key.size() == 1) return !(key[0] >= 0xD800 && key[0] <= 0xDFFF);
    return key.size() == 2 && key[0] >= 0xD800 && key[0] <= 0xDBFF && key[1] >= 0xDC00 && key[1] <= 0xDFFF;
}

// Goes one code point at a time and builds a new string, as a case mapping can change the length.
// "aB" becomes "Ab"; whatever is not uppercase is sent through the upper mapping.
std::u16string toggleCase(std::u16string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t units = 1;
        char32_t c = scalarAt(text, i, &units);
        auto piece = text.substr(i, units);
        out += u_isUUppercase(static_cast<UChar32>(c)) ? toLowerFull(piece) : toUpperFull(piece);
        i += units;
    }
    return out;
}

std::u16string lower(std::u16string_view text) {
    return toLowerFull(text);
}
std::u16string upper(std::u16string_view text) {
    return toUpperFull(text);
}

// Stops at limit even if steps remain. A p already at or beyond it comes back unchanged, as it
// does when n is zero or negative.
std::int64_t pointsForward(const Buffer& b, std::int64_t p, std::int64_t n, std::int64_t limit) {
    for (std::int64_t i = 0; i < n && p < limit; ++i)
        p = std::min(b.nextPoint(p), limit);
    return p;
}

std::int64_t pointsBackward(const Buffer& b, std::int64_t p, std::int64_t n, std::int64_t limit) {
    // p - 1 may fall inside a surrogate pair; snap brings it to a character boundary before the
    // limit is applied.
    for (std::int64_t i = 0; i < n && p > limit; ++i)
        p = std::max(b.snap(p - 1), limit);
    return p;
}

// The low half of a pair is not counted, so "a" plus an emoji of two units gives 2. A surrogate
// without its partner counts as one.
std::int64_t pointCount(std::u16string_view text) {
    std::int64_t n = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 &&
              text[i - 1] <= 0xDBFF))
            ++n;
    return n;
}

std::u16string trimBlanks(std::u16string_view s) {
    size_t a = 0, e = s.size();
    while (a < e && isSpaceTab(s[a]))
        ++a;
    while (e > a && isSpaceTab(s[e - 1]))
        --e;
    return std::u16string(s.substr(a, e - a));
}

// The result is 1-based. It walks the lines from the start of the text, so the cost grows with the
// position.
std::int64_t lineIndex(const Buffer& b, std::int64_t p) {
    std::int64_t n = 1;
    auto target = b.lineStart(p);
    for (std::int64_t s = 0; s < target;) {
        auto next = b.lineFullEnd(s);
        // Stops if a step makes no progress or passes the target, so the loop cannot run forever.
        if (next <= s || next > target) break;
        s = next;
        ++n;
    }
    return n;
}

// Picks the break to use near p: that of its own line, or on a last line without one that of the
// line before, or else a line feed. In "a\r\nb" with p on "b", the line starts at 3 and the pair
// is found at 1, so CRLF is chosen.
std::u16string lineBreak(const Buffer& b, std::int64_t p) {
    auto crlf = [&](std::int64_t at) { return b.charAt(at) == u'\r' && b.charAt(at + 1) == u'\n'; };
    auto e = b.lineEnd(p);
    if (e < b.length()) return crlf(e) ? u"\r\n" : u"\n";
    auto s = b.lineStart(p);
    return s >= 2 && crlf(s - 2) ? u"\r\n" : u"\n";
}

std::u16string applyAll(std::u16string text, std::vector<TextEdit> edits) {
    // All ranges refer to the original text, so the edits run from the highest start down and the
    // lower offsets stay valid. The sort is stable, which fixes the result for equal starts:
    // inserting "x" and then "y" at 3 gives "yx".
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.range.start > b.range.start; });
    for (const auto& e : edits) {
        // Both ends are clamped to the current text, and the end to no less than the start, so
        // replace gets a valid position and length.
        auto s = static_cast<size_t>(std::clamp<std::int64_t>(e.range.start, 0, len(text)));
        auto t = static_cast<size_t>(
            std::clamp<std::int64_t>(e.range.end, static_cast<std::int64_t>(s), len(text)));
        text.replace(s, t - s, e.replacement);
    }
    return text;
}

} // namespace parts

// ---- prefix ----

std::optional<int> digit(const KeyChord& chord) {
    // A digit with a modifier held is not part of a count.
    if (!chord.modifiers.isEmpty() || chord.key.size() != 1) return std::nullopt;
    char16_t c = chord.key[0];
    if (c < u'0' || c > u'9') return std::nullopt;
    return c - u'0';
}

// Splits the chords into register, count and command. A quote, a, 1, 2, d, w gives register a,
// count 12 and the rest d, w. The result is empty only while the register name is still to be
// typed; an empty rest means that no command key has arrived yet.
std::optional<Prefix> prefix(const std::vector<KeyChord>& chords) {
    Prefix p;
    size_t i = 0;
    if (!chords.empty() && is(chords[0], {u"\""})) {
        if (chords.size() < 2) return std::nullopt;
        const auto& name = chords[1].key;
        if (name == u"SPC")
            p.reg = u' ';
        else if (!name.empty())
            p.reg = name[0];
        i = 2;
    }
    std::int64_t count = 0;
    bool any = false;
    for (; i < chords.size(); ++i) {
        auto d = digit(chords[i]);
        // A leading 0 is left in rest as a command; after another digit it belongs to the count,
        // as in 10.
        if (!d || (!any && *d == 0)) break;
        any = true;
        // Capped at every digit, so a long run of digits cannot make the count grow without bound.
        count = std::min<std::int64_t>(count * 10 + *d, maxCount);
    }
    if (any) p.count = count;
    p.rest.assign(chords.begin() + static_cast<std::ptrdiff_t>(i), chords.end());
    return p;
}

// Expects the chords left after prefix has removed register and count; with a digit in front the
// answer would be false. A lone g is no jump until a second g follows.
bool isJump(const std::vector<KeyChord>& chords) {
    if (chords.empty() || !chords[0].modifiers.isEmpty()) return false;
    if (is(chords[0], {u"G", u"%", u"{", u"}", u"n", u"N", u"*", u"#", u"H", u"M", u"L", u"s", u"S", u"f",
                       u"F", u"t", u"T", u"'", u"`"}))
        return true;
    return chords[0].key == u"g" && chords.size() > 1 && chords[1].key == u"g";
}

// ---- feeding ----

std::map<char16_t, std::int64_t> Engine::mergedMarks() const {
    // Where both hold a mark of the same name, the one from the context wins.
    auto m = marks;
    for (const auto& [k, v] : contextMarks)
        m[k] = v;
    return m;
}

Actions Engine::feed(const KeyChord& chord, const Context& context) {
    Buffer buffer(context.text);
    Context ctx = context;
    // Only the copy's caret is changed, so that parsing starts on a character boundary.
    ctx.caret = buffer.snap(context.caret);
    if (mode == Mode::insert) return insertKey(chord, ctx);
    if (mode == Mode::replace) return replaceKey(chord, ctx);
    KeyChord c = chord;
    // Applies only to the first chord of a new command. The repeat keys are dropped whether or not
    // the chord matches, so any other key gets its usual meaning back.
    if (pending.empty() && snipeRepeatKeys) {
        if (c == snipeRepeatKeys->forward)
            c = KeyChord(u";");
        else if (c == snipeRepeatKeys->backward)
            c = KeyChord(u",");
        snipeRepeatKeys.reset();
    }
    pending.push_back(c);
    // These members have to be set before parse runs; otherwise the code it calls would work with
    // the previous key's caret, marks and view.
    caretForApply = ctx.caret;
    contextMarks = ctx.marks;
    contextHalfPage = ctx.halfPage;
    contextVisible = ctx.visible;
    contextOrg = ctx.org;
    currentMarks = mergedMarks();
    auto keys = pending;
    auto result = parse(keys, buffer, ctx);
    // An unfinished command keeps its chords for the next call. An invalid one is cleared just
    // like a finished one, so the next chord starts afresh.
    if (result.kind == Parse::Kind::pending) return {};
    pending.clear();
    return std::move(result.list);
}

// Mirrors the branches of insertKey: true for the insert mode chords it gives no action. A key
// newly handled there must be excluded here too.
bool Engine::passesThrough(const KeyChord& chord) const {
    return mode == Mode::insert && !isLeave(chord) && !control(chord, u"w") && !control(chord, u"u");
}

// Clears the typed text, so that the change recorded on leaving holds only what was typed in this
// insertion.
void Engine::enterInsert(std::int64_t at, std::vector<KeyChord> keys) {
    mode = Mode::insert;
    insertStart = at;
    insertedText.clear();
    changeKeys = std::move(keys);
}

void Engine::deletedBackward() {
    // With nothing recorded, the deletion took text from before this insertion, and there is
    // nothing to drop.
    if (insertedText.empty()) return;
    auto n = insertedText.size();
    // Both halves of a surrogate pair go together, as leaving the first would break the recorded
    // text.
    bool pair = n >= 2 && insertedText[n - 1] >= 0xDC00 && insertedText[n - 1] <= 0xDFFF &&
                insertedText[n - 2] >= 0xD800 && insertedText[n - 2] <= 0xDBFF;
    insertedText.resize(n - (pair ? 2 : 1));
}

// Drops a half-typed command and ends a visual mode; insert and replace mode stay as they are.
void Engine::reset() {
    pending.clear();
    if (mode == Mode::visual || mode == Mode::visualLine || mode == Mode::visualBlock) mode = Mode::normal;
}

Actions Engine::insertKey(const KeyChord& chord, const Context& context) {
    Buffer b(context.text);
    auto caret = context.caret;
    if (isLeave(chord)) {
        mode = Mode::normal;
        if (changeKeys) {
            auto keys = std::move(*changeKeys);
            keys.emplace_back(u"ESC");
            // The text is copied, not moved, because the block branch below still reads it.
            lastChange = Change{std::move(keys), insertedText};
            changeKeys.reset();
        }
        if (blockInsert) {
            auto bi = std::move(*blockInsert);
            // Cleared even when nothing is repeated, so a later insertion cannot use these rows
            // again. Text with a line break is not repeated, since the break would shift the
            // stored line numbers.
            blockInsert.reset();
            if (!insertedText.empty() &&
                insertedText.find_first_of(u"\n\r\u2028\u2029") == std::u16string::npos)
                return replicateBlockInsert(bi, b, caret);
        }
        auto at = std::min(caret, b.length());
        // Leaving steps back one character, from 2 to 1 after "ab", but never past the start of
        // the line.
        return {Action::move(b.lineStart(at) < at ? b.snap(at - 1) : at)};
    }
    if (control(chord, u"w")) {
        auto start = b.wordBackward(caret, false, true);
        if (start < caret) return {Action::edit({edit(start, caret, u"")}, start)};
        return {};
    }
    if (control(chord, u"u")) {
        auto ls = b.lineStart(caret);
        auto s = b.firstNonBlank(ls);
        std::int64_t start;
        // Deletes in two stages. With "  foo" and the caret at 5, the first press removes 2 to 5,
        // the second the blanks from 0 to 2, and a third does nothing.
        if (s < caret)
            start = s;
        else if (ls < caret)
            start = ls;
        else
            return {};
        return {Action::edit({edit(start, caret, u"")}, start)};
    }
    return {};
}

Actions Engine::search(const std::u16string& pattern, bool forward, const Context& context) {
    Buffer b(context.text);
    auto caret = b.snap(context.caret);
    // Stored before the lookup, so a pattern that is not found is remembered too.
    lastSearch = LastSearch{pattern, forward};
    auto target = b.search(pattern, caret, forward, 1);
    if (!target) return {Action::message(u"Search failed: " + pattern)};
    if (mode == Mode::visual || mode == Mode::visualLine) return visualActions(b, *target);
    // jumped carries the position being left and comes before the move.
    return {Action::jumped(caret), Action::move(*target)};
}

} // namespace quivane::Vim
