#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Outline/InlineImages.h"
#include "OrgCore/Keymap/ISearch.h"
#include "OrgCore/Keymap/KeyDispatcher.h"
#include "OrgCore/Keymap/Vim/Engine.h"
#include "OrgCore/Semantic/PrettyEntities.h"
#include "OrgDocument/DocumentState.h"
#include "OrgDocument/ViewState.h"
#include "OrgEditorQt/AccessibleText.h"
#include "OrgEditorQt/EditorText.h"
#include "OrgEditorQt/FoldOffsets.h"
#include "OrgEditorQt/HiddenRanges.h"
#include "OrgEditorQt/KeyEvents.h"
#include "OrgEditorQt/MediaBoxes.h"
#include "OrgEditorQt/Theme.h"
#include "OrgEditorQt/ViewLayout.h"
#include "OrgPresentation/Display/Folding.h"
#include "OrgPresentation/Display/ShrunkColumns.h"
#include "OrgPresentation/Display/StartupDisplay.h"
#include "OrgPresentation/Styles/StyleRole.h"

class QImage;
class QWidget;

namespace quivane {
struct Completion;
namespace ElectricPair {
struct Memo;
}
}

namespace quivane {

class OrgTextView;
class CompletionPopup;
struct EditorCommand;

// How the gutter numbers lines.
enum class LineNumbersType { absolute, relative, visual };

// The controller of one open file: it owns the file's document state and the
// text every view shows, keeps them equal after every edit, styles the text,
// runs commands and key sequences, and talks to the application only through
// its callbacks and settings. Main thread only.
// The class is split by concern into sources of its own: EditorFolding.cpp
// (folds, narrowing, sparse trees), EditorISearch.cpp, EditorCompletion.cpp,
// EditorModal.cpp and EditorEx.cpp (the Vim layer and its command line),
// EditorMedia.cpp (pictures and typeset formulas), EditorToggles.cpp,
// EditorPlainCode.cpp (code files) and EditorRecalculation.cpp (long table
// recalculations off the main thread).
class OrgEditor : public QObject {
    Q_OBJECT
public:
    struct Mode {
        bool org = true;
        std::optional<std::u16string> language; // plain files: the highlighter's grammar
        static Mode orgFile() { return {}; }
        static Mode plain(std::optional<std::u16string> language) { return {false, std::move(language)}; }
        bool operator==(const Mode&) const = default;
    };

    // What taking a document costs in proportion to its size: the line
    // index, an attribute store with a line for each of its lines, and for
    // an Org file the shaded blocks, the start-up display, the shrunk
    // columns and the lines the start-up folds hide. Made by `prepare`,
    // which touches no editor and no widget, so a huge file's can be made on
    // a worker while the window goes on; the editor then only moves it in.
    struct Prepared {
        GreenNodePtr root; // the tree it was made from
        Mode mode;
        EditingOptions options = EditingOptions::org();
        LineIndex lines;
        AttributeStore attributes;
        std::vector<TextRange> shaded;
        std::optional<StartupDisplay> display; // its folds and wrappers moved into those below
        ShrunkColumns shrunk;
        // The start-up folds as the editor keeps them, and what they hide.
        struct Folds {
            FoldOffsets folds;
            FoldOffsets bodyFolds;
            WrapperFolds wrappers;
            std::vector<std::int64_t> folded; // starts of the lines that draw the ellipsis
            std::vector<TextRange> hidden;
        };
        std::optional<Folds> folds;
        // The first view's heights, when what it starts from was known.
        std::optional<ViewLayout::HeightMap> heights;
    };
    // What the first view of a new editor starts its estimates from, asked
    // of an editor of an empty text on the main thread so that `prepare` can
    // use it anywhere. The gutter, and so the width, follows the number of
    // digits of the line count.
    struct FirstView {
        ViewLayout::Estimate estimate;
        std::array<double, 20> widths{}; // by the digits of the line count
        ViewLayout::Estimate forLines(std::int64_t lines) const;
    };
    static FirstView firstView(const Mode& mode = Mode::orgFile(),
                               const EditingOptions& options = EditingOptions::org());
    static Prepared prepare(const DocumentState& document, const Mode& mode = Mode::orgFile(),
                            const EditingOptions& options = EditingOptions::org(),
                            std::optional<FirstView> firstView = std::nullopt);

    // The highlighter colours source blocks and code files from the first
    // styling on; it must outlive the editor.
    OrgEditor(DocumentState document, bool editable = true, Mode mode = Mode::orgFile(),
              EditingOptions options = EditingOptions::org(), CodeHighlighter* highlighter = nullptr,
              QWidget* parent = nullptr);
    // The same with the work `prepare` did for this document; one made for
    // another tree, mode or options is made again here.
    OrgEditor(DocumentState document, std::optional<Prepared> prepared, bool editable = true,
              Mode mode = Mode::orgFile(), EditingOptions options = EditingOptions::org(),
              CodeHighlighter* highlighter = nullptr, QWidget* parent = nullptr);
    ~OrgEditor() override;

