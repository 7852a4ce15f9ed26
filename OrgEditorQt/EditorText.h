#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/TextEdit.h"
#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/AttributeStore.h"
#include "OrgEditorQt/LineIndex.h"
#include "OrgEditorQt/UndoManager.h"

namespace quivane {

// The line range of [start, end): from the start of the line holding `start`
// to the end of the line holding the last unit of the range (the line holding
// `start` for an empty range), its terminator included. Lines end at "\n",
// "\r", "\r\n", U+0085, U+2028 and U+2029.
TextRange lineRange(std::u16string_view text, std::int64_t start, std::int64_t end);
TextRange lineRange(const ChunkedText& text, std::int64_t start, std::int64_t end);

// The text an editor shows: the document state's own text, never a copy. An
// edit goes to the document state first; when the state refuses it nothing
// else changes. Then the line index, the attributes and the undo history
// follow.
class EditorText {
public:
    explicit EditorText(DocumentState& document);
    // With the line index and an empty attribute store of as many lines
    // already made for the document's text (on another thread, say).
    EditorText(DocumentState& document, LineIndex lines, AttributeStore attributes);

    // The text as one string: a copy made from the chunks, as long as the
    // text. Readers on a key's path read `content` instead.
    std::u16string text() const { return document_.text(); }
    const ChunkedText& content() const { return document_.content(); }
    std::int64_t length() const { return static_cast<std::int64_t>(document_.size()); }
    DocumentState& document() { return document_; }
    const DocumentState& document() const { return document_; }
    LineIndex& lines() { return lines_; }
    const LineIndex& lines() const { return lines_; }
    AttributeStore& attributes() { return attributes_; }
    const AttributeStore& attributes() const { return attributes_; }
    UndoManager& undoManager() { return undo_; }

    // lineRange on the text, for the editor's own thread. The last few long
    // lines found are remembered, and moved along by edits that stay inside
    // them, so that the keys typed and the caret moves in a line of
    // megabytes do not scan it to its ends again each time. A line break
    // typed into a remembered line leaves its two parts remembered, and
    // deleting the break between two remembered lines leaves the line they
    // make: a Return and a BackSpace there cost what they change, not a
    // scan of the line.
    TextRange lineRange(std::int64_t start, std::int64_t end) const;

    // Replaces [start, end) by `text` as one edit of the document state.
    // Throws DocumentState::EditError (and changes nothing) when the state
    // refuses it. `typing` lets the change join a run of typing for undo.
    void replace(std::int64_t start, std::int64_t end, const std::u16string& text, bool typing = false);

    // After the document state's text was replaced outside this path: the
    // line index and attributes start afresh, and the undo history is
    // cleared (its offsets are of a text that is gone).
    void reload();
    // After the document state's text was changed outside this path by
    // `edits` (ascending, apart, against `before`): the line index and
    // attributes start afresh, and the edits become one undo step on top of
    // the history, which stays valid beneath it.
    void reload(std::u16string_view before, const std::vector<TextEdit>& edits);

private:
    DocumentState& document_;
    LineIndex lines_;
    AttributeStore attributes_;
    UndoManager undo_;
    // A remembered line: its range, the end of its units before the
    // terminator, and the revision and length of the text it was found in.
    struct KnownLine {
        TextRange line;
        std::int64_t bodyEnd = 0;
        std::int64_t revision = -1;
        std::int64_t length = -1;
    };
    // A few: the two parts of a line just broken, and a line or two
    // beside them that the view shows.
    using KnownLines = std::array<KnownLine, 4>;
    bool current(const KnownLine& known) const;
    // Remembers a line, the one remembered longest forgotten.
    void remember(const KnownLine& known) const;
    // The remembered lines after the edit of [start, end) by `text`, given
    // them as they were before it (of a text `oldLength` long).
    void follow(KnownLines before, std::int64_t oldLength, std::int64_t start,
                std::int64_t end, const std::u16string& text);
    mutable KnownLines known_;
};

} // namespace quivane
