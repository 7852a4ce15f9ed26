/*
 * Finds what starts at an offset and answers with the word that decides its export. Source blocks
 * are looked up first, then the line is tested for a call keyword, and only other lines are
 * searched for inline calls and inline blocks. Blocks of both sorts go through one shared choice,
 * while calls can only give results or none. Header arguments that can't be read don't stop an
 * export; a default is used or nothing is returned.
 */
#include "OrgCore/Babel/BabelExports.h"

#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

#include <algorithm>

namespace quivane::Babel {

namespace {

// The header argument wins, in lower case. Otherwise the language table is asked if `languages` is
// set: a dot block then gives results, but code when it is off. The language is compared exactly
// as written.
std::u16string choice(const Params* params, const std::optional<std::u16string>& language, bool languages) {
    if (params) {
        if (const auto* value = params->get(u":exports")) return toLowerFull(*value);
    }
    if (language && languages) {
        const auto found = languageExports().find(*language);
        return found != languageExports().end() ? found->second : u"code";
    }
    return u"code";
}

bool inlineCallStartsAt(std::int64_t offset, const OrgTree& tree) {
    const SyntaxNode root = tree.root();
    if (root.kind() == SyntaxKind::inlineBabelCall && root.range().start == offset) return true;
    for (const auto& node : root.descendants())
        if (node.kind() == SyntaxKind::inlineBabelCall && node.range().start == offset) return true;
    return false;
}

} // namespace

const std::map<std::u16string, std::u16string>& languageExports() {
    static const std::map<std::u16string, std::u16string> table{
        {u"dot", u"results"},     {u"plantuml", u"results"}, {u"ditaa", u"results"},
        {u"gnuplot", u"results"}, {u"latex", u"results"},    {u"lilypond", u"results"},
    };
    return table;
}

std::optional<std::u16string> exports(std::int64_t offset, const OrgTree& tree, const DocumentModel& model,
                                      std::u16string_view text, bool languages) {
    for (const auto& block : model.srcBlocks) {
        if (block.range.start != offset) continue;
        std::optional<Params> params;
        // If the arguments can't be read, `params` stays empty and the block is treated as one
        // without :exports.
        try {
            params.emplace(block, model, text, Layer{}, std::vector<Layer>{}, false);
        } catch (const std::exception&) {
        }
        return choice(params ? &*params : nullptr, block.language, languages);
    }
    const auto at =
        static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
    // The search starts one before `at`, so a newline at the offset itself counts as the end of
    // this line and not of the previous one. At 0 there is nothing before to search.
    const std::size_t lineStart = at == 0 ? 0 : [&] {
        const auto found = text.rfind(u'\n', at - 1);
        return found == std::u16string_view::npos ? std::size_t(0) : found + 1;
    }();
    std::size_t lineEnd = text.find(u'\n', at);
    if (lineEnd == std::u16string_view::npos) lineEnd = text.size();
    static const Regex callLine(u"^[ \\t]*#\\+CALL:", Regex::caseInsensitive);
    if (!callLine.matchAt(text.substr(lineStart, lineEnd - lineStart), 0)) {
        if (inlineCallStartsAt(offset, tree)) return u"results";
        try {
            const auto found = inlineAt(offset, tree, model, text);
            if (found && found->block.range.start == offset)
                return choice(&found->params, found->block.language, languages);
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    std::optional<Call> call;
    try {
        call = callAt(offset, model, text);
    } catch (const std::exception&) {
    }
    if (call) {
        if (const auto* value = call->params.get(u":exports")) {
            const std::u16string word = toLowerFull(*value);
            // A call's code isn't an option here, so `:exports code` gives none, just as `:exports
            // none` does.
            return word == u"both" || word == u"results" ? u"results" : u"none";
        }
    }
    return u"results";
}

} // namespace quivane::Babel