    // Views. The first view lives as long as the editor; further ones come and go.
    OrgTextView* textView() const { return active_; }
    const std::vector<OrgTextView*>& views() const { return views_; }
    OrgTextView* addView(QWidget* parent = nullptr);
    void removeView(OrgTextView* view);

    // The document.
    const DocumentState& document() const { return document_; }
    // The text as one string: a copy, as long as the text (see EditorText).
    std::u16string text() const { return document_.text(); }
    EditorText& editorText() { return *text_; }
    const EditorText& editorText() const { return *text_; }
    // The active view's selection.
    TextRange selection() const;
    void setSelection(TextRange range);
    bool isOrg() const { return mode_.org; }
    bool isEditable() const { return editable_ && !locked_ && document_.isEditable(); }
    // A file that can't be written on disk takes no edit while locked; the
    // sentence says why. None unlocks it again.
    void setLocked(std::optional<std::u16string> reason);
    // The file's name, for the sentences that speak of it.
    void setFileName(std::u16string name) { fileName_ = std::move(name); }
    // Why an edit is refused: a file that is not UTF-8 is said to be so, a
    // locked one by its reason.
    std::u16string readOnlyMessage() const;

    // Runs a change of the document state (a save, a reload from disk, an
    // edit from another window) and brings the views in line: a changed text
    // is loaded anew with folds and selections mapped through the line
    // differences. A change that keeps the saved version (an edit from
    // another window) is one undo step on top of the history, so that undo
    // takes it back and then what was typed before it; one that brings
    // another version of the file (a reload or a merge from disk, the disk's
    // version taken in a conflict) clears the history, as opening that
    // version would. The body's exception passes through and changes nothing.
    template <typename Body>
    auto update(Body&& body) -> decltype(body(std::declval<DocumentState&>()));

    // Commands.
    void run(const std::u16string& id);
    CommandStep perform(const OrgCommand& command, Instant now, std::map<std::u16string, std::u16string> answers = {});
    // The caret is the view's unless `caret` names another place.
    EditContext context(Instant now, std::map<std::u16string, std::u16string> answers = {},
                        std::optional<std::int64_t> caret = std::nullopt) const;
    bool applies(const std::u16string& id, const EditContext& context) const;
    void toggleAutoFill();
    bool markActive() const { return markActive_; }

    // Keys: true when the chord was consumed; false lets the view type it.
    bool handleKey(const KeyChord& chord);
    // Whether the view should take this chord before window shortcuts do.
    bool wantsChord(const KeyChord& chord) const;
    // Whether an editor with this keymap takes the chord in some state a
    // person types in (the Emacs keys, or Vim's normal and insert modes),
    // whatever the caret stands on: a menu whose shortcut it is then shows
    // the preset's key instead, as its own would not reach the item there.
    static bool claimsChord(const Keymap& keymap, bool modal, const KeyChord& chord);

    // One replacement of the text, the path of typing, editing actions, undo
    // and command commits. Refused (false, with a message) when the file is
    // read-only or the document state declines; then nothing changes.
    bool replaceText(std::int64_t start, std::int64_t end, const std::u16string& text, bool typing = false);
    bool undo();
    bool redo();
    UndoManager& undoManager() { return text_->undoManager(); }

    // Styling.
    void restyle(std::int64_t start, std::int64_t end);
    void restyleEverything();
    void finishStyling();
    std::int64_t styledUpTo() const { return styledUpTo_; }
    const Theme& theme() const { return *theme_; }
    const std::shared_ptr<const Theme>& sharedTheme() const { return theme_; }
    const ThemeSpec& themeSpec() const { return theme_->spec(); }
    void setThemeSpec(ThemeSpec spec);
    // Colours source blocks (and plain files); not owned, may be null.
    void setHighlighter(CodeHighlighter* highlighter);
    bool indented() const { return indented_; }
    bool hideStars() const { return hideStars_; }

    // Settings.
    const Keymap& keymap() const { return dispatcher_.keymap; }
    void setKeymap(Keymap keymap);
    const EditingOptions& options() const { return options_; }
    void setOptions(EditingOptions options);
    bool showMarkup() const { return showMarkup_; }
    void setShowMarkup(bool show);
    LineNumbersType lineNumbersType() const { return lineNumbersType_; }
    void setLineNumbersType(LineNumbersType type);
    bool showLineNumbers() const { return showLineNumbers_; }
    void setShowLineNumbers(bool show);
    OptionAsMeta optionAsMeta() const { return optionAsMeta_; }
    void setOptionAsMeta(OptionAsMeta value) { optionAsMeta_ = value; }
    std::function<std::vector<std::u16string>()> knownTags;

    // Shaded (banded) blocks and folded heading starts, as the layout reads them.
    const std::vector<TextRange>& shadedBlocks() const { return shaded_; }
    static constexpr std::int64_t blockCheckOffThread = std::int64_t{1} << 20;
    // Whether a shaded block holds the offset; logarithmic when the blocks do not nest.
    bool inShadedBlock(std::int64_t offset) const;
    void setShadedBlocks(std::vector<TextRange> ranges);
    bool isFoldedHeading(std::int64_t offset) const { return folded_.contains(offset); }
    std::vector<TextRange> hiddenRanges() const { return hidden_.ranges(); }
    const HiddenRanges& hidden() const { return hidden_; }

