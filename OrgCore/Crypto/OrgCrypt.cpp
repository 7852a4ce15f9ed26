#include "OrgCore/Crypto/OrgCrypt.h"

#include <algorithm>

#include "OrgCore/Crypto/OpenPGP.h"
#include "OrgCore/Crypto/SecretBytes.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::OrgCrypt {

namespace {

// The entry's lines are found by scanning the text itself: headings are
// lines of stars followed by a space, and the metadata and armour lines are
// matched at line starts. A leading "^" means the start of a line (after a
// line feed) or of the text.
constexpr std::u16string_view lineStartAnchor = u"(?:(?<=\\n)|(?<![\\s\\S]))";

Regex linePattern(std::u16string_view pattern, bool caseInsensitive = false) {
    std::u16string source(pattern);
    if (!source.empty() && source.front() == u'^') source.replace(0, 1, lineStartAnchor);
    return Regex(source, Regex::multiline | (caseInsensitive ? Regex::caseInsensitive : Regex::none));
}

const Regex& planningLine() {
    static const Regex r = linePattern(u"^[ \\t]*(CLOSED|DEADLINE|SCHEDULED):");
    return r;
}
const Regex& propertyDrawer() {
    static const Regex r = linePattern(
        u"^[ \\t]*:PROPERTIES:[ \\t]*\\r?\\n(?:[ \\t]*:\\S+:(?:[ \\t].*)?[ \\t]*\\r?\\n)*?[ \\t]*:END:[ \\t]*$", true);
    return r;
}
const Regex& blankOrClockLine() {
    static const Regex r = linePattern(u"[ \\t]*$|^[ \\t]*CLOCK:");
    return r;
}
const Regex& logbookLine() {
    static const Regex r = linePattern(u"[ \\t]*:LOGBOOK:[ \\t]*$");
    return r;
}
const Regex& drawerEndLine() {
    static const Regex r = linePattern(u"^[ \\t]*:END:[ \\t]*$", true);
    return r;
}
const Regex& beginLine() {
    static const Regex r = linePattern(u"[ \\t]*-----BEGIN PGP MESSAGE-----[ \\t]*$");
    return r;
}
const Regex& endOrHeadingLine() {
    static const Regex r = linePattern(u"^(?:([ \\t]*-----END PGP MESSAGE-----)[ \\t]*$|\\*+ )");
    return r;
}

size_t clamp(std::u16string_view text, std::int64_t at) {
    if (at < 0) return 0;
    return std::min(static_cast<size_t>(at), text.size());
}

size_t lineStartOf(std::u16string_view text, size_t p) {
    while (p > 0 && text[p - 1] != u'\n') --p;
    return p;
}

// The start of the next line, or the end of the text on the last line.
size_t nextLine(std::u16string_view text, size_t p) {
    const size_t lf = text.find(u'\n', p);
    return lf == std::u16string_view::npos ? text.size() : lf + 1;
}

// The level of a heading line starting at p, 0 for any other line.
size_t headingLevel(std::u16string_view text, size_t p) {
    size_t q = p;
    while (q < text.size() && text[q] == u'*') ++q;
    if (q == p || q >= text.size() || text[q] != u' ') return 0;
    return q - p;
}

std::optional<size_t> headingAtOrBefore(std::u16string_view text, size_t p) {
    size_t line = lineStartOf(text, p);
    for (;;) {
        if (headingLevel(text, line) > 0) return line;
        if (line == 0) return std::nullopt;
        line = lineStartOf(text, line - 1);
    }
}

// The next heading line of any level after the line at p, or the end.
size_t nextHeading(std::u16string_view text, size_t p) {
    for (size_t q = nextLine(text, p); q < text.size(); q = nextLine(text, q)) {
        if (headingLevel(text, q) > 0) return q;
    }
    return text.size();
}

// The next heading of the same or a higher level than the heading at h.
size_t subtreeEnd(std::u16string_view text, size_t h) {
    const size_t level = headingLevel(text, h);
    for (size_t q = nextLine(text, h); q < text.size(); q = nextLine(text, q)) {
        const size_t l = headingLevel(text, q);
        if (l > 0 && l <= level) return q;
    }
    return text.size();
}

// The end of the metadata that stays in clear: one planning line, one
// property drawer, then blank lines, clock lines and logbooks.
size_t bodyStart(std::u16string_view text, size_t h) {
    size_t p = nextLine(text, h);
    if (planningLine().matchAt(text, static_cast<std::int64_t>(p))) p = nextLine(text, p);
    if (const auto drawer = propertyDrawer().matchAt(text, static_cast<std::int64_t>(p))) {
        p = nextLine(text, static_cast<size_t>(drawer->end()));
    }
    if (headingLevel(text, p) > 0) return p;
    const size_t entryEnd = nextHeading(text, p);
    while (p < text.size()) {
        if (blankOrClockLine().matchAt(text, static_cast<std::int64_t>(p))) {
            p = nextLine(text, p);
        } else if (logbookLine().matchAt(text, static_cast<std::int64_t>(p))) {
            const auto end = drawerEndLine().search(text.substr(0, entryEnd), static_cast<std::int64_t>(p));
            if (!end) break;
            p = nextLine(text, static_cast<size_t>(end->end()));
        } else {
            break;
        }
    }
    return p;
}

std::optional<Range> encryptedRangeFrom(std::u16string_view text, size_t h) {
    const size_t s = bodyStart(text, h);
    if (!beginLine().matchAt(text, static_cast<std::int64_t>(s))) return std::nullopt;
    const auto found = endOrHeadingLine().search(text, static_cast<std::int64_t>(s));
    if (!found || !found->matched(1)) return std::nullopt;
    const size_t end = nextLine(text, static_cast<size_t>(found->end()));
    return Range{static_cast<std::int64_t>(s), static_cast<std::int64_t>(end)};
}

Range bodyRangeFrom(std::u16string_view text, size_t h) {
    const size_t s = bodyStart(text, h);
    const size_t e = subtreeEnd(text, h);
    size_t q = e;
    while (q > 0 && (text[q - 1] == u' ' || text[q - 1] == u'\t' || text[q - 1] == u'\n' || text[q - 1] == u'\r')) --q;
    q = std::min(nextLine(text, q), e);
    return Range{static_cast<std::int64_t>(s), static_cast<std::int64_t>(std::max(q, s))};
}

std::u16string replaced(std::u16string_view text, Range range, std::u16string_view replacement) {
    std::u16string out;
    out.reserve(text.size() - static_cast<size_t>(range.end - range.start) + replacement.size() + 1);
    out.append(text.substr(0, static_cast<size_t>(range.start)));
    out.append(replacement);
    out.append(text.substr(static_cast<size_t>(range.end)));
    return out;
}

std::u16string armoredText(std::u16string_view clearText, std::u16string_view passphrase, Time now) {
    const SecretBytes utf8 = SecretBytes::utf8(clearText);
    return OpenPGP::encrypt(utf8.span(), passphrase, now);
}

// CR LF becomes LF only when it is the one line end used.
void normalizeLineEnds(std::u16string& text) {
    if (text.find(u"\r\n") == std::u16string::npos) return;
    size_t bareLF = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) ++bareLF;
    }
    if (bareLF > 0) return;
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        out.push_back(text[i]);
    }
    text = std::move(out);
}

