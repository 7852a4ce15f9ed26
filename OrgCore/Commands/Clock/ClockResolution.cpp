/*
 * Decides what happens to a clock with idle time, and finds the CLOCK lines that are still running
 * in a text. For the first part, `menu` shows the keys, `input` tells which prompt a key needs,
 * and `plan` turns the key and the answer into a list of steps without carrying them out. For the
 * second, a fast scan of the raw text rules out most input before the syntax tree is walked. The
 * two trackers keep the last tree and what was found in it, sorted by offset, and after an edit
 * read again just the sections that differ. Each update needs the text its tree was parsed from.
 */
#include "OrgCore/Commands/Clock/ClockResolution.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <unordered_map>

#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Syntax/SectionChange.h"

namespace quivane::ClockResolution {

namespace {

constexpr std::u16string_view unexpected = u"Unexpected, please report this as a bug";

bool oneOf(char32_t key, std::u32string_view set) {
    return set.find(key) != std::u32string_view::npos;
}

} // namespace

// The base class gets one fixed text; what tells one failure from another is kept in `message_`.
Failure::Failure(std::u16string message)
    : UserError("clock resolution failed"), message_(std::move(message)) {}

// The same thirteen keys as the rows of `menu`, in another order. A key added here needs a row
// there, and a branch in `plan` unless it is meant to do nothing.
const std::vector<char32_t>& keys() {
    static const std::vector<char32_t> list{U'j', U'J', U'k', U'K', U't', U'T', U'g',
                                            U'G', U'S', U's', U'C', U'i', U'q'};
    return list;
}

const FastSelection& menu() {
    static const FastSelection selection = [] {
        const std::pair<char32_t, std::u16string_view> rows[] = {
            {U'i', u"Ignore this question; the same as keeping all the idle time"},
            {U'q', u"Ignore this question; the same as keeping all the idle time"},
            {U'k', u"Keep X minutes of the idle time (default is all)"},
            {U'K', u"Keep X minutes of the idle time, then clock out"},
            {U't', u"Like k, but ask for the time you got distracted"},
            {U'T', u"Like t, then clock out"},
            {U'g', u"Got back X minutes ago: clock out at the start of idling, in again X minutes ago"},
            {U'G', u"Like g, but stay clocked out"},
            {U's', u"Subtract the idle time from the current clock"},
            {U'S', u"Subtract the idle time and clock out"},
            {U'C', u"Cancel the open clock altogether, as though you never clocked in"},
            {U'j', u"Jump to the clock to make manual adjustments"},
            {U'J', u"Clock out now, then jump to the clock"},
        };
        FastSelection menu;
        for (const auto& [key, text] : rows) {
            menu.items.push_back(FastSelection::option(key, std::u16string(text)));
            menu.items.push_back(FastSelection::newline());
        }
        return menu;
    }();
    return selection;
}

// Nothing means the key needs no answer. The date asked for with t and T has to become minutes
// counted from `lastValid` before it reaches `plan`, which reads `given` for these keys just as it
// does for k and K.
std::optional<Input> input(char32_t key) {
    if (key == U'k' || key == U'K') return Input{Input::Kind::minutes, u"Keep how many minutes"};
    if (key == U'g' || key == U'G') return Input{Input::Kind::minutes, u"Got back how many minutes ago"};
    if (key == U't' || key == U'T') return Input{Input::Kind::date, {}};
    return std::nullopt;
}

// Whole minutes, with the rest dropped: 119,999 ms are 119 s, which count as 1 minute.
std::int64_t minutes(Instant from, Instant to) {
    const auto ms = (to - from).count();
    return floorDiv(floorDiv(ms, 1000), 60);
}

std::int64_t defaultMinutes(Instant lastValid, Instant now) {
    return minutes(lastValid, now);
}

// `given` means minutes kept after `lastValid` for k, K, t and T, and minutes before `now` for g
// and G; other keys ignore it. The examples below take `lastValid` as 10:00 and `now` as 10:30.
// Throws Failure when a needed number is missing or the resulting time is not acceptable.
Plan plan(char32_t key, std::optional<std::int64_t> given, Instant start, Instant lastValid, Instant now,
          bool active, bool clockingIn, std::optional<std::int64_t> defaultGiven) {
    Plan result;
    if (key == U'j') {
        result.jump = true;
        return result;
    }
    if (key == U'J') {
        result.steps = {Step::out(now)};
        result.jump = true;
        return result;
    }
    // The keys i and q end here with an empty plan, as does any key not known: the clock is left
    // as it is.
    if (!oneOf(key, U"kKgGsSCtT")) return result;

    // The number that stands for all the idle time, 30 in the example. A default passed in wins
    // over the computed one, so the answer is compared with that number even if `now` has moved on
    // since.
    const std::int64_t d = defaultGiven ? *defaultGiven : defaultMinutes(lastValid, now);
    const std::optional<std::int64_t> keep = oneOf(key, U"kKtT") ? given : std::nullopt;
    const std::optional<std::int64_t> gotBack = oneOf(key, U"gG") ? given : std::nullopt;
    const bool subtract = key == U's' || key == U'S';
    // Subtracting the idle time from a clock that ran under 45 seconds would leave next to
    // nothing, so s and S cancel such a clock instead. Started at 9:59:30 with `lastValid` at
    // 10:00:00, it ran 30 seconds and is cancelled.
    const bool barelyStarted = subtract && (lastValid - start) < std::chrono::seconds(45);

    enum class Target { time, cancel, now } target;
    Instant time{};
    // Minutes come from the user: out-of-range values are refused rather
    // than wrapped.
    auto shifted = [&](Instant base, std::int64_t m) {
        // 2^40 minutes are about 6.6e16 milliseconds, well within 64 bits, so the conversion below
        // the check cannot overflow.
        constexpr std::int64_t limit = std::int64_t(1) << 40;
        if (m > limit || m < -limit) throw Failure(u"RESOLVE-TO must refer to a time in the past");
        return base + std::chrono::minutes(m);
    };
    // This test has to come first: a barely started clock also has `subtract` set and would
    // otherwise be closed at `lastValid` by the next branch.
    if (key == U'C' || barelyStarted) {
        target = Target::cancel;
    } else if (subtract || gotBack == 0) {
        target = Target::time;
        time = lastValid;
    } else if ((keep && *keep == d) || (gotBack && *gotBack == d)) {
        // The answer covers the whole idle span, so there is nothing to cut out and no time to
        // compute.
        target = Target::now;
    } else if (keep) {
        target = Target::time;
        // Keeping 10 minutes gives 10:10.
        time = shifted(lastValid, *keep);
    } else if (gotBack) {
        target = Target::time;
        // Back 10 minutes ago gives 10:20, the time at which work went on, not the time at which
        // the old clock ends.
        time = shifted(now, -*gotBack);
    } else {
        // Reached by k, K, t, T, g and G when `given` is empty.
        throw Failure(std::u16string(unexpected));
    }

    // For g and G the old clock ends where idling began, while `time` is the start of the next
    // one. For the other keys `time` itself ends the old clock.
    const std::optional<Instant> clockOutTime = gotBack ? std::optional<Instant>(lastValid) : std::nullopt;
    // These capital keys leave no clock running afterwards.
    const bool close = oneOf(key, U"KGST");
    // `barelyStarted` holds for s and S alone, so this is true just for s: the clock is cancelled
    // and a new one starts at `now`, while S stops after cancelling.
    const bool restart = barelyStarted && !oneOf(key, U"KGSC");

    switch (target) {
    case Target::cancel:
        result.steps = {Step::cancelling()};
        if (restart && !clockingIn) result.steps.push_back(Step::in(now));
        break;
    case Target::now:
        // With an active clock and a key such as k, neither branch applies and the plan stays
        // empty: the running clock already counts all the idle time.
        if (clockingIn || close)
            result.steps = {Step::out(now)};
        else if (!active)
            result.steps = {Step::resuming()};
        break;
    case Target::time:
        // Keeping 40 of 30 idle minutes would end the clock at 10:40, and a negative number for g
        // would start one in the future; both are refused here.
        if (time > now) throw Failure(u"RESOLVE-TO must refer to a time in the past");
        result.steps = {Step::out(clockOutTime.value_or(time))};
        if (!clockingIn) {
            if (close) {
                // `setsLeftover` is true even when `leftover` is empty, as it is for G, so the two
                // must be read together. K with 10 minutes leaves 10:10 there.
                result.setsLeftover = true;
                result.leftover = clockOutTime ? std::nullopt : std::optional<Instant>(time);
            } else {
                // k with 10 minutes gives out at 10:10 and in at 10:30; g with 10 gives out at
                // 10:00 and in at 10:20.
                result.steps.push_back(Step::in(clockOutTime ? time : now));
            }
        }
        break;
    }
    return result;
}

std::optional<Instant> date(std::u16string_view text, const CalendarContext& calendar) {
    return timestampInstant(calendar, text);
}

namespace {

// The rule is in ASCII alone, so it reads UTF-16 and UTF-8 alike.
template <typename Char> bool mayHoldOpen(std::basic_string_view<Char> text) {
    // A running line's stamp is followed by blanks to the line's end; a
    // closed line's by "--" and its end stamp.
    constexpr Char head[] = {'C', 'L', 'O', 'C', 'K', ':', ' ', '['};
    // The array has no terminating zero, so the length must be passed along; it is 8.
    const std::basic_string_view<Char> key(head, std::size(head));
    constexpr Char ends[] = {']', '\n'};
    const std::basic_string_view<Char> stops(ends, std::size(ends));
    // Open files of megabytes are read on every save: the search (Horspool's)
    // looks at the unit under the key's last place and skips by up to the
    // key's length instead of stopping at every 'C'.
    constexpr std::size_t n = std::size(head);
    std::array<std::uint8_t, 128> skip{};
    skip.fill(n);
    // The last unit is left out, since its skip would be 0 and the search would stand still. A
    // repeated unit keeps its later place: 'C' stands at 0 and 3 and gets 7 - 3 = 4, the shorter
    // skip, so that no match is jumped over.
    for (std::size_t i = 0; i + 1 < n; ++i)
        skip[static_cast<std::size_t>(head[i])] = static_cast<std::uint8_t>(n - 1 - i);
    const auto next = [&](std::size_t from) {
        for (std::size_t at = from; at + n <= text.size();) {
            // Bytes of UTF-8 above 127 may be negative as plain `char` and would then index before
            // the table. Made unsigned, they fail the size test and skip the full key length, as
            // the key is all ASCII.
            const auto last = static_cast<std::make_unsigned_t<Char>>(text[at + n - 1]);
            if (last == static_cast<std::make_unsigned_t<Char>>(head[n - 1]) && text.substr(at, n) == key)
                return at;
            at += last < skip.size() ? skip[last] : n;
        }
        return text.npos;
    };
    for (std::size_t at = next(0); at != text.npos; at = next(at + 1)) {
        const std::size_t close = text.find_first_of(stops, at + key.size());
        if (close == text.npos || text[close] == Char('\n')) continue;
        // "CLOCK: [x]" at the end of the text or before a blank counts, "CLOCK: [x]--[y]" does
        // not. "CLOCK: [x] word" counts too, so true means only that a closer look is needed,
        // while false rules out a running line.
        if (close + 1 >= text.size() || text[close + 1] != Char('-')) return true;
    }
    return false;
}

} // namespace

bool mayHoldOpenClocks(std::u16string_view text) {
    return mayHoldOpen(text);
}

bool mayHoldOpenClocks(std::string_view utf8) {
    return mayHoldOpen(utf8);
}

std::vector<OpenClock> openClocks(std::u16string_view text) {
    // Spares the parse for a text that cannot hold a running line.
    if (!mayHoldOpenClocks(text)) return {};
    return openClocks(OrgParser::parse(text, OrgSettings::defaults()));
}

namespace {

// The running lines among the node and the nodes below it, in text order.
void collectOpenClocks(const SyntaxNode& top, std::vector<OpenClock>& out) {
    // Group 1 is the stamp without its brackets. Nothing but blanks may follow it, which keeps
    // closed lines out.
    static const Regex open(u"^[ \\t]*CLOCK: \\[([^\\]]+)\\][ \\t]*$");
    std::vector<SyntaxNode> stack{top};
    while (!stack.empty()) {
        const SyntaxNode node = stack.back();
        stack.pop_back();
        if (node.kind() == SyntaxKind::clock) {
            std::u16string line = node.text();
            while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r'))
                line.pop_back();
            while (!line.empty() && (line.front() == u'\n' || line.front() == u'\r'))
                line.erase(0, 1);
            // The match has to reach the end of the stripped line. The offset kept is the node's
            // own, even when line breaks were removed from the front of its text.
            if (const auto m = open.matchAt(line, 0); m && m->end() == static_cast<std::int64_t>(line.size()))
                out.push_back({std::u16string(m->group(line, 1)), node.offset()});
            continue;
        }
        const auto children = node.children();
        // Pushed last to first, so that the first child is popped first and the lines come out in
        // text order. The trackers' binary searches depend on that order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
}

} // namespace

std::vector<OpenClock> openClocks(const OrgTree& tree) {
    std::vector<OpenClock> out;
    collectOpenClocks(tree.root(), out);
    return out;
}

namespace {

// The units [from, to) of a text held either way, and the whole of it.
std::u16string_view unitsOf(std::u16string_view text, std::size_t from, std::size_t to) {
    return text.substr(from, to - from);
}
// Returns a string of its own, unlike the view above, so a view of the result lasts no longer than
// the expression that made it.
std::u16string unitsOf(const ChunkedText& text, std::size_t from, std::size_t to) { return text.substr(from, to - from); }
char16_t unitAt(std::u16string_view text, std::size_t at) { return text[at]; }
char16_t unitAt(const ChunkedText& text, std::size_t at) { return text.at(at); }

// Whether the text of one top-level section may hold a running line: read to
// the end of its last line, which the line's test may look at.
template <typename Text> bool sectionMayHold(const Text& text, TextRange section) {
    const auto size = static_cast<std::int64_t>(text.size());
    const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(section.start, 0, size));
    auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(section.end, 0, size));
    // Cut right after the "]" of "CLOCK: [x]--[y]", a closed line would look like a running one,
    // so the range is extended to the line's end.
    if (end > start && unitAt(text, end - 1) != u'\n') {
        const std::size_t feed = text.find(u'\n', end);
        end = feed == std::u16string_view::npos ? text.size() : feed + 1;
    }
    return end > start && mayHoldOpenClocks(unitsOf(text, start, end));
}


// The sections of an old tree's changed span by node, with where each
// began. An edit at each end of a document leaves the sections between
// them the same nodes, only moved: what was found in one holds still, so
// that a large text is not read again between the two edits.
std::unordered_map<const GreenNode*, std::int64_t> sectionsBefore(const OrgTree& before, const SectionChange& change) {
    std::unordered_map<const GreenNode*, std::int64_t> out;
    if (change.oldEnd <= change.start) return out;
    // If one node stands at several places, `emplace` keeps the first. Any of them would do,
    // because the same node has the same lines at the same distance from its start.
    for (const SyntaxNode& section : before.root().childrenOverlapping({change.start, change.oldEnd}))
        out.emplace(section.green().get(), section.offset());
    return out;
}

// Where a section of the new tree stood in the old one, when it is the same
// node and ends its last line (so that no text after it was read with it).
template <typename Text>
std::optional<std::int64_t> sameBefore(const std::unordered_map<const GreenNode*, std::int64_t>& before,
                                       const Text& text, const SyntaxNode& section) {
    const auto found = before.find(section.green().get());
    if (found == before.end()) return std::nullopt;
    const TextRange r = section.range();
    if (r.end <= r.start || r.end > static_cast<std::int64_t>(text.size()) ||
        unitAt(text, static_cast<std::size_t>(r.end - 1)) != u'\n')
        return std::nullopt;
    return found->second;
}

} // namespace