    // Folding, narrowing and sparse trees. Display state only: the text never changes.
    FoldState foldState() const { return {folds_.toSet(), bodyFolds_.toSet(), wrapperHidden_.starts()}; }
    void setFolds(const FoldState& state, const std::optional<std::vector<Wrapper>>& wrappers = std::nullopt);
    std::optional<GlobalVisibility> globalVisibility() const { return globalVisibility_; }
    std::optional<TextRange> narrowed() const { return narrowed_; }
    bool showsSparseTree() const { return sparseHidden_.has_value(); }
    const std::vector<TextRange>& highlights() const { return highlights_; }
    // Per heading or wrapper at the caret; false when the caret is on neither.
    bool cycleAtCaret();
    void cycleGlobal();
    // "org.fold.toggle", "org.fold.open" or "org.fold.close".
    void fold(const std::u16string& id);
    // "org.narrow.subtree", "org.narrow.block", "org.narrow.toggle"; any other id widens.
    void narrow(const std::u16string& id);
    // Widens, unfolds and places the caret so that the offset shows.
    void reveal(std::int64_t offset);
    void unfold(std::int64_t around);
    void showSparseTree(const std::vector<std::int64_t>& points, std::vector<TextRange> highlights);
    void leaveSparseTree();
    void clearHighlights();
    // Runs a change of line heights with the first visible line kept in place.
    void keepingTopLine(const std::function<void()>& change);

    // Incremental search. The string of the last search accepted with one is
    // shared by every editor of the program.
    static std::optional<std::u16string>& lastISearch();
    void startISearch(bool forward, bool regexp, bool vim = false);
    const std::optional<ISearch>& isearch() const { return isearch_; }
    // Offers a chord to the running search; true when the search took it.
    bool isearchKey(const KeyChord& chord);

    // Modal (Vim) editing.
    bool modal() const { return modal_; }
    void setModal(bool on);
    const Vim::Engine& vim() const { return vim_; }
    bool handleModal(const KeyChord& chord);
    bool feedVim(const std::vector<KeyChord>& keys);
    void applyVim(const Vim::Actions& actions);
    void updateCursor();
    const std::vector<std::int64_t>& jumpList() const { return jumpList_; }
    std::int64_t jumpIndex() const { return jumpIndex_; }
    void jumped(std::int64_t from);
    void jumpBack(std::int64_t n);
    void jumpForward(std::int64_t n);
    void playMacro(char16_t reg, std::int64_t count);
    const std::map<char16_t, std::int64_t>& vimMarks() const { return vimMarks_; }
    // The registers, macros, upper-case marks and prompt answers of every
    // editor of the program, for as long as it runs; never saved.
    struct Shared {
        std::map<char16_t, std::pair<QPointer<OrgEditor>, std::int64_t>> fileMarks;
        std::map<char16_t, std::vector<KeyChord>> macros;
        std::map<char16_t, Vim::Register> vimRegisters;
        std::optional<Vim::Register> vimClipboardRecord;
        std::map<std::u16string, std::vector<std::u16string>> promptHistory;
    };
    static Shared& shared();

    // Ex command lines and substitution.
    void ex(const std::u16string& line);

    // Completion at point.
    void completeAtPoint();
    void closeCompletion();
    bool completionShown() const;
    // Offered every chord after incremental search: none when the pop-up did
    // not take it.
    std::optional<bool> completionKey(const KeyChord& chord);
    void textTyped();
    void refreshCompletion();
    void autoComplete();
    CompletionPopup* completionPopup() const { return completionPopup_; }

    // View toggles and clicks.
    bool spellChecking() const { return spellChecking_; }
    void setSpellChecking(bool on);
    void toggleSpellCheck();
    bool truncatesLines() const;
    void setTruncatesLines(bool on);
    void toggleTruncateLines();
    // The ranges the spell checker leaves alone.
    const std::vector<TextRange>& spellSkipped();
    // Whether a misspelling mark over the range may be set.
    bool allowsSpellingMark(TextRange range);
    // A plain click at an offset: stars cycle their heading, a checkbox toggles.
    bool click(std::int64_t offset);
    // Marks the misspelled words of the visible lines (the idle pass).
    void checkVisibleSpelling();

    // Pictures of image lines and typeset formulas ("org.toggle-inline-images",
    // "org.latex-preview"), first set by the start-up words.
    bool showsImages() const { return showsImages_; }
    bool showsLatex() const { return showsLatex_; }
    void toggleImages();
    void toggleLatex();
    // Styles and lays everything out again with the top line kept, as after
    // an image file the document shows was written.
    void refreshImages();
    // The folder relative image paths start from (the document's folder).
    const std::optional<std::u16string>& baseDirectory() const { return baseDirectory_; }
    void setBaseDirectory(std::optional<std::u16string> folder);
    // The file of an "attachment:" link (its name, the link line's offset,
    // the document's tree); unset: attachment links show no picture.
    std::function<std::optional<std::u16string>(std::u16string_view, std::int64_t, const OrgTree&)> attachmentPath;
    // A picture file decoded (regular files only), or a null image; cached by
    // path and modification time for every editor of the program.
    static QImage loadLocalImage(const std::u16string& path);

