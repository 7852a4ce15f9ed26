/*
 * Joins a line number and message, converted to UTF-8 for the base.
 */
#include "OrgCore/Support/LineError.h"

#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

std::u16string lineMessage(std::int64_t line, std::u16string_view message) {
    std::u16string out = u"line " + decimalText(line) + u": ";
    out += message;
    return out;
}

// The base is initialized first, so `m` is read before it is moved from.
LineError::LineError(std::int64_t l, std::u16string m)
    : UserError(utf16ToUtf8(lineMessage(l, m))), line(l), message(std::move(m)) {}

} // namespace quivane
