/*
 * Puts edits made in a tangled file back into the Org document it came from. detangle tangles the
 * document again in memory, and one Scanner cuts both the edited and the fresh text into trees of
 * Node regions, bounded by link comments. A Mapper then walks the two trees in step and turns a
 * region that differs from its fresh twin into a new block body. Problems are thrown as Failure,
 * which detangle returns in place of any edits. Nodes point into the Source, the collected entries
 * and the Scanner, so all three must outlive the mapping.
 */
#include "OrgCore/Commands/Tangle/Detangle.h"

#include "OrgCore/Babel/BabelNoweb.h"
#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

#include <algorithm>
#include <map>

namespace quivane::Tangle {

namespace {

using Babel::Failure;
using Babel::Params;

// Mapper::map calls itself once per nesting level, so this bounds its recursion. With 64 regions
// open, the next one to open fails the scan.
constexpr std::size_t depthLimit = 64;

// A region of the tangled file between a block's link comments.
struct Node {
    const SrcBlockInfo* block = nullptr; // none for an unnamed noweb contribution
    // Points into a Collected entry for a top-level region and into the Scanner's all_ for a
    // nested one; null when block is null.
    const Params* params = nullptr;
    std::u16string label;
    std::u16string language; // the language its inner comments are written in
    std::size_t beginLine = 0;
    std::size_t first = 0; // its lines, without the comment lines
    std::size_t last = 0;
    std::vector<Node> children;
};

// The two comment lines that bound a block, as written in one particular language. They are
// trimmed because an inserted block's comments are indented along with its reference.
struct Markers {
    std::u16string begin;
    std::u16string end;
    std::u16string label;
};

// Drops the 10 characters of " ends here" that linkComment puts after the label. The two must
// change together.
std::u16string labelOf(const LinkComment& link) {
    return link.end.substr(0, link.end.size() - 10);
}

// Finds the link comments of a tangled text.
class Scanner {
  public:
    // Takes in all source blocks of the document, not just those tangled to this file, because a
    // noweb reference can insert a block that isn't tangled itself. The entries in `top` may open
    // regions at the outermost level.
    Scanner(const Source& source, const std::vector<const Collected*>& top) : source_(source) {
        const auto counters = blockCounters(source.model);
        for (const auto& block : source.model.srcBlocks) {
            try {
                auto params = Tangle::params(block, source.model, *source.text, source.path);
                const auto found = counters.find(block.range.start);
                all_.push_back({&block, std::move(params), found != counters.end() ? found->second : 1});
            } catch (const std::exception&) {
                // A block without parameters is never referenced by a tangled text.
            }
        }
        // spec writes link comments for these four values of :comments and no others, so entries
        // with another value have no region to look for.
        for (const auto* entry : top) {
            const auto* comments = entry->params.get(u":comments");
            if (!comments || (*comments != u"both" && *comments != u"link" && *comments != u"yes" &&
                              *comments != u"noweb"))
                continue;
            if (auto markers = markersOf(*entry->block, entry->params, entry->counter,
                                         entry->block->language.value_or(u"")))
                top_.push_back({entry, std::move(*markers), false});
        }
    }

    // Builds the region tree with a stack of open regions and a parallel stack of the end lines
    // they wait for. Lines outside all regions are passed over, which is why a shebang or a
    // padding line does no harm. It can be called again with another text.
    std::vector<Node> scan(const std::vector<std::u16string>& lines) {
        for (auto& candidate : top_)
            candidate.used = false;
        std::vector<Node> roots;
        std::vector<Node> stack;
        std::vector<std::u16string> ends;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::u16string line = Babel::trimWhite(lines[i]);
            // The end of the innermost region is tested before any begin comment. An outer end
            // comment met while an inner region is still open counts as ordinary text, so the
            // inner region stays open and the scan fails below.
            if (!stack.empty() && line == ends.back()) {
                Node done = std::move(stack.back());
                stack.pop_back();
                ends.pop_back();
                done.last = i;
                (stack.empty() ? roots : stack.back().children).push_back(std::move(done));
                continue;
            }
            // Inside a region, comments are looked for in the language of the surrounding block,
            // since that is the file language the inserted text was commented for.
            std::optional<std::pair<Node, std::u16string>> opened =
                stack.empty() ? openTop(line) : openNested(line, stack.back());
            if (!opened) continue;
            if (stack.size() >= depthLimit)
                throw Failure(u"The tangled file nests its blocks too deeply; nothing was detangled.");
            opened->first.beginLine = i;
            opened->first.first = i + 1;
            stack.push_back(std::move(opened->first));
            ends.push_back(std::move(opened->second));
        }
        if (!stack.empty())
            throw Failure(u"The comments around " + stack.back().label +
                          u" in the tangled file don't pair up; nothing was detangled.");
        return roots;
    }