    // Shrunk table columns ("org.table.toggle-column-width", "org.table.shrink",
    // "org.table.expand").
    const ShrunkColumns& shrunk() const { return shrunk_; }
    void tableColumnWidth(const std::u16string& id);
    void setShrunk(const std::vector<std::int64_t>& columns, TextRange table);
    // Replaces every table's shrunk columns and draws the tables again.
    void setShrunkColumns(ShrunkColumns value);

    // Callbacks (all optional, main thread).
    std::function<void()> onChange;
    std::function<void(const std::u16string&)> onMessage;
    std::function<void(TextRange)> onSelectionChange;
    std::function<void(std::optional<std::u16string>, std::vector<std::pair<std::u16string, std::u16string>>)>
        onKeysPending;
    std::function<void(const std::u16string&)> onAppCommand;
    std::function<void(const Prompt&, std::function<void(std::optional<std::u16string>)>)> onPrompt;
    std::function<void(const ExternalRequest&)> onExternal;
    std::function<void(const Effect&)> onEffect;
    std::function<void(OrgTextView*)> onFocus;
    // Files and pictures pasted or dropped into an Org document's view.
    std::function<bool(const std::vector<std::u16string>& files)> onFiles;
    std::function<bool(const QByteArray& bytes, const std::u16string& extension)> onImage;
    std::function<void(std::chrono::nanoseconds)> onEditTiming;
    // Called after each chunk of styling with the time it took.
    std::function<void(std::chrono::nanoseconds)> onChunkTiming;
    std::function<void(std::optional<std::u16string>)> onModeChange;
    std::function<void(const std::u16string&)> onOpenFile;
    std::function<void(OrgEditor*, std::int64_t)> onJumpToEditor;

    // Called by the views.
    void viewActivated(OrgTextView* view);
    void selectionChanged(OrgTextView* view);
    void focusChanged(OrgTextView* view);
    void messageUser(const std::u16string& message);

    // The text as assistive technologies read it, built at most once per
    // change of the text or of its attributes and shared by every view.
    const AccessibleText& accessibleText();
    std::uint64_t accessibleBuilds() const { return accessibleBuilds_; }

    // Restyle calls made so far (a measure for tests and benchmarks).
    std::uint64_t restyleCount() const { return restyleCount_; }

