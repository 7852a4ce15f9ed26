/*
 * Reads the parts of a note out of its file name, builds such names from free text, and renames
 * notes on disk. Reading goes from a path to its last component: `name` cuts off the extension,
 * asks `identifier` for the identifier and scans the rest for markers. Building goes the other
 * way: callers first bring signature and keywords into their forms with `signature` and
 * `keywords`, then `fileName` joins them and slugs the title itself. The text functions share no
 * changing state. `renameNote` checks the new path, renames, and only then hands the text to the
 * caller's writer.
 */
#include "OrgCore/Links/Denote.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/utf16.h>

#include "OrgCore/Links/DenoteBlocks.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Denote {

namespace {

constexpr std::array<std::u16string_view, 5> separators = {u"--", u"__", u"==", u"@@", u"."};
// The markers that open a component in `name`. "@@" is not among them: it can end a component
// there, but the text after it is read by `identifier`.
constexpr std::array<std::u16string_view, 3> componentMarkers = {u"--", u"__", u"=="};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The range test comes first because `substr` throws when the start lies past the end; a start
// equal to the size is allowed and gives an empty view.
bool startsWithAt(std::u16string_view text, std::size_t at, std::u16string_view prefix) {
    return at <= text.size() && text.substr(at).starts_with(prefix);
}

// The end of the name counts as a separator, which is also what ends the search loop in
// `identifier`.
bool separatorAt(std::u16string_view name, std::size_t at) {
    if (at == name.size()) return true;
    for (const auto separator : separators)
        if (startsWithAt(name, at, separator)) return true;
    return false;
}

// Tests the shape only: eight digits, "T", six digits. The values are not checked, so
// "99999999T999999" passes, and what follows the 15 units is left to the caller.
bool isStamp(std::u16string_view name) {
    if (name.size() < 15) return false;
    for (std::size_t i = 0; i < 15; ++i) {
        const bool ok = i == 8 ? name[i] == u'T' : isDigit(name[i]);
        if (!ok) return false;
    }
    return true;
}

std::u16string_view lastComponent(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The text after the last dot of a name; a dot that starts the name (a
// hidden file) starts no extension.
std::u16string_view extensionOf(std::u16string_view name) {
    const auto dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool isLineBreakUnit(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

// One character of a text as the name forms see it: its first scalar decides
// its class, the whole grapheme is kept or dropped.
template <typename F>
void forEachCharacter(std::u16string_view text, F&& f) {
    forEachGrapheme(text, [&](std::int64_t start, std::int64_t end) {
        const auto piece = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        // True for a character made of one scalar, in one unit or a surrogate pair. A "-" with a
        // combining mark is one grapheme but not single, so the forms keep it as text.
        const bool single = piece.size() == 1 || (piece.size() == 2 && U16_IS_LEAD(piece[0]));
        f(piece, scalarAt(piece, 0), single);
        return true;
    });
}

bool isPunctuation(char32_t c, bool single) {
    // The bound must come before the cast: without it U+10021 would be cut down to U+0021 and pass
    // for "!".
    return single && c < 0x10000 && punctuation().find(static_cast<char16_t>(c)) != std::u16string::npos;
}

// The slug and the signature form: characters kept, separators collapsed into
// one `joiner`, never at either end.
std::u16string joinedForm(std::u16string_view text, char16_t joiner, bool signatureForm) {
    // Lowering comes first, so the graphemes are those of the lowered text. As a slug, "Foo --
    // Bar_baz!" gives "foo-bar-baz": the blank adds a "-", the next two dashes and the blank find
    // it already there, "_" adds another, and "!" is dropped.
    const std::u16string lower = toLowerFull(text);
    std::u16string out;
    forEachCharacter(lower, [&](std::u16string_view piece, char32_t c, bool single) {
        bool separator = false;
        // "=" is also in the punctuation set, so this test has to come before that one or a
        // signature would lose its separators.
        if (single && c == U'=' && signatureForm) {
            separator = true;
        } else if (isPunctuation(c, single)) {
            return;
        } else if (single && c == U'-') {
            // In a signature "-" vanishes without separating, so "a=b-c" becomes "a=bc", while a
            // slug treats it as a separator.
            if (signatureForm) return;
            separator = true;
        } else if (isWhiteSpaceScalar(c) || (single && c == U'_')) {
            separator = true;
        }
        if (separator) {
            // The first condition keeps a joiner from starting the result, the second folds a run
            // of separators into one.
            if (!out.empty() && out.back() != joiner) out += joiner;
            return;
        }
        out += piece;
    });
    while (!out.empty() && out.back() == joiner)
        out.pop_back();
    return out;
}

std::u16string twoDigits(std::int64_t value) {
    return decimalText(value, 2);
}

} // namespace

const std::u16string& punctuation() {
    // "-" and "_" are absent because each form handles them by its own rule. With "." and "/" in
    // the set, the title "v1.2/beta" gives the slug "v12beta".
    static const std::u16string set = u"[]{}!@#$%^&*()+'\"?,.|;:~`\u2018\u2019\u201C\u201D=/";
    return set;
}

std::optional<std::u16string> identifier(std::u16string_view path) {
    const auto name = lastComponent(path);
    // A stamp wins over any "@@" later in the name, but only when a separator follows it:
    // "20240305T101500x" is no identifier, and the search moves on to "@@".
    if (isStamp(name) && separatorAt(name, 15)) return std::u16string(name.substr(0, 15));
    // The text after an "@@": at least one character, up to the nearest
    // separator; an "@@" with nothing usable after it gives way to a later one.
    for (auto marker = name.find(u"@@"); marker != std::u16string_view::npos; marker = name.find(u"@@", marker + 1)) {
        const std::size_t begin = marker + 2;
        // In "@@.a@@b" the first marker is followed by the extension dot and is passed over, so
        // the second one yields "b".
        if (begin >= name.size() || name[begin] == u'.') continue;
        // The first character is taken without a separator test, so the result is never empty. In
        // "a@@id==s" the text begins at 3 and stops at 5, giving "id".
        std::size_t end = begin + 1;
        while (!separatorAt(name, end))
            ++end;
        return std::u16string(name.substr(begin, end - begin));
    }
    return std::nullopt;
}

std::u16string identifier(Instant instant, const CalendarContext& calendar) {
    const auto c = calendar.components(instant);
    return decimalText(c.year, 4) + twoDigits(c.month) + twoDigits(c.day) + u"T" + twoDigits(c.hour) +
           twoDigits(c.minute) + twoDigits(c.second);
}

Name name(std::u16string_view path) {
    const auto file = lastComponent(path);
    Name out;
    out.ext = std::u16string(extensionOf(file));
    // The extra 1 removes the dot. A name without an extension is scanned whole, including a dot
    // at its start or end.
    const auto base = out.ext.empty() ? file : file.substr(0, file.size() - out.ext.size() - 1);
    out.identifier = identifier(file);
    const auto boundary = [&](std::size_t at) {
        if (at == base.size()) return true;
        for (const auto marker : componentMarkers)
            if (startsWithAt(base, at, marker)) return true;
        return startsWithAt(base, at, u"@@");
    };
    std::size_t at = 0;
    while (at + 2 <= base.size()) {
        const auto marker = base.substr(at, 2);
        if (marker != u"--" && marker != u"__" && marker != u"==") {
            ++at;
            continue;
        }
        // The shortest non-empty text after the marker that ends at a
        // boundary, within one line.
        std::optional<std::size_t> end;
        // `j` is the exclusive end of the component. Starting at `at + 3` guarantees one unit of
        // text, so "---x" gives the title "-x" instead of an empty one.
        for (std::size_t j = at + 3; j <= base.size(); ++j) {
            if (isLineBreakUnit(base[j - 1])) break;
            if (boundary(j)) {
                end = j;
                break;
            }
        }
        if (!end) {
            // No usable end was found, so the scan moves one unit instead of two and can still
            // find a marker that overlaps this one.
            ++at;
            continue;
        }
        std::u16string text(base.substr(at + 2, *end - at - 2));
        if (marker == u"--") {
            out.title = std::move(text);
        } else if (marker == u"==") {
            out.signature = std::move(text);
        } else {
            // Clearing first lets a later "__" part replace an earlier one instead of adding to
            // it.
            out.keywords.clear();
            std::size_t from = 0;
            while (from <= text.size()) {
                auto underscore = text.find(u'_', from);
                if (underscore == std::u16string::npos) underscore = text.size();
                // Empty pieces are passed over: "___a_b" has the text "_a_b" after its marker and
                // yields "a" and "b".
                if (underscore > from) out.keywords.push_back(text.substr(from, underscore - from));
                from = underscore + 1;
            }
        }
        // Continues at the boundary and not after it, because the boundary may be the marker of
        // the next component.
        at = *end;
    }
    return out;
}

// For example "20240305T101500", "1=2", "My Note!", {"a", "b"} and "org" give
// "20240305T101500==1=2--my-note__a_b.org".
std::u16string fileName(std::u16string_view identifier, const std::optional<std::u16string>& signature,
                        std::u16string_view title, const std::vector<std::u16string>& keywords,
                        std::u16string_view extension) {
    std::u16string out(identifier);
    if (signature && !signature->empty()) out += u"==" + *signature;
    // The slug is tested, not the title: a title of punctuation alone slugs to nothing and must
    // not leave a bare "--".
    const auto titleSlug = slug(title);
    if (!titleSlug.empty()) out += u"--" + titleSlug;
    if (!keywords.empty()) {
        out += u"__";
        for (std::size_t i = 0; i < keywords.size(); ++i) {
            if (i > 0) out += u'_';
            out += keywords[i];
        }
    }
    out += u'.';
    out += extension;
    return out;
}

std::u16string slug(std::u16string_view title) {
    return joinedForm(title, u'-', false);
}

std::u16string signature(std::u16string_view text) {
    return joinedForm(text, u'=', true);
}

std::u16string keyword(std::u16string_view text) {
    const std::u16string lower = toLowerFull(text);
    std::u16string out;
    forEachCharacter(lower, [&](std::u16string_view piece, char32_t c, bool single) {
        if (isPunctuation(c, single) || isWhiteSpaceScalar(c)) return;
        // "_" has to go because `name` splits the keywords part on it. "Foo-Bar baz" becomes
        // "foobarbaz".
        if (single && (c == U'_' || c == U'-')) return;
        out += piece;
    });
    return out;
}

std::vector<std::u16string> keywords(const std::vector<std::u16string>& texts) {
    std::vector<std::u16string> out;
    for (const auto& text : texts) {
        auto form = keyword(text);
        if (!form.empty()) out.push_back(std::move(form));
    }
    // `std::unique` removes only equal neighbours, so the sort must come first.
    std::sort(out.begin(), out.end(), codePointLess);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::u16string> files(const std::vector<std::u16string>& folders) {
    std::vector<std::u16string> out;
    for (auto& entry : DenoteBlocks::files(folders))
        out.push_back(std::move(entry.path));
    return out;
}

std::optional<std::u16string> file(std::u16string_view wanted, const std::vector<std::u16string>& paths) {
    std::optional<std::u16string> first;
    for (const auto& path : paths) {
        const auto id = identifier(path);
        if (!id || *id != wanted) continue;
        // An "org" match ends the search at once; any other match is only remembered, and the
        // first of them is returned if no "org" one turns up.
        if (extensionOf(lastComponent(path)) == u"org") return path;
        if (!first) first = path;
    }
    return first;
}

Target split(std::u16string_view target) {
    // Only the first "::" splits: "id::a::b" gives "id" and "a::b". A target ending in "::" has a
    // search option that is present but empty.
    const auto at = target.find(u"::");
    if (at == std::u16string_view::npos) return {std::u16string(target), std::nullopt};
    return {std::u16string(target.substr(0, at)), std::u16string(target.substr(at + 2))};
}

// The prefixes are matched with exact case, and the rest is passed on unparsed, even when empty.
std::optional<Query> query(std::u16string_view target) {
    constexpr std::u16string_view contents = u"query-contents:";
    constexpr std::u16string_view filenames = u"query-filenames:";
    if (target.starts_with(contents)) return Query{true, std::u16string(target.substr(contents.size()))};
    if (target.starts_with(filenames)) return Query{false, std::u16string(target.substr(filenames.size()))};
    return std::nullopt;
}

// --- Renaming on disk ---

namespace {

std::u16string systemReason(int error) {
    return utf8ToUtf16(std::strerror(error));
}

} // namespace

void renameNote(const std::u16string& from, const std::u16string& to, const std::optional<std::u16string>& text,
                const NoteWriter& write) {
    const std::string source = utf16ToUtf8(from);
    const std::string target = utf16ToUtf8(to);
    const std::u16string_view newName = lastComponent(to);
    const auto folderOf = [](const std::string& path) {
        // With a trailing separator on both sides, "a/sub/.." and "a" compare equal.
        return (std::filesystem::path(path).parent_path() / "").lexically_normal();
    };
    // A path ending in "/" has an empty last component, and a NUL would cut the path short in a
    // system call. The folders are compared as text, so two spellings that meet only through a
    // symbolic link count as different.
    if (newName.empty() || newName == u"." || newName == u".." ||
        newName.find(u'\0') != std::u16string_view::npos || folderOf(source) != folderOf(target))
        throw RenameError(
            utf16ToUtf8(u"Cannot rename the note: \"" + to + u"\" is not in the note's folder."));
    if (from != to) {
        // The result is an error number, 0 for success. `EEXIST` is told apart so that the message
        // can name the file in the way.
        const int error = renameNoReplace(source, target);
        if (error == EEXIST) {
            throw RenameError(utf16ToUtf8(u"Cannot rename the note: a file named \"" +
                                          std::u16string(lastComponent(to)) + u"\" already exists."));
        }
        if (error != 0) {
            throw RenameError(utf16ToUtf8(u"Cannot rename the note \"" + std::u16string(lastComponent(from)) +
                                          u"\": " + systemReason(error) + u"."));
        }
    }
    if (!text) return;
    try {
        // The file already carries its new name here, so the text goes to `to`; when the names are
        // equal this is the only step.
        write(to, *text);
    } catch (const std::exception& failure) {
        if (from != to) renameNoReplace(target, source);
        throw RenameError(std::string("Cannot save the renamed note, so it keeps its old name: ") + failure.what());
    }
}

} // namespace quivane::Denote