const std::vector<OpenClock>& OpenClocksTracker::update(std::u16string_view text, const OrgTree& tree) {
    return updateFrom(text, tree);
}

const std::vector<OpenClock>& OpenClocksTracker::update(const ChunkedText& text, const OrgTree& tree) {
    return updateFrom(text, tree);
}

template <typename Text>
const std::vector<OpenClock>& OpenClocksTracker::updateFrom(const Text& text, const OrgTree& tree) {
    // Trees read with different settings are not compared; the whole text is then read again,
    // marked by an old end of -1.
    const bool comparable = tree_ && tree_->green() && tree.green() && tree_->settings() == tree.settings();
    const std::optional<SectionChange> change =
        comparable ? changedSections(*tree_->green(), *tree.green())
                   : SectionChange{0, -1, static_cast<std::int64_t>(text.size())};
    if (!change) return clocks_;
    if (change->oldEnd < 0) {
        tree_ = tree;
        clocks_ = mayHoldOpenClocks(unitsOf(text, 0, text.size())) ? openClocks(tree) : std::vector<OpenClock>{};
        return clocks_;
    }
    // Has to be built before `tree_` is replaced. Both trees are alive at this point, so an equal
    // address means a shared node; later the addresses are compared but not followed.
    const auto before = sectionsBefore(*tree_, *change);
    tree_ = tree;
    // A line lies in one top-level section: those of the changed sections
    // go, those after them move with the text. A section the old tree held
    // too keeps its lines, moved.
    std::vector<OpenClock> fresh;
    if (change->newEnd > change->start) {
        for (const SyntaxNode& section : tree.root().childrenOverlapping({change->start, change->newEnd})) {
            if (const std::optional<std::int64_t> was = sameBefore(before, text, section)) {
                const std::int64_t end = *was + static_cast<std::int64_t>(section.green()->length());
                // `clocks_` still holds the old offsets here, so the search uses the old start. A
                // section moved from 400 to 460 turns a line at 430 into one at 490.
                auto line = std::lower_bound(clocks_.begin(), clocks_.end(), *was,
                                             [](const OpenClock& c, std::int64_t o) { return c.offset < o; });
                for (; line != clocks_.end() && line->offset < end; ++line) {
                    OpenClock moved = *line;
                    moved.offset += section.offset() - *was;
                    fresh.push_back(std::move(moved));
                }
            } else if (sectionMayHold(text, section.range())) {
                collectOpenClocks(section, fresh);
            }
        }
    }
    // `fresh` already has its new offsets; the shift is for the kept entries behind the change.
    spliceSections(
        clocks_, *change, std::move(fresh), [](const OpenClock& c) { return c.offset; },
        [](OpenClock& c, std::int64_t delta) { c.offset += delta; });
    return clocks_;
}


