#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OrgCore/Parser/TextPieces.h"

using namespace quivane;
namespace tp = TextPieces;

namespace {

// The cut rule read plainly from its statement, one place after another
// with each hash made afresh: slow, and with none of the search's shortcuts
// (blocks, precomputed indices, skipped stretches outside ASCII).
std::uint64_t plainHash(std::u16string_view units, std::size_t p) {
    std::uint64_t h = 0;
    for (std::size_t k = p - tp::window; k < p; ++k) h = (h << 1) + tp::detail::gear[(units[k] ^ (units[k] >> 8)) & 0xFF];
    return h;
}

bool plainOpens(std::u16string_view units, std::size_t p) {
    auto alnum = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); };
    return alnum(units[p]) && (units[p - 1] == u' ' || alnum(units[p - 1]));
}

// A run of one phrase, read mark by mark with the hash of every place.
std::size_t plainInPhrase(std::u16string_view units, const tp::detail::Phrase& phrase) {
    const std::size_t count = (tp::longest + phrase.length - 1) / phrase.length;
    std::size_t seen = 0, last = 0;
    const auto markHash = [&](std::size_t p) {
        std::uint64_t h = 0;
        for (std::size_t k = p - tp::detail::markWindow; k < p; ++k)
            h = (h << 16) + tp::detail::gear[(units[k] ^ (units[k] >> 8)) & 0xFF];
        return h;
    };
    for (std::size_t p = tp::detail::markWindow; p < units.size(); ++p) {
        if (markHash(p) != phrase.mark || !plainOpens(units, p)) {
            if (p - last > 2 * phrase.length + tp::shortest) return tp::detail::nextByHash(units, p);
            continue;
        }
        const std::size_t kept = tp::detail::phraseUnits(units, phrase, last, p);
        seen += std::max<std::size_t>(1, (kept + phrase.length / 2) / phrase.length);
        last = p;
        if (seen >= count && p >= tp::shortest) return p;
    }
    return units.size();
}

std::size_t plainNext(std::u16string_view units) {
    if (units.size() <= tp::shortest) return units.size();
    if (const auto phrase = tp::detail::phraseOf(units); phrase.length != 0) return plainInPhrase(units, phrase);
    for (std::size_t p = tp::shortest; p < units.size(); ++p) {
        if (!plainOpens(units, p)) continue;
        const std::uint64_t h = plainHash(units, p);
        if ((h >> 53) == 0) return p;
        if (p < tp::longest) continue;
        bool lowest = true;
        for (std::size_t q = p - tp::lowReach; q < p && lowest; ++q)
            lowest = !plainOpens(units, q) || h <= plainHash(units, q);
        if (lowest) return p;
    }
    return units.size();
}

std::vector<std::size_t> plainPieces(std::u16string_view run) {
    if (run.size() < tp::cutFrom) return {run.size()};
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < run.size(); at += lengths.back()) lengths.push_back(plainNext(run.substr(at)));
    return lengths;
}

std::vector<std::size_t> pieces(std::u16string_view run) {
    std::vector<std::size_t> lengths;
    tp::each(run, [&](std::u16string_view piece) { lengths.push_back(piece.size()); });
    return lengths;
}

struct Random {
    std::uint32_t state = 12345;
    std::uint32_t next() { return (state = state * 1103515245u + 12345u) >> 16; }
};

} // namespace