    // Which text to restyle after an edit of [lower, upper) (pure helpers).
    // `intoDrawers`: a drawer meeting the edit gives the range of its own
    // elements meeting it, as a list does, not the whole drawer; right for an
    // edit that makes or unmakes no heading, drawer or block line, which
    // leaves every drawer as it was.
    static TextRange affectedRange(const OrgTree& tree, const ChunkedText& text, std::int64_t lower,
                                   std::int64_t upper, bool touchedHeadings, bool intoDrawers = false,
                                   const EditorText* known = nullptr);
    // The range for an edit that touched no heading line, and the one for an edit that did.
    // `known`, when it holds this very version of `text`, finds its lines.
    static std::pair<TextRange, TextRange> affectedRanges(const OrgTree& tree, const ChunkedText& text,
                                                          std::int64_t lower, std::int64_t upper,
                                                          bool intoDrawers = false,
                                                          const EditorText* known = nullptr);
    // The same from the lines editLines gives for the range, in a text of `length` units.
    static std::pair<TextRange, TextRange> affectedRangesOfLines(const OrgTree& tree, std::int64_t length,
                                                                 TextRange lines, bool intoDrawers);
    // What to restyle after an edit that leaves every drawer as it was: the
    // elements it meets in the old text and the new, looking into drawers.
    // `oldLines` are the lines of the edit's range in the old text (as
    // editLines gives them), found before the edit; `known` finds the new
    // text's lines, as for affectedRanges.
    static TextRange styledWithinDrawers(const OrgTree& oldTree, TextRange oldLines, const OrgTree& newTree,
                                         const ChunkedText& newText, const TextEdit& edit,
                                         const EditorText* known = nullptr);
    // The lines affectedRanges starts from for [lower, upper] of `text`.
    static TextRange editLines(const ChunkedText& text, std::int64_t lower, std::int64_t upper,
                               const EditorText* known = nullptr);
    // Whether a line of [lower, upper] is a heading line; `lines` indexes `text`.
    // Only the lines' starts are read: a letter in a line of megabytes
    // reads a few units, not the line.
    static bool headingLineNear(std::int64_t lower, std::int64_t upper, const ChunkedText& text,
                                const LineIndex& lines);
    // Whether replacing [start, end) of `text` by `inserted` edits one heading
    // line after its stars and blank, without line breaks.
    static bool withinHeadingTitle(const ChunkedText& text, std::int64_t start, std::int64_t end,
                                   std::u16string_view inserted, const EditorText* known = nullptr);

private:
    void configure(OrgTextView* view);
    void applyThemeToViews();
    // What `load` finds already made for the document's text: nothing (the
    // line index and attributes are made again and the undo history
    // cleared), the line index and attributes, or those and the shaded
    // blocks.
    enum class Made { nothing, lines, linesAndBlocks };
    // Loads the document's text into the views and styles its start.
    // `heights`: the first view's, made beforehand.
    void load(Made made = Made::nothing, std::optional<ViewLayout::HeightMap> heights = std::nullopt);
    void styleNextChunk(std::int64_t size);
    void styleOrg(TextRange range);
    void stylePlain(TextRange range);
    const std::vector<CodeHighlight>& plainRuns();
    void prettify(TextRange range, TextRange revealed, const std::vector<TextRange>& exclusions);
    // prettify for `range` within the whole lines `span`, read as one copy.
    void prettifyLines(TextRange span, TextRange range, TextRange revealed, const std::vector<TextRange>& exclusions);
    // Whether a pretty run could begin in the huge `line` (whole, terminator
    // and all): whether it holds a unit one begins with. A line found
    // without one is remembered for the revision it was read at, so the caret
    // going in and out of it reads it once.
    bool mayPrettify(TextRange line);
    // Moves that line along an edit of [start, end) of `oldText` into
    // `text`, the edit just made, where it stays a line without such a unit.
    void untriggeredLineFollows(const ChunkedText& oldText, std::int64_t start, std::int64_t end,
                                std::u16string_view text);
    // prettify for `part` of one huge `line`, reading the line around it
    // only; what the runs found there cover changes within `clip` only.
    void prettifyAround(TextRange line, TextRange part, TextRange revealed, const std::vector<TextRange>& exclusions,
                        TextRange clip);
    // Shows one run found in the line starting at `lineStart`, changing only what lies within `clip`.
    void applyPrettyRun(const PrettyEntities::Run& run, std::int64_t lineStart, TextRange clip,
                        AttributeStore::AttrId hiddenId);
    // Media passes of a restyle: shrunk cells, image lines, formulas.
    void applyShrunk(TextRange range);
    void applyImages(TextRange range, TextRange revealed);
    void applyLatex(TextRange range, TextRange revealed);
    // How formulas are typeset now: the font's pixel size, its colour and the screen's scale.
    struct LatexLook {
        double size = 0;
        RGBA color;
        double scale = 1;
    };
    LatexLook latexLook() const;
    // The formulas of a range drawn as pictures: not in shaded blocks, not on the revealed line.
    std::vector<LatexPreview::Fragment> shownFormulas(TextRange range, TextRange revealed) const;
    // Starts typesetting the formulas of a range that are not in the cache
    // yet, off the main thread, styling resuming when they are; false when
    // every one is there.
    bool typesetAhead(TextRange range);
    // The range the next chunk of styling covers.
    TextRange nextChunk(std::int64_t size) const;
    std::optional<QImage> loadImage(const std::u16string& source);
    InlineImages::AttachmentResolver attachmentResolver() const;
    void refreshMedia();
    void followShrunk(const TextEdit& edit);
    // Checks the shaded blocks against the whole tree once the keys pause,
    // on a worker for a tree of at least `blockCheckOffThread` units.
    void settleBlocks();
    // The whole file's bands in place of those the edits moved, when they differ.
    void adoptSettledBlocks(std::vector<TextRange> blocks);
    static bool mayChangeBlocks(const ChunkedText& text, const LineIndex& lines, std::int64_t lo, std::int64_t hi);
    void scheduleStyling();
    // Styles the first page of a view that the chunks from the top have not
    // reached yet, so a page scrolled far ahead is not shown plain until
    // they do; false when every page shown is styled.
    bool styleVisibleAhead();
    void revealCaretLine();
    // Restyles a line the caret came into or left; a huge one partly now,
    // the rest through revealLater_.
    void restyleRevealed(TextRange line);
    void restyleLaterStretch();
    void scheduleRevealLater();
    void applyEdits(const std::vector<TextEdit>& edits);
    // Puts a question through `onPrompt` and answers it in the view that
    // asked: another window of the file may hold its caret elsewhere by
    // then. A view closed meanwhile takes its question with it: the reply
    // gets no answer.
    void ask(const Prompt& prompt, std::function<void(std::optional<std::u16string>)> reply);
    void carryOut(const CommandStep& step, const OrgCommand* command, Instant now,
                  const std::map<std::u16string, std::u16string>& answers);
    // Runs a command; one that may recalculate a whole table runs on a
    // worker, and past a moment it goes on there while the person types: its
    // result is applied when it ends if the table is as it was, and C-g
    // stops it with nothing written (EditorRecalculation.cpp).
    CommandStep runStoppable(const OrgCommand& command, const EditContext& context);
    // run and handleKey without their catch of a failing pattern.
    void runCommand(const std::u16string& id);
    bool takeKey(const KeyChord& chord);
    struct Recalculation;
    std::shared_ptr<Recalculation> launchRecalculation(std::shared_ptr<const OrgCommand> command, EditContext context,
                                                       Instant now, std::map<std::u16string, std::u16string> answers);
    void runInBackground(std::shared_ptr<Recalculation> job);
    void recalculationEnded();
    void recalculateAgain(const std::shared_ptr<Recalculation>& job);
    void stopRecalculation();
    // Stops a recalculation still running and waits for its worker.
    void endRecalculation();
    // Keeps where an edit made while a recalculation runs moves its table.
    void recalculationFollows(std::int64_t start, std::int64_t end, std::int64_t inserted);
    // The recalculation going on past its moment, if any.
    std::shared_ptr<Recalculation> recalculation_;
    void runView(const std::u16string& id);
    // The find items: "edit.find", "edit.find-next", "edit.find-previous",
    // "edit.use-selection-for-find" and "edit.replace".
    void runFind(const std::u16string& id);
    void findAgain(bool forward);
    void askReplace();
    // Every occurrence of `from` inside `within` (the whole text when empty), as one edit.
    void replaceAll(const std::u16string& from, const std::u16string& to, TextRange within);
    void runEdit(const EditorCommand& entry);
    void runMark(const std::u16string& id);
    bool offerUnbound(const KeyChord& chord);
    void refreshViews(std::int64_t firstLine, std::int64_t oldLines, std::int64_t newLines);
    // Loads the text that replaced `before`; the folds and the returned
    // selection are moved through the lines that changed. `asStep`: the
    // lines that changed become one undo step on top of the history, which
    // is cleared otherwise.
    TextRange afterTextReplaced(std::shared_ptr<const std::u16string> before, TextRange selection,
                                bool asStep);
    // Folding internals.
    // After folds_, bodyFolds_ or wrapperHidden_ changed within `range`
    // alone: the hidden ranges, the fold marks and the carets follow.
    void foldsChangedWithin(TextRange range);
    // The heading and body folds within one heading's subtree, and the
    // replacing of them by those a command on that heading made from them.
    FoldState foldsWithin(TextRange subtree) const;
    void replaceFoldsWithin(TextRange subtree, const FoldState& before, const FoldState& next);
    void updateHiddenAndLayout();
    // The starts of the lines drawn with the fold ellipsis and the hidden
    // ranges the current folds make, not yet installed; `startsKept` when
    // the starts are those installed already, and `starts` is left empty.
    void hiddenNow(std::vector<std::int64_t>& starts, std::vector<TextRange>& ranges, bool& startsKept);
    // After an edit that changed the lines `changed` (the new text's), with
    // the hidden ranges already moved through it: the ranges of the
    // top-level parts around those lines are found again, the rest kept.
    void updateHiddenAround(TextRange changed);
    // folded_ made the union of the three lists again, where it may differ
    // from it (see foldedUnion_); the starts that came or went.
    std::vector<std::int64_t> followFoldedStarts();
    // The starts of the lines that draw the fold ellipsis: every fold's.
    static std::vector<std::int64_t> foldedStarts(const FoldOffsets& folds, const FoldOffsets& bodyFolds,
                                                  const WrapperFolds& wrappers);
    std::vector<TextRange> narrowHidden() const;
    void invalidateLayout(const std::vector<TextRange>& ranges);
    // Every line's state looked at again, for changes all over the text:
    // so many changed ranges and fold marks are taken to be (see everyLineFrom).
    void invalidateEveryLine();
    bool manyLinesChanged(std::size_t changes) const;
    void caretsOutOfHiddenText();
    // Where a caret taken out of a hidden range stands: the shown unit before
    // it (`before`) or its end, never between the CR and the LF of a line
    // break, where a letter typed would split it.
    std::int64_t outsideHidden(TextRange hidden, bool before) const;
    void redisplayViews();
    void applyHighlights(TextRange range);
    void restyleHighlightLines(const std::vector<TextRange>& ranges);
    void mapWrapperFolds(const TextEdit& edit, TextRange near, bool local);
    // `changed`: the whole lines the edit left in the new text, the only
    // ones whose heading starts it may have made or unmade.
    void foldStateFollowsEdit(const TextEdit& edit, TextRange near, bool local, TextRange changed);
    bool foldEdgesUntouched(std::int64_t start, std::int64_t end) const;
    // The parts of replaceText after the text has changed.
    void shadedBlocksFollowEdit(std::int64_t start, std::int64_t end, std::int64_t newLength, bool blocksChange);
    void shadedBandsNear(std::int64_t start, std::int64_t newEnd);
    // Whether the shaded bands are apart and ascending (remembered until they are set again).
    bool bandsInOrder() const;
    void foldsFollowEdit(const TextEdit& edit, std::int64_t newEnd, TextRange near, bool local);
    void restyleAroundEdit(std::int64_t lower, std::int64_t upper, const GreenNode& oldRoot, const TextEdit& edit,
                           std::int64_t newEnd);
    static bool hasOddLineBreaks(std::u16string_view text);
    void pruneHeadingFolds();
    // The same for the folds whose starts lie in `within` only.
    void pruneHeadingFolds(TextRange within);
    const std::vector<Wrapper>& globalCycleWrappers();
    void placeCaret(std::int64_t offset);
    // Search, modal and ex internals.
    void showISearch();
    void setISearchHighlights(std::vector<TextRange> ranges);
    void endISearch(std::int64_t caret);
    void finishISearch(const ISearch& search);
    void vimSearch(const std::u16string& pattern, bool forward);
    Vim::Context vimContext(std::int64_t caret) const;
    // The next change, typed or not, is an undo step of its own.
    void startUndoStep();
    // The engine's actions one by one, with no undo group of their own.
    void applyVimActions(const Vim::Actions& actions);
    EditContext bindingContext() const;
    bool bindingRuns(const KeyBinding& binding, const EditContext& context) const;
    // The keys that may follow a pending prefix, each with the title of what
    // it runs ("+prefix" for a longer prefix), for the pending-keys hint.
    std::vector<std::pair<std::u16string, std::u16string>> keyHints(
        const std::vector<KeyChord>& keys, const Keymap::Mode& mode,
        const std::function<bool(const KeyBinding&)>& runs) const;
    bool jumpToFileMark(const KeyChord& chord);
    void fillVisual();
    void clampCaret();
    void scrollCaretLine(Vim::ScrollLine line);
    std::int64_t halfPage() const;
    std::optional<Vim::Range> visibleText() const;
    void mapVimPositions(const TextEdit& edit);
    void recordMacro(std::optional<char16_t> reg);
    void typeChord(const KeyChord& chord);
    void prompt(const std::u16string& prefix, bool history);
    void substitute(bool whole, const std::u16string& pattern, const std::u16string& replacement,
                    const std::u16string& flags);
    void showCompletion(const Completion& completion);
    void insertCompletion(const Completion& completion, const std::u16string& candidate);
    std::optional<Completion> completionHere() const;

