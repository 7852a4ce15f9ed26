/*
 * Wraps the selection in an emphasis marker, or only strips the markers around it, with one edit
 * over the selected range. The marker comes from the constructor or from the user: without one,
 * run returns a prompt, and a later run that finds the answer under the same key goes on to the
 * edit. Spaces are added outside the markers where the neighbouring characters call for them.
 */
#include "OrgCore/Commands/Editing/Emphasis.h"

#include <unicode/uchar.h>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

// Takes an optional so that a command without a fixed marker gets null here, which id and title
// turn into their general forms.
const Emphasize::Marker* findMarker(std::optional<char32_t> c) {
    if (!c) return nullptr;
    for (const auto& m : Emphasize::markers())
        if (m.marker == *c) return &m;
    return nullptr;
}

// Testing a single UTF-16 unit is enough, as the markers in the table are all ASCII.
bool isMarker(char16_t c) { return findMarker(c) != nullptr; }

// The first scalar of a non-empty text.
char32_t firstScalar(std::u16string_view s) { return toScalars(s.substr(0, std::min<size_t>(s.size(), 2))).front(); }

} // namespace

const std::vector<Emphasize::Marker>& Emphasize::markers() {
    static const std::vector<Marker> table{
        {u'*', u"bold", u"Bold"},         {u'/', u"italic", u"Italic"}, {u'_', u"underline", u"Underline"},
        {u'=', u"verbatim", u"Verbatim"}, {u'~', u"code", u"Code"},     {u'+', u"strike-through", u"Strike-Through"},
    };
    return table;
}

bool Emphasize::noSpaceBefore(char32_t c) { return std::u32string_view(U"-('\"{\n").find(c) != std::u32string_view::npos; }

bool Emphasize::noSpaceAfter(char32_t c) {
    return std::u32string_view(U"-.,:!?;'\")}\\[\n").find(c) != std::u32string_view::npos;
}

std::u16string Emphasize::id() const {
    const auto* m = findMarker(marker_ ? std::optional<char32_t>(*marker_) : std::nullopt);
    return m ? u"org.emphasize." + std::u16string(m->idSuffix) : u"org.emphasize";
}

std::u16string Emphasize::title() const {
    const auto* m = findMarker(marker_ ? std::optional<char32_t>(*marker_) : std::nullopt);
    return m ? std::u16string(m->title) : u"Emphasize\u2026";
}

CommandStep Emphasize::run(const EditContext& context) const {
    std::optional<char32_t> chosen;
    if (marker_) {
        // A fixed marker wins over any answer. An empty answer counts as none and leads to the
        // prompt again.
        chosen = *marker_;
    } else if (auto answer = context.answer(u"emphasis"); answer && !answer->empty()) {
        // Only the first character of the answer matters.
        chosen = firstScalar(*answer);
    }
    if (!chosen) {
        Prompt p;
        p.key = u"emphasis";
        p.message = u"Emphasis marker or tag: [";
        FastSelection menu;
        for (const auto& m : markers()) {
            p.message += m.marker;
            menu.items.push_back(FastSelection::option(m.marker, std::u16string(m.idSuffix)));
        }
        p.message += u"]";
        menu.items.push_back(FastSelection::option(U' ', u"remove"));
        p.requireMatch = true;
        p.fast = std::move(menu);
        return CommandStep::prompt(std::move(p));
    }
    // A space is not in the table but is let through, as it stands for stripping.
    if (*chosen != U' ' && !findMarker(chosen))
        return CommandStep::failed(u"No such emphasis marker: \"" + fromScalars(std::u32string(1, *chosen)) + u"\"");

    const std::u16string& text = context.text();
    // Only the first range is used; with no selection at all the edit falls at offset 0.
    const TextRange region = context.selection().empty() ? TextRange{0, 0} : context.selection().front();
    std::u16string_view s = std::u16string_view(text).substr(static_cast<size_t>(region.start),
                                                             static_cast<size_t>(region.end - region.start));
    while (s.size() > 1 && s.front() == s.back() && isMarker(s.front()))
        s = s.substr(1, s.size() - 2);

    const std::u16string wrap = *chosen == U' ' ? std::u16string() : fromScalars(std::u32string(1, *chosen));
    const std::u16string marked = wrap + std::u16string(s) + wrap;

    bool spaceBefore = false;
    if (region.start > 0) {
        // The whole character that ends at the region start.
        const std::int64_t from = std::max<std::int64_t>(0, region.start - 32);
        const auto window = std::u16string_view(text).substr(static_cast<size_t>(from),
                                                             static_cast<size_t>(region.start - from));
        // The next to last boundary is where the last grapheme of the window starts. Its first
        // scalar is tested, so for an "e" followed by a combining accent the "e" decides and not
        // the accent.
        const auto bounds = graphemeBoundaries(window);
        const std::int64_t last = bounds.size() >= 2 ? bounds[bounds.size() - 2] : 0;
        const char32_t c = firstScalar(window.substr(static_cast<size_t>(last)));
        // The test also runs when stripping: removing the markers from "*b*" in "a*b*" gives "a
        // b".
        spaceBefore = !u_isUWhiteSpace(static_cast<UChar32>(c)) && !noSpaceBefore(c);
    }
    bool spaceAfter = false;
    if (region.end < static_cast<std::int64_t>(text.size())) {
        const char32_t c = firstScalar(std::u16string_view(text).substr(static_cast<size_t>(region.end)));
        spaceAfter = !u_isUWhiteSpace(static_cast<UChar32>(c)) && !noSpaceAfter(c);
    }

    std::u16string replacement;
    if (spaceBefore) replacement += u' ';
    replacement += marked;
    if (spaceAfter) replacement += u' ';
    // The caret lands after the closing marker: bolding "b" in "ab" gives "a *b*" and 1 + 1 + 3 =
    // 5.
    std::int64_t caret = region.start + (spaceBefore ? 1 : 0) + static_cast<std::int64_t>(marked.size());
    // An empty pair takes the caret between its markers. Stripping inserts no marker, so there is
    // nothing to step back over.
    if (region.empty() && *chosen != U' ') caret -= 1;

    EditResult result;
    result.baseRevision = context.revision();
    result.edits.push_back(TextEdit{region, std::move(replacement)});
    result.selection = std::vector<TextRange>{TextRange{caret, caret}};
    return CommandStep::commit(std::move(result));
}

} // namespace quivane
