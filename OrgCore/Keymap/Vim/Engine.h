#pragma once
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Keymap/Keys.h"
#include "OrgCore/Keymap/Vim/VimBuffer.h"
#include "OrgCore/Keymap/Vim/VimState.h"
#include "OrgCore/Syntax/TextEdit.h"

namespace quivane::Vim {

// The mode's stored name ("visual-line") and the keymap mode whose bindings
// apply while the engine is in it.
std::u16string_view modeName(Mode mode);
std::u16string_view keymapMode(Mode mode);
std::optional<Mode> modeNamed(std::u16string_view name);

// Where z-scrolling puts the caret's line.
enum class ScrollLine { center, top, bottom };

// The editor's snapshot handed to the engine with every chord. The text is
// the document's own shared version, never copied per key.
struct Context {
    std::shared_ptr<const std::u16string> text;
    std::int64_t caret = 0; // in the visual modes, the moving end of the selection
    std::optional<std::u16string> clipboard;
    std::int64_t halfPage = 15;
    std::map<char16_t, std::int64_t> marks;
    std::optional<Range> visible;
    bool org = false;

    static Context of(std::u16string text, std::int64_t caret) {
        Context c;
        c.text = std::make_shared<const std::u16string>(std::move(text));
        c.caret = caret;
        return c;
    }
};

// One step the editor carries out for the engine; the payload fields that a
// kind does not use stay at their defaults, so actions compare as values.
struct Action {
    enum class Kind {
        edit,          // edits (ranges in the text before the action), then the caret at `value`
        move,          // caret to `value`
        select,        // select `range`
        command,       // run the command id `text`
        undo,          // `value` times
        redo,          // `value` times
        setClipboard,  // `text`
        prompt,        // ":" "/" "?" in `text`
        fill,          // reflow `range`; `keep` the caret there when present
        ex,            // run the Ex line `text`
        message,       // show `text`
        setMark,       // mark `name` at `value`
        jumped,        // record `value` on the jump list
        jumpBack,      // `value` entries
        jumpForward,   // `value` entries
        recordMacro,   // into `name`; none stops recording
        playMacro,     // register `name`, `value` times
        selectBlock,   // `ranges`
        visualLines,   // `value` display lines (negative: up)
        scroll,        // `line`
        commandWindow, // ":" "/" "?" in `text`
    };
    Kind kind = Kind::move;
    std::vector<TextEdit> edits;
    std::int64_t value = 0;
    Range range;
    std::optional<std::int64_t> keep;
    std::u16string text;
    std::optional<char16_t> name;
    std::vector<Range> ranges;
    ScrollLine line = ScrollLine::center;

    bool operator==(const Action&) const = default;

    static Action edit(std::vector<TextEdit> edits, std::int64_t caret);
    static Action move(std::int64_t caret);
    static Action select(Range r);
    static Action command(std::u16string id);
    static Action undo(std::int64_t n);
    static Action redo(std::int64_t n);
    static Action setClipboard(std::u16string text);
    static Action prompt(std::u16string key);
    static Action fill(Range r, std::optional<std::int64_t> keep);
    static Action ex(std::u16string line);
    static Action message(std::u16string text);
    static Action setMark(char16_t name, std::int64_t offset);
    static Action jumped(std::int64_t from);
    static Action jumpBack(std::int64_t n);
    static Action jumpForward(std::int64_t n);
    static Action recordMacro(std::optional<char16_t> reg);
    static Action playMacro(char16_t reg, std::int64_t n);
    static Action selectBlock(std::vector<Range> ranges);
    static Action visualLines(std::int64_t n);
    static Action scroll(ScrollLine line);
    static Action commandWindow(std::u16string key);
};

using Actions = std::vector<Action>;

// The grammar's answer for the pending chords.
struct Parse {
    enum class Kind { pending, invalid, actions };
    Kind kind = Kind::invalid;
    Actions list;