    DocumentState document_;
    std::unique_ptr<EditorText> text_;
    std::shared_ptr<const Theme> theme_;
    Mode mode_;
    bool editable_ = true;
    std::optional<std::u16string> locked_;
    std::u16string fileName_;
    EditingOptions options_;
    KeyDispatcher dispatcher_;
    OptionAsMeta optionAsMeta_;
    std::vector<OrgTextView*> views_;
    OrgTextView* active_ = nullptr;

    bool showMarkup_ = true;
    LineNumbersType lineNumbersType_ = LineNumbersType::absolute;
    bool showLineNumbers_ = true;
    bool markActive_ = false;
    bool commandEditing_ = false;
    bool loading_ = false;
    std::optional<bool> autoFillOverride_;
    std::optional<std::pair<std::u16string, std::int64_t>> lastCommand_;
    std::optional<TextRange> revealedLine_;
    // The revision and the huge line mayPrettify last found without a run.
    std::optional<std::pair<std::int64_t, TextRange>> untriggeredLine_;
    std::int64_t styledUpTo_ = 0;
    // Pages styled ahead of styledUpTo_, for one document revision.
    std::pair<std::int64_t, std::vector<TextRange>> styledAhead_{-1, {}};
    bool stylingScheduled_ = false;
    // Stretches of huge lines still to be restyled since the caret came into
    // them or left them, the next one last.
    std::vector<TextRange> revealLater_;
    bool revealScheduled_ = false;
    std::int64_t previousSelection_ = 0;
    std::vector<TextRange> shaded_;
    // Whether shaded_ is ascending without overlaps; found again after each change.
    mutable std::optional<bool> shadedInOrder_;
    // The fold state: headings folded, headings with their body folded, and
    // (wrapperHidden_) drawers and blocks folded.
    FoldOffsets folds_;
    FoldOffsets bodyFolds_;
    HiddenRanges hidden_;
    FoldedHeadings folded_;
    std::optional<GlobalVisibility> globalVisibility_;
    WrapperFolds wrapperHidden_;
    // How folded_ stands to the starts of folds_, bodyFolds_ and
    // wrapperHidden_. `united`: it holds exactly those, as last checked or
    // set, with only edits that move all four alike since. `unitedOutside`:
    // the same but for the starts within foldedChangedIn_, where an edit or
    // an unfolding being followed made or unmade some; updateHiddenAround
    // compares and splices those alone. `unknown`: anything else, which
    // takes a pass over every start.
    enum class FoldedUnion { united, unitedOutside, unknown };
    FoldedUnion foldedUnion_ = FoldedUnion::unknown;
    TextRange foldedChangedIn_;
    // The starts of the three lists changed within `range`.
    void foldStartsChangedIn(TextRange range);
    std::optional<std::vector<TextRange>> sparseHidden_;
    std::vector<TextRange> highlights_;
    std::optional<TextRange> narrowed_;
    // Keyed by the tree's root, held so that its address is never reused.
    std::optional<std::pair<GreenNodePtr, std::vector<Wrapper>>> wrappersCache_;

