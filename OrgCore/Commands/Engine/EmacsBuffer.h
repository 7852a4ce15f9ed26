#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Commands/Engine/ApplyEdits.h"
#include "OrgCore/Commands/Engine/VisibleText.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

struct OrgSettings;

// A position or range handed to the buffer lies outside its text or is
// reversed: a fault of the calling code, never of the user. commitBuffer turns
// it into a failed step, so a faulty command changes nothing.
class InvalidPosition : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A small set of UTF-16 units for skipping.
class UnitSet {
public:
    explicit UnitSet(std::u16string_view units) : units_(units) {}
    bool contains(char16_t unit) const { return units_.find(unit) != std::u16string::npos; }

private:
    std::u16string units_;
};

// Group ranges of one match: element 0 the whole match, element i group i,
// empty for a group that took no part.
using MatchRanges = std::vector<std::optional<TextRange>>;

// The working copy of one document on which a command edits in the manner of
// an Emacs buffer: a text, a point, markers that follow edits, line motion,
// pattern matching and outline motion. Command families add their operations
// as free functions taking an EmacsBuffer&; they read freely but change the
// text only through insert, insertBeforeMarkers, deleteRegion and replace, so
// that point, markers and the unchanged bounds follow every edit.
// Most command bodies run on one through commitBuffer (CommitBuffer.h), which
// makes the one smallest edit of the step from those bounds, so a step costs
// what changed and not the document. Patterns come compiled from one cache, and
// each pattern's ICU matcher is kept and reset over an aliasing view of the
// text after each edit instead of being made per search.
//
// Every position handed in is checked; an invalid one throws InvalidPosition.
// A buffer belongs to one thread at a time.
class EmacsBuffer {
public:
    // Thrown by a command body to fail with a message for the user.
    class UserError : public quivane::UserError {
    public:
        explicit UserError(std::u16string message);
        const std::u16string& message() const { return message_; }

    private:
        std::u16string message_;
    };

    // Thrown by a command body that needs an answer not yet in the context.
    class Ask : public std::exception {
    public:
        explicit Ask(Prompt prompt) : prompt_(std::move(prompt)) {}
        const Prompt& prompt() const { return prompt_; }
        const char* what() const noexcept override { return "A question is pending."; }

    private:
        Prompt prompt_;
    };

    // A position that follows the buffer's edits while it is registered.
    // `advances`: an insert() exactly at the marker moves it past the text.
    struct Marker {
        Marker(std::int64_t position, bool advances) : position(position), advances(advances) {}
        std::int64_t position;
        const bool advances;
    };
    using MarkerRef = std::shared_ptr<Marker>;

    // The text is shared, not copied, until the first edit.
    EmacsBuffer(std::shared_ptr<const std::u16string> text, std::int64_t point, const OrgSettings& settings,
                const EditingOptions& options = EditingOptions::org());
    EmacsBuffer(std::u16string text, std::int64_t point, const OrgSettings& settings,
                const EditingOptions& options = EditingOptions::org());
    // With the time and calendar of the run given (the others take the current
    // time and the process's zone).
    EmacsBuffer(std::shared_ptr<const std::u16string> text, std::int64_t point, const OrgSettings& settings,
                const EditingOptions& options, Instant now, CalendarContext calendar);

    EmacsBuffer(const EmacsBuffer&) = delete;
    EmacsBuffer& operator=(const EmacsBuffer&) = delete;

    // --- Text ---
    std::u16string_view text() const { return view_; }
    std::int64_t length() const { return static_cast<std::int64_t>(view_.size()); }
    // The unit at a valid offset (0 <= at < length).
    char16_t unitAt(std::int64_t at) const;
    // The units of [from, to), both checked.
    std::u16string_view slice(std::int64_t from, std::int64_t to) const;
    std::u16string_view slice(TextRange range) const { return slice(range.start, range.end); }
    // The whole text as an immutable shared string, made at most once between
    // two edits.
    std::shared_ptr<const std::u16string> string() const;
    // The tree of the whole text, parsed with the buffer's settings. The text
    // the buffer was made with is parsed once; after edits its tree is
    // brought up to date by a reparse of the stretch between the unchanged
    // bounds, so that a command that asks for the element at a line of a
    // large table after each of its steps pays for the lines it changed.
    const OrgTree& wholeTree();
    // Hands in the tree of the text the buffer was made with, parsed with
    // its settings, so that wholeTree need not parse it.
    void setOriginalTree(OrgTree tree) { originalTree_ = std::move(tree); }

    // --- Point and state ---
    std::int64_t point() const { return point_; }
    void setPoint(std::int64_t point);

