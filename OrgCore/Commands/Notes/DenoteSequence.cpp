#include "OrgCore/Commands/Notes/DenoteSequence.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::DenoteSequence {

namespace {

using Levels = std::vector<std::u16string>;

// A text's grapheme clusters.
std::vector<std::u16string_view> characters(std::u16string_view text) {
    std::vector<std::u16string_view> out;
    forEachGrapheme(text, [&](std::int64_t start, std::int64_t end) {
        out.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        return true;
    });
    return out;
}

bool isASCIIDigit(std::u16string_view character) {
    return character.size() == 1 && character[0] >= u'0' && character[0] <= u'9';
}

bool isLetter(std::u16string_view character) {
    return !character.empty() && isAlphabeticScalar(scalarAt(character, 0));
}

bool isPunctuationOrSymbol(std::u16string_view character) {
    if (character.empty()) return false;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalarAt(character, 0)));
    return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

std::u16string withoutEquals(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u'=') out += c;
    return out;
}

std::u16string notSequence(std::u16string_view text) {
    return u"The sequence `" + std::u16string(text) + u"' does not pass `denote-sequence-and-scheme-p'";
}

std::u16string notLevel(std::u16string_view level) {
    return u"The string `" + std::u16string(level) + u"' must contain only numbers or letters";
}

std::u16string rightAligned(std::u16string_view text, std::int64_t width) {
    const std::int64_t count = graphemeCount(text);
    if (count >= width) return std::u16string(text);
    return std::u16string(static_cast<size_t>(width - count), u' ') + std::u16string(text);
}

// One level as its key: right-aligned in five, quoted when it holds a quote,
// backslash or blank (which the alignment spaces are).
std::u16string keyForm(std::u16string_view level) {
    std::u16string form = rightAligned(level, 5);
    if (form.find_first_of(u"\"\\ \t\n") == std::u16string::npos) return form;
    std::u16string quoted = u"\"";
    for (char16_t c : form) {
        if (c == u'\\' || c == u'"') quoted += u'\\';
        quoted += c;
    }
    return quoted + u"\"";
}

// A level read as a decimal integer, 0 when it cannot be read.
std::int64_t readLevel(std::u16string_view level) {
    return parseInt64(level).value_or(0);
}

std::u16string_view extensionOf(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    const auto name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Letters are written as runs of "z"; past this many the value is refused
// rather than spelt out.
constexpr std::int64_t maximumLetters = 1000;

} // namespace

Failure::Failure(const std::u16string& description)
    : UserError(utf16ToUtf8(description)), description_(description) {}

std::u16string rawValue(Relation relation) {
    switch (relation) {
    case Relation::allParents: return u"all-parents";
    case Relation::parent: return u"parent";
    case Relation::siblings: return u"siblings";
    case Relation::children: return u"children";
    case Relation::allChildren: return u"all-children";
    }
    return u"parent";
}

std::optional<Relation> relationFromRawValue(std::u16string_view raw) {
    for (const auto relation : allRelations())
        if (rawValue(relation) == raw) return relation;
    return std::nullopt;
}

const std::vector<Relation>& allRelations() {
    static const std::vector<Relation> all{Relation::allParents, Relation::parent, Relation::siblings,
                                           Relation::children, Relation::allChildren};
    return all;
}

// --- Tests ---

bool hasLetter(std::u16string_view text) {
    const auto chars = characters(text);
    return std::any_of(chars.begin(), chars.end(), isLetter);
}

bool allDigits(std::u16string_view text) {
    const auto chars = characters(text);
    return !chars.empty() && std::all_of(chars.begin(), chars.end(), isASCIIDigit);
}

bool isNumeric(std::u16string_view text) {
    const auto chars = characters(text);
    if (std::none_of(chars.begin(), chars.end(), isASCIIDigit)) return false;
    if (std::any_of(chars.begin(), chars.end(), isLetter)) return false;
    return chars.back() != u"=";
}

bool isAlphanumeric(std::u16string_view text) {
    const auto chars = characters(text);
    return !chars.empty() && isASCIIDigit(chars.front()) && text.find(u'=') == std::u16string_view::npos;
}

std::vector<std::u16string> delimitedParts(std::u16string_view text) {
    static const Regex token(u"[0-9]+|\\p{L}+|=");
    std::vector<std::u16string> out;
    for (const auto& match : token.findAll(text))
        out.emplace_back(match.group(text));
    return out;
}

