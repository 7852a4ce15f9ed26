/*
 * One stream of numbers, started from the seed, decides every choice made here. generate() writes
 * a preamble and then calls entry() until the text is long enough; entry() writes a heading with
 * its planning line and drawers, then fills the body from list(), table(), block() and
 * paragraph(), which append to the same string. Since they all draw from state_, a draw added,
 * removed or moved changes everything generated after it, and with it what the benchmarks measure.
 * withClosedFootnotes() is a separate pass over a finished text and draws nothing.
 */
#pragma once

// A deterministic generator of large, realistic Org documents for the
// benchmarks: headings with TODO keywords, priorities and tags, planning
// lines, property drawers, logbooks with clocks, lists with check boxes,
// tables, source and example blocks, links, emphasis, footnotes and
// timestamps.

#include <cstdint>
#include <string>

namespace quivane::bench {

class OrgCorpus {
public:
    // A second generate() on the same object goes on from where the first left the stream, so it
    // gives another text; equal texts need a new object with the same seed.
    explicit OrgCorpus(std::uint64_t seed = 0x5eed) : state_(seed) {}

    // A document of at least `bytes` bytes of UTF-8.
    std::string generate(std::size_t bytes) {
        std::string out;
        // The entry that crosses the limit is written to its end, so the result usually runs over
        // `bytes`; the extra room is there to spare a reallocation for it. With `bytes` at 0 the
        // preamble alone is returned.
        out.reserve(bytes + 4096);
        out += "#+TITLE: Generated notes\n#+TODO: TODO NEXT WAIT | DONE CANCELLED\n#+STARTUP: overview\n\n";
        out += "Opening words of the file, before any heading.\n\n";
        while (out.size() < bytes) entry(out);
        return out;
    }

private:
    std::uint64_t next() {
        // splitmix64: the same sequence on every platform.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must not be 0, as the remainder would divide by zero.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

    const char* word() {
        // The accented words take more bytes in UTF-8 than units in UTF-16 (é is two bytes but one
        // unit), so offsets in the two encodings drift apart, as they do in real notes.
        static const char* words[] = {
            "project", "meeting", "review",  "draft",    "notes",   "budget", "garden",  "travel", "letter",
            "the",     "and",     "with",    "for",      "about",   "plan",   "release", "bug",    "feature",
            "café",    "naïve",   "über",    "schedule", "reading", "list",   "call",    "team",   "weekly",
            "idea",    "sketch",  "archive", "question", "answer",  "data",   "report",  "chapter"};
        return words[below(std::size(words))];
    }

    void words(std::string& out, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            if (k) out += ' ';
            out += word();
        }
    }

    std::string date(bool active, bool withTime) {
        static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        std::string s = active ? "<" : "[";
        s += "2024-";
        // Days stop at 28, so the date exists in any month. The weekday below is a draw of its own
        // and is not worked out from the date.
        const auto month = 1 + below(12), day = 1 + below(28);
        if (month < 10) s += '0';
        s += std::to_string(month) + "-";
        if (day < 10) s += '0';
        s += std::to_string(day) + " " + days[below(7)];
        if (withTime) s += " " + std::to_string(8 + below(10)) + ":" + (chance(50) ? "00" : "30");
        if (active && chance(10)) s += " +1w";
        s += active ? ">" : "]";
        return s;
    }

    // n counts pieces, not words: an italic piece holds two words and a web link three.
    void inlineText(std::string& out, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            if (k) out += ' ';
            switch (below(90)) { // about one word in ten is an object
            case 0: out += std::string("*") + word() + "*"; break;
            case 1: out += std::string("/") + word() + " " + word() + "/"; break;
            case 2: out += std::string("=") + word() + "="; break;
            case 3: out += std::string("~") + word() + "~"; break;
            case 4: out += std::string("[[https://example.org/") + word() + "][" + word() + " " + word() + "]]"; break;
            case 5: out += std::string("[[file:notes/") + word() + ".org]]"; break;
            case 6: out += "[fn:" + std::to_string(1 + below(9)) + "]"; break;
            case 7: out += date(chance(50), chance(30)); break;
            case 8: out += std::string("_") + word() + "_"; break;
            default: out += word(); break;
            }
        }
    }

    void paragraph(std::string& out) {
        const auto lines = 1 + below(4);
        for (std::size_t l = 0; l < lines; ++l) {
            inlineText(out, 6 + below(10));
            out += '\n';
        }
    }

    void list(std::string& out) {
        const bool ordered = chance(30);
        const auto items = 2 + below(5);
        for (std::size_t k = 0; k < items; ++k) {
            out += ordered ? std::to_string(k + 1) + ". " : "- ";
            if (chance(40)) out += chance(50) ? "[ ] " : "[X] ";
            inlineText(out, 3 + below(8));
            out += '\n';
            if (chance(20)) {
                // Two spaces put the bullet deeper than its parent's, which stands in column 0, so
                // Org nests it under a numbered item as well as a dashed one.
                out += "  - ";
                words(out, 3 + below(4));
                out += '\n';
            }
        }
    }

