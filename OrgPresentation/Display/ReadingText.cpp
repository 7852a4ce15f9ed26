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

struct ScriptSpan {
    TextRange body;
    bool superscript = false;
};

struct Toggle {
    TextRange line;
    std::int64_t key = 0;
};

// The pieces between consecutive boundaries, with what covers each.
class Pieces {
  public:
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
        const auto from = index(r.start), to = index(r.end);
        for (auto i = from; i < to; ++i)
            f(i);
    }
    void addRole(TextRange r, const StyleRole& role) {
        cover(r, [&](std::size_t i) {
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
    std::vector<std::optional<bool>> script_;
};

bool hasRole(const std::vector<StyleRole>& roles, StyleRole::Kind kind) {
    return std::any_of(roles.begin(), roles.end(), [&](const StyleRole& r) { return r.kind == kind; });
}

} // namespace

std::vector<Segment> segments(const OrgTree& tree, TextRange range, const std::vector<TextRange>& folded,
                              const std::vector<TextRange>& open, const Display& display) {
    const std::u16string_view text = tree.text();
    const auto length = static_cast<std::int64_t>(text.size());
    const auto lower = std::clamp<std::int64_t>(range.start, 0, length);
    const auto upper = std::clamp<std::int64_t>(range.end, lower, length);
    const auto clamp = [&](std::int64_t x) { return std::max(lower, std::min(x, upper)); };
    const auto clamped = [&](TextRange r) { return TextRange{clamp(r.start), clamp(r.end)}; };

    // 1. Fold spans: from the terminator of the line carrying the fold to
    // before the folded text's last line feed, so what follows keeps its line.
    std::vector<TextRange> folds;
    for (const auto& f : folded) {
        if (!(lower < f.start && f.start <= upper)) continue;
        auto end = f.end;
        if (f.start < end && end <= length && text[static_cast<std::size_t>(end - 1)] == u'\n') --end;
        end = std::min(end, upper);
        folds.push_back({f.start - 1, std::max(end, f.start - 1)});
    }

    // 2. Visible ranges between the fold spans.
    auto sorted = folds;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    std::vector<TextRange> visible;
    auto cursor = lower;
    for (const auto& s : sorted) {
        if (cursor >= s.end) continue;
        if (cursor < s.start) visible.push_back({cursor, s.start});
        cursor = s.end;
    }
    if (cursor < upper || visible.empty()) visible.push_back({cursor, std::max(cursor, upper)});

    // 3. Style runs of the visible text only.
    std::vector<StyleRun> runs;
    for (const auto& v : visible) {
        auto more = Presentation::styles(tree, v, display.highlighter.get());
        runs.insert(runs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }

    // 4. Hidden markup, and the folds themselves.
    std::vector<TextRange> hidden;
    if (!display.showMarkup) {
        for (const auto& r : runs)
            if (r.role.kind == StyleRole::Kind::linkMarkup ||
                (r.role.kind == StyleRole::Kind::markup && display.options.hideEmphasisMarkers))
                hidden.push_back(r.range);
    }
    hidden.insert(hidden.end(), folds.begin(), folds.end());

    // 5. Typeset entities and scripts, line by line over the visible text.
    std::vector<ScriptSpan> scripts;
    std::map<std::int64_t, std::u16string> replacements;
    if (!display.showMarkup && display.options.prettyEntities) {
        const auto shaded = Presentation::shadedBlocks(tree);
        std::vector<TextRange> exclusions;
        for (const auto& r : runs)
            if (Presentation::excludesScripts(r.role)) exclusions.push_back(r.range);
        const auto inAny = [](const std::vector<TextRange>& ranges, std::int64_t at) {
            return std::any_of(ranges.begin(), ranges.end(),
                               [&](const TextRange& r) { return r.contains(at); });
        };
        for (const auto& v : visible) {
            if (v.empty()) continue;
            for (auto pos = v.start; pos < v.end;) {
                const auto line = Presentation::lineRange(text, pos);
                if (line.length() < 1) break;
                pos = line.end;
                const auto lineText = text.substr(static_cast<std::size_t>(line.start),
                                                  static_cast<std::size_t>(line.length()));
                if (inAny(shaded, line.start) || Presentation::isCommentOrKeyword(lineText)) continue;
                for (const auto& run :
                     PrettyEntities::runs(lineText, display.options.subSuperscriptsNeedBraces)) {
                    if (const auto* e = std::get_if<PrettyEntities::EntityRun>(&run)) {
                        // The entity's last character stays as the anchor of its typeset text.
                        const auto s = line.start + e->range.start, last = line.start + e->range.end - 1;
                        hidden.push_back({s, last});
                        replacements[last] = e->display;
                        continue;
                    }
                    const auto& script = std::get<PrettyEntities::ScriptRun>(run);
                    if (script.body.empty() || inAny(exclusions, line.start + script.body.start)) continue;
                    for (const auto& m : script.markers)
                        hidden.push_back({line.start + m.start, line.start + m.end});
                    scripts.push_back(
                        {{line.start + script.body.start, line.start + script.body.end}, script.superscript});
                }
            }
        }
    }

    // 6. Fold toggles: the line carrying each fold, closed ones first.
    std::vector<Toggle> toggles;
    for (const auto& f : folds)
        toggles.push_back({{Presentation::lineRange(text, f.start).start, f.start}, f.start + 1});
    for (const auto& o : open) {
        if (!(lower < o.start && o.start <= upper)) continue;
        toggles.push_back({{Presentation::lineRange(text, o.start - 1).start, o.start - 1}, o.start});
    }

    // 7. Boundaries: the text is cut only where something changes.
    std::vector<std::int64_t> bounds{lower, upper};
    for (const auto& t : toggles) {
        bounds.push_back(std::max(t.line.start, lower));
        bounds.push_back(t.line.end);
    }
    const auto addBounds = [&](TextRange r) {
        bounds.push_back(clamp(r.start));
        bounds.push_back(clamp(r.end));
    };
    for (const auto& r : runs)
        addBounds(r.range);
    for (const auto& h : hidden)
        addBounds(h);
    for (const auto& [k, unused] : replacements)
        addBounds({k, k + 1});
    for (const auto& s : scripts)
        addBounds(s.body);

    // 8, 9. What covers each piece.
    Pieces pieces(std::move(bounds));
    for (const auto& r : runs)
        pieces.addRole(clamped(r.range), r.role);
    for (const auto& h : hidden)
        pieces.hide(clamped(h));
    for (const auto& s : scripts)
        pieces.script(clamped(s.body), s.superscript);
    std::vector<std::int64_t> foldStarts;
    for (const auto& f : folds)
        foldStarts.push_back(f.start);

    // 10, 11. Emission, merging touching pieces that agree in everything.
    std::vector<Segment> result;
    std::vector<bool> mergeable;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto n = pieces.start(i);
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
        Segment segment;
        const auto& roles = pieces.roles(i);
        segment.roles = std::unordered_set<StyleRole>(roles.begin(), roles.end());
        if (hasRole(roles, StyleRole::Kind::link))
            if (const auto found = Links::linkAt(n, text, tree)) segment.link = found->link;
        const auto replacement = replacements.find(n);
        segment.text = replacement != replacements.end()
                           ? replacement->second
                           : std::u16string(text.substr(static_cast<std::size_t>(n),
                                                        static_cast<std::size_t>(pieces.end(i) - n)));
        segment.offset = n;
        segment.superscript = pieces.superscript(i);
        for (const auto& t : toggles) {
            if (t.line.start <= n && n < t.line.end) {
                segment.toggles = t.key;
                break;
            }
        }
        // Ellipses and typeset entities stand alone; other touching pieces
        // that agree in everything become one segment.
        const bool plain = replacement == replacements.end();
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

} // namespace quivane::ReadingText
