#include "OrgCore/Keymap/ISearch.h"

#include <algorithm>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "OrgCore/Support/ChunkedTextUText.h"
#include "OrgCore/Support/Parallel.h"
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

// How far a backward step goes for the forward reach: it tries a match at
// every position, which costs many times a forward scan's step.
constexpr std::int64_t backwardShare = 64;

// The matcher runs over the whole text with transparent, non-anchoring bounds,
// so look-around and "^" see the text outside the searched stretch. A find
// gives up (stopped) once it would try a start beyond `limit`, or once `stop`
// is set: a bound on where a match starts that leaves the matches it does
// find exactly those of an unbounded find.
class Searcher {
  public:
    Searcher(const Regex& regex, const ChunkedText& text)
        : input_(text), length_(static_cast<std::int64_t>(text.size())), matcher_(regex.matcher(input_.get())) {
        UErrorCode status = U_ZERO_ERROR;
        matcher_->setFindProgressCallback(&Searcher::goOn, this, status);
    }

    std::int64_t length() const { return length_; }
    bool stopped() const { return stopped_; }
    // A find ran past the matcher's limits.
    bool failed() const { return failed_; }
    // `earlier` and `index`: a scan of one segment of many, which stops
    // once a segment before it (an index below `index`) has found a match.
    void bound(std::int64_t limit, const std::atomic<bool>* stop, const std::atomic<std::size_t>* earlier = nullptr,
               std::size_t index = 0) {
        limit_ = limit;
        stop_ = stop;
        earlier_ = earlier;
        index_ = index;
    }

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
        if (status == U_REGEX_STOPPED_BY_CALLER) stopped_ = true;
        else if (U_FAILURE(status)) failed_ = true;
        return found && U_SUCCESS(status) ? current() : std::nullopt;
    }

    // Whether a backward scan goes on to try `at`.
    bool goOnTo(std::int64_t at) {
        if (at < limit_ || (stop_ && stop_->load(std::memory_order_relaxed))) stopped_ = true;
        return !stopped_;
    }

  private:
    static UBool goOn(const void* context, int64_t at) {
        auto* self = const_cast<Searcher*>(static_cast<const Searcher*>(context));
        if (at > self->limit_ || (self->stop_ && self->stop_->load(std::memory_order_relaxed)) ||
            (self->earlier_ && self->earlier_->load(std::memory_order_relaxed) < self->index_))
            self->stopped_ = true;
        return !self->stopped_;
    }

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

    ChunkedTextUText input_;
    std::int64_t length_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
    std::int64_t limit_ = ISearch::unlimited;
    const std::atomic<bool>* stop_ = nullptr;
    const std::atomic<std::size_t>* earlier_ = nullptr;
    std::size_t index_ = 0;
    bool stopped_ = false;
    bool failed_ = false;
};

struct Outcome {
    std::optional<ISearch::Range> found;
    bool stopped = false; // neither found nor known to be missing
};

// A scan this long is shared between threads, a segment of this many units each.
constexpr std::int64_t segmentUnits = std::int64_t{1} << 22;
constexpr unsigned segmentThreads = 4;

// The leftmost match starting at or after `from`, from segments of the text
// scanned side by side: each finds the leftmost match that starts in it
// (reading on past its end as far as that match runs), and the first
// segment with one has the answer. A segment whose matcher ran past its
// limits ends the scan there, as it would end a scan of the whole.
Outcome scanInSegments(const Regex& regex, const ChunkedText& text, std::int64_t from, const std::atomic<bool>* stop) {
    const auto length = static_cast<std::int64_t>(text.size());
    const auto count = static_cast<std::size_t>((length - from) / segmentUnits + 1);
    std::vector<std::optional<ISearch::Range>> found(count);
    std::vector<char> failed(count, 0);
    std::atomic<std::size_t> first{count};
    const auto stopped = [&] { return stop && stop->load(std::memory_order_relaxed); };
    const unsigned threads = threadsForShares(static_cast<std::size_t>(length - from),
                                              static_cast<std::size_t>(segmentUnits), segmentThreads);
    forEachOnThreads(count, threads, [&](std::size_t k) {
        if (first.load() < k || stopped()) return;
        const std::int64_t start = from + static_cast<std::int64_t>(k) * segmentUnits;
        const std::int64_t last = k + 1 == count ? length : start + segmentUnits - 1;
        try {
            Searcher searcher(regex, text);
            searcher.bound(last, stop, &first, k);
            const auto match = searcher.find(start);
            failed[k] = searcher.failed();
            if (!match || match->start > last) return;
            found[k] = match;
            std::size_t known = first.load();
            while (k < known && !first.compare_exchange_weak(known, k)) {
            }
        } catch (const RegexError&) {
            failed[k] = 1;
        }
    });
    if (stopped()) return {std::nullopt, true};
    for (std::size_t k = 0; k < count; ++k) {
        if (found[k]) return {found[k], false};
        if (failed[k]) return {};
    }
    return {};
}

