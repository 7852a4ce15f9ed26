#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Parser/Lines.h"
#include "OrgCore/Parser/ReparseContext.h"

// The object strategy: letters typed or deleted inside one of a paragraph's
// objects whose bounds no letter decides (a bracket link's target or
// description, an emphasis's contents) parse that object alone again and
// keep every other child of the paragraph. A line of megabytes dense with
// links and emphasis then costs a key what the object costs.
//
// The inline scan goes left to right, asking at each position whether an
// object starts there from the unit before it and the units after it, and
// goes on after the object it finds. The edit is taken only when it and the
// units it removes are ASCII letters and digits, and the unit on each side
// of it is one too, or a blank, or the emphasis's own marker with a letter
// or digit still next to it: every delimiter then has neighbours of the
// kinds it had. Then:
// - no position before the object decides otherwise: what a recogniser there
//   reads of the object is its delimiters and the conditions on the units
//   next to them (a marker's neighbours, a bracket's balance), which letters
//   among letters leave as they were; a name or path read from there ends
//   at the object's opener, which is no letter;
// - the object itself is found again over its own text with the unit before
//   it and the one after it, which are all its recognisers read beyond it:
//   the first closer that serves is the same one in the whole new text, and
//   the objects inside it are found as a scan of the whole text finds them;
// - the scan goes on after it as before: the text there and the unit before
//   it (the object's closer) are unchanged.
// A radio target's text may be completed by a letter anywhere, so the
// document may have none.
//
// A line ending typed between two letters inside the object (a Return in a
// link's target or in a bold word), or one removed from between two, is
// taken as well when the paragraph lies in sections only and both lines
// stay plain by their first two units (the new line's are letters): a
// paragraph's line there goes on whatever it holds. The delimiters and
// their neighbours stay; what the line ending changes is how far the scan
// may look from a position before the object: an emphasis's contents span
// at most two lines, and some objects reject a line feed in them.
// - One typed only narrows what those attempts read: a position before the
//   object that found nothing finds nothing in less, and one that found an
//   object ending before it finds the same.
// - One removed lets them read farther, one line more: so the text tokens
//   of the paragraph's own from the start of the line before the object's
//   line up to the object must hold no unit that opens what reads that far
//   (an emphasis marker after a blank, a bracket, a brace, "<", "\\", "$",
//   "@" or an inline call).
// The object itself is found again over its new text, line endings and
// all; the positions after it read only what follows, which stays.

namespace quivane::Reparse {

namespace {

// The longest edit taken: a key, or a word pasted or deleted.
constexpr std::int64_t longestEdit = 64;
// How many of the paragraph's children the look back before a removed
// line ending passes.
constexpr std::size_t longestWalkBack = 4096;

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }
bool isLetterOrBlank(char16_t c) { return isLetter(c) || isBlank(c); }

bool lettersOnly(SV units) {
    for (const char16_t c : units)
        if (!isLetter(c)) return false;
    return true;
}

bool takesLettersInside(SyntaxKind kind) {
    switch (kind) {
    case SyntaxKind::bold:
    case SyntaxKind::italic:
    case SyntaxKind::underline:
    case SyntaxKind::strikeThrough:
    case SyntaxKind::verbatim:
    case SyntaxKind::code:
    case SyntaxKind::link: return true;
    default: return false;
    }
}

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool isLineEnding(SV units) { return units == u"\n" || units == u"\r\n"; }

// Whether the paragraph's own text tokens before its child at `index`,
// back to the start of the line before the child's, hold no opener that
// reads past a line's end (see above).
bool nothingReadsOnBefore(const GreenNode& paragraph, std::size_t index) {
    int feeds = 0;
    for (std::size_t k = index, walked = 0; k > 0 && feeds < 2; --k, ++walked) {
        if (walked > longestWalkBack) return false;
        const GreenNode::Child c = paragraph.locate(k - 1)->child();
        if (c.isNode()) continue;
        if (c.kind == SyntaxKind::newline) ++feeds;
        else if (reachOf(c.text) != Reach::bounded) return false;
    }
    return true;
}

} // namespace

