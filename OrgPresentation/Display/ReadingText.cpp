/*
 * Turns a range of an Org document into the segments a read-only view draws: visible text with its
 * roles, links, scripts and fold toggles. The folds come first, because styles and typeset
 * entities are looked up only around the text they leave visible. Markup, folds and the source of
 * typeset entities then gather in one list of hidden ranges, and every position where something
 * starts or ends becomes a boundary. Between two boundaries nothing changes, so each piece is
 * judged as a whole, dropped if hidden and otherwise joined to the previous segment where the two
 * agree. Offsets count from the start of the document throughout, not from the range.
 */
#include "OrgPresentation/Display/ReadingText.h"

#include <algorithm>
#include <map>

#include "OrgCore/Links/Links.h"
#include "OrgCore/Semantic/PrettyEntities.h"
#include "OrgPresentation/Display/LineDecoration.h"
#include "OrgPresentation/Display/LineRange.h"
#include "OrgPresentation/Styles/Presentation.h"

namespace quivane::ReadingText {

namespace {

constexpr char16_t ellipsis = u'\u2026';

// A script's body without its markers, which are hidden separately.
struct ScriptSpan {
    TextRange body;
    bool superscript = false;
};

// A stretch of line that opens or closes a fold. `line` stops before the terminator, and `key` is
// the start of the folded or opened range as the caller gave it, so a click can be matched to that
// range.
struct Toggle {
    TextRange line;
    std::int64_t key = 0;
};

// The pieces between consecutive boundaries, with what covers each.
class Pieces {
  public:
    // Bounds may arrive unsorted and repeated. Sorting and removing duplicates leaves n + 1 bounds
    // for n non-empty pieces; an empty stretch has a single bound and so no pieces.
    explicit Pieces(std::vector<std::int64_t> bounds) : bounds_(std::move(bounds)) {
        std::sort(bounds_.begin(), bounds_.end());
        bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());
        const auto n = bounds_.size() > 1 ? bounds_.size() - 1 : 0;
        roles_.resize(n);
        hidden_.resize(n, false);
        script_.resize(n);
    }
    std::size_t size() const { return roles_.size(); }
    std::int64_t start(std::size_t i) const { return bounds_[i]; }
    std::int64_t end(std::size_t i) const { return bounds_[i + 1]; }

    // Calls f(piece) for each piece of a range already clamped to the stretch.
    template <typename F> void cover(TextRange r, F&& f) const {
        // Both ends must be among the bounds given to the constructor. The lookup rounds an
        // unknown position up to the next bound, which would shift the cover by part of a piece.
        // The upper bound maps to size(), so the loop stays within the pieces.
        const auto from = index(r.start), to = index(r.end);
        for (auto i = from; i < to; ++i)
            f(i);
    }
    void addRole(TextRange r, const StyleRole& role) {
        cover(r, [&](std::size_t i) {
            // Overlapping runs may give a piece the same role twice; it is kept once.
            if (std::find(roles_[i].begin(), roles_[i].end(), role) == roles_[i].end())
                roles_[i].push_back(role);
        });
    }
    void hide(TextRange r) {
        cover(r, [&](std::size_t i) { hidden_[i] = true; });
    }
    // The first script span over a piece decides its flag.
    void script(TextRange r, bool superscript) {
        cover(r, [&](std::size_t i) {
            // This tests whether a flag is set, not its value: a subscript stores false and must
            // still block a later span.
            if (!script_[i]) script_[i] = superscript;
        });
    }
    const std::vector<StyleRole>& roles(std::size_t i) const { return roles_[i]; }
    bool hidden(std::size_t i) const { return hidden_[i]; }
    std::optional<bool> superscript(std::size_t i) const { return script_[i]; }

  private:
    std::size_t index(std::int64_t bound) const {
        return static_cast<std::size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), bound) -
                                        bounds_.begin());
    }
    std::vector<std::int64_t> bounds_;
    std::vector<std::vector<StyleRole>> roles_;
    std::vector<bool> hidden_;
    // Empty for ordinary text, false for a subscript, true for a superscript.
    std::vector<std::optional<bool>> script_;
};

bool hasRole(const std::vector<StyleRole>& roles, StyleRole::Kind kind) {
    return std::any_of(roles.begin(), roles.end(), [&](const StyleRole& r) { return r.kind == kind; });
}