    static Parse pending() { return {Kind::pending, {}}; }
    static Parse invalid() { return {Kind::invalid, {}}; }
    static Parse done(Actions a = {}) { return {Kind::actions, std::move(a)}; }
    bool operator==(const Parse&) const = default;
};

struct Register {
    std::u16string text;
    bool linewise = false;
    bool operator==(const Register&) const = default;
};

// The last repeatable change: its keys and, for an insert, the typed text.
struct Change {
    std::vector<KeyChord> keys;
    std::optional<std::u16string> inserted;
    bool operator==(const Change&) const = default;
};

struct VisualSelection {
    std::int64_t anchor = 0;
    std::int64_t caret = 0;
    Mode mode = Mode::visual;
    bool operator==(const VisualSelection&) const = default;
};

// Text typed in a block insert is copied onto these lines (numbered from 1)
// at `column`, or at each line's end for `toLineEnd`.
struct BlockInsert {
    std::vector<std::int64_t> lines;
    std::int64_t column = 0;
    bool pad = false;
    bool operator==(const BlockInsert&) const = default;
};

// A visual block: its line starts top to bottom and its first and last column.
struct Block {
    std::vector<std::int64_t> lines;
    std::int64_t left = 0;
    std::int64_t right = 0;
};

struct ReplaceEntry {
    std::int64_t offset = 0;
    std::optional<std::u16string> original; // none when the key was inserted
    std::int64_t length = 0;
    bool operator==(const ReplaceEntry&) const = default;
};

// The register and count typed in front of a command, and what follows.
struct Prefix {
    std::optional<char16_t> reg;
    std::optional<std::int64_t> count;
    std::vector<KeyChord> rest;
};

constexpr std::int64_t toLineEnd = std::numeric_limits<std::int64_t>::max();
// Counts typed beyond this are taken as this (every loop they drive stops
// early once nothing changes, so only generated text can grow with them).
constexpr std::int64_t maxCount = std::numeric_limits<std::int32_t>::max();
// Text a count multiplies is refused beyond these bounds.
constexpr std::int64_t maxGeneratedUnits = 8 * 1024 * 1024; // 16 MiB of UTF-16
constexpr std::int64_t maxGeneratedEdits = 1'000'000;
inline constexpr std::u16string_view tooLargeMessage = u"That would make the text too large";

// The register and count at the front of the keys; nothing while the keys end
// right after the register key.
std::optional<Prefix> prefix(const std::vector<KeyChord>& chords);
std::optional<int> digit(const KeyChord& chord);
bool isJump(const std::vector<KeyChord>& chords);

// The opening and closing text that surrounding with this key adds.
struct Delimiters {
    std::u16string open, close;
    bool operator==(const Delimiters&) const = default;
};
std::optional<Delimiters> delimiters(const KeyChord& key);
// The ranges of the pair named by the key around the caret.
struct Surrounding {
    Range open, close;
    bool operator==(const Surrounding&) const = default;
};
std::optional<Surrounding> surrounding(const KeyChord& key, const Buffer& buffer, std::int64_t caret);

// Comments or uncomments the lines of the range as Org comments; the edits
// run from the last line to the first.
std::vector<TextEdit> toggleComments(const Buffer& buffer, Range range);

// The number at or after `from` on the line starting at `lineStart`,
// searched up to `to` (the line's end when absent).
std::optional<Range> number(const Buffer& buffer, std::int64_t lineStart, std::int64_t from,
                            std::optional<std::int64_t> to);

// What one key typed in replace mode writes at the caret.
struct Replacement {
    TextEdit edit;
    std::int64_t caret = 0;
    std::optional<std::u16string> original;
};
Replacement replacement(std::u16string_view typed, const Buffer& buffer, std::int64_t caret);

// The modal engine: a value the editor owns and feeds one chord at a time;
// it answers with the actions the editor carries out and never touches text.
class Engine : public State {
  public:
    std::vector<KeyChord> pending;
    std::map<char16_t, Register> registers;
    std::optional<Register> clipboardRecord;
    std::int64_t anchor = 0;
    std::optional<Change> lastChange;
    std::optional<std::vector<KeyChord>> changeKeys;
    std::int64_t insertStart = 0;
    std::int64_t caretForApply = 0;
    std::u16string insertedText;
    std::optional<VisualSelection> lastVisual;
    std::map<char16_t, std::int64_t> marks;
    std::optional<BlockInsert> blockInsert;
    std::map<char16_t, std::int64_t> contextMarks;
    bool recording = false;
    std::optional<char16_t> lastMacro;
    bool blockToEnd = false;
    std::vector<ReplaceEntry> replaceStack;
    std::u16string replaceTyped;
    std::int64_t replaceCount = 1;