// Makes the shallowest heading of the clear text (if it is not already
// deeper than the entry) a child of the entry, keeping the distances.
std::u16string demoted(std::u16string_view clear, size_t entryLevel) {
    std::vector<size_t> starts;
    size_t shallowest = 0;
    for (size_t p = 0; p < clear.size(); p = nextLine(clear, p)) {
        const size_t level = headingLevel(clear, p);
        if (level == 0) continue;
        starts.push_back(p);
        if (level <= entryLevel && (shallowest == 0 || level < shallowest)) shallowest = level;
    }
    if (shallowest == 0) return std::u16string(clear);
    const std::u16string extra(entryLevel - shallowest + 1, u'*');
    std::u16string out;
    out.reserve(clear.size() + starts.size() * extra.size());
    size_t copied = 0;
    for (const size_t p : starts) {
        out.append(clear.substr(copied, p - copied));
        out.append(extra);
        copied = p;
    }
    out.append(clear.substr(copied));
    return out;
}

void appendTags(std::u16string_view value, std::vector<std::u16string>& tags) {
    size_t p = 0;
    while (p < value.size()) {
        while (p < value.size() && (value[p] == u':' || value[p] == u' ' || value[p] == u'\t')) ++p;
        size_t q = p;
        while (q < value.size() && value[q] != u':' && value[q] != u' ' && value[q] != u'\t') ++q;
        if (q > p) tags.emplace_back(value.substr(p, q - p));
        p = q;
    }
}

bool isTagCharacter(char32_t c) {
    return c == U'_' || c == U'@' || c == U'#' || c == U'%' || c == U':' || isLetterScalar(c) || isNumberScalar(c);
}

// The tags at the end of a heading line (the text after the stars): a run
// of tag characters that starts and ends with ":", after a blank, with only
// blanks after it. Scanned backwards, so a long line costs linear time.
std::u16string_view headingTags(std::u16string_view line) {
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
    size_t start = end;
    while (start > 0) {
        size_t units = 1;
        char32_t c = line[start - 1];
        if (c >= 0xDC00 && c <= 0xDFFF && start >= 2 && line[start - 2] >= 0xD800 && line[start - 2] <= 0xDBFF) {
            c = 0x10000 + ((char32_t(line[start - 2]) - 0xD800) << 10) + (c - 0xDC00);
            units = 2;
        }
        if (!isTagCharacter(c)) break;
        start -= units;
    }
    if (start == 0 || end - start < 3 || line[start] != u':' || line[end - 1] != u':') return {};
    if (line[start - 1] != u' ' && line[start - 1] != u'\t') return {};
    return line.substr(start, end - start);
}

} // namespace

std::optional<std::int64_t> heading(std::u16string_view text, std::int64_t at) {
    const auto h = headingAtOrBefore(text, clamp(text, at));
    if (!h) return std::nullopt;
    return static_cast<std::int64_t>(*h);
}