// The stretch of text shown, and positions clamped into it.
struct Stretch {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    // With lower <= upper, a range wholly outside the stretch collapses to an empty one at the
    // nearer edge and so covers no piece.
    std::int64_t clamp(std::int64_t x) const { return std::max(lower, std::min(x, upper)); }
    TextRange clamped(TextRange r) const { return TextRange{clamp(r.start), clamp(r.end)}; }
    // Whether the fold or opened range starting at `start` is the stretch's.
    bool owns(std::int64_t start) const { return lower < start && start <= upper; }
};

// 1. Fold spans: from the terminator of the line carrying the fold to
// before the folded text's last line feed, so what follows keeps its line.
std::vector<TextRange> foldSpans(std::u16string_view text, const Stretch& stretch,
                                 const std::vector<TextRange>& folded) {
    // In "* A\n" + "body\n" + "* B" the folded range 4 to 9 gives the span 3 to 8: the heading's
    // line feed and "body" go, while the line feed at 8 stays and puts "* B" on its own line.
    const auto length = static_cast<std::int64_t>(text.size());
    std::vector<TextRange> folds;
    for (const auto& f : folded) {
        // A fold belongs to the stretch holding the character before it, which ends the carrying
        // line. For a fold starting at 4, the stretch 0 to 4 owns it and the stretch 4 to 9 does
        // not, so adjoining stretches never both show it.
        if (!stretch.owns(f.start)) continue;
        auto end = f.end;
        if (f.start < end && end <= length && text[static_cast<std::size_t>(end - 1)] == u'\n') --end;
        // A fold may run past the stretch. One starting exactly at `upper` still hides the
        // terminator before it.
        end = std::min(end, stretch.upper);
        folds.push_back({f.start - 1, std::max(end, f.start - 1)});
    }
    return folds;
}

// 2. Visible ranges between the fold spans; at least one, maybe empty.
std::vector<TextRange> visibleRanges(const Stretch& stretch, std::vector<TextRange> folds) {
    // The sort works on this function's own copy. The cursor below relies on ascending starts.
    std::stable_sort(folds.begin(), folds.end(),
                     [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    std::vector<TextRange> visible;
    auto cursor = stretch.lower;
    for (const auto& s : folds) {
        // A span ending at or before the cursor lies inside text already skipped; without this
        // test the cursor would move back and show folded text again.
        if (cursor >= s.end) continue;
        if (cursor < s.start) visible.push_back({cursor, s.start});
        cursor = s.end;
    }
    // With spans 3 to 8 in a stretch 0 to 12, the ranges are 0 to 3 and 8 to 12. If folds cover
    // everything, one empty range at the end is returned.
    if (cursor < stretch.upper || visible.empty())
        visible.push_back({cursor, std::max(cursor, stretch.upper)});
    return visible;
}

// 3. Style runs of the visible text only.
std::vector<StyleRun> styleRuns(const OrgTree& tree, const std::vector<TextRange>& visible,
                                const Display& display) {
    std::vector<StyleRun> runs;
    for (const auto& v : visible) {
        auto more = Presentation::styles(tree, v, display.highlighter.get());
        runs.insert(runs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return runs;
}

// 4. Hidden markup, and the folds themselves.
std::vector<TextRange> hiddenMarkup(const std::vector<StyleRun>& runs, const std::vector<TextRange>& folds,
                                    const Display& display) {
    std::vector<TextRange> hidden;
    if (!display.showMarkup) {
        for (const auto& r : runs)
            if (r.role.kind == StyleRole::Kind::linkMarkup ||
                (r.role.kind == StyleRole::Kind::markup && display.options.hideEmphasisMarkers))
                hidden.push_back(r.range);
    }
    // Folds are hidden even when markup is shown.
    hidden.insert(hidden.end(), folds.begin(), folds.end());
    return hidden;
}

// Typeset entities and scripts: the scripts' bodies, and the text shown for
// each entity at its anchor, its last character.
struct Typeset {
    std::vector<ScriptSpan> scripts;
    std::map<std::int64_t, std::u16string> replacements;
};

// 5. Typeset entities and scripts, line by line over the visible text; what
// they hide joins `hidden`.
Typeset typesetEntities(const OrgTree& tree, const std::vector<StyleRun>& runs,
                        const std::vector<TextRange>& visible, const Display& display,
                        std::vector<TextRange>& hidden) {
    Typeset out;
    // Showing markup also shows entities and scripts as written.
    if (display.showMarkup || !display.options.prettyEntities) return out;
    const std::u16string_view text = tree.text();
    const auto shaded = Presentation::shadedBlocks(tree);
    std::vector<TextRange> exclusions;
    // Runs exist only for visible text, so the exclusions do too.
    for (const auto& r : runs)
        if (Presentation::excludesScripts(r.role)) exclusions.push_back(r.range);
    const auto inAny = [](const std::vector<TextRange>& ranges, std::int64_t at) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) { return r.contains(at); });
    };
    for (const auto& v : visible) {
        if (v.empty()) continue;
        for (auto pos = v.start; pos < v.end;) {
            // A visible range can begin in the middle of a line, after a fold for instance, yet
            // the whole line is parsed because run ranges count from its start. What this finds
            // outside the visible range is either inside a fold or clamped away later.
            const auto line = Presentation::lineRange(text, pos);
            // An empty line would leave `pos` where it is and loop forever.
            if (line.length() < 1) break;
            pos = line.end;
            const auto lineText =
                text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length()));
            if (inAny(shaded, line.start) || Presentation::isCommentOrKeyword(lineText)) continue;
            for (const auto& run :
                 PrettyEntities::runs(lineText, display.options.subSuperscriptsNeedBraces)) {
                if (const auto* e = std::get_if<PrettyEntities::EntityRun>(&run)) {
                    // The entity's last character stays as the anchor of its typeset text.
                    const auto s = line.start + e->range.start, last = line.start + e->range.end - 1;
                    hidden.push_back({s, last});
                    out.replacements[last] = e->display;
                    continue;
                }
                const auto& script = std::get<PrettyEntities::ScriptRun>(run);
                // The start of the body alone decides whether the script is excluded.
                if (script.body.empty() || inAny(exclusions, line.start + script.body.start)) continue;
                for (const auto& m : script.markers)
                    hidden.push_back({line.start + m.start, line.start + m.end});
                out.scripts.push_back(
                    {{line.start + script.body.start, line.start + script.body.end}, script.superscript});
            }
        }
    }
    return out;
}