    Engine() { contextHalfPage = 15; }

    Actions feed(const KeyChord& chord, const Context& context);
    bool passesThrough(const KeyChord& chord) const;
    void enterInsert(std::int64_t at, std::vector<KeyChord> keys);
    void inserted(std::u16string_view text) { insertedText += text; }
    void deletedBackward();
    void reset();
    Actions search(const std::u16string& pattern, bool forward, const Context& context);
    std::map<char16_t, std::int64_t> mergedMarks() const;

    // The grammar and the commands it reaches; public so that each can be
    // driven on its own.
    Parse parse(const std::vector<KeyChord>& chords, const Buffer& buffer, const Context& context);
    std::optional<Parse> parseMore(const std::vector<KeyChord>& rest, const Buffer& buffer,
                                   const Context& context, std::optional<std::int64_t> count,
                                   const std::vector<KeyChord>& keys);
    std::optional<Parse> parseExtras(const std::vector<KeyChord>& rest, const Buffer& buffer,
                                     const Context& context, std::optional<char16_t> reg,
                                     std::optional<std::int64_t> count, const std::vector<KeyChord>& keys);
    Parse parseBlock(const std::vector<KeyChord>& rest, const Buffer& buffer, const Context& context,
                     std::optional<char16_t> reg, std::optional<std::int64_t> count,
                     const std::vector<KeyChord>& keys);
    Actions replaceKey(const KeyChord& chord, const Context& context);

    Actions apply(std::u16string_view op, Range range, bool linewise, const Buffer& buffer,
                  std::optional<char16_t> reg, const std::vector<KeyChord>& keys, std::int64_t count = 1);
    Actions store(const std::u16string& text, bool linewise, std::optional<char16_t> reg, bool yank);
    std::optional<Register> paste(std::optional<char16_t> reg, const Context& context) const;
    Actions change(std::vector<TextEdit> edits, std::int64_t caret, const std::vector<KeyChord>& keys);
    Actions enterInsert(std::u16string_view key, const Buffer& buffer, std::int64_t caret,
                        const std::vector<KeyChord>& keys);
    Actions join(const Buffer& buffer, std::int64_t at, std::int64_t lines,
                 const std::vector<KeyChord>& keys);
    Actions repeatChange(std::int64_t count, const Context& context);
    Parse surroundCommand(std::u16string_view op, const std::vector<KeyChord>& rest, const Buffer& buffer,
                          std::int64_t caret, std::optional<std::int64_t> count,
                          const std::vector<KeyChord>& keys);

    struct VisualRange {
        Range range;
        bool linewise = false;
    };
    VisualRange visualRange(const Buffer& buffer, std::int64_t caret) const;
    Actions visualActions(const Buffer& buffer, std::int64_t caret) const;
    Block block(const Buffer& buffer, std::int64_t caret) const;
    std::vector<Range> blockRanges(const Buffer& buffer, std::int64_t caret) const;
    Actions replicateBlockInsert(const BlockInsert& insert, const Buffer& buffer, std::int64_t caret) const;
    Actions incrementVisual(const Buffer& buffer, std::int64_t caret, std::int64_t amount, bool incremental);

  private:
    Actions insertKey(const KeyChord& chord, const Context& context);
    Parse normalKey(const Prefix& pre, const Buffer& buffer, const Context& context,
                    const std::vector<KeyChord>& keys);
    Parse visualKey(const Prefix& pre, const Buffer& buffer, const Context& context,
                    const std::vector<KeyChord>& keys);
    Parse operatorCommand(std::u16string_view op, size_t opKeys, const Prefix& pre, const Buffer& buffer,
                          std::int64_t caret, const std::vector<KeyChord>& keys);
    Actions blockActions(const Buffer& buffer, std::int64_t caret) const;
    void leaveBlock(std::int64_t caret);
    // The block commands of parseBlock that write: cut the rows (d, x, y,
    // c) and insert on every row (I, A).
    Actions cutBlock(std::u16string_view key, const std::vector<Range>& rows, const Buffer& buffer,
                     std::int64_t caret, std::optional<char16_t> reg);
    Actions insertOnBlock(bool append, const Buffer& buffer, std::int64_t caret);
};

} // namespace quivane::Vim