bool isAlphanumericDelimited(std::u16string_view text) {
    if (allDigits(text)) return true;
    if (text.find(u'=') == std::u16string_view::npos || isNumeric(text)) return false;
    const auto tokens = delimitedParts(text);
    std::optional<bool> lastWasDigits;
    for (const auto& token : tokens) {
        if (token == u"=") continue;
        const bool digits = token[0] >= u'0' && token[0] <= u'9';
        if (lastWasDigits == digits) return false;
        lastWasDigits = digits;
    }
    std::vector<std::int64_t> pieces{0};
    for (const auto& token : tokens) {
        if (token == u"=") {
            pieces.push_back(0);
        } else {
            ++pieces.back();
        }
    }
    if (pieces.front() != 1) return false;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i] > 3) return false;
        if (pieces.size() >= 3 && i + 1 < pieces.size() && pieces[i] != 3) return false;
    }
    return true;
}

bool isSequence(std::u16string_view text) {
    return isNumeric(text) || isAlphanumeric(text) || isAlphanumericDelimited(text);
}

bool isNumericPartial(std::u16string_view level) {
    const auto chars = characters(level);
    if (std::none_of(chars.begin(), chars.end(), isASCIIDigit)) return false;
    return std::none_of(chars.begin(), chars.end(),
                        [](std::u16string_view c) { return isLetter(c) || isPunctuationOrSymbol(c); });
}

bool isAlphaPartial(std::u16string_view level) {
    const auto chars = characters(level);
    if (std::none_of(chars.begin(), chars.end(), isLetter)) return false;
    return std::none_of(chars.begin(), chars.end(),
                        [](std::u16string_view c) { return isASCIIDigit(c) || isPunctuationOrSymbol(c); });
}

// --- Levels ---

std::u16string join(const std::vector<std::u16string>& levels, Scheme scheme) {
    std::u16string out;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        out += levels[i];
        const bool more = i + 1 < levels.size();
        if (!more) break;
        if (scheme == Scheme::numeric || (scheme == Scheme::alphanumericDelimited && i % 3 == 0)) out += u'=';
    }
    return out;
}

std::u16string numberToAlpha(std::u16string_view number) {
    const auto value = parseInt64(number);
    if (!value || *value <= 0) return u"a";
    if (*value <= 26) return std::u16string(1, static_cast<char16_t>(u'a' + *value - 1));
    if (*value / 26 > maximumLetters)
        throw Failure(u"The number `" + std::u16string(number) + u"' is too large for a letter level");
    std::u16string out(static_cast<size_t>(*value / 26), u'z');
    if (*value % 26 != 0) out += static_cast<char16_t>(u'a' + *value % 26 - 1);
    return out;
}

std::u16string increment(std::u16string_view level) {
    if (isNumericPartial(level)) {
        std::int64_t next = 0;
        if (__builtin_add_overflow(readLevel(level), 1, &next))
            throw Failure(u"The number `" + std::u16string(level) + u"' is too large to follow");
        return decimalText(next);
    }
    if (isAlphaPartial(level)) {
        const auto chars = characters(level);
        const auto last = chars.back();
        std::u16string out(level.substr(0, level.size() - last.size()));
        if (last == u"z") return std::u16string(level) + u"a";
        appendScalar(out, scalarAt(last, 0) + 1);
        return out;
    }
    throw Failure(notLevel(level));
}

std::optional<std::u16string> decrement(std::u16string_view level) {
    if (isNumericPartial(level)) {
        const std::int64_t value = readLevel(level);
        if (value == 1) return std::nullopt;
        return decimalText(value - 1);
    }
    if (isAlphaPartial(level)) {
        const auto chars = characters(level);
        const auto last = chars.back();
        if (chars.size() == 1 && last == u"a") return std::nullopt;
        std::u16string out(level.substr(0, level.size() - last.size()));
        if (last == u"a") return out;
        appendScalar(out, scalarAt(last, 0) - 1);
        return out;
    }
    throw Failure(notLevel(level));
}

Scheme Sequences::schemeOf(std::u16string_view text, bool partial) const {
    if (partial) {
        if (isAlphaPartial(text)) return Scheme::alphanumeric;
        if (isNumericPartial(text)) return Scheme::numeric;
        throw Failure(notSequence(text));
    }
    if (allDigits(text)) return scheme;
    if (scheme == Scheme::numeric && !hasLetter(text)) return Scheme::numeric;
    if (isAlphanumeric(text)) return Scheme::alphanumeric;
    if (isNumeric(text)) return Scheme::numeric;
    if (isAlphanumericDelimited(text)) return Scheme::alphanumericDelimited;
    throw Failure(notSequence(text));
}

