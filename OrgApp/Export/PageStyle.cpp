/*
 * Turns CSS text into typed declarations and works out which of them apply to an element.
 * Sheet::add strips comments, cuts the text into blocks, parses each block once and files a rule
 * per usable selector under one key taken from its last compound. Sheet::match forms an element's
 * name signature and answers from its cache where it can; otherwise matching looks up the
 * element's keys, checks the ancestors and merges the found declarations from weakest to
 * strongest. Though const, match writes buffers and a cache kept in the Sheet, so two threads must
 * not call it on one Sheet at once; unshared gives a separate copy.
 */
#include "OrgApp/Export/PageStyle.h"

#include <algorithm>
#include <cmath>

namespace quivane::PageStyle {

namespace {

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only, one unit for one, so the result has the length of the input and a
// position found in it is valid in the original too. parseDeclarations relies on that.
std::u16string lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

// Pieces come back trimmed, and empty ones are kept: "a,,b" gives three, and an empty input gives
// one empty piece, so the result is never empty. The pieces are views into `s`, whose characters
// must outlive them.
std::vector<std::u16string_view> split(std::u16string_view s, char16_t separator) {
    std::vector<std::u16string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == separator) {
            out.push_back(trimmed(s.substr(start, i - start)));
            start = i + 1;
        }
    return out;
}

// A CSS number at the front of `s`, its length in `used`.
std::optional<double> number(std::u16string_view s, std::size_t& used) {
    std::string digits;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) digits += char(s[i++]);
    bool any = false;
    // The cap of 32 characters bounds the copy handed to strtod, which needs a terminated narrow
    // string.
    while (i < s.size() && ((s[i] >= u'0' && s[i] <= u'9') || s[i] == u'.') && digits.size() < 32) {
        any = any || s[i] != u'.';
        digits += char(s[i++]);
    }
    // A lone sign or dot is no number. `used` is left untouched here, so callers look at it only
    // after a value came back.
    if (!any) return std::nullopt;
    used = i;
    const double value = std::strtod(digits.c_str(), nullptr);
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// A font size: absolute in points, or relative to the parent's.
void fontSize(std::u16string_view value, Declarations& d) {
    // Reads a number and its unit: "16px" becomes 12 points (16 * 0.75), "120%" a factor of 1.2.
    // Of points and factor at most one stays set, which is why each branch resets the other. A
    // negative size, or a number with a missing or unknown unit, leaves `d` as it was.
    value = trimmed(value);
    const std::size_t slash = value.find(u'/'); // "16px/1.55": the line height is not ours
    if (slash != std::u16string_view::npos) value = value.substr(0, slash);
    std::size_t used = 0;
    const std::optional<double> n = number(value, used);
    if (!n || *n < 0) return;
    const std::u16string unit = lower(value.substr(used));
    if (unit == u"px")
        d.points = *n * 0.75, d.factor.reset();
    else if (unit == u"pt")
        d.points = *n, d.factor.reset();
    else if (unit == u"em" || unit == u"rem")
        d.factor = *n, d.points.reset();
    else if (unit == u"%")
        d.factor = *n / 100, d.points.reset();
}

std::u16string firstFamily(std::u16string_view list) {
    // front() is valid even for an empty list, since split returns at least one piece.
    std::u16string_view first = split(list, u',').front();
    // The length check keeps a single quote character from counting as both the opening and the
    // closing quote.
    if (first.size() >= 2 && (first.front() == u'"' || first.front() == u'\'') &&
        first.back() == first.front())
        first = first.substr(1, first.size() - 2);
    return std::u16string(first);
}

std::optional<bool> weight(std::u16string_view value) {
    const std::u16string v = lower(trimmed(value));
    if (v == u"bold" || v == u"bolder") return true;
    if (v == u"normal" || v == u"lighter") return false;
    std::size_t used = 0;
    // The number must fill the whole value, so "700" is bold and "500" is not, while "700px" gives
    // no answer. Bold begins at 600 because the result has just two states.
    if (const auto n = number(v, used); n && used == v.size()) return *n >= 600;
    return std::nullopt;
}

// "font: [style] [weight] size[/height] family, …".
void font(std::u16string_view value, Declarations& d) {
    value = trimmed(value);
    // Takes one word per round until the size, after which the rest is the family list. "italic
    // 700 16px/1.5 Georgia, serif" sets italic, then bold, then 12 points, and ends with the
    // family Georgia.
    while (!value.empty()) {
        std::size_t end = 0;
        while (end < value.size() && !isSpace(value[end]))
            ++end;
        const std::u16string_view token = value.substr(0, end);
        const std::u16string t = lower(token);
        if (t == u"italic" || t == u"oblique") {
            d.italic = true;
        } else if (t == u"normal") {
        } else if (t == u"bold" || t == u"bolder" || t == u"lighter" ||
                   (t.find_first_not_of(u"0123456789") == std::u16string::npos && end < value.size())) {
            d.bold = weight(t);
        } else if ((t[0] >= u'0' && t[0] <= u'9') || t[0] == u'.') {
            fontSize(token, d);
            const std::u16string_view rest = trimmed(value.substr(end));
            if (!rest.empty()) d.family = firstFamily(rest);
            return;
        } else {
            return; // a system font keyword or something unknown: nothing more is read
        }
        value = trimmed(value.substr(end));
    }
}

void decoration(std::u16string_view value, Declarations& d) {
    const std::u16string v = lower(value);
    // "none" is handled first so that a line named in the same value still wins. A line that isn't
    // named stays unset, and merge then keeps what an earlier rule said about it.
    if (v.find(u"none") != std::u16string::npos) d.underline = false, d.strikethrough = false;
    if (v.find(u"underline") != std::u16string::npos) d.underline = true;
    if (v.find(u"line-through") != std::u16string::npos) d.strikethrough = true;
}

ListMarker marker(std::u16string_view value) {
    const std::u16string words = lower(value);
    // The first known word decides, so the other words of the list-style shorthand, such as
    // "inside", are passed over. With no known word the result is `unset`, which merge doesn't let
    // override an earlier marker.
    for (std::u16string_view word : split(words, u' ')) {
        if (word == u"none") return ListMarker::none;
        if (word == u"disc") return ListMarker::disc;
        if (word == u"circle") return ListMarker::circle;
        if (word == u"square") return ListMarker::square;
        if (word == u"decimal") return ListMarker::decimal;
        if (word == u"lower-alpha" || word == u"lower-latin") return ListMarker::lowerAlpha;
        if (word == u"upper-alpha" || word == u"upper-latin") return ListMarker::upperAlpha;
        if (word == u"lower-roman") return ListMarker::lowerRoman;
        if (word == u"upper-roman") return ListMarker::upperRoman;
    }
    return ListMarker::unset;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The simple selectors of one compound: "tag.class#id".
bool compound(std::u16string_view text, std::u16string& tag, std::u16string& id,
              std::vector<std::u16string>& classes) {
    std::size_t i = 0;
    const auto name = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] != u'.' && text[i] != u'#' && text[i] != u'[' && text[i] != u':')
            ++i;
        return text.substr(start, i - start);
    };
    if (i < text.size() && text[i] != u'.' && text[i] != u'#') {
        tag = lower(name());
        // An empty tag is the mark for "any tag" in matches, and it adds nothing to the
        // specificity.
        if (tag == u"*") tag.clear();
    }
    while (i < text.size()) {
        const char16_t c = text[i++];
        if (c == u'.')
            classes.emplace_back(name());
        else if (c == u'#')
            id = std::u16string(name());
        else
            return false; // attribute selectors and pseudo-classes match nothing here
    }
    return true;
}

} // namespace

