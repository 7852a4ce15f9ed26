#pragma once

#include <unicode/utext.h>

#include "OrgCore/Support/ChunkedText.h"

namespace quivane {

// A ChunkedText as an ICU UText, so that ICU's regular expressions and
// break iterators read a huge text a chunk at a time instead of from a flat
// copy of it. The UText holds its own version of the text (a count, not a
// copy), so it stays valid however the document changes meanwhile; clones
// share that version. Native indexes are UTF-16 offsets.
//
// Like any UText it is closed with utext_close; ChunkedTextUText does that
// for the common case of one owned by a scope.
UText* openChunkedText(UText* ut, const ChunkedText& text, UErrorCode* status);

class ChunkedTextUText {
public:
    explicit ChunkedTextUText(const ChunkedText& text);
    ~ChunkedTextUText();
    ChunkedTextUText(const ChunkedTextUText&) = delete;
    ChunkedTextUText& operator=(const ChunkedTextUText&) = delete;

    UText* get() { return &text_; }

private:
    UText text_ = UTEXT_INITIALIZER;
};

} // namespace quivane
