#include "OrgCore/Babel/BabelNoweb.h"

#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace quivane::Babel {

namespace {

constexpr int deepest = 31;

[[noreturn]] void nestsTooDeeply() { throw Failure(u"Noweb references nest too deeply"); }
[[noreturn]] void overBudget() { throw Failure(u"Noweb references expand to more than 16 MB; nothing was run."); }

// Appends while keeping the result within the budget.
void append(std::u16string& out, std::u16string_view piece) {
    if (out.size() + piece.size() > nowebBudget) overBudget();
    out += piece;
}

bool anyWord(const std::u16string* value, std::initializer_list<std::u16string_view> words) {
    if (!value) return false;
    for (const auto& word : splitWhite(*value))
        if (std::find(words.begin(), words.end(), word) != words.end()) return true;
    return false;
}

bool commentedTitle(std::u16string_view title) {
    return title == u"COMMENT" || title.substr(0, 8) == u"COMMENT ";
}

// One block's expansion and how many levels of nested expansion it took.
struct Expanded {
    std::u16string text;
    int height = 0;
};

// One top-level expansion. Everything it learns about the document (block
// parameters, names, expansions of referenced blocks) is kept for its length
// only, so a block referenced many times is expanded once.
class Expander {
public:
    Expander(const DocumentModel& model, std::u16string_view text, bool tangling, const NowebLinks* links)
        : model_(model), text_(text), tangling_(tangling), links_(links && links->link && links->comment ? links : nullptr) {}

    Expanded expand(const SrcBlockInfo& block, const Params& params, int depth) {
        if (depth > deepest) nestsTooDeeply();
        const std::u16string body = normalizedBody(block);
        if (body.find(u"<<") == std::u16string::npos) return {body, 0};
        const auto* prefixValue = params.get(u":noweb-prefix");
        const bool prefixed = !prefixValue || (*prefixValue != u"no" && *prefixValue != u"nil");
        const auto* comments = params.get(u":comments");
        const bool linked = tangling_ && links_ && comments && *comments == u"noweb";
        const std::u16string language = block.language.value_or(u"");

        // The name ends at the first ">>" after a character other than a blank:
        // the optional tail is lazy too, or a line with two references would
        // read as one name running to the last ">>".
        static const Regex reference(u"(.*?)(<<([^ \\t\\n](?:.*?[^ \\t\\n])?" u"?)>>)");
        Expanded out;
        std::size_t copied = 0;
        for (const auto& match : reference.findAll(body)) {
            const auto open = static_cast<std::size_t>(match.start(2));
            append(out.text, std::u16string_view(body).substr(copied, open - copied));
            const std::u16string name(match.group(body, 3));
            const std::u16string_view prefix = match.group(body, 1);
            Expanded inserted = expansionOf(name, block, params, language, linked, depth);
            if (inserted.height >= 0) out.height = std::max(out.height, inserted.height + 1);
            insert(out.text, inserted.text, prefixed ? std::optional(prefix) : std::nullopt);
            copied = static_cast<std::size_t>(match.end());
        }
        append(out.text, std::u16string_view(body).substr(copied));
        return out;
    }

private:
    // Every inserted line after the first carries the text in front of the reference.
    static void insert(std::u16string& out, std::u16string_view expansion, std::optional<std::u16string_view> prefix) {
        if (!prefix) {
            append(out, expansion);
            return;
        }
        std::size_t start = 0;
        for (std::size_t i = 0; i <= expansion.size(); ++i) {
            if (i < expansion.size() && expansion[i] != u'\n' && expansion[i] != u'\r') continue;
            if (start > 0) {
                append(out, u"\n");
                append(out, *prefix);
            }
            append(out, expansion.substr(start, i - start));
            start = i + 1;
        }
    }