// Lays `later` over this one: what it leaves unset keeps its present value. Callers therefore
// merge from the weakest rule to the strongest.
void Declarations::merge(const Declarations& later) {
    if (later.family) family = later.family;
    // An absolute size and a relative one exclude each other, so taking over one has to drop the
    // other; a 12 point size followed by a factor of 1.2 leaves the factor alone.
    if (later.points) points = later.points, factor.reset();
    if (later.factor) factor = later.factor, points.reset();
    if (later.bold) bold = later.bold;
    if (later.italic) italic = later.italic;
    if (later.underline) underline = later.underline;
    if (later.strikethrough) strikethrough = later.strikethrough;
    if (later.color) color = later.color;
    if (later.background) background = later.background;
    if (later.baseline) baseline = later.baseline;
    if (later.alignment) alignment = later.alignment;
    if (later.marker != ListMarker::unset) marker = later.marker;
    if (later.preformatted) preformatted = later.preformatted;
}

// Components come back in the range 0 to 1, with alpha 1 where none is given. Text that is no
// known colour gives nullopt, which callers also use to tell colour words from others.
std::optional<RichColor> parseColor(std::u16string_view text) {
    const std::u16string v = lower(trimmed(text));
    if (v.starts_with(u"#")) {
        const std::u16string_view h = std::u16string_view(v).substr(1);
        std::vector<int> digits;
        for (char16_t c : h) {
            if (hexDigit(c) < 0) return std::nullopt;
            digits.push_back(hexDigit(c));
        }
        if (h.size() == 3 || h.size() == 4) {
            // A short digit stands for itself doubled, and times 17 does that: "a" is 10, and 10 *
            // 17 = 170 = 0xAA.
            const auto at = [&](std::size_t k) { return digits[k] * 17 / 255.0; };
            return RichColor{at(0), at(1), at(2), h.size() == 4 ? at(3) : 1.0};
        }
        if (h.size() == 6 || h.size() == 8) {
            // Two digits make one component: in "#ffa500" the second pair is 10 * 16 + 5 = 165, so
            // green is 165 / 255.
            const auto at = [&](std::size_t k) { return (digits[2 * k] * 16 + digits[2 * k + 1]) / 255.0; };
            return RichColor{at(0), at(1), at(2), h.size() == 8 ? at(3) : 1.0};
        }
        return std::nullopt;
    }
    if (v.starts_with(u"rgb")) {
        const std::size_t open = v.find(u'('), close = v.rfind(u')');
        if (open == std::u16string::npos || close == std::u16string::npos || close < open)
            return std::nullopt;
        std::u16string inner = v.substr(open + 1, close - open - 1);
        std::replace(inner.begin(), inner.end(), u'/', u',');
        std::vector<std::u16string_view> parts = split(inner, u',');
        // The form without commas, "rgb(255 128 0)", comes out of the first split as one piece and
        // is cut at its spaces instead.
        if (parts.size() == 1) parts = split(inner, u' ');
        if (parts.size() < 3) return std::nullopt;
        double c[4] = {0, 0, 0, 1};
        for (std::size_t k = 0; k < std::min<std::size_t>(parts.size(), 4); ++k) {
            std::size_t used = 0;
            const std::optional<double> n = number(parts[k], used);
            if (!n) return std::nullopt;
            const bool percent = used < parts[k].size() && parts[k][used] == u'%';
            // A percentage is divided by 100 in any place. A plain number is out of 255 for the
            // three colours, but alpha is already a fraction. The clamp below turns 300 into 1 and
            // a negative value into 0.
            c[k] = k < 3 ? (percent ? *n / 100 : *n / 255) : (percent ? *n / 100 : *n);
            c[k] = std::clamp(c[k], 0.0, 1.0);
        }
        return RichColor{c[0], c[1], c[2], c[3]};
    }
    struct Named {
        std::u16string_view name;
        std::uint32_t rgb;
    };
    static constexpr Named named[] = {{u"black", 0x000000},  {u"white", 0xFFFFFF},  {u"red", 0xFF0000},
                                      {u"green", 0x008000},  {u"blue", 0x0000FF},   {u"yellow", 0xFFFF00},
                                      {u"gray", 0x808080},   {u"grey", 0x808080},   {u"silver", 0xC0C0C0},
                                      {u"maroon", 0x800000}, {u"purple", 0x800080}, {u"orange", 0xFFA500},
                                      {u"navy", 0x000080},   {u"teal", 0x008080},   {u"olive", 0x808000},
                                      {u"lime", 0x00FF00},   {u"aqua", 0x00FFFF},   {u"fuchsia", 0xFF00FF}};
    for (const Named& n : named)
        if (v == n.name)
            return RichColor{(n.rgb >> 16) / 255.0, ((n.rgb >> 8) & 0xFF) / 255.0, (n.rgb & 0xFF) / 255.0, 1};
    if (v == u"transparent") return RichColor{0, 0, 0, 0};
    return std::nullopt;
}

