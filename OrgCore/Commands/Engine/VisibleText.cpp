/*
 * Measures one line into parallel arrays of widths, character starts and hidden flags, and turns
 * offsets into display columns and back from those arrays alone. The constructor sizes the arrays
 * and measures graphemes first; the markup and entity passes then overwrite parts of the result,
 * so they have to come after it. Both conversions skip the same units and use the same tab rule,
 * which keeps them in step with each other. A slice copies part of the arrays without parsing
 * again, so units hidden in the whole line stay hidden in it.
 */
#include "OrgCore/Commands/Engine/VisibleText.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/PrettyEntities.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

// Columns 0 to 7 go to 8, and 8 goes to 16: a tab that begins on a stop takes a full 8 columns.
std::int64_t nextTabStop(std::int64_t column) { return column / 8 * 8 + 8; }

} // namespace

VisibleLine::VisibleLine(std::u16string_view line, const EditingOptions& options, const OrgSettings& settings) {
    const size_t n = line.size();
    widths.assign(n, 0);
    starts.assign(n, false);
    hidden.assign(n, false);
    forEachGrapheme(line, [&](std::int64_t s, std::int64_t e) {
        const auto i = static_cast<size_t>(s);
        starts[i] = true;
        // A tab's width depends on the column it begins at, which is known only when the line is
        // walked, so -1 stands in until then.
        widths[i] = line[i] == u'\t' ? -1
                                     : static_cast<std::int32_t>(displayWidthOf(
                                           line.substr(i, static_cast<size_t>(e - s))));
        return true;
    });
    hideMarkup(line, options, settings);
    if (options.prettyEntities) showPrettyEntities(line, options.subSuperscriptsNeedBraces);
}

void VisibleLine::showPrettyEntities(std::u16string_view line, bool subSuperscriptsNeedBraces) {
    const auto n = static_cast<std::int64_t>(line.size());
    auto inLine = [&](std::int64_t i) { return i >= 0 && i < n; };
    for (const auto& run : PrettyEntities::runs(line, subSuperscriptsNeedBraces)) {
        if (const auto* entity = std::get_if<PrettyEntities::EntityRun>(&run)) {
            // The entity's source takes the width of the character shown in
            // its place, all of it on its last unit.
            const TextRange r = entity->range;
            // For an empty run, r.end - 1 would be a unit before the run, and its width would be
            // overwritten.
            if (r.empty()) continue;
            for (std::int64_t i = r.start; i < r.end; ++i)
                if (inLine(i)) widths[static_cast<size_t>(i)] = 0;
            // If the character shown is one column wide, the six units of \alpha get 0 0 0 0 0 1,
            // so every offset inside the entity has the column of its start.
            if (inLine(r.end - 1))
                widths[static_cast<size_t>(r.end - 1)] = static_cast<std::int32_t>(displayWidth(entity->display));
        } else if (const auto* script = std::get_if<PrettyEntities::ScriptRun>(&run)) {
            for (const TextRange& marker : script->markers)
                for (std::int64_t i = marker.start; i < marker.end; ++i)
                    if (inLine(i)) hidden[static_cast<size_t>(i)] = true;
        }
    }
}

void VisibleLine::hideMarkup(std::u16string_view line, const EditingOptions& options, const OrgSettings& settings) {
    // Parsing costs far more than measuring, so only lines that can hold
    // hidden markup are parsed.
    const bool emphasis = options.hideEmphasisMarkers && line.find_first_of(u"*/_+=~") != std::u16string_view::npos;
    if (!emphasis && line.find(u"[[") == std::u16string_view::npos) return;
    std::u16string text(line);
    // The parser gets a whole line, line feed included. Node ranges may therefore reach one unit
    // past `line`, which is why hide limits its bounds to n.
    text.push_back(u'\n');
    const OrgTree tree = OrgParser::parse(text, settings);
    const auto n = static_cast<std::int64_t>(line.size());
    auto hide = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min(to, n); ++i)
            hidden[static_cast<size_t>(i)] = true;
    };
    for (const auto& node : tree.root().descendants()) {
        const TextRange r = node.range();
        switch (node.kind()) {
        case SyntaxKind::bold:
        case SyntaxKind::italic:
        case SyntaxKind::underline:
        case SyntaxKind::strikeThrough:
        case SyntaxKind::verbatim:
        case SyntaxKind::code:
            // With fewer than two units the opening and closing marker would be the same unit.
            if (options.hideEmphasisMarkers && r.length() >= 2) {
                hide(r.start, r.start + 1);
                hide(r.end - 1, r.end);
            }
            break;
        case SyntaxKind::link:
            // The length test has to come first: the parsed text is one unit longer than `line`,
            // so a node of four units or more starts within `line` and substr cannot throw.
            if (r.length() < 4 || line.substr(static_cast<size_t>(r.start), 2) != u"[[") break;
            if (auto description = node.firstChild(SyntaxKind::linkDescription)) {
                const TextRange d = description->range();
                // Everything around the description goes. In [[a][b]] with the description at 5 to
                // 6, units 0 to 4 and 6 to 7 are hidden and b is left.
                hide(r.start, d.start);
                hide(d.end, r.end);
            } else {
                // Without a description the target itself stays visible: [[a]] hides units 0, 1, 3
                // and 4.
                hide(r.start, r.start + 2);
                hide(r.end - 2, r.end);
            }
            break;
        default: break;
        }
    }
}

std::int64_t VisibleLine::column(std::int64_t offset) const {
    const auto end = static_cast<size_t>(std::clamp<std::int64_t>(offset, 0, length()));
    std::int64_t col = 0;
    for (size_t i = 0; i < end; ++i) {
        if (!counts(i)) continue;
        // For "ab", a tab and "c", the column goes 1, 2, 8, 9.
        col = widths[i] < 0 ? nextTabStop(col) : col + widths[i];
    }
    return col;
}

std::int64_t VisibleLine::offsetOfColumn(std::int64_t target) const {
    const size_t n = widths.size();
    size_t i = 0;
    std::int64_t col = 0;
    while (true) {
        while (i < n && !counts(i)) ++i;
        // Hidden units are skipped before this test, so the result is never a hidden unit. A
        // target inside a wide character gives the start after it: with widths 1 and 2, target 2
        // passes column 1 and returns offset 2 at column 3.
        if (col >= target || i == n) return static_cast<std::int64_t>(i);
        col = widths[i] < 0 ? nextTabStop(col) : col + widths[i];
        ++i;
    }
}

VisibleLine VisibleLine::slice(std::int64_t from, std::int64_t to) const {
    from = std::clamp<std::int64_t>(from, 0, length());
    // Limiting `to` from below by `from` makes reversed bounds an empty slice. Columns in a slice
    // count from its own start, so a tab that took 6 columns after "ab" takes 8 in a slice that
    // begins with it.
    to = std::clamp<std::int64_t>(to, from, length());
    VisibleLine out;
    out.widths.assign(widths.begin() + from, widths.begin() + to);
    out.starts.assign(starts.begin() + from, starts.begin() + to);
    out.hidden.assign(hidden.begin() + from, hidden.begin() + to);
    return out;
}

} // namespace quivane