bool MayHoldOpenClocksTracker::update(std::u16string_view text, const OrgTree& tree) { return updateFrom(text, tree); }

bool MayHoldOpenClocksTracker::update(const ChunkedText& text, const OrgTree& tree) { return updateFrom(text, tree); }

// `maybe_` holds the ranges of the sections that passed the text scan, and the answer is whether
// there are any. Without an earlier tree the whole text counts as changed, so each section is
// tested on its own.
template <typename Text> bool MayHoldOpenClocksTracker::updateFrom(const Text& text, const OrgTree& tree) {
    const std::optional<SectionChange> change =
        tree_ && tree_->green() && tree.green()
            ? changedSections(*tree_->green(), *tree.green())
            : SectionChange{0, static_cast<std::int64_t>(text.size()), static_cast<std::int64_t>(text.size())};
    if (!change) return !maybe_.empty();
    const auto before = tree_ ? sectionsBefore(*tree_, *change) : std::unordered_map<const GreenNode*, std::int64_t>{};
    tree_ = tree;
    std::vector<TextRange> fresh;
    if (change->newEnd > change->start) {
        for (const SyntaxNode& section : tree.root().childrenOverlapping({change->start, change->newEnd})) {
            bool may = false;
            if (const std::optional<std::int64_t> was = sameBefore(before, text, section)) {
                const auto found = std::lower_bound(maybe_.begin(), maybe_.end(), *was,
                                                    [](const TextRange& r, std::int64_t o) { return r.start < o; });
                // Only sections that passed are listed, so the old result is read from whether one
                // starts at exactly the old place.
                may = found != maybe_.end() && found->start == *was;
            } else {
                may = sectionMayHold(text, section.range());
            }
            if (may) fresh.push_back(section.range());
        }
    }
    spliceSections(
        maybe_, *change, std::move(fresh), [](const TextRange& r) { return r.start; },
        [](TextRange& r, std::int64_t delta) {
            // Both ends move, so that a kept range still covers its section.
            r.start += delta;
            r.end += delta;
        });
    return !maybe_.empty();
}

} // namespace quivane::ClockResolution
