/*
 * Chooses the folder for new notes and creates a note's file there. create takes the file name
 * from the time and slug, and the text from OrgAttach::ensuringID, and only then makes folders and
 * writes. slug works in stages whose order matters: decompose, drop marks, recompose, replace,
 * trim, lower the case.
 */
#include "OrgApp/Notes/RoamNode.h"

#include <algorithm>
#include <array>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "OrgApp/Notes/Dailies.h"
#include "OrgApp/Notes/NoteFiles.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Commands/Notes/Attach.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::RoamNode {
namespace {

// The combining marks a slug drops: the accents of Latin letters.
constexpr std::array<char32_t, 21> droppedMarks = {0x300, 0x301, 0x302, 0x303, 0x304, 0x306, 0x307,
                                                   0x308, 0x309, 0x30A, 0x30B, 0x30C, 0x31B, 0x323,
                                                   0x324, 0x325, 0x327, 0x32D, 0x32E, 0x330, 0x331};

// Composes (NFC) or decomposes (NFD) the text; if ICU reports a failure the text comes back
// unchanged, so a slug is still produced.
std::u16string normalized(const std::u16string& text, bool compose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form =
        compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return text;
    // This constructor aliases the characters instead of copying them, so text must outlive
    // source. The false says that the buffer need not end in a null.
    const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
    const icu::UnicodeString out = form->normalize(source, status);
    if (U_FAILURE(status)) return text;
    return std::u16string(out.getBuffer(), static_cast<size_t>(out.length()));
}

} // namespace

std::optional<std::u16string> directory(const std::vector<std::u16string>& roots,
                                        const SettingsStore& defaults) {
    // The configured directory wins over the workspace roots; the result is null only when both
    // are missing.
    const std::u16string roam = OrgPreferences::roamDirectory(defaults);
    if (!roam.empty()) return NoteFiles::expand(roam, roots.empty() ? OrgPaths::home() : roots.front());
    if (roots.empty()) return std::nullopt;
    return OrgPaths::lexicallyStandard(roots.front());
}

std::u16string slug(std::u16string_view title) {
    std::u16string kept;
    // Decomposition splits é into e and U+0301, so the accent can be dropped on its own. A mark
    // not listed, such as the ogonek U+0328 of ą, survives and is joined to its letter again
    // below.
    const std::u32string scalars = toScalars(normalized(std::u16string(title), false));
    for (const char32_t c : scalars) {
        if (std::find(droppedMarks.begin(), droppedMarks.end(), c) == droppedMarks.end())
            appendScalar(kept, c);
    }
    const std::u16string composed = normalized(kept, true);
    std::u16string out;
    forEachGrapheme(composed, [&](std::int64_t start, std::int64_t end) {
        // The first scalar decides for the whole grapheme, so marks that follow a letter are kept
        // with it.
        const char32_t first = scalarAt(composed, static_cast<size_t>(start));
        const bool letter = u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_ALPHABETIC);
        // Any numeric type counts, so ½ is kept as well as the decimal digits.
        const bool number =
            u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        if (letter || number) {
            out.append(composed, static_cast<size_t>(start), static_cast<size_t>(end - start));
        } else if (out.empty() || out.back() != u'_') {
            out += u'_';
        }
        return true;
    });
    // "  Café & Bar!" has become "_Cafe_Bar_" here and ends as "cafe_bar". A title without letters
    // or numbers leaves an empty slug.
    size_t from = 0;
    while (from < out.size() && out[from] == u'_')
        ++from;
    size_t to = out.size();
    while (to > from && out[to - 1] == u'_')
        --to;
    return toLowerFull(std::u16string_view(out).substr(from, to - from));
}

Created create(std::u16string_view title, std::u16string_view folder, Instant now,
               const std::function<std::u16string()>& id) {
    const std::u16string name = Dailies::expandTime(u"%<%Y%m%d%H%M%S>", now) + u"-" + slug(title) + u".org";
    const std::u16string path = NoteFiles::joined(folder, name);
    std::u16string madeID;
    // The callback keeps a copy of the ID it supplies, so the returned ID is the one handed over
    // for the text.
    const std::u16string text = OrgAttach::ensuringID(u"#+title: " + std::u16string(title) + u"\n", 0, [&] {
                                    madeID = id();
                                    return madeID;
                                }).first;
    NoteFiles::makeFolders(folder);
    // Checked before createExclusive so that a taken name fails with a sentence naming the file.
    if (NoteFiles::exists(path)) throw NoteFailure(name + u" is already there");
    NoteFiles::createExclusive(path, text);
    return {path, madeID};
}

} // namespace quivane::RoamNode