  private:
    // Owns the parameters that nested nodes point to, so all_ must not grow or shrink once
    // scanning has begun.
    struct Known {
        const SrcBlockInfo* block;
        Params params;
        std::int64_t counter;
    };
    struct Top {
        const Collected* entry;
        Markers markers;
        // Lets an entry open one region per scan. Two entries with the same begin comment are
        // therefore matched in the order they were tangled.
        bool used;
    };

    // Gives a block's markers in the given language. openNested asks for them for each block on
    // nearly every line of a region, so results are cached by block start and language, including
    // the empty result of a language that can't be commented.
    std::optional<Markers> markersOf(const SrcBlockInfo& block, const Params& params, std::int64_t counter,
                                     const std::u16string& language) {
        const auto key = std::make_pair(block.range.start, language);
        if (auto found = cache_.find(key); found != cache_.end()) return found->second;
        std::optional<Markers> markers;
        try {
            const LinkComment link = linkComment(block, params, counter, source_);
            markers = Markers{Babel::trimWhite(commentRegion(link.begin, language)),
                              Babel::trimWhite(commentRegion(link.end, language)), labelOf(link)};
        } catch (const Failure&) {
            // A language without comment syntax never wrote link comments.
        }
        cache_[key] = markers;
        return markers;
    }

    std::optional<std::pair<Node, std::u16string>> openTop(const std::u16string& line) {
        for (auto& candidate : top_) {
            if (candidate.used || candidate.markers.begin != line) continue;
            candidate.used = true;
            Node node;
            node.block = candidate.entry->block;
            node.params = &candidate.entry->params;
            node.label = candidate.markers.label;
            node.language = node.block->language.value_or(u"");
            return std::make_pair(std::move(node), candidate.markers.end);
        }
        return std::nullopt;
    }

    // Unlike openTop, this lets a block match any number of times, as several references may
    // insert the same block.
    std::optional<std::pair<Node, std::u16string>> openNested(const std::u16string& line,
                                                              const Node& around) {
        for (const auto& known : all_) {
            const auto markers = markersOf(*known.block, known.params, known.counter, around.language);
            if (!markers || markers->begin != line) continue;
            Node node;
            node.block = known.block;
            node.params = &known.params;
            node.label = markers->label;
            node.language = known.block->language.value_or(u"");
            return std::make_pair(std::move(node), markers->end);
        }
        // An unnamed contribution is labelled with the link of the block it expands into.
        if (!around.block) return std::nullopt;
        try {
            const auto counters = blockCounters(source_.model);
            const auto found = counters.find(around.block->range.start);
            LinkComment link = linkComment(*around.block, *around.params,
                                           found != counters.end() ? found->second : 1, source_);
            // Keeps the link target and empties the label: "[[target][Setup:1]]" becomes
            // "[[target][]]". The matching end comment has nothing before " ends here".
            if (const auto cut = link.begin.find(u"]["); cut != std::u16string::npos)
                link.begin = link.begin.substr(0, cut) + u"][]]";
            if (Babel::trimWhite(commentRegion(link.begin, around.language)) != line) return std::nullopt;
            Node node;
            node.label = u"an unnamed noweb contribution";
            node.language = around.language;
            return std::make_pair(std::move(node),
                                  Babel::trimWhite(commentRegion(u" ends here", around.language)));
        } catch (const Failure&) {
            return std::nullopt;
        }
    }

    const Source& source_;
    std::vector<Known> all_;
    std::vector<Top> top_;
    std::map<std::pair<std::int64_t, std::u16string>, std::optional<Markers>> cache_;
};

// Carriage returns are dropped only when the text has CRLF line ends, so a file saved that way
// still compares equal to freshly tangled lines.
std::vector<std::u16string> linesOf(std::u16string_view text) {
    auto lines = Babel::splitLines(text);
    if (text.find(u"\r\n") != std::u16string_view::npos)
        for (auto& line : lines)
            if (!line.empty() && line.back() == u'\r') line.pop_back();
    return lines;
}

// The lines of a region with the inner lines of its children left out: what
// the block itself contributes around its expanded references.
std::vector<std::u16string> skeleton(const Node& node, const std::vector<std::u16string>& lines) {
    std::vector<std::u16string> out;
    std::size_t i = node.first;
    for (const auto& child : node.children) {
        for (; i <= child.beginLine; ++i)
            out.push_back(lines[i]);
        i = child.last;
    }
    for (; i < node.last; ++i)
        out.push_back(lines[i]);
    return out;
}

// Compares a single level; Mapper::map repeats it for each level below. Blocks are compared by
// address, which works because both trees come from the same Scanner.
bool sameShape(const std::vector<Node>& a, const std::vector<Node>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].block != b[i].block || a[i].label != b[i].label) return false;
    return true;
}