// 6. Fold toggles: the line carrying each fold, closed ones first.
std::vector<Toggle> foldToggles(std::u16string_view text, const Stretch& stretch,
                                const std::vector<TextRange>& folds, const std::vector<TextRange>& open) {
    // Closed folds go in first because the first toggle matching a piece wins.
    std::vector<Toggle> toggles;
    // These are spans, which start one before the folded range, hence the + 1 that restores the
    // caller's start as key.
    for (const auto& f : folds)
        toggles.push_back({{Presentation::lineRange(text, f.start).start, f.start}, f.start + 1});
    for (const auto& o : open) {
        if (!stretch.owns(o.start)) continue;
        // An opened range has not been shifted, so its carrying line is found from the position
        // before its start.
        toggles.push_back({{Presentation::lineRange(text, o.start - 1).start, o.start - 1}, o.start});
    }
    return toggles;
}

// 7, 8, 9. The text cut only where something changes, and what covers each
// piece.
Pieces coveredPieces(const Stretch& stretch, const std::vector<StyleRun>& runs,
                     const std::vector<TextRange>& hidden, const Typeset& typeset,
                     const std::vector<Toggle>& toggles) {
    // Every range covered below must put its clamped ends here first, since Pieces cannot be cut
    // once built.
    std::vector<std::int64_t> bounds{stretch.lower, stretch.upper};
    for (const auto& t : toggles) {
        // The carrying line may begin before the stretch. Cutting at both its ends lets a later
        // test of a piece's start alone decide whether the piece is on it.
        bounds.push_back(std::max(t.line.start, stretch.lower));
        bounds.push_back(t.line.end);
    }
    const auto addBounds = [&](TextRange r) {
        bounds.push_back(stretch.clamp(r.start));
        bounds.push_back(stretch.clamp(r.end));
    };
    for (const auto& r : runs)
        addBounds(r.range);
    for (const auto& h : hidden)
        addBounds(h);
    // Isolates the anchor character, so that replacing its piece replaces nothing else.
    for (const auto& [k, unused] : typeset.replacements)
        addBounds({k, k + 1});
    for (const auto& s : typeset.scripts)
        addBounds(s.body);

    Pieces pieces(std::move(bounds));
    for (const auto& r : runs)
        pieces.addRole(stretch.clamped(r.range), r.role);
    for (const auto& h : hidden)
        pieces.hide(stretch.clamped(h));
    for (const auto& s : typeset.scripts)
        pieces.script(stretch.clamped(s.body), s.superscript);
    return pieces;
}

