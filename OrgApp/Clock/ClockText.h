#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Semantic/SemanticSettings.h"

namespace quivane {

class DocumentSession;
class DocumentState;

// The small text rules the clock model shares between its operations.
namespace ClockText {

// Runs `body` on the live state of the path's open document (the path as
// written first, then by its real path), without copying it; false when the
// path is not open. `body` must not keep the reference.
bool withOpen(const std::u16string& path, const DocumentSession& session,
              const std::function<void(const DocumentState&)>& body);
// The open document's text without a copy (the path as written first, then
// by its real path), else the file read from disk; none when unreadable.
// The caller must let the snapshot go before the document changes again.
std::shared_ptr<const std::u16string> shared(const std::u16string& path, const DocumentSession& session);
// "CLOCK: [" + start + "]", the key a running line is found again by.
std::u16string clockLine(std::u16string_view start);
// Where the running line of a clock started at `start` begins, from `from`
// on: "CLOCK: [start]" with nothing but blanks after it on its line, so a
// closed clock of the same minute above it is passed by.
std::size_t findRunning(std::u16string_view text, std::u16string_view start, std::size_t from = 0);
// Minutes as "%d:%02d" of hours and the remainder, without the C locale.
std::u16string hoursMinutes(std::int64_t minutes);
// The first line at or above the one holding `offset` that starts with
// stars and a space, without its line ending.
std::optional<std::u16string> headingLineAbove(std::u16string_view text, std::size_t offset);
// The heading line's first word when it is one of the keywords.
std::optional<std::u16string> keywordOf(std::u16string_view line, const TextSet& keywords);
// The absolute path with links resolved (as far as the path exists).
std::u16string canonical(const std::u16string& path);
bool samePath(const std::u16string& a, const std::u16string& b);
// A decimal integer with an optional sign, nothing else; none on overflow.
std::optional<std::int64_t> integer(std::u16string_view text);
// One digit after the point, rounded half away from zero, without the locale.
std::u16string oneDecimal(double value);
// The first grapheme cluster.
std::u16string firstCharacter(std::u16string_view text);

} // namespace ClockText
} // namespace quivane
