#pragma once

// LaTeX fragments and environments of a document typeset as pictures: which
// pieces to typeset and in which style, and the typesetting itself through an
// outside typesetter, every result (failures too) kept in a cache so that
// redrawing a formula costs one lookup.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgPresentation/Theme/RGBA.h"

namespace quivane {

namespace LatexPreview {

struct Fragment {
    TextRange range;      // the source the picture stands for (UTF-16 offsets)
    std::u16string latex; // delimiters removed, environments rewritten
    bool display = false;
    bool environment = false;
    bool operator==(const Fragment&) const = default;
};

// RGBA, 8 bits per component, alpha premultiplied, rows of width × 4 bytes.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

struct Rendering {
    std::shared_ptr<const Bitmap> image; // pixels: the size times the scale, rounded up
    double width = 0;                    // points, unscaled
    double height = 0;
    double ascent = 0;
    double descent = 0;
};

// The outside typesetter: lays a formula out (its picture in the
// typesetter's own description, such as SVG text) and paints it at a pixel size.
class MathTypesetter {
  public:
    struct Typeset {
        std::string picture;
        double width = 0; // points
        double height = 0;
        double ascent = 0;
        double descent = 0;
    };
    virtual ~MathTypesetter() = default;
    // Nothing when the LaTeX cannot be typeset.
    virtual std::optional<Typeset> typeset(std::u16string_view latex, bool display, double fontSize,
                                           const RGBA& color) = 0;
    virtual std::optional<Bitmap> paint(const Typeset& typeset, int pixelWidth, int pixelHeight) = 0;
};

// The pieces to typeset in a range of the document, in document order;
// nothing inside blocks.
std::vector<Fragment> fragments(const OrgTree& tree, TextRange range);
// One inline fragment's text: its inner LaTeX and style, or nothing when empty.
std::optional<Fragment> fragment(std::u16string_view text, TextRange range);
// A LaTeX environment rewritten for a math typesetter.
std::u16string environment(std::u16string_view text);

// Renderings by key (style, size, scale, colour and LaTeX), least recently
// used dropped first once their pixels pass the budget; a dropped key is
// typeset again when asked for.
class RenderingCache {
  public:
    explicit RenderingCache(std::size_t budget = std::size_t{64} << 20) : budget_(budget) {}
    // Null when the LaTeX cannot be typeset or its picture has no pixels.
    std::shared_ptr<const Rendering> render(MathTypesetter& typesetter, std::u16string_view latex,
                                            bool display, double fontSize, const RGBA& color, double scale);
    static std::string key(std::u16string_view latex, bool display, double fontSize, const RGBA& color,
                           double scale);
    // Whether a key's result (a failure too) is kept.
    bool contains(const std::string& key) const;
    std::size_t count() const;
    std::size_t bytes() const;

  private:
    struct Entry {
        std::string key;
        std::shared_ptr<const Rendering> rendering;
        std::size_t cost = 0;
    };
    mutable std::mutex lock_;
    // Keys being typeset: a second caller waits for the first one's result
    // instead of typesetting the same formula again.
    std::unordered_set<std::string> pending_;
    std::condition_variable settled_;
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::list<Entry> order_; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// The process's typesetter (set once by the program; none: nothing renders)
// and its one cache.
void installTypesetter(std::shared_ptr<MathTypesetter> typesetter);
bool hasTypesetter();
std::shared_ptr<const Rendering> render(std::u16string_view latex, bool display, double fontSize,
                                        const RGBA& color, double scale);
// Whether `render` with these arguments would answer from the cache.
bool cached(std::u16string_view latex, bool display, double fontSize, const RGBA& color, double scale);

} // namespace LatexPreview

} // namespace quivane