// Serves for a rule's block. Declarations are applied in the order written, so a later one
// replaces an earlier one for the same field; unknown properties and pieces without a colon or a
// value are skipped.
Declarations parseDeclarations(std::u16string_view text) {
    Declarations d;
    for (std::u16string_view declaration : split(text, u';')) {
        const std::size_t colon = declaration.find(u':');
        if (colon == std::u16string_view::npos) continue;
        const std::u16string property = lower(trimmed(declaration.substr(0, colon)));
        std::u16string_view value = trimmed(declaration.substr(colon + 1));
        // The "!important" mark is cut off so that the value can be parsed; it gives the
        // declaration no higher rank.
        if (const std::size_t important = value.find(u'!'); important != std::u16string_view::npos)
            value = trimmed(value.substr(0, important));
        if (value.empty()) continue;
        const std::u16string v = lower(value);
        if (property == u"color") {
            d.color = parseColor(value);
        } else if (property == u"background" || property == u"background-color") {
            // The colour among the shorthand's words; "rgb(…)" may hold spaces of its own.
            if (const std::size_t rgb = v.find(u"rgb"); rgb != std::u16string::npos) {
                const std::size_t close = v.find(u')', rgb);
                if (close != std::u16string::npos)
                    d.background = parseColor(value.substr(rgb, close + 1 - rgb));
            } else {
                // Words that are no colour are passed over: in "no-repeat #fff" the first gives
                // nullopt and the second sets white. If several are colours, the last one stays.
                for (std::u16string_view word : split(value, u' '))
                    if (auto c = parseColor(word)) d.background = c;
            }
        } else if (property == u"font-family") {
            d.family = firstFamily(value);
        } else if (property == u"font-size") {
            fontSize(value, d);
        } else if (property == u"font-weight") {
            // An unreadable weight leaves one set earlier in the block in place.
            if (auto w = weight(value)) d.bold = w;
        } else if (property == u"font-style") {
            d.italic = v == u"italic" || v == u"oblique";
        } else if (property == u"font") {
            font(value, d);
        } else if (property == u"text-decoration" || property == u"text-decoration-line") {
            decoration(value, d);
        } else if (property == u"vertical-align") {
            if (v == u"super") d.baseline = 1;
            if (v == u"sub") d.baseline = -1;
            if (v == u"baseline") d.baseline = 0;
        } else if (property == u"text-align") {
            using A = RichParagraphStyle::Alignment;
            if (v == u"center") d.alignment = A::center;
            if (v == u"right") d.alignment = A::right;
            if (v == u"left") d.alignment = A::left;
            if (v == u"justify") d.alignment = A::justified;
        } else if (property == u"list-style" || property == u"list-style-type") {
            d.marker = marker(value);
        } else if (property == u"white-space") {
            // "pre", "pre-wrap" and the like turn this on. Any other value sets false rather than
            // nothing, so that it can cancel a weaker rule's setting in merge.
            d.preformatted = v.starts_with(u"pre");
        }
    }
    return d;
}

