#pragma once

#include <cstdint>
#include <functional>
#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The immutable snapshot of one document that a command runs against. Every
// field is set once. The text is shared, never copied.
//
// The text may also be given as a maker of it and its length: a document
// held in chunks makes its text as one string only when a command first
// reads it, so that a key whose binding is chosen by the tree alone (or a
// command that never reads the text) costs nothing that grows with the file.
// Copies of a context share the text made, and it is made once, whichever
// thread reads it first.
class EditContext {
public:
    using TagSource = std::function<std::vector<std::u16string>()>;
    using TextMaker = std::function<std::shared_ptr<const std::u16string>()>;
    // The units [from, to) of the text, both within it.
    using UnitReader = std::function<std::u16string(std::int64_t from, std::int64_t to)>;
    // The last line feed at or before `pos` (within the text), or -1 when
    // there is none: found in the chunks without reading a long line back.
    using LineFeedFinder = std::function<std::int64_t(std::int64_t pos)>;
    // The longest run of units held together that begins at `at` (within
    // the text), and where it begins (at or before `at`) in `start`: a view
    // that lives as long as the reader.
    using ChunkReader = std::function<std::u16string_view(std::int64_t at, std::int64_t& start)>;

    // The ranges the view hides, given as they are or as a maker of them
    // that runs when a command first reads them: a large file hides
    // hundreds of thousands of ranges, and most keys never ask about them.
    using HiddenMaker = std::function<std::shared_ptr<const std::vector<TextRange>>()>;
    // Of the ranges as they were when the context was made, the one holding
    // an offset that starts first, answered without copying them: a key
    // that asks about a few offsets of an overview of millions of folds.
    using HiddenFinder = std::function<std::optional<TextRange>(std::int64_t)>;
    struct Hidden {
        Hidden() = default;
        Hidden(std::vector<TextRange> given) : ranges(std::move(given)) {}
        Hidden(HiddenMaker maker) : make(std::move(maker)) {}
        Hidden(HiddenMaker maker, HiddenFinder finder) : make(std::move(maker)), find(std::move(finder)) {}
        std::vector<TextRange> ranges;
        HiddenMaker make;
        HiddenFinder find;
    };

    // Throws InvalidPosition (see EmacsBuffer.h) when a selection or hidden
    // range is reversed or reaches outside the text; std::invalid_argument
    // when the tree does not cover the text.
    EditContext(std::int64_t revision, std::shared_ptr<const std::u16string> text, OrgTree tree,
                std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                std::map<std::u16string, std::u16string> answers, Hidden hidden,
                EditingOptions options, TagSource knownTags = {}, std::optional<std::u16string> lastCommand = {});
    // The same with a text of `length` units that `makeText` makes when first
    // read; `readUnits` reads a stretch of it meanwhile, and
    // `lastLineFeed`, when given, finds where a line starts, and `chunkAt`,
    // when given, hands the text's units where they lie.
    EditContext(std::int64_t revision, std::int64_t length, TextMaker makeText, UnitReader readUnits, OrgTree tree,
                std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                std::map<std::u16string, std::u16string> answers, Hidden hidden,
                EditingOptions options, TagSource knownTags = {}, std::optional<std::u16string> lastCommand = {});
    EditContext(std::int64_t revision, std::int64_t length, TextMaker makeText, UnitReader readUnits,
                LineFeedFinder lastLineFeed, ChunkReader chunkAt, OrgTree tree,
                std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                std::map<std::u16string, std::u16string> answers, Hidden hidden,
                EditingOptions options, TagSource knownTags = {}, std::optional<std::u16string> lastCommand = {});
    // The same for a text held in chunks: its units, lines and runs are read
    // from `content` in place, and `makeText` makes the one string of it.
    EditContext(std::int64_t revision, ChunkedText content, TextMaker makeText, OrgTree tree,
                std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                std::map<std::u16string, std::u16string> answers, Hidden hidden,
                EditingOptions options, TagSource knownTags = {}, std::optional<std::u16string> lastCommand = {});

