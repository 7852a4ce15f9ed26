#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/UserError.h"

namespace quivane {

// Encryption of Org entries: the body of an entry (below its heading and
// metadata) becomes an armoured OpenPGP passphrase message and back. Works on
// a whole document text as a value and returns new text; never keeps the
// passphrase. Offsets are UTF-16 units; an offset past the end is the end.
namespace OrgCrypt {

class Failure : public UserError {
public:
    explicit Failure(const std::string& description) : UserError(description) {}
    std::string description() const { return what(); }
    bool operator==(const Failure& other) const { return description() == other.description(); }
};

// A half-open range of UTF-16 offsets.
struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const Range&) const = default;
};

struct Decrypted {
    std::u16string plaintext;
    Range range; // the armoured block
};

struct EncryptAllResult {
    std::u16string text;
    std::int64_t count = 0;
};

using Time = std::chrono::system_clock::time_point;

// Offset of the heading line of the entry holding `at`; none before the first heading.
std::optional<std::int64_t> heading(std::u16string_view text, std::int64_t at);
// The entry's armoured block (BEGIN line to just after the END line).
std::optional<Range> encryptedRange(std::u16string_view text, std::int64_t at);
// What encryption replaces: from the end of the metadata to the end of the
// subtree, without its trailing blank lines; possibly empty.
std::optional<Range> bodyRange(std::u16string_view text, std::int64_t at);

// The text with the entry's body encrypted; none when it is encrypted already.
std::optional<std::u16string> encrypt(std::u16string_view text, std::int64_t at, std::u16string_view passphrase,
                                      Time now);
Decrypted decrypt(std::u16string_view text, std::int64_t at, std::u16string_view passphrase);
std::u16string decryptInPlace(std::u16string_view text, std::int64_t at, std::u16string_view passphrase);
// The text with the entry's block replaced by a new message of `clearText`.
std::u16string replacing(std::u16string_view text, std::int64_t at, std::u16string_view clearText,
                         std::u16string_view passphrase, Time now);

// Heading offsets, in document order, of headings carrying the tag (their
// own, inherited from ancestors, or a file tag); compared case-sensitively.
std::vector<std::int64_t> taggedHeadings(std::u16string_view text, std::u16string_view tag);
// Encrypts every entry carrying the tag; the count leaves out entries that
// were encrypted already.
EncryptAllResult encryptAll(std::u16string_view text, std::u16string_view passphrase, std::u16string_view tag,
                            Time now);

} // namespace OrgCrypt

} // namespace quivane