    std::optional<ISearch> isearch_;
    bool isearchVim_ = false;
    // While a search runs: the text's current version, its chunks shared
    // with the document (never a flat copy), searched by every key while the
    // text stays this version. The other matches are collected only over the
    // stretch of text that shows (a
    // bounded stretch around the match when the page spans folds): a file
    // of hundreds of megabytes scanned whole for them made every key wait
    // a third of a second or more. The last collection is kept, so that a
    // string that found nothing there scans nothing when it grows.
    struct ISearchMatches {
        std::u16string string;
        bool regexp = false;
        TextRange within;
        bool complete = true; // false when the matcher gave up part way
        std::vector<TextRange> found; // empty matches included, as they count towards the limit
    };
    std::optional<ChunkedText> isearchText_;
    std::optional<ISearchMatches> isearchMatches_;
    const ChunkedText& isearchText();
    TextRange isearchShown(std::int64_t around);
    const std::vector<TextRange>& isearchMatches(const std::u16string& string, bool regexp, TextRange within);
    std::vector<TextRange> isearchOthers();
    // A step that found nothing near goes on scanning on a worker, so that
    // the key that started it shows at once; the outcome shows when it
    // comes. A key that arrives meanwhile waits for it, except one that
    // takes the step back.
    struct ISearchScan;
    std::shared_ptr<ISearchScan> isearchScan_;
    void isearchScanOn();
    void isearchScanned(const std::shared_ptr<ISearchScan>& scan);
    void isearchSettle();
    void isearchStopScan();
    // The page moved under a running search: its other matches follow.
    void isearchScrolled();