    // The expansion of one reference; a height of -1 means no nested expansion took place.
    Expanded expansionOf(const std::u16string& name, const SrcBlockInfo& expanding, const Params& expandingParams,
                         const std::u16string& language, bool linked, int depth) {
        static const Regex call(u"\\(.*\\)");
        if (call.contains(name))
            throw Failure(u"Noweb references that run a block (" + name + u") aren't supported yet; nothing was run.");
        if (auto heading = headingWithId(name)) return {headlineBody(*heading, model_, text_), -1};

        if (auto index = namedBlock(name); index && !underComment(model_.srcBlocks[*index])) {
            const SrcBlockInfo& block = model_.srcBlocks[*index];
            const Params& params = paramsOf(*index);
            Expanded e = referenced(*index, depth);
            if (linked) e.text = wrapped(e.text, links_->link(block, params), language);
            return e;
        }

        Expanded joined{{}, -1};
        bool first = true;
        const std::u16string* separator = nullptr;
        for (const auto& [index, ref] : contributors()) {
            if (ref != name) continue;
            const SrcBlockInfo& block = model_.srcBlocks[index];
            const Params& params = paramsOf(index);
            Expanded e = referenced(index, depth);
            if (linked) {
                if (block.name) {
                    e.text = wrapped(e.text, links_->link(block, params), language);
                } else {
                    auto pair = links_->link(expanding, expandingParams);
                    if (auto cut = pair.first.find(u"]["); cut != std::u16string::npos)
                        pair.first = pair.first.substr(0, cut) + u"][]]";
                    pair.second = u" ends here";
                    e.text = wrapped(e.text, pair, language);
                }
            }
            if (!first) append(joined.text, separator ? std::u16string_view(*separator) : std::u16string_view(u"\n"));
            append(joined.text, e.text);
            joined.height = std::max(joined.height, e.height);
            separator = params.get(u":noweb-sep");
            first = false;
        }
        return joined;
    }

    // A referenced block's text: expanded by its own :noweb, or its normalised body.
    Expanded referenced(std::size_t index, int depth) {
        const SrcBlockInfo& block = model_.srcBlocks[index];
        const Params& params = paramsOf(index);
        const auto* noweb = params.get(u":noweb");
        if (!(tangling_ ? nowebTangles(noweb) : nowebEvaluates(noweb))) return {normalizedBody(block), -1};
        if (auto known = expanded_.find(index); known != expanded_.end()) {
            // Expanding it again here would reach this depth.
            if (depth + 1 + known->second.height > deepest) nestsTooDeeply();
            return known->second;
        }
        Expanded e = expand(block, params, depth + 1);
        expanded_.emplace(index, e);
        return e;
    }

    std::u16string wrapped(const std::u16string& inner, const std::pair<std::u16string, std::u16string>& pair,
                           const std::u16string& language) {
        const std::u16string begin = trimWhite(links_->comment(pair.first, language));
        const std::u16string end = trimWhite(links_->comment(pair.second, language));
        std::u16string out;
        append(out, begin);
        append(out, u"\n");
        append(out, inner);
        append(out, u"\n");
        append(out, end);
        return out;
    }

    const Params& paramsOf(std::size_t index) {
        auto found = params_.find(index);
        if (found == params_.end())
            found = params_.emplace(index, Params(model_.srcBlocks[index], model_, text_, {}, {}, false)).first;
        return found->second;
    }

    bool underComment(const SrcBlockInfo& block) const {
        if (!block.heading) return false;
        if (commentedTitle(model_.headings[static_cast<std::size_t>(*block.heading)].title)) return true;
        for (auto ancestor : model_.ancestors(*block.heading))
            if (commentedTitle(model_.headings[static_cast<std::size_t>(ancestor)].title)) return true;
        return false;
    }

    std::optional<std::size_t> namedBlock(const std::u16string& name) {
        if (!names_) {
            names_.emplace();
            for (std::size_t i = 0; i < model_.srcBlocks.size(); ++i)
                if (model_.srcBlocks[i].name) names_->emplace(*model_.srcBlocks[i].name, i);
        }
        auto found = names_->find(name);
        if (found == names_->end()) return std::nullopt;
        return found->second;
    }

