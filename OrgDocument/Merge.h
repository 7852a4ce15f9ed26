#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a document takes in a version of its file that another program wrote:
// the three texts merged line by line against the version last read, and the
// line diff that conflict checks and the version views use. Pure text, no
// files.
namespace quivane {

// One hunk that both sides changed differently: the lines of the hunk in each
// version, joined (each keeps its line feed; a side without lines is empty).
struct MergeConflict {
    std::u16string base;
    std::u16string ours;
    std::u16string theirs;

    bool operator==(const MergeConflict&) const = default;
};

// Either the merged text or the conflicting hunks in text order (never empty).
struct MergeResult {
    enum class Kind { merged, conflict };

    Kind kind = Kind::merged;
    std::u16string text;                  // merged
    std::vector<MergeConflict> conflicts; // conflict

    static MergeResult merged(std::u16string text) { return {Kind::merged, std::move(text), {}}; }
    static MergeResult conflict(std::vector<MergeConflict> conflicts) { return {Kind::conflict, {}, std::move(conflicts)}; }
    bool isMerged() const { return kind == Kind::merged; }

    bool operator==(const MergeResult&) const = default;
};

struct DiffLine {
    enum class Kind { same, removed, added };

    Kind kind = Kind::same;
    std::u16string text; // the line with its line feed

    bool operator==(const DiffLine&) const = default;
};

// Merges line by line the changes that ours and theirs made to base; hunks
// that both changed differently are conflicts.
MergeResult threeWayMerge(std::u16string_view base, std::u16string_view ours, std::u16string_view theirs);

// Always a text: every conflicting hunk is written between conflict-marker
// lines. Without a base every difference between the two texts is a block.
std::u16string mergeWithMarkers(const std::optional<std::u16string>& base, std::u16string_view ours,
                                std::u16string_view theirs, std::u16string_view oursLabel,
                                std::u16string_view theirsLabel);

// The lines of two texts as kept, removed and added; within a gap removed
// lines come before added ones.
std::vector<DiffLine> lineDiff(std::u16string_view oldText, std::u16string_view newText);

} // namespace quivane
