// The agenda scan's readers of a line's text: planning words and their stamps,
// clock lines, progress stamps and the notes that may follow them, each read
// by hand in one forward pass where a regular expression would backtrack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/Regex.h"

namespace quivane::agenda_lines {

struct PlanningMatch {
    std::u16string_view word; // without its colon
    std::u16string_view stamp;
    size_t stampStart = 0;
};

// Where "\[(YYYY-MM-DD( +NAME)?( +H?H:MM)?)\]" first matches the text (NAME
// holds no "]", "+", digit, ">", line break, blank or "-"): its end. Each
// part is taken whole or not at all, so one forward read decides.
std::optional<size_t> inactiveStampEnd(std::u16string_view text);

// What "(H?H:MM)\].*?(H?H:MM)" first finds: the time closing a "]" and
// the next time after it on the same line.
std::optional<std::pair<std::u16string_view, std::u16string_view>> clockTimesIn(std::u16string_view text);

// The line from `from` to its end, without the line end (nor the CR of a CR LF end).
std::u16string_view restOfLineView(std::u16string_view text, std::int64_t from);
std::u16string restOfLine(std::u16string_view text, std::int64_t from);

std::u16string fileStem(std::u16string_view path);

// text.find(needle, from), stepping between the places of the needle's
// unit at `key`, chosen for being rare.
size_t findNeedle(std::u16string_view text, std::u16string_view needle, size_t key, size_t from = 0);

// The needle is lower case and opens with a character that has no case.
bool containsAsciiCaseless(std::u16string_view text, std::u16string_view needle);

// The text opens with "<" and a YYYY-MM-DD date or "%%(".
bool opensStamp(std::u16string_view text);

// The matches of "(\bCLOSED:|\bCLOCK:|- +State "(K1|K2|...)".*?) *\[(YYYY-MM-DD)"
// on one line, each with the head (1), the state keyword (2) and the date
// (3), read by hand: the alternatives start with different text, so at most
// one applies where a match may start.
std::vector<Regex::Match> progressMatches(std::u16string_view line, const std::vector<std::u16string>& keywords);

// The matches of "\b(SCHEDULED|DEADLINE): *<([^>]+)>" (the stamp is the
// inside of the brackets) or, with `any`, of
// "\b(SCHEDULED|DEADLINE|CLOSED): *([\[<]YYYY-MM-DD(?: .*?)?[\]>])", read
// by hand: each part has one way to match.
std::vector<PlanningMatch> planningMatches(std::u16string_view text, bool any);

// A note follows a clock line on the next line as "- text", and a state
// change after a line ending in a backslash: a line without that shape has
// none, and the patterns are not run.
bool mayHaveNote(std::u16string_view text, size_t from, bool clock);

// The matches of a matcher on one line (a pattern that never spans a line
// break and always holds one of the needles), as offsets into the whole
// text: only the lines holding a needle are searched.
struct Needle {
    std::u16string_view text;
    size_t key; // the index of a unit that is rare in Org text
};

// The lines holding any of the needles (at most four, none holding a line
// break), as [start, end) with `end` at the line's "\n" or the text's end,
// in order and each once. The needles' key units are looked for together in
// one pass: a pass for each needle read the whole text once a needle.
std::vector<std::pair<size_t, size_t>> linesHolding(std::u16string_view text, std::initializer_list<Needle> needles);

template <typename Matcher>
std::vector<Regex::Match> linesWith(std::u16string_view text, std::initializer_list<Needle> needles,
                                    const Matcher& matches) {
    const std::vector<std::pair<size_t, size_t>> lines = linesHolding(text, needles);
    std::vector<Regex::Match> out;
    for (const auto& [start, end] : lines)
        for (auto m : matches(text.substr(start, end - start))) {
            for (auto& g : m.groups)
                if (g.first >= 0) {
                    g.first += std::int64_t(start);
                    g.second += std::int64_t(start);
                }
            out.push_back(std::move(m));
        }
    return out;
}

} // namespace quivane::agenda_lines
