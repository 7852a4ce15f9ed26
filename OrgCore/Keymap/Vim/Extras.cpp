/*
 * Parses scrolling, number changes, replace mode, marks, macros, jumps, surrounding and block
 * selection, which parse offers the keys to before its ordinary visual and normal handling.
 * parseExtras first asks parseMore, and an empty optional from either means the keys belong to
 * someone else, while pending and invalid are real answers that stop the search. Results are
 * actions for the editor, but mode, anchor, lastVisual, marks, recording and lastMacro are changed
 * right here, after the check that the second key has arrived where one is needed.
 */
#include <unicode/uchar.h>

#include "OrgCore/Keymap/Vim/EngineParts.h"

namespace quivane::Vim {

using namespace parts;

namespace {

// The size test comes first: it turns away named keys such as "ESC" and surrogate pairs, and keeps
// key[0] from being read on an empty key.
bool isLetterKey(std::u16string_view key) {
    return key.size() == 1 && u_isalpha(key[0]);
}

} // namespace

std::optional<Parse> Engine::parseMore(const std::vector<KeyChord>& rest, const Buffer& b, const Context& ctx,
                                       std::optional<std::int64_t> count, const std::vector<KeyChord>& keys) {
    if (rest.empty()) return std::nullopt;
    const auto& k = rest[0];
    const KeyChord* k2 = rest.size() > 1 ? &rest[1] : nullptr;
    const bool visual = mode == Mode::visual || mode == Mode::visualLine;
    const auto n = count.value_or(1);
    const auto caret = ctx.caret;

    // Adds d to the number at or after the caret on its line.
    auto numberChange = [&](std::int64_t d) -> Parse {
        // Without a number on the rest of the line the keys are used up and nothing is edited.
        // Otherwise the caret lands on the last unit of the new text: a result of two units
        // starting at 5 leaves it at 6.
        auto r = number(b, b.lineStart(caret), caret, std::nullopt);
        if (!r) return Parse::done();
        auto t = adding(d, b.substring(*r));
        auto at = r->start + len(t) - 1;
        return Parse::done(change({edit(r->start, r->end, t)}, at, keys));
    };

    if (control(k, u"a")) return visual ? Parse::done(incrementVisual(b, caret, n, false)) : numberChange(n);
    if (!k.modifiers.isEmpty()) return std::nullopt;
    if (k.key == u"z" && !visual) {
        if (!k2) return Parse::pending();
        if (!k2->modifiers.isEmpty()) return std::nullopt;
        ScrollLine line;
        if (k2->key == u"z" || k2->key == u".")
            line = ScrollLine::center;
        else if (k2->key == u"t" || k2->key == u"RET")
            line = ScrollLine::top;
        else if (k2->key == u"b" || k2->key == u"-")
            line = ScrollLine::bottom;
        else
            return std::nullopt;
        auto target = caret;
        if (count) {
            auto column = caret - b.lineStart(caret);
            auto s = b.lineOffset(*count);
            target = b.clampNormal(std::min(s + column, b.lineEnd(s)), s);
        }
        if (k2->key == u"RET" || k2->key == u"." || k2->key == u"-")
            target = b.firstNonBlank(b.lineStart(target));
        // The move has to precede the scroll, because scrolling places whichever line the caret is
        // on by then.
        Actions out;
        if (target != caret) out.push_back(Action::move(target));
        out.push_back(Action::scroll(line));
        return Parse::done(std::move(out));
    }
    if (k.key == u"g") {
        if (!k2) return Parse::pending();
        if (visual) {
            if (control(*k2, u"a") || is(*k2, {u"="})) return Parse::done(incrementVisual(b, caret, n, true));
            if (is(*k2, {u"-"})) return Parse::done(incrementVisual(b, caret, -n, true));
            if (is(*k2, {u"+"})) return Parse::done(incrementVisual(b, caret, n, false));
            return std::nullopt;
        }
        if (is(*k2, {u"="})) return numberChange(n);
        if (is(*k2, {u"-"})) return numberChange(-n);
        return std::nullopt;
    }
    // The action list is empty because the switch of mode is the whole effect. Stack and typed
    // text are cleared so that nothing from an earlier replace session leaks in, while count and
    // keys are kept for use after this call.
    if (k.key == u"R" && !visual) {
        mode = Mode::replace;
        replaceStack.clear();
        replaceTyped.clear();
        replaceCount = n;
        changeKeys = keys;
        return Parse::done();
    }
    // While a macro is being recorded this branch must stay out of the way, or the q that ends the
    // recording would wait for a second key.
    if (k.key == u"q" && !visual && !recording) {
        if (!k2) return Parse::pending();
        if (is(*k2, {u":", u"/", u"?"})) return Parse::done({Action::commandWindow(k2->key)});
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Parse> Engine::parseExtras(const std::vector<KeyChord>& rest, const Buffer& b,
                                         const Context& ctx, std::optional<char16_t>,
                                         std::optional<std::int64_t> count,
                                         const std::vector<KeyChord>& keys) {
    if (auto r = parseMore(rest, b, ctx, count, keys)) return r;
    if (rest.empty()) return std::nullopt;
    const auto& k = rest[0];
    const KeyChord* k2 = rest.size() > 1 ? &rest[1] : nullptr;
    const bool visual = mode == Mode::visual || mode == Mode::visualLine;
    const bool normal = mode == Mode::normal;
    const auto n = count.value_or(1);
    const auto caret = ctx.caret;

    if (control(k, u"o") && !visual) return Parse::done({Action::jumpBack(n)});
    if (control(k, u"i") && !visual) return Parse::done({Action::jumpForward(n)});
    // Coming from a visual mode the anchor stays, so the block spans the same two ends; from
    // normal mode it starts as the single caret position.
    if (control(k, u"v")) {
        if (visual)
            lastVisual = VisualSelection{anchor, caret, mode};
        else
            anchor = caret;
        mode = Mode::visualBlock;
        return Parse::done(blockActions(b, caret));
    }
    if (!k.modifiers.isEmpty()) return std::nullopt;
    if (visual) {
        if (k.key != u"S") return std::nullopt;
        if (!k2) return Parse::pending();
        lastVisual = VisualSelection{anchor, caret, mode};
        // The range is read before mode is reset, since visualRange takes no mode argument and
        // works from the engine's state.
        auto [r, linewise] = visualRange(b, caret);
        mode = Mode::normal;
        auto d = delimiters(*k2);
        if (!d) return Parse::done();
        // Both offsets refer to the text before the action, so the later one is listed first: with
        // 3 to 6 selected, the closing text goes in at 6, the opening at 3, and the caret stays at
        // 3.
        if (!linewise)
            return Parse::done(
                {Action::edit({insertion(r.end, d->close), insertion(r.start, d->open)}, r.start)});
        // A linewise range ends after the last line's break, so one step back is needed to find
        // that line. For "abc\ndef\n" the end is 8, and the closing text goes in at 7, on a new
        // line of its own.
        auto closeAt = b.lineEnd(std::max(r.start, r.end - 1));
        auto brk = lineBreak(b, r.start);
        return Parse::done({Action::edit({insertion(closeAt, brk + trimBlanks(d->close)),
                                          insertion(b.lineStart(r.start), trimBlanks(d->open) + brk)},
                                         r.start)});
    }
    if (!normal) return std::nullopt;
    if (k.key == u"m") {
        if (!k2) return Parse::pending();
        if (!isLetterKey(k2->key)) return Parse::invalid();
        marks[k2->key[0]] = caret;
        return Parse::done({Action::setMark(k2->key[0], caret)});
    }
    if (k.key == u"q") {
        if (recording) {
            recording = false;
            return Parse::done({Action::recordMacro(std::nullopt)});
        }
        if (!k2) return Parse::pending();
        if (k2->key.size() != 1 || !(u_isalpha(k2->key[0]) || (k2->key[0] >= u'0' && k2->key[0] <= u'9')))
            return Parse::invalid();
        recording = true;
        return Parse::done({Action::recordMacro(k2->key[0])});
    }
    // Only the register name is remembered, not the count: after "3@a", a plain "@@" plays the
    // macro once.
    if (k.key == u"@") {
        if (!k2) return Parse::pending();
        if (k2->key == u"@") {
            if (!lastMacro) return Parse::done({Action::message(u"No previous macro")});
            return Parse::done({Action::playMacro(*lastMacro, n)});
        }
        if (k2->key.size() != 1) return Parse::invalid();
        lastMacro = k2->key[0];
        return Parse::done({Action::playMacro(k2->key[0], n)});
    }
    if (k.key == u"g") {
        if (!k2) return Parse::pending();
        if (!is(*k2, {u"v"})) return std::nullopt;
        if (!lastVisual) return Parse::done();
        mode = lastVisual->mode;
        // The text may have shrunk since the selection was saved, so both ends are held to its
        // length: 40 becomes 25 in a text of 25 units.
        anchor = std::min(b.length(), lastVisual->anchor);
        auto c = std::min(b.length(), lastVisual->caret);
        return Parse::done(mode == Mode::visualBlock ? blockActions(b, c) : visualActions(b, c));
    }
    // Caught here before the operators see it, since they would read "s" as a motion. A lone y, c
    // or d falls through and is answered as pending by operatorCommand.
    if ((k.key == u"y" || k.key == u"c" || k.key == u"d") && k2 && is(*k2, {u"s"}))
        return surroundCommand(k.key, std::vector<KeyChord>(rest.begin() + 2, rest.end()), b, caret, count,
                               keys);
    return std::nullopt;
}

} // namespace quivane::Vim