// The segment of one piece that is not hidden.
Segment pieceSegment(const OrgTree& tree, const Pieces& pieces, std::size_t i, const Typeset& typeset,
                     const std::vector<Toggle>& toggles) {
    const std::u16string_view text = tree.text();
    const auto n = pieces.start(i);
    Segment segment;
    const auto& roles = pieces.roles(i);
    segment.roles = std::unordered_set<StyleRole>(roles.begin(), roles.end());
    // The link lookup is made only for pieces styled as links.
    if (hasRole(roles, StyleRole::Kind::link))
        if (const auto found = Links::linkAt(n, text, tree)) segment.link = found->link;
    const auto replacement = typeset.replacements.find(n);
    segment.text = replacement != typeset.replacements.end()
                       ? replacement->second
                       : std::u16string(text.substr(static_cast<std::size_t>(n),
                                                    static_cast<std::size_t>(pieces.end(i) - n)));
    // For a typeset entity this is the anchor's position, not where the entity begins in the
    // source.
    segment.offset = n;
    segment.superscript = pieces.superscript(i);
    for (const auto& t : toggles) {
        if (t.line.start <= n && n < t.line.end) {
            segment.toggles = t.key;
            break;
        }
    }
    return segment;
}

// 10, 11. Emission: an ellipsis where each fold starts, then the pieces not
// hidden, merging touching pieces that agree in everything.
std::vector<Segment> emit(const OrgTree& tree, const Pieces& pieces, const std::vector<TextRange>& folds,
                          const Typeset& typeset, const std::vector<Toggle>& toggles) {
    std::vector<std::int64_t> foldStarts;
    for (const auto& f : folds)
        foldStarts.push_back(f.start);
    std::vector<Segment> result;
    // Runs parallel to `result`: whether the segment at that index may be extended.
    std::vector<bool> mergeable;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto n = pieces.start(i);
        // Tested before the hidden check, because the piece where a fold starts is itself hidden.
        // Its key n + 1 equals the one on the carrying line, so both toggle the same fold.
        if (std::find(foldStarts.begin(), foldStarts.end(), n) != foldStarts.end()) {
            result.push_back({std::u16string(1, ellipsis),
                              {StyleRole::Kind::metadata},
                              std::nullopt,
                              n,
                              std::nullopt,
                              n + 1});
            mergeable.push_back(false);
        }
        if (pieces.hidden(i)) continue;
        Segment segment = pieceSegment(tree, pieces, i, typeset, toggles);
        // Ellipses and typeset entities stand alone; other touching pieces
        // that agree in everything become one segment.
        const bool plain = !typeset.replacements.contains(n);
        if (plain && !result.empty() && mergeable.back()) {
            auto& last = result.back();
            if (last.roles == segment.roles && last.link == segment.link &&
                last.superscript == segment.superscript && last.toggles == segment.toggles &&
                last.offset + static_cast<std::int64_t>(last.text.size()) == n) {
                last.text += segment.text;
                continue;
            }
        }
        result.push_back(std::move(segment));
        mergeable.push_back(plain);
    }
    return result;
}

} // namespace

std::vector<Segment> segments(const OrgTree& tree, TextRange range, const std::vector<TextRange>& folded,
                              const std::vector<TextRange>& open, const Display& display) {
    const std::u16string_view text = tree.text();
    const auto length = static_cast<std::int64_t>(text.size());
    const auto lower = std::clamp<std::int64_t>(range.start, 0, length);
    // A reversed range becomes an empty stretch at `lower`, and the result is then empty.
    const Stretch stretch{lower, std::clamp<std::int64_t>(range.end, lower, length)};
    const auto folds = foldSpans(text, stretch, folded);
    const auto visible = visibleRanges(stretch, folds);
    const auto runs = styleRuns(tree, visible, display);
    // Not const, as the next step adds to it; the pieces may be cut only after that.
    auto hidden = hiddenMarkup(runs, folds, display);
    const Typeset typeset = typesetEntities(tree, runs, visible, display, hidden);
    const auto toggles = foldToggles(text, stretch, folds, open);
    const Pieces pieces = coveredPieces(stretch, runs, hidden, typeset, toggles);
    return emit(tree, pieces, folds, typeset, toggles);
}

} // namespace quivane::ReadingText
