#pragma once
// A stand-in editor for the engine's tests: it keeps a text and a caret,
// feeds chords and carries out the edit, move and clipboard actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "OrgCore/Keymap/Keys.h"
#include "OrgCore/Keymap/Vim/Engine.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Vim {

inline void PrintTo(const Action& a, std::ostream* os) {
    *os << "Action{" << static_cast<int>(a.kind) << ", value " << a.value << ", text \""
        << utf16ToUtf8(a.text) << "\", range " << a.range.start << ".." << a.range.end << ", edits";
    for (const auto& e : a.edits)
        *os << " [" << e.range.start << ".." << e.range.end << " -> \"" << utf16ToUtf8(e.replacement)
            << "\"]";
    *os << "}";
}

// Text with the caret written as "|".
struct Marked {
    std::u16string text;
    std::int64_t caret = 0;
    static Marked of(std::u16string_view s) {
        Marked m;
        auto bar = s.find(u'|');
        m.caret = bar == std::u16string_view::npos ? 0 : static_cast<std::int64_t>(bar);
        m.text = std::u16string(s);
        if (bar != std::u16string_view::npos) m.text.erase(bar, 1);
        return m;
    }
    std::u16string show() const {
        auto s = text;
        s.insert(static_cast<size_t>(std::clamp<std::int64_t>(caret, 0, static_cast<std::int64_t>(s.size()))),
                 u"|");
        return s;
    }
};

inline std::vector<KeyChord> chords(std::u16string_view text) {
    auto k = KeySequence::parse(text);
    return k ? *k : std::vector<KeyChord>{};
}

inline std::u16string applied(std::u16string text, std::vector<TextEdit> edits) {
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.range.start > b.range.start; });
    for (const auto& e : edits)
        text.replace(static_cast<size_t>(e.range.start), static_cast<size_t>(e.range.end - e.range.start),
                     e.replacement);
    return text;
}

struct Session {
    Engine vim;
    std::u16string text;
    std::int64_t caret = 0;
    std::optional<std::u16string> clipboard;
    bool org = false;
    std::map<char16_t, std::int64_t> marks;
    std::optional<Range> visible;
    Actions last; // every action of the latest keys()
    std::vector<Range> selection;

    explicit Session(std::u16string_view marked) {
        auto m = Marked::of(marked);
        text = m.text;
        caret = m.caret;
    }

    Context context() const {
        auto c = Context::of(text, caret);
        c.clipboard = clipboard;
        c.org = org;
        c.marks = marks;
        c.visible = visible;
        return c;
    }

    // Every edit must lie inside the text, keep surrogate pairs whole and not
    // overlap another edit of the same action.
    bool sound(const std::vector<TextEdit>& edits) const {
        auto size = static_cast<std::int64_t>(text.size());
        auto splits = [&](std::int64_t p) {
            return p > 0 && p < size && text[static_cast<size_t>(p)] >= 0xDC00 &&
                   text[static_cast<size_t>(p)] <= 0xDFFF && text[static_cast<size_t>(p - 1)] >= 0xD800 &&
                   text[static_cast<size_t>(p - 1)] <= 0xDBFF;
        };
        auto sorted = edits;
        std::sort(sorted.begin(), sorted.end(),
                  [](const TextEdit& x, const TextEdit& y) { return x.range.start < y.range.start; });
        for (size_t i = 0; i < sorted.size(); ++i) {
            const auto& r = sorted[i].range;
            if (r.start < 0 || r.start > r.end || r.end > size || splits(r.start) || splits(r.end))
                return false;
            if (i && sorted[i - 1].range.end > r.start) return false;
        }
        return true;
    }

    void perform(const Action& a) {
        switch (a.kind) {
        case Action::Kind::edit:
            if (!sound(a.edits)) {
                ADD_FAILURE() << "unsound edit in " << utf16ToUtf8(show());
                return;
            }
            text = applied(text, a.edits);
            caret = std::clamp<std::int64_t>(a.value, 0, static_cast<std::int64_t>(text.size()));
            break;
        case Action::Kind::move:
            caret = std::clamp<std::int64_t>(a.value, 0, static_cast<std::int64_t>(text.size()));
            break;
        case Action::Kind::setClipboard:
            clipboard = a.text;
            break;
        case Action::Kind::select:
            selection = {a.range};
            break;
        case Action::Kind::selectBlock:
            selection = a.ranges;
            break;
        default:
            break;
        }
    }

    // Feeds space-separated chords ("d 2 w", "C-v", "ESC"), carrying out
    // what the engine asks.
    Session& keys(std::u16string_view seq) {
        last.clear();
        auto k = KeySequence::parse(seq);
        EXPECT_TRUE(k.has_value()) << utf16ToUtf8(std::u16string(seq));
        if (!k) return *this;
        for (const auto& chord : *k)
            for (const auto& a : vim.feed(chord, context())) {
                perform(a);
                last.push_back(a);
            }
        return *this;
    }

    // Typing in insert mode, as the editor does it.
    Session& type(std::u16string_view s) {
        text.insert(static_cast<size_t>(caret), s);
        caret += static_cast<std::int64_t>(s.size());
        vim.inserted(s);
        return *this;
    }

    std::u16string show() const { return Marked{text, caret}.show(); }
};

// A table row of key tests: the marked text before, the keys fed, the marked
// text after.
struct KeyCase {
    std::u16string before, keys, after;
};

// Runs each row in a fresh session; `settled` also asks that no keys are left
// pending at the end.
inline void runKeyCases(const std::vector<KeyCase>& cases, bool settled = true) {
    for (const auto& c : cases) {
        Session s(c.before);
        s.keys(c.keys);
        EXPECT_EQ(utf16ToUtf8(s.show()), utf16ToUtf8(Marked::of(c.after).show()))
            << utf16ToUtf8(c.before) << " / " << utf16ToUtf8(c.keys);
        if (settled) {
            EXPECT_TRUE(s.vim.pending.empty()) << utf16ToUtf8(c.keys);
        }
    }
}

} // namespace quivane::Vim