std::optional<Range> encryptedRange(std::u16string_view text, std::int64_t at) {
    const auto h = headingAtOrBefore(text, clamp(text, at));
    if (!h) return std::nullopt;
    return encryptedRangeFrom(text, *h);
}

std::optional<Range> bodyRange(std::u16string_view text, std::int64_t at) {
    const auto h = headingAtOrBefore(text, clamp(text, at));
    if (!h) return std::nullopt;
    return bodyRangeFrom(text, *h);
}

std::optional<std::u16string> encrypt(std::u16string_view text, std::int64_t at, std::u16string_view passphrase,
                                      Time now) {
    const auto h = headingAtOrBefore(text, clamp(text, at));
    if (!h) throw Failure("Before first headline");
    if (encryptedRangeFrom(text, *h)) return std::nullopt;
    const Range body = bodyRangeFrom(text, *h);
    const auto clear = text.substr(static_cast<size_t>(body.start), static_cast<size_t>(body.end - body.start));
    std::u16string armor = armoredText(clear, passphrase, now);
    // A heading on the last line of a text without a final line break.
    if (static_cast<size_t>(body.start) == text.size() && !text.empty() && text.back() != u'\n') {
        armor.insert(armor.begin(), u'\n');
    }
    return replaced(text, body, armor);
}

Decrypted decrypt(std::u16string_view text, std::int64_t at, std::u16string_view passphrase) {
    const auto range = encryptedRange(text, at);
    if (!range) throw Failure("Not an encrypted entry");
    const auto block = text.substr(static_cast<size_t>(range->start), static_cast<size_t>(range->end - range->start));
    OpenPGP::Bytes data;
    try {
        data = OpenPGP::decrypt(OpenPGP::dearmor(block), passphrase);
    } catch (const OpenPGP::Failure& f) {
        const std::string description = f.description();
        throw Failure(description == OpenPGP::wrongPassphrase ? "Wrong passphrase" : description);
    }
    Decrypted out{utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())), *range};
    wipeBytes(data);
    normalizeLineEnds(out.plaintext);
    return out;
}

std::u16string decryptInPlace(std::u16string_view text, std::int64_t at, std::u16string_view passphrase) {
    const Decrypted d = decrypt(text, at, passphrase);
    const auto h = headingAtOrBefore(text, clamp(text, at));
    std::u16string clear = demoted(d.plaintext, h ? headingLevel(text, *h) : 0);
    // Keep the line after the block on a line of its own.
    if (static_cast<size_t>(d.range.end) < text.size() && !clear.empty() && clear.back() != u'\n') clear.push_back(u'\n');
    return replaced(text, d.range, clear);
}

std::u16string replacing(std::u16string_view text, std::int64_t at, std::u16string_view clearText,
                         std::u16string_view passphrase, Time now) {
    const auto range = encryptedRange(text, at);
    if (!range) throw Failure("Not an encrypted entry");
    return replaced(text, *range, armoredText(clearText, passphrase, now));
}

std::vector<std::int64_t> taggedHeadings(std::u16string_view text, std::u16string_view tag) {
    static const Regex fileTags = linePattern(u"^[ \\t]*#\\+FILETAGS:(.*)$", true);

    std::vector<std::u16string> fileTagList;
    for (const auto& m : fileTags.findAll(text)) appendTags(m.group(text, 1), fileTagList);
    const bool everywhere = std::find(fileTagList.begin(), fileTagList.end(), tag) != fileTagList.end();

    // Ancestors as (level, carries the tag).
    std::vector<std::pair<size_t, bool>> ancestors;
    std::vector<std::int64_t> out;
    for (size_t p = 0; p < text.size(); p = nextLine(text, p)) {
        const size_t level = headingLevel(text, p);
        if (level == 0) continue;
        while (!ancestors.empty() && ancestors.back().first >= level) ancestors.pop_back();
        const size_t lineEnd = nextLine(text, p);
        auto line = text.substr(p + level, lineEnd - p - level);
        if (!line.empty() && line.back() == u'\n') line.remove_suffix(1);
        std::vector<std::u16string> own;
        appendTags(headingTags(line), own);
        const bool local = std::find(own.begin(), own.end(), tag) != own.end();
        const bool inherited = !ancestors.empty() && ancestors.back().second;
        const bool tagged = local || inherited || everywhere;
        ancestors.emplace_back(level, tagged);
        if (tagged) out.push_back(static_cast<std::int64_t>(p));
    }
    return out;
}

EncryptAllResult encryptAll(std::u16string_view text, std::u16string_view passphrase, std::u16string_view tag,
                            Time now) {
    EncryptAllResult result{std::u16string(text), 0};
    std::int64_t from = 0;
    for (;;) {
        const auto headings = taggedHeadings(result.text, tag);
        const auto next = std::find_if(headings.begin(), headings.end(), [&](std::int64_t h) { return h >= from; });
        if (next == headings.end()) return result;
        if (auto encrypted = encrypt(result.text, *next, passphrase, now)) {
            result.text = std::move(*encrypted);
            ++result.count;
        }
        from = *next + 1;
    }
}

} // namespace quivane::OrgCrypt