std::optional<OrgTree> ReparseContext::reparseObject(const OrgTree& tree) const {
    if (!tree.settings().radioTargets.empty()) return std::nullopt;
    if (hi_ - lo_ > longestEdit || r_ > longestEdit || (hi_ == lo_ && r_ == 0)) return std::nullopt;
    if (lo_ < 1 || hi_ >= oldSize()) return std::nullopt;
    const bool typedFeed = hi_ == lo_ && isLineEnding(edit_.replacement);
    const bool removedFeed = r_ == 0 && isLineEnding(oldSlice(lo_, hi_));
    const bool feed = typedFeed || removedFeed;
    if (!feed && (!lettersOnly(edit_.replacement) || !lettersOnly(oldSlice(lo_, hi_)))) return std::nullopt;

    Path path;
    const auto held = paragraphHoldingEdit(tree, lo_, path);
    if (!held || (feed && !held->inSection)) return std::nullopt;
    const GreenNode& p = *held->node;
    const std::int64_t po = held->offset;
    const auto at = p.childEndingAfter(lo_ - po);
    if (!at) return std::nullopt;
    const GreenNode::Child c = at->child();
    const std::int64_t o = po + at->offset, e = o + c.length;
    if (!c.isNode() || !takesLettersInside(c.kind) || o >= lo_ || e <= hi_) return std::nullopt;
    // A link of this kind is a bracket link: a plain or angle link's end is
    // where its path stops, which reads past it.
    if (c.kind == SyntaxKind::link && (oldAt(o) != u'[' || oldAt(e - 1) != u']')) return std::nullopt;
    // The units next to the edit are letters, digits or blanks, or the
    // emphasis's own marker, which then keeps a letter or digit next to it.
    if (feed) {
        // Letters on both sides of the line ending, which is then no
        // delimiter's neighbour; the lines plain by their first units.
        if (!isLetter(oldAt(lo_ - 1)) || !isLetter(oldAt(hi_)) || lo_ < ls_ + 2) return std::nullopt;
        const char16_t a = oldAt(ls_), b = oldAt(ls_ + 1);
        if (!opensPlainLine(a, b, alphabetical_) && !opensMarkupLine(a, b)) return std::nullopt;
        if (typedFeed && !opensPlainLine(oldAt(hi_), oldAt(hi_ + 1), alphabetical_)) return std::nullopt;
        if (removedFeed && !nothingReadsOnBefore(p, at->index)) return std::nullopt;
    } else {
        const bool emphasis = c.kind != SyntaxKind::link;
        const char16_t first = r_ > 0 ? edit_.replacement.front() : oldAt(hi_);
        const char16_t last = r_ > 0 ? edit_.replacement.back() : oldAt(lo_ - 1);
        const bool opens = emphasis && lo_ - 1 == o, closes = emphasis && hi_ == e - 1;
        if (opens ? !isLetter(first) : !isLetterOrBlank(oldAt(lo_ - 1))) return std::nullopt;
        if (closes ? !isLetter(last) : !isLetterOrBlank(oldAt(hi_))) return std::nullopt;
    }

    // The object's new text with the unit before it and the one after it
    // (none at the paragraph's ends, where the scan of the whole paragraph
    // has none either). A unit of a pair would be read as a lone half.
    const std::int64_t before = o > po ? 1 : 0;
    const std::int64_t after = e < po + static_cast<std::int64_t>(p.length()) ? 1 : 0;
    if ((before && isSurrogate(oldAt(o - 1))) || (after && isSurrogate(oldAt(e)))) return std::nullopt;
    const std::u16string units = newSlice(o - before, e + delta_ + after);
    InlineScanner scanner(units, {});
    const auto found = scanner.match(before, {0, scanner.count()}, false);
    if (!found || found->resume() != scanner.count() - after) return std::nullopt;
    GreenBuilder builder;
    builder.start(SyntaxKind::paragraph);
    scanner.emit(*found, builder, false);
    builder.finish();
    const GreenNodePtr made = builder.takeRoot();
    if (!made || made->childCount() != 1) return std::nullopt;
    const GreenNode::Child object = made->childAt(0);
    if (!object.isNode() || object.kind != c.kind || object.length != c.length + delta_) return std::nullopt;
    const GreenNodePtr paragraph =
        p.replacingChildren(at->index, at->index + 1, {GreenElement(GreenNodePtr(object.node))});
    return OrgTree(replacingInTree(tree, path, paragraph), tree.sharedSettings());
}

} // namespace quivane::Reparse