// An empty tag or id asks for nothing, so a compound made from "*" matches any element. Each class
// listed must be on the element, which may have further ones.
bool Sheet::Compound::matches(const Element& element) const {
    if (!tag.empty() && tag != element.tag) return false;
    if (!id.empty() && id != element.id) return false;
    for (const std::u16string& c : classes)
        if (std::find(element.classes.begin(), element.classes.end(), c) == element.classes.end())
            return false;
    return true;
}

// The copy has the same rules in the same order, so the indexes in byKey_ still fit. Each rule's
// family is replaced by its own unshared value.
Sheet Sheet::unshared() const {
    Sheet copy;
    copy.rules_ = rules_;
    for (Rule& rule : copy.rules_)
        rule.declarations.family = rule.declarations.family.unshared();
    copy.byKey_ = byKey_;
    copy.ancestral_ = ancestral_;
    return copy; // with no kept answers, which would share the old values
}

void Sheet::add(std::u16string_view css) {
    std::u16string text;
    text.reserve(css.size());
    // Comments out first; they may stand anywhere.
    for (std::size_t i = 0; i < css.size(); ++i) {
        if (css[i] == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const std::size_t end = css.find(u"*/", i + 2);
            // A comment that never ends takes the rest of the text with it.
            if (end == std::u16string_view::npos) break;
            i = end + 1;
            continue;
        }
        text += css[i];
    }
    std::size_t i = 0;
    while (i < text.size() && rules_.size() < maxRules) {
        const std::size_t open = text.find(u'{', i);
        if (open == std::u16string::npos) break;
        const std::u16string_view prelude = trimmed(std::u16string_view(text).substr(i, open - i));
        // The block's end, nested braces counted (an @media block holds rules).
        std::size_t depth = 1, close = open + 1;
        for (; close < text.size() && depth > 0; ++close) {
            if (text[close] == u'{') ++depth;
            if (text[close] == u'}') --depth;
        }
        // After a closed block `close` is one past its brace: in "p{color:red}" it ends at 12, the
        // brace is at 11 and the block is the nine characters between. A block left open runs to
        // the end of the text.
        const std::size_t blockEnd = depth == 0 ? close - 1 : text.size();
        const std::u16string_view block = std::u16string_view(text).substr(open + 1, blockEnd - open - 1);
        i = close;
        // A block that belongs to an at-rule is passed over whole, with the rules nested in it.
        if (prelude.starts_with(u"@")) continue;
        const Declarations declarations = parseDeclarations(block);
        for (std::u16string_view selector : split(prelude, u',')) {
            Rule rule;
            bool usable = !selector.empty();
            std::u16string spaced(selector);
            // A child combinator is read as a descendant one, so "ul > li" also matches an li
            // deeper inside the ul.
            std::replace(spaced.begin(), spaced.end(), u'>', u' ');
            for (std::u16string_view part : split(spaced, u' ')) {
                if (part.empty()) continue;
                Compound c;
                if (part == u"+" || part == u"~" || !compound(part, c.tag, c.id, c.classes)) usable = false;
                // Ids weigh 10000, classes 100 and tags 1, summed over the chain: "ul li.note" has
                // 1 + 101 = 102.
                rule.specificity +=
                    (c.id.empty() ? 0 : 10000) + 100 * int(c.classes.size()) + (c.tag.empty() ? 0 : 1);
                rule.chain.push_back(std::move(c));
            }
            // An unusable selector drops out by itself; the others of its comma list still get
            // their rules. The limit is tested again because one list can add many rules.
            if (!usable || rule.chain.empty() || rules_.size() >= maxRules) continue;
            // The order runs on across calls of add, so between rules of equal specificity the one
            // added last wins.
            rule.order = rules_.size();
            rule.declarations = declarations;
            const Compound& subject = rule.chain.back();
            // One key per rule is enough: an element that matches the subject has that id, class
            // or tag, and matching looks up each of them and "*". "ul li.note" is filed under
            // ".note" and, having an outer compound, also marked in ancestral_.
            const std::u16string key = !subject.id.empty()        ? u"#" + subject.id
                                       : !subject.classes.empty() ? u"." + subject.classes.front()
                                       : !subject.tag.empty()     ? subject.tag
                                                                  : u"*";
            byKey_[key].push_back(rules_.size());
            if (rule.chain.size() > 1) ancestral_.insert(key);
            rules_.push_back(std::move(rule));
        }
    }
}