    std::int64_t revision() const { return revision_; }
    const std::u16string& text() const { return *sharedText(); }
    const std::shared_ptr<const std::u16string>& sharedText() const;
    // The text's length, known without making the text.
    std::int64_t length() const { return length_; }
    // The units [from, to) (clamped into the text), read without making the
    // whole text when it is not made yet: for a command that looks only
    // around the caret.
    std::u16string units(std::int64_t from, std::int64_t to) const;
    // Hands the units [from, to) (clamped into the text) to `each` in runs,
    // in order, until it returns false; without copying them where the text
    // is made or its chunks can be read: for a count over megabytes of a
    // document held in chunks.
    void eachRun(std::int64_t from, std::int64_t to, const std::function<bool(std::u16string_view)>& each) const;
    // The line holding `offset` (clamped into the text), its line feed
    // included, and where it starts: read a stretch at a time, without making
    // the whole text. Lines end at line feeds, as EmacsBuffer counts them.
    struct Line {
        std::int64_t start = 0;
        std::u16string units;
    };
    Line line(std::int64_t offset) const;
    // Where the line holding `offset` (clamped into the text) starts: in a
    // line of megabytes a key that looks at its line's start reads no more
    // of the line than that.
    std::int64_t lineStart(std::int64_t offset) const;
    // The lines of the text that hold "#+", in order, each ended by a line
    // feed, read a run at a time: every keyword line ("#+TAGS:", "#+LINK:",
    // "#+FILETAGS:") is one of them, and what is read from them is what is
    // read from the whole text, which in a large file is hundreds of
    // megabytes to make, copy and match.
    std::u16string keywordLines() const;
    // The text as one string if a reader made it already; null otherwise.
    std::shared_ptr<const std::u16string> madeText() const { return text_->ready ? text_->text : nullptr; }
    // The chunks the text was given as, or null: a key that keeps what it
    // learnt of a text from one version to the next asks them what changed.
    const ChunkedText* chunks() const { return text_->chunks ? &*text_->chunks : nullptr; }
    const OrgTree& tree() const { return tree_; }
    const std::vector<TextRange>& selection() const { return selection_; }
    Instant now() const { return now_; }
    const CalendarContext& calendar() const { return calendar_; }
    const std::map<std::u16string, std::u16string>& answers() const { return answers_; }
    // Made on the first read when given as a maker; throws InvalidPosition
    // then for a range that does not fit the text.
    const std::vector<TextRange>& hidden() const;
    // Of the hidden ranges holding `offset`, the one that starts first (the
    // outermost fold); asked of the finder when one was given, so that the
    // ranges are never copied for it.
    std::optional<TextRange> hiddenAt(std::int64_t offset) const;
    const EditingOptions& options() const { return options_; }
    // The tags known across the workspace; may be called from any thread.
    std::vector<std::u16string> knownTags() const { return knownTags_ ? knownTags_() : std::vector<std::u16string>{}; }
    const std::optional<std::u16string>& lastCommand() const { return lastCommand_; }

    // The start of the first selection range, or 0 without a selection.
    std::int64_t caret() const { return selection_.empty() ? 0 : selection_.front().start; }
    // The answer given under `key`, if any.
    std::optional<std::u16string> answer(const std::u16string& key) const;

    // A copy with one more answer (replacing an earlier one under that key):
    // what a front end runs after the user answered a prompt.
    EditContext answering(const std::u16string& key, std::u16string answer) const;

private:
    struct LazyText {
        std::once_flag made;
        TextMaker make;
        UnitReader read;
        LineFeedFinder lastLineFeed;
        ChunkReader chunkAt;
        std::optional<ChunkedText> chunks;
        std::atomic<bool> ready = false;
        std::shared_ptr<const std::u16string> text;
    };
    struct LazyHidden {
        std::once_flag once;
        HiddenMaker make; // null once the ranges are made
        HiddenFinder find;
        std::shared_ptr<const std::vector<TextRange>> ranges;
    };
    static std::shared_ptr<LazyHidden> lazy(Hidden hidden);
    void check() const;

    std::int64_t revision_;
    std::int64_t length_;
    std::shared_ptr<LazyText> text_;
    OrgTree tree_;
    std::vector<TextRange> selection_;
    Instant now_;
    CalendarContext calendar_;
    std::map<std::u16string, std::u16string> answers_;
    std::shared_ptr<LazyHidden> hidden_;
    EditingOptions options_;
    TagSource knownTags_;
    std::optional<std::u16string> lastCommand_;
};

} // namespace quivane
