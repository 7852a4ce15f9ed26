#include "OrgCore/Keymap/ISearch.h"

#include <algorithm>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

bool hasUpperCase(std::u16string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t units = 1;
        if (isUppercaseScalar(scalarAt(s, i, &units))) return true;
        i += units ? units : 1;
    }
    return false;
}

bool needsEscape(char16_t c) {
    return c < 0x80 && c > 0x20 && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') &&
           !(c >= u'A' && c <= u'Z');
}

std::u16string literalPattern(std::u16string_view string) {
    std::u16string out;
    for (char16_t c : string) {
        if (c == u' ') {
            out += u"[ \\t]+";
            continue;
        }
        if (needsEscape(c)) out += u'\\';
        out += c;
    }
    return out;
}

// The matcher runs over the whole text with transparent, non-anchoring bounds,
// so look-around and "^" see the text outside the searched stretch.
class Searcher {
  public:
    Searcher(const Regex& regex, std::u16string_view text)
        : input_(false, text.data(), static_cast<int32_t>(text.size())),
          length_(static_cast<std::int64_t>(text.size())), matcher_(regex.matcher(input_)) {}

    std::int64_t length() const { return length_; }

    // A match starting exactly at `at` that ends at or before `limit`.
    std::optional<ISearch::Range> lookingAt(std::int64_t at, std::int64_t limit) {
        if (!setRegion(at, limit)) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher_->lookingAt(status);
        return found && U_SUCCESS(status) ? current() : std::nullopt;
    }

    // The leftmost match that starts at or after `from`.
    std::optional<ISearch::Range> find(std::int64_t from) {
        if (!setRegion(from, length_)) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher_->find(status);
        return found && U_SUCCESS(status) ? current() : std::nullopt;
    }

  private:
    bool setRegion(std::int64_t start, std::int64_t limit) {
        if (start < 0 || start > limit || limit > length_) return false;
        UErrorCode status = U_ZERO_ERROR;
        matcher_->region(start, limit, status);
        matcher_->useTransparentBounds(true);
        matcher_->useAnchoringBounds(false);
        return U_SUCCESS(status);
    }

    std::optional<ISearch::Range> current() const {
        UErrorCode status = U_ZERO_ERROR;
        const std::int64_t s = matcher_->start64(status);
        const std::int64_t e = matcher_->end64(status);
        if (U_FAILURE(status)) return std::nullopt;
        return ISearch::Range{s, e};
    }

    icu::UnicodeString input_;
    std::int64_t length_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

// A time-out or any other matcher failure counts as finding nothing: the step fails.
template <typename F> std::optional<ISearch::Range> guarded(F&& f) {
    try {
        return f();
    } catch (const RegexError&) {
        return std::nullopt;
    }
}

std::optional<ISearch::Range> forwardSearch(const Regex& regex, std::u16string_view text, std::int64_t from) {
    return guarded([&]() -> std::optional<ISearch::Range> {
        Searcher searcher(regex, text);
        if (from < 0 || from > searcher.length()) return std::nullopt;
        return searcher.find(from);
    });
}

// The first non-empty match that starts exactly at p and ends by the search
// position, for p from that position down to 0: a match never ends after it.
std::optional<ISearch::Range> backwardSearch(const Regex& regex, std::u16string_view text,
                                             std::int64_t from) {
    return guarded([&]() -> std::optional<ISearch::Range> {
        Searcher searcher(regex, text);
        const std::int64_t end = std::min(from, searcher.length());
        for (std::int64_t p = end; p >= 0; --p) {
            auto found = searcher.lookingAt(p, end);
            if (found && found->length() > 0) return found;
        }
        return std::nullopt;
    });
}

std::optional<ISearch::Range> anchoredAt(const Regex& regex, std::u16string_view text, std::int64_t at) {
    return guarded([&]() -> std::optional<ISearch::Range> {
        Searcher searcher(regex, text);
        return searcher.lookingAt(at, searcher.length());
    });
}

} // namespace