    bool modal_ = false;
    Vim::Engine vim_;
    std::optional<std::pair<std::u16string, std::int64_t>> insertSnapshot_;
    // An operator and the insert session it opens are one undo group, open
    // from the operator's edit until insert mode ends.
    bool changeGroupOpen_ = false;
    // Where the last undo or redo began changing the text (-1: nothing changed).
    std::int64_t undoneFrom_ = -1;
    std::optional<std::int64_t> visualCaret_;
    std::map<char16_t, std::int64_t> vimMarks_;
    std::vector<std::int64_t> jumpList_;
    std::int64_t jumpIndex_ = 0;
    std::optional<char16_t> recordingRegister_;
    std::vector<KeyChord> recordedKeys_;
    int replayingMacro_ = 0;
    std::optional<std::u16string> reportedMode_;

    CompletionPopup* completionPopup_ = nullptr;
    QTimer completionTimer_;

    bool showsImages_ = false;
    bool showsLatex_ = false;
    std::optional<std::u16string> baseDirectory_;
    ShrunkColumns shrunk_;
    // One box per picture and placement, so that restyles reuse attribute ids.
    std::map<std::tuple<qint64, double, double, bool>, std::shared_ptr<const InlineImageBox>> imageBoxes_;
    std::map<std::pair<const LatexPreview::Rendering*, bool>, std::shared_ptr<const LatexBox>> latexBoxes_;

    std::optional<std::pair<std::pair<std::uint64_t, std::int64_t>, AccessibleText>> accessibleCache_;
    std::uint64_t accessibleBuilds_ = 0;

    bool spellChecking_ = false;
    std::optional<std::pair<GreenNodePtr, std::vector<TextRange>>> spellSkipCache_;
    std::vector<TextRange> spellMarks_;
    QTimer spellTimer_;
    std::uint64_t restyleCount_ = 0;
    // While an edit restyles: lines it styled as they were are left laid out
    // and unpainted.
    bool keepUnchangedLines_ = false;
    bool indented_ = true;
    bool hideStars_ = false;
    CodeHighlighter* highlighter_ = nullptr;
    // A code file's colouring and the document revision it was made for.
    std::optional<std::pair<std::int64_t, std::vector<CodeHighlight>>> codeRuns_;
    QTimer blockCheck_;
    // The text as one string that a command's context made, kept for a few
    // seconds while the text does not change, so that commands run one
    // after another (moves, folds, the keys a binding is chosen for) share
    // it instead of each making it again. An edit or the timer lets it go:
    // the document holds no copy of its own.
    void keepText(const EditContext& context);
    std::shared_ptr<const std::u16string> keptText_;
    QTimer keptTextTimer_;
    // What the pair keys learnt of the text's start, for the next pair key.
    std::shared_ptr<ElectricPair::Memo> pairMemo_;
};

template <typename Body>
auto OrgEditor::update(Body&& body) -> decltype(body(std::declval<DocumentState&>())) {
    // The text as it was, as its chunks: a version costs nothing to keep,
    // and one left alone (a save) is compared without reading it.
    ChunkedText old = document_.content();
    OrgSettings oldDefaults = document_.defaults();
    TextRange oldSelection = selection();
    const std::shared_ptr<const void> oldVersion = document_.savedVersion();
    using Result = decltype(body(document_));
    auto finish = [&] {
        const bool replaced = !document_.content().sameUnits(old);
        if (!document_.content().sameVersion(old)) keptText_.reset();
        if (replaced) {
            // The old text goes once the offsets are moved.
            const TextRange moved = afterTextReplaced(std::make_shared<const std::u16string>(old.flat()),
                                                      oldSelection, document_.savedVersion() == oldVersion);
            old = ChunkedText();
            std::int64_t n = static_cast<std::int64_t>(document_.size());
            setSelection({std::min(moved.start, n), std::min(moved.end, n)});
        } else {
            old = ChunkedText();
            if (!(document_.defaults() == oldDefaults)) restyleEverything();
        }
        if (onChange) onChange();
    };
    if constexpr (std::is_void_v<Result>) {
        body(document_);
        finish();
    } else {
        Result result = body(document_);
        finish();
        return result;
    }
}

} // namespace quivane