std::vector<std::u16string> Sequences::split(std::u16string_view text, bool partial) const {
    const Scheme found = schemeOf(text, partial);
    Levels out;
    if (found == Scheme::numeric) {
        std::size_t from = 0;
        while (from <= text.size()) {
            auto at = text.find(u'=', from);
            if (at == std::u16string_view::npos) at = text.size();
            if (at > from) out.emplace_back(text.substr(from, at - from));
            from = at + 1;
        }
        return out;
    }
    const std::u16string bare = withoutEquals(text);
    static const Regex level(u"([0-9]+)(\\p{L}+)?");
    for (const auto& match : level.findAll(bare)) {
        out.emplace_back(match.group(bare, 1));
        if (match.matched(2)) out.emplace_back(match.group(bare, 2));
    }
    if (out.empty())
        for (const auto character : characters(bare))
            out.emplace_back(character);
    return out;
}

std::optional<std::vector<std::u16string>> Sequences::trySplit(std::u16string_view text) const {
    try {
        return split(text, false);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

std::int64_t Sequences::depth(std::u16string_view text) const {
    return static_cast<std::int64_t>(split(text, false).size());
}

std::u16string Sequences::alphaToNumber(std::u16string_view level) const {
    std::int64_t sum = 0;
    for (const auto& piece : split(level, true)) {
        const std::int64_t c = scalarAt(piece, 0);
        std::int64_t value = 0;
        if (c >= U'a' && c <= U'z') {
            value = c - 96;
        } else {
            const std::int64_t v = c - 96;
            const std::int64_t q = v / 26;
            const std::int64_t r = v - 26 * q;
            value = 26 * q + (r > 0 ? r + 96 : 0);
        }
        if (__builtin_add_overflow(sum, value, &sum))
            throw Failure(u"The letters `" + std::u16string(level) + u"' stand for too large a number");
    }
    return decimalText(sum);
}

std::u16string Sequences::converted(std::u16string_view text, Scheme to) const {
    if (to == Scheme::numeric) {
        if (isNumeric(text)) return std::u16string(text);
        auto levels = split(text, false);
        for (auto& level : levels)
            if (!isNumericPartial(level)) level = alphaToNumber(level);
        return join(levels, Scheme::numeric);
    }
    if (isAlphanumeric(text)) return std::u16string(text);
    auto levels = split(text, false);
    for (std::size_t i = 1; i < levels.size(); i += 2)
        if (!isAlphaPartial(levels[i])) levels[i] = numberToAlpha(levels[i]);
    return join(levels, to);
}

std::u16string Sequences::pad(std::u16string_view text, Kind kind) const {
    const auto levels = split(text, false);
    const auto allLevels = [&] {
        std::u16string key;
        for (std::size_t i = 0; i < levels.size(); ++i)
            key += (i > 0 ? u"=" : u"") + keyForm(levels[i]);
        return key;
    };
    switch (kind) {
    case Kind::allLevels: return allLevels();
    case Kind::firstLevel: return rightAligned(levels.size() >= 2 ? std::u16string_view(levels.front()) : text, 32);
    case Kind::lastLevel: return rightAligned(levels.size() >= 2 ? std::u16string_view(levels.back()) : text, 32);
    case Kind::siblingLevels: return levels.size() >= 2 ? allLevels() : rightAligned(text, 32);
    }
    return allLevels();
}

std::u16string Sequences::sortKey(std::u16string_view text) const {
    try {
        return pad(text, Kind::allLevels);
    } catch (const Failure&) {
        return std::u16string(text);
    }
}

std::vector<std::u16string> stableSorted(
    const std::vector<std::u16string>& texts, const std::function<std::u16string(const std::u16string&)>& key) {
    std::vector<std::pair<std::u16string, std::u16string>> keyed;
    for (const auto& text : texts)
        keyed.emplace_back(key(text), text);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return codePointLess(a.first, b.first); });
    std::vector<std::u16string> out;
    for (auto& [k, text] : keyed)
        out.push_back(std::move(text));
    return out;
}

std::vector<std::u16string> Sequences::sorted(const std::vector<std::u16string>& texts) const {
    return stableSorted(texts, [this](const std::u16string& text) { return sortKey(text); });
}

// --- Relations ---

std::vector<FileSequence> files(const std::vector<std::u16string>& paths) {
    std::vector<FileSequence> out;
    for (const auto& path : paths) {
        const auto signature = Denote::name(path).signature;
        if (signature && isSequence(*signature)) out.push_back({path, *signature});
    }
    return out;
}

std::optional<std::u16string> path(std::u16string_view sequence,
                                                   const std::vector<FileSequence>& files) {
    std::optional<std::u16string> first;
    for (const auto& file : files) {
        if (file.sequence != sequence) continue;
        if (extensionOf(file.path) == u"org") return file.path;
        if (!first) first = file.path;
    }
    return first;
}