// A time-out or any other matcher failure counts as finding nothing: the step fails.
Outcome run(const ISearch::Scan& scan, const ChunkedText& text, std::int64_t reach, const std::atomic<bool>* stop) {
    const auto regex = scan.string.empty() ? std::nullopt : ISearch::pattern(scan.string, scan.regexp);
    if (!regex) return {};
    try {
        Searcher searcher(*regex, text);
        const std::int64_t end = std::min(scan.from, searcher.length());
        if (scan.forward) {
            if (scan.from < 0 || scan.from > searcher.length()) return {};
            // \G matches where the find began, which a segment would move.
            if (reach == ISearch::unlimited && searcher.length() - scan.from > 2 * segmentUnits &&
                !(scan.regexp && scan.string.find(u"\\G") != std::u16string::npos)) {
                searcher.bound(scan.from, stop);
                const auto here = searcher.find(scan.from);
                if (here && here->start == scan.from && !(scan.stepOverEmpty && here->length() == 0))
                    return {here, false};
                return scanInSegments(*regex, text, scan.from + 1, stop);
            }
            searcher.bound(reach == ISearch::unlimited ? reach : scan.from + reach, stop);
            auto found = searcher.find(scan.from);
            // An empty match would repeat forever in place: step over it.
            if (found && scan.stepOverEmpty && found->length() == 0)
                found = scan.from + 1 > searcher.length() ? std::nullopt : searcher.find(scan.from + 1);
            return {found, !found && searcher.stopped()};
        }
        // The first non-empty match that starts exactly at p and ends by the
        // search position, for p from that position down to 0: a match never
        // ends after it.
        searcher.bound(reach == ISearch::unlimited ? -1 : end - reach / backwardShare, stop);
        for (std::int64_t p = end; p >= 0; --p) {
            if (!searcher.goOnTo(p)) return {std::nullopt, true};
            auto found = searcher.lookingAt(p, end);
            if (found && found->length() > 0) return {found, false};
        }
        return {};
    } catch (const RegexError&) {
        return {};
    }
}

std::optional<ISearch::Range> anchoredAt(const Regex& regex, const ChunkedText& text, std::int64_t at) {
    try {
        Searcher searcher(regex, text);
        return searcher.lookingAt(at, searcher.length());
    } catch (const RegexError&) {
        return std::nullopt;
    }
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

void ISearch::search(const ChunkedText& text, std::int64_t from, bool forward, bool stepOverEmpty) {
    Scan scan{state.string, regexp, forward, from, stepOverEmpty};
    const Outcome outcome = run(scan, text, reach, nullptr);
    if (outcome.stopped)
        unfinished = std::move(scan);
    else
        finish(outcome.found);
}

std::optional<ISearch::Range> ISearch::scan(const Scan& scan, const ChunkedText& text, const std::atomic<bool>& stop,
                                            bool& stopped) {
    const Outcome outcome = run(scan, text, unlimited, &stop);
    stopped = outcome.stopped;
    return outcome.found;
}

void ISearch::finish(std::optional<Range> found) {
    unfinished.reset();
    if (found)
        succeed(*found);
    else
        state.failing = true;
}

void ISearch::add(std::u16string_view typed, const ChunkedText& text) {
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

void ISearch::again(bool forward, const ChunkedText& text) {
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
    search(text, state.point, forward, forward);
}

void ISearch::deleteBack() {
    unfinished.reset();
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