Declarations Sheet::match(const Element& element, const std::vector<Element>& ancestors) const {
    // Most elements meet no rule that looks further out: their answer
    // depends on their own names alone, and a page repeats those. Whether
    // it does is itself a matter of the names, kept with the answer.
    // The keys are built in buffers kept from call to call: a page asks for
    // every element it has.
    std::u16string& key = key_;
    // A rule whose subject names an id is kept under that id, so an id no
    // rule is kept under changes nothing: the answers are shared by every
    // element of the same names, though each heading has an id of its own.
    bool idMatters = false;
    if (!element.id.empty()) {
        key.assign(u"#");
        key += element.id;
        idMatters = byKey_.contains(key);
    }
    std::u16string& signature = signature_;
    // An h2 with class "note" and an id without rules has the signature "h2#.note". It needs a
    // buffer apart from `key`, which the ancestral checks below overwrite before the signature is
    // used to store the answer.
    signature.assign(element.tag);
    signature += u'#';
    if (idMatters) signature += element.id;
    for (std::u16string_view c : element.classes) {
        signature += u'.';
        signature += c;
    }
    if (const auto it = answers_.find(signature); it != answers_.end())
        return it->second.alone ? it->second.declarations : matching(element, ancestors);

    const auto ancestral = [&](char16_t prefix, std::u16string_view name) {
        if (ancestral_.empty()) return false;
        key.clear();
        if (prefix) key += prefix;
        key += name;
        return ancestral_.contains(key);
    };
    // An id no rule is kept under is no key of a rule that looks further out either.
    bool alone =
        !ancestral(0, u"*") && !ancestral(0, element.tag) && (!idMatters || !ancestral(u'#', element.id));
    for (std::u16string_view c : element.classes)
        alone = alone && !ancestral(u'.', c);
    // The clearing has to come before the reference below is taken, which it would otherwise leave
    // dangling.
    if (answers_.size() > 4096) answers_.clear(); // a page of made-up classes is not kept whole
    Answer& answer = answers_[signature];
    answer.alone = alone;
    // Only the flag is kept in this case; the declarations depend on the ancestors and are worked
    // out anew on each call.
    if (!alone) return matching(element, ancestors);
    answer.declarations = matching(element, ancestors);
    return answer.declarations;
}