[[noreturn]] void cannotMap(const Node& node, const std::u16string& why) {
    throw Failure(u"Detangling can't put back " + node.label + u": " + why + u"; nothing was detangled.");
}

// Looks at the block itself, because a reference can expand to text without link comments and so
// leave no child region. "<<setup>>" counts as a reference, "a << b >> c" doesn't, as the name may
// not start or end with a blank.
bool holdsReferences(const SrcBlockInfo& block, const Params& params) {
    if (!Babel::nowebTangles(params.get(u":noweb"))) return false;
    static const Regex reference(u"<<([^ \\t\\n](?:.*?[^ \\t\\n])?)>>");
    return reference.contains(Babel::normalizedBody(block));
}

// The region's text with the prefix its noweb reference put before every line removed.
std::u16string regionText(const Node& node, const std::vector<std::u16string>& lines, bool nested) {
    std::u16string prefix;
    if (nested) {
        const auto& begin = lines[node.beginLine];
        // The begin comment carries the same indentation as the inserted lines. With a prefix of
        // four spaces, a line indented by six comes back indented by two.
        prefix = begin.substr(0, begin.find_first_not_of(u" \t"));
    }
    std::vector<std::u16string> out;
    for (std::size_t i = node.first; i < node.last; ++i) {
        const auto& line = lines[i];
        if (line.starts_with(prefix))
            out.push_back(line.substr(prefix.size()));
        else if (Babel::trimWhite(line).empty())
            out.emplace_back();
        else
            cannotMap(node, u"its lines lost the indentation of the reference they were inserted at");
    }
    return Babel::join(out, u"\n");
}

// The block's body in the Org file made of the text tangling gives back:
// the block's indentation put back and Org syntax protected by commas.
std::u16string orgBody(const SrcBlockInfo& block, std::u16string_view plain) {
    std::u16string indentation;
    // Without "-i", tangling took the common indentation off, so the smallest one among the body's
    // nonblank lines is put back. Lines indented by two and four spaces give two spaces. With "-i"
    // the tangled text still has its own indentation.
    if (std::find(block.switches.begin(), block.switches.end(), u"-i") == block.switches.end()) {
        std::optional<std::size_t> least;
        for (const auto& line : Babel::splitLines(block.body)) {
            if (Babel::trimWhite(line).empty()) continue;
            const auto n = std::min(line.find_first_not_of(u" \t"), line.size());
            if (!least || n < *least) {
                least = n;
                indentation = line.substr(0, n);
            }
        }
    }
    // A comma goes before a leading comma, star or "#+": "* x" becomes ",* x", and ",x" becomes
    // ",,x". Without it such a line could be read as a heading or keyword of the document.
    static const Regex protect(u"^([ \\t]*)([,*]|#\\+)");
    std::u16string out;
    // An emptied region gives an empty body, not one blank line.
    if (plain.empty()) return out;
    for (auto line : Babel::splitLines(plain)) {
        if (!Babel::trimWhite(line).empty()) line = indentation + line;
        out += protect.replaceAll(line, u"$1,$2") + u"\n";
    }
    return out;
}

// Collects one replacement body per block in bodies_, keyed by the block's start, and builds the
// edits from them at the end.
class Mapper {
  public:
    Mapper(const Source& source, const std::vector<std::u16string>& edited,
           const std::vector<std::u16string>& fresh)
        : source_(source), edited_(edited), fresh_(fresh) {}

