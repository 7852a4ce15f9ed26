/*
 * Collects the LaTeX pieces of a document range and turns LaTeX into pictures. `fragments` walks
 * the green tree and hands each inline piece to `fragment` and each environment to `environment`,
 * which produce the LaTeX to typeset. Separately, `render` takes the installed typesetter and goes
 * through one process-wide RenderingCache, which typesets a key on a miss and remembers the
 * outcome. Until `installTypesetter` has been given a typesetter, `render` returns null without
 * touching the cache.
 */
#include "OrgPresentation/Display/LatexPreview.h"

#include <charconv>
#include <cmath>

#include "OrgCore/Support/Utf.h"

namespace quivane::LatexPreview {

namespace {

// Counts Unicode spaces as well as the ASCII ones, so a formula holding nothing but no-break
// spaces (0xA0) trims to empty and is dropped.
bool blank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 ||
           c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool asciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Over the green nodes, so that the sections before the range cost a length
// each and nothing is allocated for them.
void walk(const GreenNode& node, std::int64_t offset, TextRange range, std::vector<Fragment>& out) {
    // Green nodes know only their lengths, so the absolute offset is summed up child by child; it
    // must advance before any `continue`, or every later sibling would be misplaced.
    std::int64_t at = offset;
    for (const auto child : node.children()) {
        TextRange r{at, at + child.length};
        at = r.end;
        if (r.start >= range.end) break;
        if (!child.isNode()) continue;
        // Ranges are half-open: for the range 10–20 a child at 5–10 is passed over and one at 5–11
        // is taken. An empty child has no extent to overlap with, so its start decides.
        bool overlaps = r.empty() ? r.start >= range.start : range.start < r.end;
        if (!overlaps) continue;
        switch (child.kind) {
        case SyntaxKind::block:
            break;
        case SyntaxKind::latexEnvironment: {
            std::u16string t = child.node->text();
            // The fragment's range leaves out the indentation and the trailing line break. With
            // the node at 100 and the text "  \begin{math}x\end{math}" plus a newline, `lead` is 2
            // and the trimmed text has 23 units, giving 102–125.
            std::size_t lead = 0;
            while (lead < t.size() && (t[lead] == u' ' || t[lead] == u'\t'))
                ++lead;
            std::u16string_view u = trimmed(t);
            if (u.empty()) break;
            std::int64_t start = r.start + static_cast<std::int64_t>(lead);
            out.push_back({{start, start + static_cast<std::int64_t>(u.size())}, environment(u), true, true});
            break;
        }
        case SyntaxKind::latexFragment:
            if (auto f = fragment(child.node->text(), r)) out.push_back(std::move(*f));
            break;
        default:
            walk(*child.node, r.start, range, out);
        }
    }
}

// Writes the shortest digits that read back as the same double, and marks whole numbers as such:
// 12 gives "12.0", 1.5 stays "1.5". Infinities and NaN are left as to_chars writes them.
std::string number(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string s(buffer, result.ptr);
    if (std::isfinite(value) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

} // namespace

std::vector<Fragment> fragments(const OrgTree& tree, TextRange range) {
    std::vector<Fragment> out;
    walk(*tree.green(), 0, range, out);
    return out;
}

std::optional<Fragment> fragment(std::u16string_view text, TextRange range) {
    struct Pair {
        std::u16string_view open, close;
        bool display;
    };
    // The order matters: "$$" has to be tried before "$", or "$$x$$" would be read as inline math
    // with "$x$" inside.
    static constexpr Pair pairs[] = {
        {u"$$", u"$$", true}, {u"\\[", u"\\]", true}, {u"\\(", u"\\)", false}, {u"$", u"$", false}};
    for (const auto& p : pairs) {
        // Keeps the opening and closing delimiters from sharing characters: a lone "$" both starts
        // and ends with "$", but is shorter than the two units the pair needs.
        if (p.open.size() + p.close.size() > text.size()) continue;
        if (!text.starts_with(p.open) || !text.ends_with(p.close)) continue;
        std::u16string_view inner = text.substr(p.open.size(), text.size() - p.open.size() - p.close.size());
        if (trimmed(inner).empty()) return std::nullopt;
        return Fragment{range, std::u16string(inner), p.display, false};
    }
    // Text without a known delimiter pair, such as a bare "\alpha", is typeset whole in inline
    // style.
    return Fragment{range, std::u16string(text), false, false};
}

// Works by peeling off \begin{name} and the matching \end{name}; whenever a step fails, or the
// name is not one of those handled below, the text is returned unchanged. For example,
// "\begin{align*}a&=b\end{align*}" has the name "align" and becomes
// "\begin{aligned}a&=b\end{aligned}".
std::u16string environment(std::u16string_view text) {
    static constexpr std::u16string_view begin = u"\\begin{";
    if (!text.starts_with(begin)) return std::u16string(text);
    std::size_t i = begin.size();
    while (i < text.size() && asciiLetter(text[i]))
        ++i;
    std::u16string_view name = text.substr(begin.size(), i - begin.size());
    if (name.empty()) return std::u16string(text);
    if (i < text.size() && text[i] == u'*') ++i;
    if (i >= text.size() || text[i] != u'}') return std::u16string(text);
    std::u16string_view rest = text.substr(i + 1);
    // The text must end with the same name's \end, a star allowed on either side.
    std::u16string_view body;
    bool matched = false;
    for (std::u16string_view star : {u"", u"*"}) {
        std::u16string close = u"\\end{" + std::u16string(name) + std::u16string(star) + u"}";
        if (rest.size() >= close.size() && rest.ends_with(close)) {
            body = rest.substr(0, rest.size() - close.size());
            matched = true;
            break;
        }
    }
    if (!matched) return std::u16string(text);
    std::u16string b(trimmed(body));
    // These environments only switch to math mode, so their body alone is the formula; the
    // aligning and gathering ones below need the inner form that is valid within math mode.
    if (name == u"equation" || name == u"displaymath" || name == u"math") return b;
    if (name == u"align" || name == u"alignat" || name == u"flalign" || name == u"eqnarray")
        return u"\\begin{aligned}" + b + u"\\end{aligned}";
    if (name == u"gather" || name == u"multline") return u"\\begin{gathered}" + b + u"\\end{gathered}";
    return std::u16string(text);
}

// The LaTeX comes last because it is free text and may itself hold a "|". `cached` builds its key
// here too, so both agree on what counts as the same picture.
std::string RenderingCache::key(std::u16string_view latex, bool display, double fontSize, const RGBA& color,
                                double scale) {
    return std::string(display ? "true" : "false") + "|" + number(fontSize) + "|" + number(scale) + "|" +
           utf16ToUtf8(color.hex()) + "|" + utf16ToUtf8(latex);
}

std::shared_ptr<const Rendering> RenderingCache::render(MathTypesetter& typesetter, std::u16string_view latex,
                                                        bool display, double fontSize, const RGBA& color,
                                                        double scale) {
    std::string k = key(latex, display, fontSize, color, scale);
    {
        std::unique_lock guard(lock_);
        // A wake-up may be for another key, and a finished result may have been too large to keep,
        // so the index is searched again each time. A caller that finds neither a result nor a
        // pending mark does the typesetting itself.
        while (true) {
            if (auto found = index_.find(k); found != index_.end()) {
                // Splicing moves the entry to the front without invalidating the iterator held in
                // `index_`. The rendering returned may be null: that is a remembered failure.
                order_.splice(order_.begin(), order_, found->second);
                return found->second->rendering;
            }
            if (!pending_.contains(k)) break;
            settled_.wait(guard);
        }
        pending_.insert(k);
    }
    // Whatever happens below, waiting callers are let go.
    struct Settle {
        RenderingCache& cache;
        const std::string& key;
        // Runs on exceptions from the typesetter too; a key left in `pending_` would make later
        // callers for it wait forever.
        ~Settle() {
            {
                std::lock_guard guard(cache.lock_);
                cache.pending_.erase(key);
            }
            cache.settled_.notify_all();
        }
    } settle{*this, k};
    std::shared_ptr<const Rendering> result;
    // The lock is not held here, so other formulas can be looked up or typeset meanwhile, and the
    // typesetter may be called from several threads at once.
    if (auto typeset = typesetter.typeset(latex, display, fontSize, color)) {
        double w = std::ceil(typeset->width * scale), h = std::ceil(typeset->height * scale);
        // A width of 10.3 points at scale 2 gives 21 pixels. The bounds keep the casts to int in
        // range, and NaN fails them as well; `result` then stays null and is stored as a failure.
        if (w > 0 && h > 0 && w < 1e5 && h < 1e5) {
            auto bitmap = typesetter.paint(*typeset, static_cast<int>(w), static_cast<int>(h));
            if (bitmap && bitmap->width > 0 && bitmap->height > 0) {
                auto r = std::make_shared<Rendering>();
                r->image = std::make_shared<const Bitmap>(std::move(*bitmap));
                r->width = typeset->width;
                r->height = typeset->height;
                r->ascent = typeset->ascent;
                r->descent = typeset->descent;
                result = std::move(r);
            }
        }
    }
    // Declared after `settle`, so this guard is released first; the destructor of `settle` can
    // then take the same lock, and waiters wake to a cache that has already been updated.
    std::lock_guard guard(lock_);
    if (auto found = index_.find(k); found != index_.end()) return found->second->rendering;
    std::size_t cost = k.size() + sizeof(Entry) + (result ? result->image->pixels.size() : 0);
    // An entry above the whole budget would push out everything, itself included, so it is
    // returned without being kept. A 4096×4096 picture has 67,108,864 bytes of pixels, the entire
    // default budget, and its key puts it over.
    if (cost > budget_) return result;
    order_.push_front({k, result, cost});
    index_[k] = order_.begin();
    bytes_ += cost;
    while (bytes_ > budget_ && !order_.empty()) {
        // The cost and key are read from the last entry before it is popped. The new entry is at
        // the front and fits the budget alone, so it survives.
        bytes_ -= order_.back().cost;
        index_.erase(order_.back().key);
        order_.pop_back();
    }
    return result;
}

// Does not count as a use: the entry keeps its place in the eviction order. A key still being
// typeset is not contained.
bool RenderingCache::contains(const std::string& key) const {
    std::lock_guard guard(lock_);
    return index_.contains(key);
}

std::size_t RenderingCache::count() const {
    std::lock_guard guard(lock_);
    return order_.size();
}

std::size_t RenderingCache::bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

namespace {

// `lock` guards only the typesetter pointer; the cache does its own locking.
struct Shared {
    std::mutex lock;
    std::shared_ptr<MathTypesetter> typesetter;
    RenderingCache cache;
};

Shared& shared() {
    static Shared s;
    return s;
}

} // namespace

void installTypesetter(std::shared_ptr<MathTypesetter> typesetter) {
    std::lock_guard guard(shared().lock);
    shared().typesetter = std::move(typesetter);
}

bool hasTypesetter() {
    std::lock_guard guard(shared().lock);
    return shared().typesetter != nullptr;
}

std::shared_ptr<const Rendering> render(std::u16string_view latex, bool display, double fontSize,
                                        const RGBA& color, double scale) {
    // The copied pointer keeps the typesetter alive if another is installed during the call, and
    // lets the lock go before the slow work.
    std::shared_ptr<MathTypesetter> typesetter;
    {
        std::lock_guard guard(shared().lock);
        typesetter = shared().typesetter;
    }
    if (!typesetter) return nullptr;
    return shared().cache.render(*typesetter, latex, display, fontSize, color, scale);
}

bool cached(std::u16string_view latex, bool display, double fontSize, const RGBA& color, double scale) {
    return shared().cache.contains(RenderingCache::key(latex, display, fontSize, color, scale));
}

} // namespace quivane::LatexPreview