bool Sequences::isCandidate(std::u16string_view text) const {
    switch (scheme) {
    case Scheme::numeric: return isNumeric(text);
    case Scheme::alphanumeric: return isAlphanumeric(text);
    case Scheme::alphanumericDelimited: return isAlphanumericDelimited(text);
    }
    return false;
}

namespace {

bool startsWithLevels(const Levels& levels, const Levels& prefix) {
    return levels.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), levels.begin());
}

} // namespace

std::vector<std::u16string> Sequences::relatives(std::u16string_view sequence, Relation relation,
                                                      const std::vector<FileSequence>& files) const {
    const auto levels = split(sequence, false);
    const Scheme own = schemeOf(sequence, false);
    const auto depthOf = static_cast<std::int64_t>(levels.size());
    const std::u16string parent =
        levels.size() <= 1 ? std::u16string() : join(Levels(levels.begin(), levels.end() - 1), own);

    // The pairs under a prefix whose depth passes a test.
    const auto common = [&](const std::u16string& prefix, const std::function<bool(std::int64_t)>& test) {
        std::vector<std::pair<const FileSequence*, std::int64_t>> kept;
        std::optional<Levels> prefixLevels;
        if (!prefix.empty()) {
            prefixLevels = trySplit(prefix);
            if (!prefixLevels) return kept;
        }
        for (const auto& file : files) {
            const auto fileLevels = trySplit(file.sequence);
            if (prefixLevels && (!isCandidate(file.sequence) || !fileLevels ||
                                 !startsWithLevels(*fileLevels, *prefixLevels)))
                continue;
            const auto d = fileLevels ? static_cast<std::int64_t>(fileLevels->size()) : 0;
            if (test(d)) kept.emplace_back(&file, d);
        }
        return kept;
    };

    std::vector<std::u16string> out;
    switch (relation) {
    case Relation::allParents: {
        std::vector<std::u16string> ancestors;
        for (std::size_t k = levels.size() - (levels.empty() ? 0 : 1); k >= 1; --k)
            ancestors.push_back(join(Levels(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(k)), own));
        for (const auto& file : files)
            if (std::find(ancestors.begin(), ancestors.end(), file.sequence) != ancestors.end())
                out.push_back(file.path);
        return out;
    }
    case Relation::parent:
        if (parent.empty()) return out;
        for (const auto& file : files) {
            if (file.sequence == parent) {
                out.push_back(file.path);
                break;
            }
        }
        return out;
    case Relation::siblings: {
        const auto ownPath = path(sequence, files);
        if (!ownPath) return out;
        for (const auto& [file, d] : common(parent, [&](std::int64_t d) { return d == depthOf; }))
            if (file->path != *ownPath) out.push_back(file->path);
        return out;
    }
    case Relation::children:
        for (const auto& [file, d] : common(std::u16string(sequence), [&](std::int64_t d) { return d > depthOf; }))
            if (d == depthOf + 1) out.push_back(file->path);
        return out;
    case Relation::allChildren:
        for (const auto& [file, d] : common(std::u16string(sequence), [&](std::int64_t d) { return d > depthOf; }))
            out.push_back(file->path);
        return out;
    }
    return out;
}

std::optional<std::u16string> Sequences::largestByOrder(const std::vector<std::u16string>& texts,
                                                             Kind kind) const {
    if (texts.empty()) return std::nullopt;
    const auto ordered = stableSorted(texts, [&](const std::u16string& text) {
        try {
            return pad(text, kind);
        } catch (const Failure&) {
            return text;
        }
    });
    return ordered.back();
}

std::optional<std::u16string> Sequences::largest(const std::vector<std::u16string>& texts, Kind kind) const {
    if (kind != Kind::lastLevel) return largestByOrder(texts, kind);
    if (texts.empty()) return std::nullopt;
    const auto measure = [&](const std::u16string& text) {
        return graphemeCount(scheme == Scheme::alphanumeric ? std::u16string_view(text) : withoutEquals(text));
    };
    std::int64_t greatest = -1;
    std::vector<std::u16string> longest;
    for (const auto& text : texts) {
        const auto m = measure(text);
        if (m > greatest) {
            greatest = m;
            longest.clear();
        }
        if (m == greatest) longest.push_back(text);
    }
    if (longest.size() == 1) return longest.front();
    return largestByOrder(longest, Kind::lastLevel);
}