    std::optional<std::int64_t> headingWithId(const std::u16string& name) {
        if (!ids_) {
            ids_.emplace();
            for (std::size_t i = 0; i < model_.headings.size(); ++i)
                for (const auto& property : model_.headings[i].properties()) {
                    const std::u16string key = toUpperFull(property.key);
                    if (key == u"ID") ids_->emplace(property.value, static_cast<std::int64_t>(i));
                    if (key == u"CUSTOM_ID") ids_->emplace(u"#" + property.value, static_cast<std::int64_t>(i));
                }
        }
        auto found = ids_->find(name);
        if (found == ids_->end()) return std::nullopt;
        return found->second;
    }

    // The blocks outside commented headings that contribute to a name, with that name.
    const std::vector<std::pair<std::size_t, std::u16string>>& contributors() {
        if (contributors_) return *contributors_;
        contributors_.emplace();
        // Only a document that mentions the key can have contributing blocks.
        static const Regex key(u"noweb-ref", Regex::caseInsensitive);
        if (!key.contains(text_)) return *contributors_;
        for (std::size_t i = 0; i < model_.srcBlocks.size(); ++i) {
            if (underComment(model_.srcBlocks[i])) continue;
            if (const auto* ref = paramsOf(i).get(u":noweb-ref")) contributors_->emplace_back(i, *ref);
        }
        return *contributors_;
    }

    const DocumentModel& model_;
    std::u16string_view text_;
    bool tangling_;
    const NowebLinks* links_;
    std::map<std::size_t, Params> params_;
    std::map<std::size_t, Expanded> expanded_;
    std::optional<std::map<std::u16string, std::size_t>> names_;
    std::optional<std::map<std::u16string, std::int64_t>> ids_;
    std::optional<std::vector<std::pair<std::size_t, std::u16string>>> contributors_;
};

} // namespace

std::u16string expandNoweb(const SrcBlockInfo& block, const Params& params, const DocumentModel& model,
                           std::u16string_view text, bool tangling, int depth, const NowebLinks* links) {
    return Expander(model, text, tangling, links).expand(block, params, depth).text;
}

bool nowebEvaluates(const std::u16string* value) {
    return anyWord(value, {u"yes", u"no-export", u"strip-export", u"eval", u"strip-tangle"});
}

bool nowebTangles(const std::u16string* value) {
    return anyWord(value, {u"yes", u"tangle", u"no-export", u"strip-export", u"strip-tangle"});
}

std::u16string headlineBody(std::int64_t heading, const DocumentModel& model, std::u16string_view text) {
    if (heading < 0 || heading >= static_cast<std::int64_t>(model.headings.size())) return {};
    const auto& info = model.headings[static_cast<std::size_t>(heading)];
    const auto bounded = [&](std::int64_t at) {
        return static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(text.size())));
    };
    auto lineAfter = [&](std::size_t at) {
        const auto end = text.find(u'\n', at);
        return end == std::u16string_view::npos ? text.size() : end + 1;
    };
    std::size_t start = lineAfter(bounded(info.headingRange.start));
    static const Regex planning(u"^[ \\t]*(CLOSED|DEADLINE|SCHEDULED):", Regex::multiline);
    if (start < text.size() && planning.matchAt(text, static_cast<std::int64_t>(start))) start = lineAfter(start);
    static const Regex drawer(
        u"^[ \\t]*:PROPERTIES:[ \\t]*\\n(?:[ \\t]*:\\S+:(?:[ \\t].*)?[ \\t]*\\n)*?[ \\t]*:END:[ \\t]*$",
        Regex::caseInsensitive | Regex::multiline);
    if (start < text.size())
        if (auto match = drawer.matchAt(text, static_cast<std::int64_t>(start)))
            start = lineAfter(static_cast<std::size_t>(match->end()));
    std::size_t end = text.size();
    if (heading + 1 < static_cast<std::int64_t>(model.headings.size()))
        end = bounded(model.headings[static_cast<std::size_t>(heading + 1)].headingRange.start);
    if (end <= start) return {};
    return trimWhite(text.substr(start, end - start));
}

} // namespace quivane::Babel