    void table(std::string& out) {
        // The header is one of the rows, so two to six rows leave at least one of numbers.
        const auto cols = 2 + below(3), rows = 2 + below(5);
        for (std::size_t r = 0; r < rows; ++r) {
            out += '|';
            for (std::size_t c = 0; c < cols; ++c) {
                out += ' ';
                if (r == 0) out += word();
                else out += std::to_string(below(1000));
                out += " |";
            }
            out += '\n';
            if (r == 0) {
                out += "|";
                // Three columns give |--------+--------+--------|. The dashes need not match the
                // cell widths, since Org takes any line starting with |- as a rule.
                for (std::size_t c = 0; c < cols; ++c) out += (c ? "+" : "") + std::string(8, '-');
                out += "|\n";
            }
        }
        if (chance(30)) out += "#+TBLFM: $3=$1+$2\n";
    }

    void block(std::string& out) {
        if (chance(70)) {
            out += "#+begin_src python :results output\n";
            const auto lines = 2 + below(8);
            for (std::size_t k = 0; k < lines; ++k) out += std::string("    ") + word() + " = " + word() + "(" + std::to_string(k) + ")\n";
            out += "#+end_src\n";
        } else {
            out += "#+BEGIN_EXAMPLE\n";
            paragraph(out);
            out += "#+END_EXAMPLE\n";
        }
    }

    void entry(std::string& out) {
        // The level does not depend on the heading before, so a level 4 may follow a level 1
        // directly.
        const auto level = 1 + below(4);
        out += std::string(level, '*') + ' ';
        static const char* keywords[] = {"TODO ", "NEXT ", "DONE ", "WAIT "};
        if (chance(50)) out += keywords[below(4)];
        if (chance(20)) out += std::string("[#") + static_cast<char>('A' + below(3)) + "] ";
        words(out, 2 + below(6));
        if (chance(40)) out += std::string("  :") + word() + ":" + (chance(50) ? std::string(word()) + ":" : "");
        out += '\n';
        // Org reads planning only on the line right after the heading, and a property drawer only
        // right after that, so these steps must keep their order.
        if (chance(40)) out += "SCHEDULED: " + date(true, false) + (chance(30) ? " DEADLINE: " + date(true, false) : "") + "\n";
        if (chance(50)) {
            out += ":PROPERTIES:\n:ID:       " + std::to_string(next() % 100000000) + "\n:CREATED:  " +
                   date(false, true) + "\n:END:\n";
        }
        if (chance(25)) {
            out += ":LOGBOOK:\n";
            const auto clocks = 1 + below(4);
            for (std::size_t k = 0; k < clocks; ++k)
                out += "CLOCK: [2024-05-0" + std::to_string(1 + below(9)) + " Wed 10:00]--[2024-05-0" +
                       std::to_string(1 + below(9)) + " Wed 11:30] =>  1:30\n";
            out += ":END:\n";
        }
        // None to four parts: a heading may have no body at all. Half of the draws below fall to
        // the default, which makes plain paragraphs the commonest part.
        const auto parts = below(5);
        for (std::size_t p = 0; p < parts; ++p) {
            switch (below(8)) {
            case 0: list(out); break;
            case 1: table(out); break;
            case 2: block(out); break;
            // A single blank line follows, which does not end a footnote definition in Org; the
            // parts after it still belong to it.
            case 3: out += "[fn:" + std::to_string(1 + below(9)) + "] "; paragraph(out); break;
            default: paragraph(out); break;
            }
            out += '\n';
        }
    }

    std::uint64_t state_;
};

// The generated notes give a footnote definition the paragraphs after it
// until the next heading, and references inside it; the LaTeX and plain-text
// exporters refuse either, so each definition is ended by two blank lines
// and the references in it lose their brackets.
inline std::string withClosedFootnotes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 50);
    // Copies the line at `at`, its newline included, and moves `at` past it. From `from` on, the
    // opening bracket of each "[fn:" is left out, so "[fn:3] see [fn:2]" becomes "[fn:3] see
    // fn:2]" when `from` is one past the start.
    const auto appendLine = [&](std::size_t& at, std::size_t from) {
        auto end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        for (std::size_t i = at; i < end; ++i)
            if (i < from || text.compare(i, 4, "[fn:") != 0) out += text[i];
        at = end;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        // Any line that starts with "[fn:" counts, also a paragraph line whose first piece happens
        // to be a reference.
        const bool definition = text.compare(at, 4, "[fn:") == 0;
        // Starting one past the line's start spares the definition's own bracket; text.size() lies
        // beyond every position, so other lines are copied unchanged.
        appendLine(at, definition ? at + 1 : text.size());
        if (!definition) continue;
        while (at < text.size() && text[at] != '\n') appendLine(at, at);
        // The loop stopped at the blank line without copying it. This newline goes in front and
        // the next round copies the original, which makes the two.
        out += '\n';
    }
    return out;
}

} // namespace quivane::bench
