#pragma once

// A block's header arguments merged from every layer: the caller's defaults,
// the language's defaults, header-args properties of the file and of the
// headings above, the #+begin_src line, #+HEADER: lines and call arguments.

#include "OrgCore/Config/Sexp.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Semantic/SrcBlockInfo.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quivane::Babel {

using Layer = std::vector<std::pair<std::u16string, std::u16string>>;

struct Params {
    // The :results words in force, the most recently given first.
    std::vector<std::u16string> results{u"replace"};
    // Every other key (lower case, with its colon) to its value in force.
    std::map<std::u16string, std::u16string> single;
    // The :var assignments in force, one per name, in the order each was last given.
    std::vector<std::pair<std::u16string, std::u16string>> vars;
    std::optional<std::u16string> wrap;
    // Keys whose value is a Lisp form still to evaluate; keys written quoted.
    std::set<std::u16string> lisp;
    std::set<std::u16string> quoted;
    // Lisp values evaluated in process to something other than a string or number.
    std::map<std::u16string, Sexp> evaluated;
    // Every (key, value) pair that was merged, layer by layer, as written: what
    // the user confirms before a run.
    Layer merged;

    Params() = default;
    // Throws Failure for a :var assignment without "=".
    Params(const SrcBlockInfo& block, const DocumentModel& model, std::u16string_view text, const Layer& defaults,
           const std::vector<Layer>& extra, bool isInline);

    const std::u16string* get(const std::u16string& key) const;
    bool has(const std::u16string& key) const { return single.count(key) > 0; }
    bool hasResult(std::u16string_view word) const;

    void merge(const std::u16string& key, std::u16string value);
    // Evaluates the Lisp-valued arguments in process; `file` is the document's path.
    void evaluateLisp(const std::optional<std::u16string>& file);

    static Layer parse(std::u16string_view text);
    static std::vector<std::u16string> splitVars(std::u16string_view value);
    static std::u16string unescape(std::u16string_view text);
    // The header-args and header-args:LANGUAGE layers for a block under a heading.
    static std::vector<Layer> propertyLayers(std::u16string_view language, std::optional<std::int64_t> heading,
                                             const DocumentModel& model);
    static const std::vector<std::vector<std::u16string>>& resultGroups();
};

// The "java" defaults; every other language has none.
const Layer& languageDefaults(std::u16string_view language);

} // namespace quivane::Babel
