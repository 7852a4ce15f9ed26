#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QObject>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Semantic/TextStats.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgPresentation/Display/Folding.h"

class QTimer;

namespace quivane {

// Everything the mode line shows, as texts, without widgets. It owns no
// model: it reads the focused pane through its inputs at every call. Two
// jobs leave the main thread: counting the words of the whole file and
// reading the git branch of its folder; their results come back to the
// main thread, and a result for an earlier file or edit is dropped.
//
// The counts of a selection too long to count at once (C-x h in a file of
// hundreds of megabytes, a drag across a line of megabytes) leave it too:
// they are read on a worker from the editor's immutable text version, keyed
// by that version and the range, and shown once they are in. A newer
// selection or edit makes a running count's result stale, and the same
// version and range are never counted twice in a row.
//
// The words are counted from the document's syntax tree, never from a copy
// of its text: trees share the nodes of sections an edit did not touch, so a
// count after a pause reads again only the sections that changed.
//
// The caret's display column is measured from columns it remembers along the
// caret's line, one every few thousand units, each where the line may be
// measured on as if it began there. A new text version keeps those before
// the first unit it changed (found from the parts of the two versions'
// trees they share, so it needs no notice of edits and an undo or a reload
// is followed like any other change), and a key typed at the end
// of a line of megabytes reads only the units since the last one.
class ModeLineModel : public QObject {
    Q_OBJECT
  public:
    struct Document {
        // The root of the document's current tree.
        GreenNodePtr tree;
        bool hasBOM = false;
    };
    struct RunningClock {
        std::u16string heading;
        Instant startedAt{};
    };
    // One entry of a pop-up menu and the command id it runs.
    struct MenuItem {
        std::u16string title;
        std::u16string command;
        bool operator==(const MenuItem&) const = default;
    };
    // A 1-based line and the offset it starts at.
    struct LineStart {
        std::int64_t line = 1;
        std::int64_t start = 0;
    };
    // What a count is for: the focused path and its edit counter.
    struct WordsKey {
        std::optional<std::u16string> path;
        std::int64_t version = 0;
        bool operator==(const WordsKey&) const = default;
    };

    struct Inputs {
        std::function<std::optional<std::u16string>()> path;
        std::function<bool()> isDirty;
        std::function<bool()> isReadOnly;
        // The file went away on disk.
        std::function<bool()> isMissing;
        std::function<std::int64_t()> editVersion;
        // The focused pane's headings, valid for the call; null for none.
        std::function<const std::vector<OutlineEntry>*()> outline;
        // The focused editor's text and the root of its tree; null when no
        // editor is focused.
        std::function<std::shared_ptr<const std::u16string>()> editorText;
        // The focused editor's text's length and its units [from, to)
        // (clamped into it), read without a copy of the whole text; none
        // when no editor is focused. Read instead of editorText when set:
        // the caret's line is all the position needs.
        std::function<std::optional<std::pair<std::int64_t, std::u16string>>(std::int64_t from, std::int64_t to)>
            editorUnits;
        // The focused editor's text as the immutable version it holds now,
        // taken without a copy; none when no editor is focused. Read instead
        // of editorUnits for the selection's counts when set: a long
        // selection is then read from this version on a worker. With lineAt
        // the caret's column is read from it too.
        std::function<std::optional<ChunkedText>()> editorContent;
        std::function<GreenNodePtr()> editorTree;
        // The 1-based line holding an offset of the editor's text and the
        // offset that line starts at, read from the editor's line index;
        // none when there is no index. Without it the line feeds before the
        // caret are counted, which grows with the file.
        std::function<std::optional<LineStart>(std::int64_t offset)> lineAt;
        // The focused pane's document; none when it shows no file.
        std::function<std::optional<Document>()> document;
        std::function<TextRange()> selection;
        std::function<std::optional<std::u16string>()> editorState;
        std::function<std::optional<RunningClock>()> clock;
        std::function<std::optional<OrgTimer>()> timer;
        std::function<Instant()> now;
        // Run off the main thread; the real ones unless a test gives others.
        // `count` is given a piece of the text at a time: a section, or the
        // part of one before its sub-sections counted apart.
        std::function<std::optional<std::string>(const std::string& path)> branchOf;
        std::function<TextStats::Region(std::u16string_view text)> count;
        // The ICU locale of grouped numbers and the clock's time ("en_US").
        std::string locale;
        std::int64_t branchPollMs = 5000;
    };

    explicit ModeLineModel(Inputs inputs, QObject* parent = nullptr);
    ~ModeLineModel() override;

    // The locale numbers are written in: LC_ALL, else LC_NUMERIC, else LANG
    // ("de_DE.UTF-8" gives "de_DE"); "en_US" when none names one.
    static std::string userLocale();

    // --- Shown at every rendering ---
    std::optional<std::u16string> editorState() const;
    bool isDirty() const;
    // The titles from the top-level heading down to the one at or before the
    // offset; empty before the first heading.
    std::vector<std::u16string> outlinePath(std::int64_t offset) const;
    // The outline path of the selection's start joined by " › ".
    std::optional<std::u16string> breadcrumb() const;
    // Line and display column of the selection's end.
    TextStats::Position position() const;
    std::u16string positionText() const;
    std::u16string positionTooltip() const;
    // Lines, words and characters of the selection; none when it is empty or
    // reaches past the text, and none while a long one is counted on a
    // worker (`changed` follows once its counts are in).
    std::optional<TextStats::Region> selectionRegion() const;
    // A selection read from the editor's text version at least this long is
    // counted on a worker; a shorter one is counted at once.
    static constexpr std::int64_t selectionCountedApart = 256 * 1024;
    std::optional<std::u16string> selectionText() const;
    // "Read-only", "BOM", "CRLF", each when it holds.
    std::vector<std::u16string> notes() const;
    std::optional<std::u16string> clockLabel() const;
    std::optional<std::u16string> clockTooltip() const;
    static std::vector<MenuItem> clockMenu();
    std::optional<std::u16string> timerLabel() const;
    std::optional<std::u16string> timerTooltip() const;
    std::vector<MenuItem> timerMenu() const;