std::vector<std::u16string> Sequences::withPrefix(std::u16string_view prefix,
                                                       const std::vector<std::u16string>& texts) const {
    std::vector<std::u16string> out;
    if (prefix.empty()) return out;
    const auto prefixLevels = trySplit(prefix);
    if (!prefixLevels) return out;
    for (const auto& text : texts) {
        if (!isCandidate(text)) continue;
        const auto levels = trySplit(text);
        if (levels && startsWithLevels(*levels, *prefixLevels)) out.push_back(text);
    }
    return out;
}

std::vector<std::u16string> Sequences::withMaxDepth(std::int64_t depth,
                                                         const std::vector<std::u16string>& texts) const {
    std::vector<std::u16string> out;
    for (const auto& text : texts) {
        const auto levels = trySplit(text);
        if (!levels || static_cast<std::int64_t>(levels->size()) > depth) continue;
        auto joined = join(*levels, scheme);
        if (std::find(out.begin(), out.end(), joined) == out.end()) out.push_back(std::move(joined));
    }
    return out;
}

std::u16string Sequences::newParent(const std::vector<std::u16string>& among) const {
    const auto top = largestByOrder(among, Kind::firstLevel);
    if (!top) return u"1";
    const auto levels = split(*top, false);
    const std::int64_t first = levels.empty() ? 0 : readLevel(levels.front());
    std::int64_t next = 0;
    if (__builtin_add_overflow(first, 1, &next))
        throw Failure(u"The number `" + levels.front() + u"' is too large to follow");
    return decimalText(next);
}

std::u16string Sequences::newChild(std::u16string_view of, const std::vector<std::u16string>& among) const {
    const auto levels = split(of, false);
    const auto family = withPrefix(of, among);
    if (family.empty())
        throw Failure(u"Cannot find sequences given sequence `" + std::u16string(of) + u"' using scheme `" +
                      rawValue(scheme) + u"'");
    const auto chars = characters(of);
    const std::u16string firstLevel =
        scheme == Scheme::numeric || (!chars.empty() && isLetter(chars.back())) ? u"1" : u"a";
    Levels childLevels = levels;
    childLevels.push_back(firstLevel);
    const std::u16string firstChild = join(childLevels, scheme);
    if (family.size() < 2) return firstChild;
    auto pool = withMaxDepth(static_cast<std::int64_t>(levels.size()) + 1, family);
    if (pool.empty()) pool = family;
    std::erase_if(pool, [&](const std::u16string& text) { return !isCandidate(text); });
    const auto biggest = largest(pool, Kind::lastLevel);
    if (!biggest) return firstChild;
    auto biggestLevels = split(*biggest, false);
    if (biggestLevels.size() < 2) return firstChild;
    biggestLevels.back() = increment(biggestLevels.back());
    return join(biggestLevels, schemeOf(*biggest, false));
}

std::u16string Sequences::newSibling(std::u16string_view of, const std::vector<std::u16string>& among) const {
    const auto levels = split(of, false);
    const auto d = static_cast<std::int64_t>(levels.size());
    const auto missing = [&] {
        return Failure(u"Cannot find sequences given sequence `" + std::u16string(of) + u"' using scheme `" +
                       rawValue(scheme) + u"'");
    };
    std::vector<std::u16string> pool = among;
    if (d >= 2) pool = withPrefix(join(Levels(levels.begin(), levels.end() - 1), schemeOf(of, false)), among);
    auto siblings = withMaxDepth(d, pool);
    std::erase_if(siblings, [&](const std::u16string& text) { return !isCandidate(text); });
    if (std::find(siblings.begin(), siblings.end(), of) == siblings.end()) throw missing();
    const auto biggest = largest(siblings, d < 2 ? Kind::firstLevel : Kind::siblingLevels);
    if (!biggest) throw missing();
    if (d < 2) {
        std::int64_t next = 0;
        if (__builtin_add_overflow(readLevel(*biggest), 1, &next))
            throw Failure(u"The number `" + *biggest + u"' is too large to follow");
        return decimalText(next);
    }
    auto biggestLevels = split(*biggest, false);
    if (biggestLevels.empty()) throw missing();
    biggestLevels.back() = increment(biggestLevels.back());
    return join(biggestLevels, schemeOf(*biggest, false));
}

std::optional<std::u16string> Sequences::neighbor(std::u16string_view of, bool next) const {
    auto levels = split(of, false);
    if (levels.empty()) return std::nullopt;
    if (next) {
        levels.back() = increment(levels.back());
    } else {
        const auto previous = decrement(levels.back());
        if (!previous) return std::nullopt;
        levels.back() = *previous;
    }
    return join(levels, schemeOf(of, false));
}

} // namespace quivane::DenoteSequence
