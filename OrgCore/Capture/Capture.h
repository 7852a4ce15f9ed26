#pragma once

// Capture: expanding a template into questions and filled text, and filing
// that text into the target file's text. Everything works on plain values and
// on buffers made here; nothing reads or writes files (the context's reader
// aside) and nothing keeps state between calls.
//
// A capture is three calls: questions, then fill with the answers in question
// order, then placement into the target file's whole text.
//
// The expansion is CaptureExpansion.cpp; placement is CapturePlacement.cpp,
// with entries and plain text inserted by CaptureInsert.cpp and list items and
// table rows by CaptureItems.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Capture/CaptureLisp.h"
#include "OrgCore/Capture/CaptureTemplate.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

struct OrgSettings;

namespace Capture {

// --- Expansion ---

struct Filled {
    std::u16string text;
    std::int64_t cursor = 0; // UTF-16 offset into text
    bool operator==(const Filled&) const = default;
};

// The questions the template asks, the Lisp's first; none when expansion fails.
std::vector<Question> questions(std::u16string_view templateText, const CaptureContext& context);
// The finished text and the cursor in it, or the expansion's failure.
Result<Filled> fill(std::u16string_view templateText, const CaptureContext& context,
                    const std::vector<std::u16string>& answers);
// The date of a date tree from the answer to its date question.
Instant treeDate(std::u16string_view answer, Instant now, const CalendarContext& calendar);

// The text after file inclusion, the escapes and the Lisp forms; makes an
// interpreter without answers when none is given.
Result<std::u16string> expand(std::u16string_view templateText, const CaptureContext& context,
                              Embedded* embedded = nullptr);
// Every %[file] replaced by the file's contents (at most 100 inclusions).
std::u16string insertFiles(std::u16string_view templateText, const CaptureContext& context);
// The capture time in a %<...> format.
std::u16string strftime(std::u16string_view format, const CaptureContext& context);

struct PromptEscape {
    TextRange range;
    std::optional<std::vector<std::u16string>> items;
    std::optional<char16_t> key;
    bool operator==(const PromptEscape&) const = default;
};
// The prompt escapes of an expanded text in text order, quoted ones left out.
std::vector<PromptEscape> prompts(std::u16string_view expanded);
Question question(const std::optional<std::vector<std::u16string>>& items, std::optional<char16_t> key,
                  const CaptureContext& context);

// --- Heading motion ---

// Point to the start of the next heading line after point, or the end.
void nextHeading(EmacsBuffer& buffer);
// Point to the end of the subtree of the heading starting at `heading`.
void endOfSubtree(EmacsBuffer& buffer, std::int64_t heading);

// --- Inserting ---

// Each returns the offset where the inserted text itself begins.
std::int64_t placeEntry(std::u16string_view text, const CaptureTemplate::Options& options,
                        std::optional<std::int64_t> heading, EmacsBuffer& buffer);
std::int64_t placePlain(std::u16string_view text, const CaptureTemplate::Options& options,
                        std::optional<std::int64_t> heading, std::optional<std::int64_t> exact,
                        EmacsBuffer& buffer);
std::int64_t placeItem(std::u16string_view text, bool checkbox, const CaptureTemplate::Options& options,
                       std::optional<std::int64_t> heading, std::optional<std::int64_t> exact,
                       EmacsBuffer& buffer);
std::int64_t placeTableLine(std::u16string_view text, const CaptureTemplate::Options& options,
                            std::optional<std::int64_t> heading, std::optional<std::int64_t> exact,
                            EmacsBuffer& buffer);

bool blankBeforeHeading(EmacsBuffer& buffer);
bool previousLineEmpty(EmacsBuffer& buffer);
void deleteEmptyLinesBefore(EmacsBuffer& buffer);
void emptyLinesAfter(EmacsBuffer& buffer, std::int64_t count);
void skipMetaData(EmacsBuffer& buffer);

// A SCHEDULED line for the day (an absolute day number) added to an
// unscheduled entry text.
Filled scheduling(std::u16string_view text, std::int64_t cursor, std::int64_t day);

// --- Placement ---

struct Placed {
    std::u16string text;    // the target file's new text
    std::int64_t start = 0; // where the inserted material starts
    bool operator==(const Placed&) const = default;
};

// Files the filled text into the target file's text.
Result<Placed> placement(std::u16string_view filled, const CaptureTemplate& capture,
                         std::u16string_view target, const OrgSettings& settings, Instant now,
                         const CalendarContext& calendar);
Result<std::u16string> place(std::u16string_view filled, const CaptureTemplate& capture,
                             std::u16string_view target, const OrgSettings& settings, Instant now,
                             const CalendarContext& calendar);

// The heading a target names (nothing: outside every heading); may create a
// headline or date-tree headings. Throws Failure.
std::optional<std::int64_t> locate(const CaptureTemplate::Target& target, EmacsBuffer& buffer,
                                   Days::Date date);
struct RegexpTarget {
    std::optional<std::int64_t> heading;
    std::int64_t exact = 0;
};
RegexpTarget locateRegexp(std::u16string_view regexp, bool prepend, EmacsBuffer& buffer);

} // namespace Capture
} // namespace quivane