    const OrgSettings& settings() const { return *settings_; }
    const EditingOptions& options() const { return options_; }

    Instant now;
    CalendarContext calendar;
    std::optional<std::u16string> lastInsertedTimestamp;
    // Set by a command that holds only the rows around point of a table too
    // large to align: the table commands then take the table at point to be
    // that large, leaving it unaligned and refusing to add a row, as they do
    // on the whole table.
    bool tableTooLarge = false;
    // Reported with the commit by commitBuffer.
    std::optional<std::u16string> message;

    const MatchRanges& lastMatch() const { return lastMatch_; }
    void setLastMatch(MatchRanges ranges) { lastMatch_ = std::move(ranges); }
    // The text of group `g` of the last match, or nothing when it took no part.
    std::optional<std::u16string_view> lastMatchText(size_t g) const;

    // Counts of leading and trailing units no edit has touched.
    std::int64_t unchangedPrefix() const { return unchangedPrefix_; }
    std::int64_t unchangedSuffix() const { return unchangedSuffix_; }

    // --- Edit primitives, the only writers of the text ---
    // Inserts at point; point ends after the text; markers at point move only
    // when they advance.
    void insert(std::u16string_view s);
    // Like insert, but every marker at point ends after the text.
    void insertBeforeMarkers(std::u16string_view s);
    // Deletes the units between two offsets given in either order.
    void deleteRegion(std::int64_t a, std::int64_t b);
    // Replaces a range; positions at its start stay before the new text.
    void replace(TextRange range, std::u16string_view s);

    // --- Lines (line feeds only; a carriage return is an ordinary unit) ---
    bool bolp() const;
    bool eolp() const;
    std::int64_t lineStart(std::int64_t offset) const;
    std::int64_t lineEnd(std::int64_t offset) const;
    // The end of a line's text: its line end, less the CR of a CR LF pair.
    std::int64_t lineContentEnd(std::int64_t offset) const;
    // Moves point by lines to a line start; returns the count not moved.
    std::int64_t forwardLine(std::int64_t count = 1);
    void skipForward(const UnitSet& set);
    void skipBackward(const UnitSet& set);
    // The line above point's line (on the first line, that line itself) holds
    // only spaces and tabs; false at offset 0.
    bool previousLineEmpty();

    static const UnitSet& blanks();     // space, tab
    static const UnitSet& whitespace(); // space, tab, line feed, carriage return

    // --- Markers ---
    MarkerRef marker(std::int64_t at, bool advances = false);
    // Unregisters this very marker; releasing one that is not registered does nothing.
    void release(const MarkerRef& marker);
    std::size_t markerCount() const { return markers_.size(); }

    // Runs `body` and restores point afterwards (also when it throws) through a
    // non-advancing marker, so that edits before point shift it and text
    // inserted exactly at point ends up after it.
    template <typename F>
    decltype(auto) saveExcursion(F&& body) {
        struct Restore {
            EmacsBuffer& buffer;
            MarkerRef saved;
            ~Restore() {
                buffer.point_ = saved->position;
                buffer.release(saved);
            }
        } restore{*this, marker(point_, false)};
        return body();
    }

    // --- Display columns ---
    // The measurement of the text from `offset` to the end of its line, seen
    // with up to three lines around it; cached per window text and offset.
    VisibleLine visibleLine(std::int64_t offset);
    std::size_t visibleCacheSize() const { return visibleCache_.size(); }
    // Moves point to a display column of its line; with `force`, a tab that
    // straddles the column becomes spaces and point lands exactly on it.
    void moveToColumn(std::int64_t column, bool force = false);
    // The display column of point.
    std::int64_t currentColumn();

    // --- Patterns (ICU syntax) ---
    // The compiled pattern from the process-wide cache, compiled once per
    // pattern and case flag with ^ and $ matching at line boundaries; a leading
    // "^" matches only at the start of the text or after a line feed. Throws
    // RegexError (a UserError) when the pattern does not compile; such a
    // pattern is not cached.
    static std::shared_ptr<const Regex> regex(std::u16string_view pattern, bool caseInsensitive = false);
    // How many patterns the cache has compiled so far.
    static std::uint64_t regexCompileCount();