Declarations Sheet::matching(const Element& element, const std::vector<Element>& ancestors) const {
    std::vector<const Rule*> found;
    const auto look = [&](const std::u16string& key) {
        const auto it = byKey_.find(key);
        if (it == byKey_.end()) return;
        for (std::size_t index : it->second) {
            const Rule& rule = rules_[index];
            if (!rule.chain.back().matches(element)) continue;
            // The other compounds, innermost first, each on some ancestor further out.
            std::size_t next = ancestors.size();
            const std::size_t stop = ancestors.size() > maxAncestors ? ancestors.size() - maxAncestors : 0;
            bool all = true;
            for (std::size_t k = rule.chain.size() - 1; k-- > 0 && all;) {
                all = false;
                // `next` is not reset between compounds, so each must be found further out than
                // the one before. For "div ul li" the nearest ul is taken, then a div outside it.
                // Taking the nearest match needs no backtracking, as it leaves the most ancestors
                // for the remaining compounds.
                while (next > stop) {
                    if (rule.chain[k].matches(ancestors[--next])) {
                        all = true;
                        break;
                    }
                }
            }
            // A class repeated on the element looks up the same key twice, and this keeps the rule
            // from being listed again.
            if (all && std::find(found.begin(), found.end(), &rule) == found.end()) found.push_back(&rule);
        }
    };
    if (!element.id.empty()) look(u"#" + std::u16string(element.id));
    for (std::u16string_view c : element.classes)
        look(u"." + std::u16string(c));
    look(std::u16string(element.tag));
    look(u"*");
    // Weakest first, so that the last merge wins: ".note" (100) overrides "p" (1) wherever the two
    // stand in the sheet. Equal specificity falls back to the order of adding, which is unique per
    // rule and makes the result definite.
    std::sort(found.begin(), found.end(), [](const Rule* a, const Rule* b) {
        return a->specificity != b->specificity ? a->specificity < b->specificity : a->order < b->order;
    });
    Declarations out;
    for (const Rule* rule : found)
        out.merge(rule->declarations);
    return out;
}

} // namespace quivane::PageStyle