    // --- From the background jobs ---
    const std::optional<std::int64_t>& words() const { return words_; }
    std::int64_t characters() const { return characters_; }
    bool crlf() const { return crlf_; }
    const std::optional<std::string>& branch() const { return branch_; }
    std::optional<std::u16string> wordsLabel() const;
    std::vector<std::u16string> wordsMenu() const;

    // --- Lifecycle ---
    // Starts the count and the branch polling; `disappear` ends them.
    void appear();
    void disappear();
    // Any input may have changed: re-render, and count or look up again when
    // the focused path or its edit counter moved.
    void inputsChanged();
    WordsKey wordsKey() const;

    // For tests: counts started, branch results delivered, and the sections
    // whose counts are kept for the next count.
    std::int64_t countsStarted() const { return countsStarted_; }
    std::int64_t branchLookups() const { return branchLookups_; }
    std::size_t sectionsKept() const { return sections_ ? sections_->size() : 0; }
    // For tests: the selections counted on a worker.
    std::int64_t selectionCountsStarted() const { return selectionCountsStarted_; }

    // The line and display column at a UTF-16 offset (clamped): the lines
    // are counted without walking the text grapheme by grapheme, only the
    // caret's own line is.
    static TextStats::Position positionIn(std::u16string_view text, std::int64_t offset);
    // The same, the caret's line and its start given: only that line is read.
    static TextStats::Position positionOnLine(std::u16string_view text, std::int64_t offset, LineStart line);
    // Digits in the given ICU locale's grouping ("1,234").
    static std::u16string grouped(std::int64_t value, const std::string& locale);

    // The figures of one piece of text, or of several added up.
    struct Tally {
        std::int64_t words = 0;
        std::int64_t characters = 0;
        bool crlf = false;
    };
    // A section's figures, kept while its node is in the tree counted last.
    // The entry holds the node, so no other node can take its address.
    struct SectionTally {
        GreenNodePtr node;
        Tally tally;
    };
    using SectionTallies = std::unordered_map<const GreenNode*, SectionTally>;
    // The figures of a whole tree, taking those of `kept` for its unchanged
    // sections; `kept` is left with the sections of this tree only. Every
    // top-level section is kept (every group of them, in a root that holds
    // its sections in groups), and a sub-section large enough to be worth
    // it.
    static Tally countTree(const GreenNode& root, SectionTallies& kept,
                           const std::function<TextStats::Region(std::u16string_view)>& count);

  Q_SIGNALS:
    void changed();

  private:
    TextStats::Position positionFromUnits() const;
    // The caret's column read from the editor's text version: measured from
    // the nearest column remembered along the caret's line, so that a key at
    // the end of a line of megabytes reads only the units since it.
    std::optional<TextStats::Position> positionFromContent() const;
    GreenNodePtr treeToCount() const;
    void startCount();
    void countDone(const WordsKey& key, Tally tally, std::shared_ptr<SectionTallies> sections);
    // Lets go of the kept sections on a worker: they may hold the last
    // references to a closed file's tree.
    void dropSections();
    void lookUpBranch();
    // The counts of a long selection of `text`: those of the last count when
    // it was of this version and range, else none and a count on its way.
    std::optional<TextStats::Region> longSelectionRegion(const ChunkedText& text, TextRange range) const;
    void startSelectionCount() const;
    void selectionCountDone(std::optional<TextStats::Region> region);
    // Ends a running selection count early and forgets the last one.
    void dropSelectionCount();

    Inputs inputs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool shown_ = false;
    std::optional<std::int64_t> words_;
    std::int64_t characters_ = 0;
    bool crlf_ = false;
    std::optional<std::string> branch_;
    std::optional<WordsKey> countedKey_;
    bool counting_ = false;
    // With the count while one runs; null or empty when there is none.
    std::shared_ptr<SectionTallies> sections_;
    std::optional<std::u16string> branchPath_;
    std::int64_t branchGeneration_ = 0;
    QTimer* poll_ = nullptr;
    std::int64_t countsStarted_ = 0;
    std::int64_t branchLookups_ = 0;

    // The long selection counted last, or being counted. Asked for while the
    // line is drawn, hence mutable: the count starts at the first drawing
    // that needs it.
    struct SelectionCount {
        ChunkedText text;
        TextRange range;
        std::optional<TextStats::Region> region;
        // Set to end the count early: its result is no longer wanted.
        std::shared_ptr<std::atomic<bool>> stop;
    };
    mutable std::optional<SelectionCount> selectionCount_;

    // Columns remembered along the caret's line: `marks` holds (offset,
    // column) pairs in ascending order, each where the line may be measured
    // on as if it began there, for the version `text`. A newer version keeps
    // those before the first unit it changed; the rest are measured again.
    struct ColumnMarks {
        ChunkedText text;
        std::int64_t lineStart = -1;
        std::vector<std::pair<std::int64_t, std::int64_t>> marks;
        // The last position asked for: the mode line asks twice a drawing.
        std::int64_t lastOffset = -1;
        TextStats::Position last;
    };
    mutable ColumnMarks columns_;
    mutable ColumnMarks otherColumns_; // the caret's line before
    // Units measured between two remembered columns.
    static constexpr std::int64_t columnMarkSpacing = 16 * 1024;
    mutable bool selectionCounting_ = false;
    mutable std::int64_t selectionCountsStarted_ = 0;
};

} // namespace quivane