// The search cuts every kind of run where the rule does: words in an order
// that does not repeat (cut by the hash), a long phrase over and over (cut
// by the lowest hash past the longest piece), text with stretches outside ASCII
// long and short (skipped or weighed unit by unit), and lines that end in
// CR LF inside the run.
TEST(TextPieces, CutsWhereTheRuleSays) {
    const char16_t* words[] = {u"alpha", u"beta", u"note", u"the", u"and", u"plan", u"draft", u"x7", u"42"};
    std::vector<std::pair<const char*, std::u16string>> runs;
    Random r;
    std::u16string varied, phrase, wide, lines;
    while (varied.size() < 300'000) (varied += words[r.next() % std::size(words)]) += u' ';
    // A phrase too long to be looked for as one, with no place the hash
    // picks: cut by the lowest hash past the longest piece.
    std::u16string longPhrase;
    for (Random w; longPhrase.size() < 700;) (longPhrase += words[w.next() % std::size(words)]) += u' ';
    while (phrase.size() < 300'000) phrase += longPhrase;
    while (wide.size() < 300'000) {
        (wide += words[r.next() % std::size(words)]) += u' ';
        if (r.next() % 50 == 0)
            for (std::uint32_t k = 0, n = r.next() % 600; k < n; ++k) wide += static_cast<char16_t>(0x4E00 + r.next() % 0x5000);
        if (r.next() % 7 == 0) wide += u"\u00e9t\u00e9 ";
    }
    while (lines.size() < 300'000) (lines += words[r.next() % std::size(words)]) += r.next() % 9 == 0 ? u"\r\n" : u" ";
    std::u16string word, edited;
    while (word.size() < 300'000) word += u"lorem ";
    while (edited.size() < 300'000) edited += u"lorem ipsum dolor sit amet, ";
    // Units typed and taken away, between marks and over one.
    edited.insert(100'000, u"abc");
    edited.erase(150'000, 2);
    edited[200'000] = u'q';
    runs = {{"varied", varied}, {"long phrase", phrase}, {"wide", wide}, {"lines", lines},
            {"one word", word}, {"an edited phrase", edited}};
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        const auto expected = plainPieces(run);
        EXPECT_GT(expected.size(), 10u);
        EXPECT_EQ(pieces(run), expected);
        // A run that starts elsewhere is cut from its own start.
        EXPECT_EQ(pieces(std::u16string_view(run).substr(777)), plainPieces(std::u16string_view(run).substr(777)));
    }
}

namespace {

std::vector<std::size_t> cutsOf(std::u16string_view run) {
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    tp::each(run, [&](std::u16string_view piece) { cuts.push_back(at += piece.size()); });
    return cuts;
}

// Whether the cuts of `after` (the run with `removed` units at `at`
// replaced by `typed` ones) meet those of `before` within two of the
// longest pieces past the edit and stay the old ones from there on.
bool meetSoon(const std::vector<std::size_t>& before, const std::vector<std::size_t>& after, std::size_t at,
              std::size_t removed, std::size_t typed) {
    const std::size_t from = at + typed + 2 * (tp::longest + 1024);
    std::vector<std::size_t> oldFar, newFar;
    for (const std::size_t c : before)
        if (c >= at + removed && c + typed - removed >= from) oldFar.push_back(c + typed - removed);
    for (const std::size_t c : after)
        if (c >= from) newFar.push_back(c);
    return oldFar == newFar && !newFar.empty();
}

} // namespace

// A run of one phrase said over and over is cut every whole number of
// phrases; a few units typed or taken away anywhere move only the cuts
// near them, so a key in such a line makes a piece or two again, not every
// piece to the line's end. Runs of one word, of a phrase, of a phrase with
// one unit changed midway, of a phrase and then other words, of short
// lines that end in CR LF and of a phrase longer than a piece; single keys at many places, three letters at
// once, and ten letters typed one after another at one place.
TEST(TextPieces, EditsInARunOfOnePhraseMoveOnlyTheCutsNearThem) {
    const auto repeated = [](std::u16string_view phrase, std::size_t units) {
        std::u16string s;
        while (s.size() < units) s += phrase;
        return s;
    };
    std::u16string changed = repeated(u"lorem ipsum dolor sit amet, ", 400'000);
    changed[200'003] = u'q';
    std::u16string thenWords = repeated(u"the quick brown fox jumps over the lazy dog ", 200'000);
    const char16_t* words[] = {u"alpha", u"beta", u"note", u"the", u"and", u"plan", u"draft", u"x7", u"42"};
    std::u16string longPhrase;
    for (Random r; thenWords.size() < 400'000;) (thenWords += words[r.next() % std::size(words)]) += u' ';
    for (Random r; longPhrase.size() < 20'000;) (longPhrase += words[r.next() % std::size(words)]) += u' ';
    const std::pair<const char*, std::u16string> runs[] = {
        {"one word", repeated(u"lorem ", 400'000)},
        {"a phrase of 28 units", repeated(u"lorem ipsum dolor sit amet, ", 400'000)},
        {"a phrase of 55 units", repeated(u"lorem ipsum dolor sit amet consectetur adipiscing elit ", 400'000)},
        {"a phrase with one unit changed midway", changed},
        {"a phrase, then other words", thenWords},
        {"short lines in CR LF", repeated(u"the same line again\r\n", 400'000)},
        {"a phrase longer than a piece", repeated(longPhrase, 400'000)},
    };
    for (const auto& shape : runs) {
        SCOPED_TRACE(shape.first);
        const std::u16string& run = shape.second;
        const auto before = cutsOf(run);
        ASSERT_GT(before.size(), 10u);
        Random r;
        int apart = 0, edits = 0;
        const auto place = [&] { return std::size_t(r.next() * 7919u) % (run.size() - 4 * tp::longest); };
        for (int k = 0; k < 120; ++k, ++edits) {
            const std::size_t at = place();
            std::u16string after = run;
            const int kind = k % 3;
            if (kind == 0) after.insert(at, u"x");
            if (kind == 1) after.erase(at, 1);
            if (kind == 2) after.insert(at, u"abc");
            const std::size_t removed = kind == 1 ? 1 : 0, typed = kind == 0 ? 1 : kind == 2 ? 3 : 0;
            apart += meetSoon(before, cutsOf(after), at, removed, typed) ? 0 : 1;
        }
        for (int k = 0; k < 12; ++k) {
            const std::size_t at = place();
            std::u16string text = run;
            auto cuts = before;
            for (std::size_t typed = 0; typed < 10; ++typed, ++edits) {
                text.insert(at + typed, 1, u"qwertyuiop"[typed]);
                auto next = cutsOf(text);
                apart += meetSoon(cuts, next, at + typed, 0, 1) ? 0 : 1;
                cuts = std::move(next);
            }
        }
        // A key just before the cut it would have moved, where the hash
        // of the phrase's mark there is lost, may still move the cuts after.
        EXPECT_LE(apart, edits / 50) << apart << " of " << edits;
    }
}

// The phrase a piece's start repeats is the shortest one, found eight
// lengths at a time as comparing every unit at every length finds it: for
// phrases of every length up to the longest looked for, of few letters
// (which repeat by chance at shorter lengths), and with a unit changed.
TEST(TextPieces, FindsTheShortestPhraseThatRepeats) {
    const auto plainRepeat = [](std::u16string_view units, std::size_t at) -> std::size_t {
        for (std::size_t length = 1; length + tp::detail::checked <= at && 2 * length <= at; ++length) {
            std::size_t k = at - std::max(tp::detail::checked, length);
            while (k < at && units[k] == units[k - length]) ++k;
            if (k == at) return length;
        }
        return 0;
    };
    Random r;
    int found = 0;
    for (std::size_t length = 1; length <= 600; ++length) {
        for (const std::uint32_t letters : {2u, 5u}) {
            std::u16string phrase, run;
            for (std::size_t k = 0; k < length; ++k) phrase += static_cast<char16_t>(u'a' + r.next() % letters);
            while (run.size() < 1100) run += phrase;
            if (length % 3 == 0) run[r.next() % 1024] = u'z';
            for (const std::size_t at : tp::detail::lookAts) {
                bool near = false;
                const std::size_t got = tp::detail::repeatBefore(run, at, near);
                EXPECT_EQ(got, plainRepeat(run, at)) << length << " at " << at;
                found += got != 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(found, 1000);
}

// A unit typed in a phrase just before the first place looked at hides the
// phrase there, and it is found before the second place, but only when the
// last four units before the first come again somewhere (as after such a
// key): new text that ends the phrase there is no phrase.
TEST(TextPieces, LooksAtTheSecondPlaceOnlyWhereTheLastUnitsRepeat) {
    const std::u16string phrase = u"plan the draft note ";
    std::u16string run;
    while (run.size() < 1400) run += phrase;
    run.insert(960, 1, u'q');
    const std::u16string unique = u"QXZW";
    std::u16string ended = run.substr(0, tp::detail::lookAts[0] - unique.size()) + unique + run.substr(1024);
    struct Case {
        const char* name;
        const std::u16string& units;
        std::size_t length;
    } const cases[] = {
        {"a key in the phrase", run, phrase.size()},
        {"new units end the phrase", ended, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tp::detail::repeatBefore(c.units, tp::detail::lookAts[0]), 0u) << c.name;
        EXPECT_EQ(tp::detail::repeatBefore(c.units, tp::detail::lookAts[1]), phrase.size()) << c.name;
        const tp::detail::Phrase found = tp::detail::phraseOf(c.units);
        EXPECT_EQ(found.length, c.length) << c.name;
        if (found.length != 0) {
            EXPECT_EQ(found.at, tp::detail::lookAts[1] - phrase.size()) << c.name;
        }
    }
}
