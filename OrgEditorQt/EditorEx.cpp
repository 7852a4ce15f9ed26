// The modal layer's command line: prompts with their shared history, ex
// command lines, going to a line, and substitution with ICU expressions.

#include <algorithm>

#include <QChar>
#include <charconv>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

namespace quivane {

namespace {

// Counted for each prefix separately; once a list outgrows it, the oldest answers go from the
// front.
constexpr std::size_t historyLimit = 100;

// The tab is named because Unicode classes it as a control, not a space separator; no-break and
// ideographic spaces count through their category. Line breaks never count, so trimming leaves
// them in place.
bool blank(char16_t c) { return c == u'\t' || (c != u'\n' && c != u'\r' && QChar(c).category() == QChar::Separator_Space); }

// Text that is all blanks gives an empty string: a runs to the end, and b then has nothing left to
// pass.
std::u16string trimmed(std::u16string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return std::u16string(s.substr(a, b - a));
}

// A decimal integer with an optional sign, within the 64-bit range.
std::optional<std::int64_t> integer(const std::u16string& s) {
    std::string ascii;
    for (char16_t c : s) {
        // Refused before the cast below, which would otherwise cut a wide character down to some
        // unrelated byte.
        if (c > 0x7f) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    // from_chars reads a minus sign but not a plus, so "+12" is parsed from its second character.
    std::size_t from = !ascii.empty() && ascii[0] == '+' ? 1 : 0;
    if (from == ascii.size()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(ascii.data() + from, ascii.data() + ascii.size(), value);
    // Both checks are needed: "12a" parses as 12 but stops early, and a number past 64 bits
    // reports an error.
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

} // namespace

void OrgEditor::prompt(const std::u16string& prefix, bool history) {
    // Without history, a search prefix goes to incremental search and no prompt opens; with
    // history, the same prefix asks for a whole pattern and searches once it is answered.
    if (!history && (prefix == u"/" || prefix == u"?")) {
        startISearch(prefix == u"/", true, true);
        return;
    }
    if (!onPrompt) return;
    Prompt p;
    p.key = prefix;
    p.message = prefix;
    if (history) {
        // Stored oldest first and offered newest first, hence the reversed copy.
        const auto& answers = shared().promptHistory[prefix];
        p.choices.assign(answers.rbegin(), answers.rend());
    }
    p.requireMatch = !history;
    // The answer can come after the editor is gone, so the callback holds a guarded pointer and
    // checks it before anything else.
    QPointer<OrgEditor> self(this);
    ask(p, [self, prefix](std::optional<std::u16string> answer) {
        if (!self || !answer || answer->empty()) return;
        auto& list = shared().promptHistory[prefix];
        // A repeated answer moves to the newest place instead of being listed twice.
        list.erase(std::remove(list.begin(), list.end(), *answer), list.end());
        list.push_back(*answer);
        if (list.size() > historyLimit) list.erase(list.begin(), list.end() - historyLimit);
        if (prefix == u":") {
            self->ex(*answer);
        } else {
            // Built when the answer arrives, so the search starts from where the selection is
            // then, not where it was when the prompt opened.
            Vim::Context context = self->vimContext(self->selection().start);
            context.clipboard.reset();
            context.halfPage = 15;
            context.marks.clear();
            context.visible.reset();
            context.org = false;
            self->applyVim(self->vim_.search(*answer, prefix == u"/", context));
        }
        self->updateCursor();
    });
}

void OrgEditor::ex(const std::u16string& rawLine) {
    std::u16string line = trimmed(rawLine);
    // Tried before the table because it needs a file name: "e notes.org" opens that file, while a
    // bare "e" or "e!" falls through to the revert entry.
    static const Regex edit(u"^e(?:dit)?!?\\s+(.+)$", Regex::dotAll);
    if (auto m = edit.matchAt(line, 0); m && m->end() == static_cast<std::int64_t>(line.size())) {
        if (onOpenFile) onOpenFile(trimmed(m->group(line, 1)));
        return;
    }
    auto app = [&](const char16_t* id) {
        if (onAppCommand) onAppCommand(id);
    };
    auto close = [&] {
        // A view that is its own top-level window has no window around it to close, so nothing
        // happens then.
        if (active_ && active_->window() && active_->window() != active_) active_->window()->close();
    };
    struct Named {
        std::initializer_list<std::u16string_view> names;
        std::function<void()> act;
    };
    const Named named[] = {
        {{u"w", u"write"}, [&] { app(u"app.save"); }},
        {{u"bn", u"bnext"}, [&] { app(u"app.buffer.next"); }},
        {{u"bp", u"bprevious", u"bN", u"bNext"}, [&] { app(u"app.buffer.previous"); }},
        {{u"bd", u"bdelete", u"bd!", u"bw", u"bwipeout"}, [&] { app(u"app.buffer.kill"); }},
        {{u"b", u"buffer", u"ls", u"buffers", u"files"}, [&] { app(u"app.buffer.switch"); }},
        {{u"e", u"edit", u"e!", u"edit!"}, [&] { app(u"app.revert"); }},
        {{u"q", u"quit", u"q!"}, close},
        {{u"wq", u"x", u"wq!"}, [&] {
             app(u"app.save");
             close();
         }},
        {{u"noh", u"nohlsearch"}, [] {}},
    };
    for (const auto& n : named) {
        // A name must be the entire trimmed line: "w" saves, but "w notes" matches no entry,
        // number or substitution and ends in the message at the bottom. An entry with an empty
        // action still counts as handled.
        if (std::find(n.names.begin(), n.names.end(), line) != n.names.end()) {
            n.act();
            return;
        }
    }
    if (auto number = integer(line)) {
        const std::u16string& text = text_->text();
        std::int64_t length = text_->length();
        std::int64_t offset = 0;
        for (std::int64_t i = 1; i < *number; ++i) {
            std::int64_t next = lineRange(text, offset, offset).end;
            // A number past the end stops at the start of the last line that has text: in
            // "a\nb\n", 9 gives offset 2.
            if (next >= length) break;
            offset = next;
        }
        placeCaret(offset);
        if (active_) active_->scrollToOffset(offset);
        return;
    }
    // Escaped slashes stay inside their part: "%s/a\/b/c/g" gives the whole text, pattern a\/b,
    // replacement c and flags g. The last slash may be left out.
    static const Regex substitution(u"^(%?)s/((?:[^/\\\\]|\\\\.)*)/((?:[^/\\\\]|\\\\.)*)/?([gi]*)$", Regex::dotAll);
    // The end is checked as well because $ also matches just before a closing line break.
    if (auto m = substitution.matchAt(line, 0); m && m->end() == static_cast<std::int64_t>(line.size())) {
        substitute(m->end(1) > m->start(1), std::u16string(m->group(line, 2)), std::u16string(m->group(line, 3)),
                   std::u16string(m->group(line, 4)));
        return;
    }
    messageUser(u"Not an editor command: " + line);
}

// All matches are found against the unchanged text and applied together at the end, so a failure
// midway changes nothing and one undo takes back the whole substitution.
void OrgEditor::substitute(bool whole, const std::u16string& pattern, const std::u16string& replacement,
                           const std::u16string& flags) {
    bool all = flags.find(u'g') != std::u16string::npos;
    std::uint32_t options = flags.find(u'i') != std::u16string::npos ? Regex::caseInsensitive : Regex::none;
    auto regex = Regex::tryCompile(pattern, options);
    if (!regex) {
        messageUser(u"Invalid pattern: " + pattern);
        return;
    }
    const std::u16string& text = text_->text();
    std::int64_t length = text_->length();
    TextRange region{0, length};
    if (!whole) {
        std::int64_t caret = std::min(selection().start, length);
        region = lineRange(text, caret, caret);
    }
    // This borrows the text's buffer without copying it, so the text must not be edited while the
    // matcher is in use.
    icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    std::vector<TextEdit> edits;
    try {
        auto matcher = regex->matcher(input);
        UErrorCode status = U_ZERO_ERROR;
        // The replacement for the current match: "\digit" and "$digit" insert
        // that group, a backslash makes the next character literal.
        auto expand = [&] {
            std::u16string out;
            for (std::size_t i = 0; i < replacement.size(); ++i) {
                char16_t c = replacement[i];
                bool escape = c == u'\\' || c == u'$';
                // Only one digit is read: "$12" is group 1 followed by a 2, and group 0 is the
                // whole match. With (\w+)=(\w+) and "$2=$1", "a=b" becomes "b=a".
                if (escape && i + 1 < replacement.size() && replacement[i + 1] >= u'0' && replacement[i + 1] <= u'9') {
                    int group = replacement[++i] - u'0';
                    UErrorCode gs = U_ZERO_ERROR;
                    // A group number the pattern doesn't have inserts nothing, though its two
                    // characters are still consumed.
                    if (group <= matcher->groupCount()) {
                        icu::UnicodeString g = matcher->group(group, gs);
                        if (U_SUCCESS(gs)) out.append(reinterpret_cast<const char16_t*>(g.getBuffer()), static_cast<std::size_t>(g.length()));
                    }
                } else if (c == u'\\' && i + 1 < replacement.size()) {
                    out += replacement[++i];
                } else {
                    // A backslash at the very end, or a dollar sign with no digit after it, is
                    // kept as typed.
                    out += c;
                }
            }
            return out;
        };
        for (std::int64_t at = region.start; at < region.end;) {
            TextRange line = lineRange(text, at, at);
            // Stops the loop if a line gives no progress, which would otherwise repeat forever.
            if (line.end <= at) break;
            // Limiting the matcher to one line keeps matches from running into the next and lets ^
            // and $ match at each line's edges.
            matcher->region(static_cast<int32_t>(line.start), static_cast<int32_t>(line.end), status);
            while (U_SUCCESS(status) && matcher->find(status)) {
                std::int64_t s = matcher->start(status), e = matcher->end(status);
                edits.push_back({{s, e}, expand()});
                // Without g, each line gives at most its first match: replacing a in "aa\naa" over
                // the whole text makes two edits, with g four.
                if (!all) break;
            }
            // A match that fails partway also ends the inner loop, so the status must be checked
            // here to tell it from running out of matches.
            if (U_FAILURE(status)) throw RegexError("The pattern ran too long");
            at = line.end;
        }
    } catch (const std::exception&) {
        messageUser(u"Invalid pattern: " + pattern);
        return;
    }
    if (edits.empty()) {
        messageUser(u"Pattern not found: " + pattern);
        return;
    }
    applyEdits(edits);
    std::u16string count = utf8ToUtf16(std::to_string(edits.size()));
    messageUser(count + (edits.size() == 1 ? u" substitution" : u" substitutions"));
}

} // namespace quivane
