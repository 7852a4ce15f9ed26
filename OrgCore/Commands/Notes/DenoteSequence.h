#pragma once

// Denote sequences: a note's place in a tree of notes, written into the
// signature of its file name ("1", "1=2" or "1b", "1=2=1" or "1b1"). The text
// forms (schemes, levels, letters for numbers, sort keys) and the tree
// relations between the sequences of a set of files. Characters are grapheme
// clusters throughout. The scheme itself (`DenoteSequence::Scheme`, the
// stored preference) lives beside the editing options.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Support/UserError.h"

namespace quivane::DenoteSequence {

// Which part of a sequence makes its comparison key.
enum class Kind { allLevels, firstLevel, siblingLevels, lastLevel };

// The notes related to a sequence; raw texts "all-parents", "parent",
// "siblings", "children", "all-children", in the order offered.
enum class Relation { allParents, parent, siblings, children, allChildren };
std::u16string rawValue(Relation relation);
std::optional<Relation> relationFromRawValue(std::u16string_view raw);
const std::vector<Relation>& allRelations();

// A failed sequence operation, with the message for the user.
class Failure : public UserError {
public:
    explicit Failure(const std::u16string& description);
    const std::u16string& description() const { return description_; }

private:
    std::u16string description_;
};

// A note file and the sequence its signature carries.
struct FileSequence {
    std::u16string path;
    std::u16string sequence;
    bool operator==(const FileSequence&) const = default;
};

// --- Tests of texts and levels ---
bool isNumeric(std::u16string_view text);
bool isAlphanumeric(std::u16string_view text);
bool isAlphanumericDelimited(std::u16string_view text);
bool isSequence(std::u16string_view text);
bool hasLetter(std::u16string_view text);
bool allDigits(std::u16string_view text);
bool isNumericPartial(std::u16string_view level);
bool isAlphaPartial(std::u16string_view level);
// Runs of ASCII digits, runs of letters and single "=", in order.
std::vector<std::u16string> delimitedParts(std::u16string_view text);

// --- Levels ---
std::u16string join(const std::vector<std::u16string>& levels, Scheme scheme);
// 1 is "a", 26 "z", 27 "za", 52 "zz"; unreadable or 0 is "a". Throws
// Failure for a value whose letters would run past 1000.
std::u16string numberToAlpha(std::u16string_view number);
// The next value of a level ("9" to "10", "z" to "za"). Throws Failure.
std::u16string increment(std::u16string_view level);
// The previous value, nothing before "1" or "a". Throws Failure.
std::optional<std::u16string> decrement(std::u16string_view level);
std::vector<std::u16string> stableSorted(const std::vector<std::u16string>& texts,
                                         const std::function<std::u16string(const std::u16string&)>& key);

// --- Files ---
// The paths whose file-name signature is a sequence, with it, in order.
std::vector<FileSequence> files(const std::vector<std::u16string>& paths);
// The file carrying exactly this sequence (an ".org" one first).
std::optional<std::u16string> path(std::u16string_view sequence, const std::vector<FileSequence>& files);

// The operations that depend on the user's configured scheme: it decides the
// scheme of a sequence of digits only and which sequences are candidates.
class Sequences {
public:
    explicit Sequences(Scheme scheme) : scheme(scheme) {}
    Scheme scheme;

    // The scheme a text (or, `partial`, one level) is written in. Throws Failure.
    Scheme schemeOf(std::u16string_view text, bool partial) const;
    // The levels of a sequence (or of one level). Throws Failure.
    std::vector<std::u16string> split(std::u16string_view text, bool partial) const;
    std::int64_t depth(std::u16string_view text) const;
    // The decimal value of a letter level ("za" is "27"). Throws Failure.
    std::u16string alphaToNumber(std::u16string_view level) const;
    // The sequence rewritten for another scheme. Throws Failure.
    std::u16string converted(std::u16string_view text, Scheme to) const;
    // The comparison key of a sequence. Throws Failure.
    std::u16string pad(std::u16string_view text, Kind kind) const;
    // The all-levels key, or the text itself when it is no sequence.
    std::u16string sortKey(std::u16string_view text) const;
    // Parents before children, levels by value; equal keys keep their order.
    std::vector<std::u16string> sorted(const std::vector<std::u16string>& texts) const;

    // The paths of the related notes, in the files' order. Throws Failure.
    std::vector<std::u16string> relatives(std::u16string_view sequence, Relation relation,
                                          const std::vector<FileSequence>& files) const;
    std::optional<std::u16string> largestByOrder(const std::vector<std::u16string>& texts, Kind kind) const;
    std::optional<std::u16string> largest(const std::vector<std::u16string>& texts, Kind kind) const;
    std::vector<std::u16string> withPrefix(std::u16string_view prefix, const std::vector<std::u16string>& texts) const;
    std::vector<std::u16string> withMaxDepth(std::int64_t depth, const std::vector<std::u16string>& texts) const;
    // The sequences of a new top-level note, child and sibling. Throw Failure.
    std::u16string newParent(const std::vector<std::u16string>& among) const;
    std::u16string newChild(std::u16string_view of, const std::vector<std::u16string>& among) const;
    std::u16string newSibling(std::u16string_view of, const std::vector<std::u16string>& among) const;
    // The next or previous sequence at the same level, whether a file carries
    // it or not; nothing before the first. Throws Failure.
    std::optional<std::u16string> neighbor(std::u16string_view of, bool next) const;

private:
    bool isCandidate(std::u16string_view text) const;
    std::optional<std::vector<std::u16string>> trySplit(std::u16string_view text) const;
};

} // namespace quivane::DenoteSequence