    // Case-sensitive match anchored at point; records lastMatch on success.
    std::optional<MatchRanges> lookingAt(std::u16string_view pattern);
    std::optional<MatchRanges> looking(std::u16string_view pattern, bool caseInsensitive, bool setsMatch);
    // The first match at or after point ending at or before `bound` (the end
    // of the text when absent); on success point moves to its end and it
    // becomes the last match.
    std::optional<MatchRanges> searchForward(std::u16string_view pattern, std::optional<std::int64_t> bound = {},
                                             bool caseInsensitive = false);
    // The match that begins nearest before point and ends at or before it,
    // not below `bound`; on success point moves to its start.
    std::optional<MatchRanges> searchBackward(std::u16string_view pattern, std::optional<std::int64_t> bound = {},
                                              bool caseInsensitive = false);
    // A match of a compiled pattern that begins exactly at `at` and ends by
    // `end`, with transparent, non-anchoring bounds. Changes nothing.
    std::optional<MatchRanges> matchAt(const std::shared_ptr<const Regex>& pattern, std::int64_t at,
                                       std::optional<std::int64_t> end = {});
    std::optional<MatchRanges> matchAt(std::u16string_view pattern, std::int64_t at,
                                       std::optional<std::int64_t> end = {}, bool caseInsensitive = false) {
        return matchAt(regex(pattern, caseInsensitive), at, end);
    }
    // The group ranges of the current match of an ICU matcher.
    static MatchRanges ranges(const icu::RegexMatcher& matcher);

    // Lines between two offsets; a partial last line counts.
    std::int64_t countLines(std::int64_t a, std::int64_t b) const;
    // Re-indents point's line to a display column with spaces; point ends
    // after the indentation.
    void indentLineTo(std::int64_t column);

    // Text with every pattern metacharacter escaped, to match literally.
    static std::u16string regexEscape(std::u16string_view text);

    // --- TODO keywords and outline motion ---
    std::vector<std::u16string> keywordsInOrder() const;
    std::u16string keywordAlternation() const;
    // Groups: 1 the stars, 2 the TODO keyword, 3 the title.
    std::u16string todoLinePattern() const;

    // The level of a heading line starting at `at` (stars then a space).
    std::optional<std::int64_t> headingLevel(std::int64_t at) const;
    // Moves to the start of the heading line at or above point; throws
    // UserError "Before first headline at position N in buffer" when none.
    std::int64_t backToHeading();
    // The level of that heading, 0 before the first heading.
    std::int64_t outlineLevel() const;
    bool outlineNextHeading();
    void outlinePreviousHeading();
    // The end of the subtree at point: the next heading of the same or a
    // higher level (toHeading), or the end of its last non-blank text.
    std::int64_t endOfSubtree(bool toHeading);

private:
    // Replaces `removed` units at `at` by `inserted`; the one writer of the text.
    void splice(std::int64_t at, std::int64_t removed, std::u16string_view inserted);
    void checkPosition(std::int64_t at, const char* what) const;
    void textChanged();
    const icu::UnicodeString& icuText() const;
    // Runs an anchored or searching match over [from, to) of the text.
    std::optional<MatchRanges> runMatch(const std::shared_ptr<const Regex>& pattern, std::int64_t from,
                                        std::int64_t to, bool anchored);
    std::optional<std::int64_t> headingAtOrAbove(std::int64_t offset) const;

    std::shared_ptr<const std::u16string> shared_; // the text before the first edit
    std::u16string own_;                           // the text after it
    bool owned_ = false;
    std::u16string_view view_;
    std::int64_t point_ = 0;
    std::vector<MarkerRef> markers_;
    std::shared_ptr<const OrgSettings> settings_;
    EditingOptions options_;
    std::unordered_map<std::u16string, VisibleLine> visibleCache_;
    MatchRanges lastMatch_;
    std::int64_t unchangedPrefix_ = 0;
    std::int64_t unchangedSuffix_ = 0;
    mutable std::shared_ptr<const std::u16string> cachedString_;
    std::shared_ptr<const std::u16string> original_; // the text the buffer was made with
    std::optional<OrgTree> originalTree_;
    std::optional<OrgTree> tree_; // of the text at treeGeneration_
    std::uint64_t treeGeneration_ = 0;
    // Aliases the current text for ICU; rebuilt after every edit.
    mutable icu::UnicodeString alias_;
    mutable bool aliasValid_ = false;
    // One matcher per pattern, reused across matches and reset to the text
    // after each edit: making an ICU matcher costs more than most matches.
    struct CachedMatcher {
        std::shared_ptr<const Regex> pattern;
        std::unique_ptr<icu::RegexMatcher> matcher;
        std::uint64_t generation = 0;
    };
    icu::RegexMatcher& matcherFor(const std::shared_ptr<const Regex>& pattern);
    std::unordered_map<const Regex*, CachedMatcher> matchers_;
    std::uint64_t textGeneration_ = 1;
};

} // namespace quivane
