/*
 * Handles typing that overwrites text character by character and can be taken back. Each typed key
 * becomes an edit through replacement and is recorded twice: in replaceStack with the text it
 * covered, and in replaceTyped as part of the whole run. Deleting pops the stack and shortens the
 * run together, and leaving the mode replays the run for the rest of the count.
 */
#include "OrgCore/Keymap/Vim/EngineParts.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::Vim {

using namespace parts;

namespace {

// The length of the user-perceived character starting at `from` in the text.
std::int64_t characterLength(std::u16string_view text, std::int64_t from, std::int64_t end) {
    // A character is short; looking a little ahead is enough to find its end.
    auto window = std::min<std::int64_t>(end - from, 64);
    // The second boundary is the first character's length, so "ab" gives 1. A lone boundary means
    // the whole window is taken.
    auto bounds = graphemeBoundaries(text.substr(static_cast<size_t>(from), static_cast<size_t>(window)));
    return bounds.size() > 1 ? bounds[1] : window;
}

// A typed line break is inserted, never written over a character.
bool isBreak(std::u16string_view s) {
    return s == u"\n" || s == u"\r\n";
}

} // namespace

// Overwrites one whole character or, at a line's end or for a line break, inserts. `original`
// stays unset for an insertion, which later tells the undo to delete instead of restore. Typing
// "x" over a letter plus a separate accent replaces two units with one, and the caret moves by the
// typed length.
Replacement replacement(std::u16string_view typed, const Buffer& b, std::int64_t caret) {
    caret = b.snap(caret);
    auto le = b.lineEnd(caret);
    Replacement r;
    if (!isBreak(typed) && caret < le) {
        auto n = characterLength(b.text(), caret, le);
        r.original = b.substring({caret, caret + n});
        r.edit = edit(caret, caret + n, std::u16string(typed));
    } else {
        r.edit = insertion(caret, std::u16string(typed));
    }
    r.caret = caret + len(typed);
    return r;
}

Actions Engine::replaceKey(const KeyChord& chord, const Context& context) {
    Buffer b(context.text);
    auto caret = context.caret;
    // Recorded before any return, so the leaving key and deletions are part of the repeatable
    // change too.
    if (changeKeys) changeKeys->push_back(chord);
    if (isLeave(chord)) {
        Actions out;
        auto p = caret;
        auto ls = b.lineStart(std::min(p, b.length()));
        // Leaving steps back one character but does not cross the start of the line.
        auto last = ls < p ? b.snap(p - 1) : p;
        std::vector<std::u16string> chars;
        forEachGrapheme(replaceTyped, [&](std::int64_t s, std::int64_t e) {
            chars.emplace_back(replaceTyped.substr(static_cast<size_t>(s), static_cast<size_t>(e - s)));
            return true;
        });
        // The first run was typed by hand, so a count of 3 needs two more.
        const auto copies = replaceCount - 1;
        if (copies > 0 && !chars.empty()) {
            // The size is checked before any edit is built. If it is too large, a message is the
            // sole result of the count, and the mode is left all the same.
            if (!fits(copies, len(replaceTyped), static_cast<std::int64_t>(chars.size()))) {
                out.push_back(Action::message(std::u16string(tooLargeMessage)));
            } else {
                // Every copy overwrites what is left of the caret's line and
                // inserts past its end; a line feed starts a new line whose
                // text is the same remainder, so only that remainder is tracked.
                const auto& text = b.text();
                // `tail` is an offset in the text as it was on entry, which b keeps showing, while
                // `p` follows the text as the queued edits change it. An insertion moves p alone;
                // an overwrite moves both, each by its own length.
                auto tail = std::min(p, b.length());
                const auto tailEnd = b.lineEnd(tail);
                std::u16string lastChar;
                for (std::int64_t i = 0; i < copies; ++i)
                    for (const auto& ch : chars) {
                        if (isBreak(ch) || tail >= tailEnd) {
                            out.push_back(Action::edit({insertion(p, ch)}, p + len(ch)));
                        } else {
                            auto n = characterLength(text, tail, tailEnd);
                            out.push_back(Action::edit({edit(p, p + n, ch)}, p + len(ch)));
                            tail += n;
                        }
                        p += len(ch);
                        lastChar = ch;
                    }
                // The caret steps back onto the last written character,
                // except at the start of a line.
                auto n = lastChar.size();
                // b does not hold the copies, so the step back is worked out from the last
                // character: two units for a surrogate pair, so that the caret does not land
                // between its halves.
                bool pairAtEnd = n >= 2 && lastChar[n - 1] >= 0xDC00 && lastChar[n - 1] <= 0xDFFF &&
                                 lastChar[n - 2] >= 0xD800 && lastChar[n - 2] <= 0xDBFF;
                last = isBreak(lastChar) ? p : p - (pairAtEnd ? 2 : 1);
            }
        }
        mode = Mode::normal;
        if (changeKeys) {
            // Moving out of the optional leaves it engaged, so it has to be reset to stop the
            // recording.
            lastChange = Change{std::move(*changeKeys), std::nullopt};
            changeKeys.reset();
        }
        out.push_back(Action::move(last));
        return out;
    }
    if (is(chord, {u"DEL"}) || control(chord, u"h")) {
        // With nothing left to take back, deletion just moves the caret left within the line.
        if (replaceStack.empty()) {
            auto at = std::min(caret, b.length());
            if (b.lineStart(at) < at) return {Action::move(b.snap(at - 1))};
            return {};
        }
        auto top = replaceStack.back();
        replaceStack.pop_back();
        if (!replaceTyped.empty()) {
            // The second last boundary is where the last typed character starts; cutting there
            // keeps a later replay in step with the stack.
            auto bounds = graphemeBoundaries(replaceTyped);
            replaceTyped.resize(static_cast<size_t>(bounds[bounds.size() - 2]));
        }
        // Typing "x" over "a" at offset 4 is undone by replacing 4 to 5 with "a" and putting the
        // caret back at 4.
        return {Action::edit({edit(top.offset, top.offset + top.length, top.original.value_or(u""))},
                             top.offset)};
    }
    std::u16string ch;
    if (chord.key == u"SPC")
        ch = u" ";
    else if (chord.key == u"TAB")
        ch = u"\t";
    else if (chord.key == u"RET")
        ch = lineBreak(b, caret);
    else if (!chord.modifiers.without(KeyModifiers::shift).isEmpty() || !oneCharacter(chord.key))
        return {};
    else
        ch = chord.key;
    auto r = replacement(ch, b, caret);
    // The offset comes from the edit, not from the caret passed in, because replacement may have
    // snapped it.
    replaceStack.push_back(ReplaceEntry{r.edit.range.start, r.original, len(ch)});
    replaceTyped += ch;
    return {Action::edit({r.edit}, r.caret)};
}

} // namespace quivane::Vim