    // Handles the children first, so an edit inside an inserted block goes to that block. `entry`
    // is given for top-level regions alone, as inserted ones aren't wrapped in this file's
    // variables, prologue or epilogue.
    void map(const Node& e, const Node& f, bool nested, const Collected* entry) {
        if (!sameShape(e.children, f.children))
            cannotMap(e, u"the blocks inserted into its text aren't the ones its block inserts any more");
        for (std::size_t i = 0; i < e.children.size(); ++i)
            map(e.children[i], f.children[i], true, nullptr);
        // Comparing skeletons leaves out the children's inner lines, so an edit in a child doesn't
        // make its parent count as changed.
        if (!e.block || skeleton(e, edited_) == skeleton(f, fresh_)) return;
        const auto& block = *e.block;
        if (!e.children.empty() || holdsReferences(block, *e.params))
            cannotMap(
                e,
                u"its tangled text holds expanded noweb references; edit its block in the Org file instead");
        const std::u16string edited = regionText(e, edited_, nested);
        std::u16string plain = edited;
        if (entry) {
            // Tangling wrote the body between what its variables, prologue and
            // epilogue add; those lines must come back as they were.
            const std::u16string& whole = entry->body;
            // With :no-expand set, Tangle::body leaves out what expandBody adds, which gives the
            // bare body to look for in the whole tangled text.
            Params raw = *e.params;
            raw.single[u":no-expand"] = u"";
            const std::u16string body = Tangle::body(block, raw, source_, nullptr);
            // The "-r" switch strips coderef labels while tangling. If the body differs without
            // it, labels would be lost by writing the tangled text back.
            SrcBlockInfo withoutRefs = block;
            std::erase(withoutRefs.switches, u"-r");
            if (Tangle::body(withoutRefs, raw, source_, nullptr) != body)
                cannotMap(e, u"its block's coderef labels aren't in the tangled file");
            const auto at = whole.find(body);
            if (at == std::u16string::npos) cannotMap(e, u"its tangled text isn't its block's body");
            const std::u16string before = whole.substr(0, at);
            const std::u16string after = whole.substr(at + body.size());
            // The length is checked first so that the two parts can't overlap. If "a=1\nrun" was
            // tangled from the body "run", `before` is "a=1\n" and `after` is empty; an edited
            // "a=1\nrun fast" then gives "run fast".
            if (edited.size() < before.size() + after.size() || !edited.starts_with(before) ||
                !edited.ends_with(after))
                cannotMap(e, u"the lines its variables, prologue or epilogue add were changed");
            plain = edited.substr(before.size(), edited.size() - before.size() - after.size());
        }
        const std::u16string replacement =
            orgBody(block, Babel::trimWhite(plain).empty() ? u"" : std::u16string_view(plain));
        // The same block may stand in several regions. Unchanged copies have already returned
        // above, so one edited copy is enough, and several must agree.
        auto [found, added] = bodies_.emplace(block.range.start, std::make_pair(&block, replacement));
        if (!added && found->second.second != replacement)
            cannotMap(e, u"the tangled file holds two different edits of it");
    }

    Detangled edits() const {
        Detangled result;
        const std::u16string_view text = *source_.text;
        for (const auto& [start, entry] : bodies_) {
            const auto& [block, replacement] = entry;
            const auto lineEnd = text.find(u'\n', static_cast<std::size_t>(start));
            if (lineEnd == std::u16string_view::npos) continue;
            const auto bodyStart = lineEnd + 1;
            // The edit's range is measured by the length of the parsed body, so it is made only
            // where the document holds exactly that text.
            if (text.substr(bodyStart, block->body.size()) != block->body) continue;
            if (replacement == block->body) continue;
            const auto begin = static_cast<std::int64_t>(bodyStart);
            result.edits.push_back(
                {{begin, begin + static_cast<std::int64_t>(block->body.size())}, replacement});
            ++result.blocks;
        }
        return result;
    }

  private:
    const Source& source_;
    const std::vector<std::u16string>& edited_;
    const std::vector<std::u16string>& fresh_;
    std::map<std::int64_t, std::pair<const SrcBlockInfo*, std::u16string>> bodies_;
};

} // namespace

// The document is tangled as a whole, so one block that collect can't tangle fails the call even
// if it goes to another file.
DetangleResult detangle(std::u16string_view text, std::u16string_view path, std::u16string_view tangledPath,
                        std::u16string_view tangled, const OrgTree* tree) {
    try {
        const Source source(text, path, tree);
        const auto collected = collect(source, Scope::all());
        const std::u16string file = standardized(tangledPath);
        std::vector<const Collected*> entries;
        for (const auto& entry : collected)
            if (standardized(entry.file) == file) entries.push_back(&entry);

        std::u16string freshText;
        // run also adds shebangs and padding lines, but those lie outside the regions and the scan
        // ignores them, so the entries' own text is enough here.
        for (const auto* entry : entries)
            freshText += entry->text;
        const auto edited = linesOf(tangled);
        const auto fresh = linesOf(freshText);
        // One Scanner serves both texts, as sameShape compares the block addresses it hands out.
        Scanner scanner(source, entries);
        const auto editedRoots = scanner.scan(edited);
        const auto freshRoots = scanner.scan(fresh);
        // Must come before the loop below, which pairs the roots by index.
        if (!sameShape(editedRoots, freshRoots))
            throw Failure(
                u"The tangled file's blocks aren't the ones the Org file tangles there any more; nothing "
                u"was detangled.");
        Mapper mapper(source, edited, fresh);
        for (std::size_t i = 0; i < editedRoots.size(); ++i) {
            const auto found = std::find_if(entries.begin(), entries.end(), [&](const Collected* entry) {
                return entry->block == editedRoots[i].block;
            });
            mapper.map(editedRoots[i], freshRoots[i], false, found != entries.end() ? *found : nullptr);
        }
        // Edits are built after all regions have been mapped, so a late failure can't leave a
        // partial result.
        return mapper.edits();
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::exception& error) {
        return Failure(utf8ToUtf16(error.what()));
    }
}

} // namespace quivane::Tangle