ISearch::ISearch(std::int64_t o, bool forward, std::optional<std::u16string> p, bool r)
    : origin(o), previous(std::move(p)), regexp(r), barrier(o) {
    state.forward = forward;
    state.point = o;
}

std::u16string ISearch::message() const {
    std::u16string text;
    if (state.failing) text += u"failing ";
    if (state.overwrapped)
        text += u"overwrapped ";
    else if (state.wrapped)
        text += u"wrapped ";
    text += regexp ? u"regexp I-search" : u"I-search";
    if (!state.forward) text += u" backward";
    if (text[0] >= u'a' && text[0] <= u'z') text[0] = static_cast<char16_t>(text[0] - u'a' + u'A');
    return text + u": " + state.string;
}

std::optional<Regex> ISearch::pattern(std::u16string_view string, bool isRegexp) {
    std::uint32_t flags = Regex::multiline;
    if (!hasUpperCase(string)) flags |= Regex::caseInsensitive;
    return Regex::tryCompile(isRegexp ? std::u16string(string) : literalPattern(string), flags);
}

void ISearch::succeed(Range found) {
    state.match = found;
    state.failing = false;
    state.point = state.forward ? found.end : found.start;
    if (state.wrapped && (state.forward ? found.start >= origin : origin >= found.end))
        state.overwrapped = true;
}

void ISearch::search(std::u16string_view text, std::int64_t from, bool forward) {
    const auto regex = state.string.empty() ? std::nullopt : pattern(state.string, regexp);
    std::optional<Range> found;
    if (regex) found = forward ? forwardSearch(*regex, text, from) : backwardSearch(*regex, text, from);
    if (found)
        succeed(*found);
    else
        state.failing = true;
}

void ISearch::add(std::u16string_view typed, std::u16string_view text) {
    history.push_back(state);
    state.string += typed;
    // A longer string cannot match where a shorter one failed.
    if (history.back().failing) return;
    if (state.forward) {
        // The match grows in place while its start still matches.
        search(text, state.match ? state.match->start : state.point, true);
        return;
    }
    const std::int64_t bound = std::min(barrier, origin);
    if (!state.string.empty()) {
        if (const auto regex = pattern(state.string, regexp)) {
            const auto here = anchoredAt(*regex, text, state.point);
            if (here && here->length() > 0 && here->end <= bound) {
                succeed(*here);
                return;
            }
        }
    }
    search(text, state.match ? std::min(state.match->end + 1, bound) : state.point, false);
}

void ISearch::again(bool forward, std::u16string_view text) {
    history.push_back(state);
    if (state.string.empty()) {
        state.forward = forward;
        if (!previous || previous->empty()) return;
        state.string = *previous;
        search(text, state.point, forward);
        return;
    }
    if (forward != state.forward) {
        // Turning round finds the same match again and puts point at its other end.
        state.forward = forward;
        barrier = state.point;
        if (!state.match) return;
        search(text, forward ? state.match->start : state.match->end, forward);
        return;
    }
    if (state.failing) {
        state.wrapped = true; // stays set even when the wrapped search fails
        search(text, forward ? 0 : static_cast<std::int64_t>(text.size()), forward);
        return;
    }
    if (!forward) {
        search(text, state.point, false);
        return;
    }
    const auto regex = pattern(state.string, regexp);
    auto found = regex ? forwardSearch(*regex, text, state.point) : std::nullopt;
    // An empty match would repeat forever in place: step over it.
    if (found && found->length() == 0) found = forwardSearch(*regex, text, state.point + 1);
    if (found)
        succeed(*found);
    else
        state.failing = true;
}

void ISearch::deleteBack() {
    if (history.empty()) return;
    state = history.back();
    history.pop_back();
}

bool ISearch::abort() {
    if (!state.failing) return false;
    while (state.failing && !history.empty()) {
        state = history.back();
        history.pop_back();
    }
    return true;
}

} // namespace quivane
