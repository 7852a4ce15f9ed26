/*
 * Finds text for the clock commands and reads or writes small pieces of it. A document is looked
 * for among the session's open ones, by its path as written and then by its resolved path, before
 * the disk is read. Running clocks and headings are found by scanning plain text, and numbers are
 * turned to and from text without the C locale. Nothing here keeps state between calls.
 */
#include "OrgApp/Clock/ClockText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ClockText {

namespace fs = std::filesystem;

bool withOpen(const std::u16string& path, const DocumentSession& session,
              const std::function<void(const DocumentState&)>& body) {
    bool found = false;
    // The callback can't end the walk early, so `found` makes later documents fall through and
    // `body` runs at most once.
    session.readOpenDocuments([&](const std::u16string& open, const DocumentState& state) {
        if (found || open != path) return;
        found = true;
        body(state);
    });
    // Resolving paths asks the file system, so the second pass is reached only when the exact
    // match failed and something is open.
    if (found || session.openPaths().empty()) return found;
    const std::u16string real = canonical(path);
    session.readOpenDocuments([&](const std::u16string& open, const DocumentState& state) {
        if (found || canonical(open) != real) return;
        found = true;
        body(state);
    });
    return found;
}

std::shared_ptr<const std::u16string> shared(const std::u16string& path, const DocumentSession& session) {
    std::shared_ptr<const std::u16string> found;
    if (withOpen(path, session, [&](const DocumentState& state) { found = state.sharedText(); }))
        return found;
    if (auto text = session.readText(path)) return std::make_shared<const std::u16string>(std::move(*text));
    return nullptr;
}

std::u16string clockLine(std::u16string_view start) {
    std::u16string line = u"CLOCK: [";
    line += start;
    line += u']';
    return line;
}

std::size_t findRunning(std::u16string_view text, std::u16string_view start, std::size_t from) {
    const std::u16string key = clockLine(start);
    for (std::size_t at = text.find(key, std::min(from, text.size())); at != std::u16string_view::npos;
         at = text.find(key, at + 1)) {
        // Blanks are skipped to see what ends the line: a closed clock has more text after its
        // bracket, so the search goes on behind it, while a line end or the end of the text means
        // running.
        std::size_t end = at + key.size();
        while (end < text.size() && (text[end] == u' ' || text[end] == u'\t'))
            ++end;
        if (end == text.size() || text[end] == u'\n' || text[end] == u'\r') return at;
    }
    return std::u16string_view::npos;
}

namespace {

std::u16string decimal(std::int64_t n) {
    return utf8ToUtf16(std::to_string(n));
}

} // namespace

// 125 minutes give 2 and 5, and the padding zero makes it "2:05".
std::u16string hoursMinutes(std::int64_t minutes) {
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    std::u16string text = decimal(hours) + u":";
    if (rest >= 0 && rest < 10) text += u'0';
    return text + decimal(rest);
}

std::optional<std::u16string> headingLineAbove(std::u16string_view text, std::size_t offset) {
    // Starting from the end of the line that holds `offset` lets a heading count even when the
    // offset lies inside it.
    std::size_t end = text.find(u'\n', offset);
    if (end == std::u16string_view::npos) end = text.size();
    while (true) {
        // The search begins before `end`, which is itself a line feed or the text's end; an `end`
        // of 0 is handled apart because `end - 1` would wrap around.
        const std::size_t start = end == 0 ? 0
                                           : (text.rfind(u'\n', end - 1) == std::u16string_view::npos
                                                  ? 0
                                                  : text.rfind(u'\n', end - 1) + 1);
        std::u16string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        std::size_t stars = 0;
        while (stars < line.size() && line[stars] == u'*')
            ++stars;
        // Stars alone are no heading: "** Plan" matches, "**bold**" and "***" don't.
        if (stars > 0 && stars < line.size() && line[stars] == u' ') return std::u16string(line);
        if (start == 0) return std::nullopt;
        end = start - 1;
    }
}

std::optional<std::u16string> keywordOf(std::u16string_view line, const TextSet& keywords) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == u'*')
        ++i;
    while (i < line.size() && line[i] == u' ')
        ++i;
    std::size_t end = i;
    while (end < line.size() && !isWhiteSpaceScalar(line[end]))
        ++end;
    std::u16string word(line.substr(i, end - i));
    if (keywords.contains(word)) return word;
    return std::nullopt;
}

std::u16string canonical(const std::u16string& path) {
    std::error_code error;
    // This form fails when the path doesn't exist; the fallback resolves the part that does and
    // tidies the rest, and if that fails too the path comes back unchanged.
    fs::path p = fs::canonical(fs::path(utf16ToUtf8(path)), error);
    if (error) {
        error.clear();
        p = fs::weakly_canonical(fs::absolute(fs::path(utf16ToUtf8(path)), error), error);
        if (error) return path;
    }
    return utf8ToUtf16(p.string());
}

bool samePath(const std::u16string& a, const std::u16string& b) {
    return a == b || canonical(a) == canonical(b);
}

std::optional<std::int64_t> integer(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        // Beyond ASCII the cast to `char` below would lose bits.
        if (c > 0x7f) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    std::string_view digits = ascii;
    // `from_chars` reads a minus sign itself but takes no plus.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Comparing `end` refuses trailing characters such as in "12a"; overflow arrives as an error.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::u16string oneDecimal(double value) {
    const std::int64_t tenths = std::llround(value * 10.0);
    const std::int64_t whole = std::llabs(tenths) / 10;
    // The sign is written apart because the whole part may be 0: -0.25 becomes -3 tenths and
    // "-0.3", while -0.04 rounds to 0 tenths and "0.0".
    std::u16string text = tenths < 0 ? u"-" : u"";
    return text + decimal(whole) + u"." + decimal(std::llabs(tenths) % 10);
}

std::u16string firstCharacter(std::u16string_view text) {
    std::u16string first;
    forEachGrapheme(text, [&](std::int64_t start, std::int64_t end) {
        first = std::u16string(text.substr(start, end - start));
        return false;
    });
    return first;
}

} // namespace quivane::ClockText
