#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

// The state machine of incremental search. A plain value that holds no text:
// every searching step is given the text to search and records offsets only
// (UTF-16 units). Every add and again can be undone with deleteBack.
//
// A step looks no further than `reach` units from where it starts. One that
// finds nothing there leaves its search `unfinished`, neither found nor
// failing, so that a huge text can be scanned on for it elsewhere (`scan`,
// given the same text) while keys stay quick; `finish` then takes the
// outcome. The other steps expect no unfinished search.
struct ISearch {
    struct Range {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t length() const { return end - start; }
        bool operator==(const Range&) const = default;
    };

    struct State {
        std::u16string string;
        bool forward = true;
        // The end of the match searching forward, its start searching
        // backward; unchanged by a failing step.
        std::int64_t point = 0;
        std::optional<Range> match; // none until the first success
        bool failing = false;
        bool wrapped = false;     // wrapped around the end (forward) or start (backward)
        bool overwrapped = false; // after wrapping, found again at or beyond the origin
        bool operator==(const State&) const = default;
    };

    std::int64_t origin = 0;
    State state;
    std::vector<State> history;             // most recent last
    std::optional<std::u16string> previous; // reused when a repeat comes with an empty string
    bool regexp = false;
    std::int64_t barrier = 0; // limit of backward searches; the point where the direction last turned

    static constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();
    // How many units a step scans at most; a backward step tries a match at
    // each position, so it goes a fraction of that.
    std::int64_t reach = unlimited;

    // A search a step left to finish: the leftmost match of `string` from
    // `from` on (forward), or the nearest ending by `from` (backward).
    struct Scan {
        std::u16string string;
        bool regexp = false;
        bool forward = true;
        std::int64_t from = 0;
        bool stepOverEmpty = false; // a repeat: an empty match at `from` is passed
        bool operator==(const Scan&) const = default;
    };
    std::optional<Scan> unfinished;

    ISearch(std::int64_t origin, bool forward, std::optional<std::u16string> previous, bool regexp);

    const std::u16string& string() const { return state.string; }
    std::int64_t point() const { return state.point; }
    const std::optional<Range>& match() const { return state.match; }

    // The echo-area line, "Failing wrapped I-search: foo" and the like.
    std::u16string message() const;

    // The search string as a compiled pattern: case-insensitive unless it
    // holds an upper-case letter; literal text matches itself, each blank a
    // run of blanks or tabs. None when it does not compile.
    static std::optional<Regex> pattern(std::u16string_view string, bool regexp);

    // Extends the search string and searches again.
    void add(std::u16string_view typed, const ChunkedText& text);
    // Repeats, reverses or wraps the search.
    void again(bool forward, const ChunkedText& text);
    // Runs an unfinished search to its end: the match, or none. Stops early
    // (none, `stopped` set) once `stop` is set, from any thread.
    static std::optional<Range> scan(const Scan& scan, const ChunkedText& text, const std::atomic<bool>& stop,
                                     bool& stopped);
    // Takes the outcome of the unfinished search.
    void finish(std::optional<Range> found);
    // Returns to the previous step.
    void deleteBack();
    // Drops the failing tail of the search; false when nothing was failing.
    bool abort();

    bool operator==(const ISearch&) const = default;

  private:
    // Searches from `from` in the given direction; a miss marks the search
    // failing, a miss within the reach leaves it unfinished.
    void search(const ChunkedText& text, std::int64_t from, bool forward, bool stepOverEmpty = false);
    void succeed(Range found);
};

} // namespace quivane
