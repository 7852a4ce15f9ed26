#include "OrgHighlight/HighlightQueries.h"

#include "OrgHighlight/Grammars.h"

namespace quivane::HighlightQueries {

const std::unordered_map<std::string, std::string>& source() {
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> t;
        for (const Grammars::Query& q : Grammars::embeddedQueries()) t.emplace(q.name, q.text);
        // C++ is C with more: its published query covers only what C lacks.
        auto c = t.find("c"), cpp = t.find("cpp");
        if (cpp != t.end()) {
            if (c != t.end())
                cpp->second = c->second + "\n\n" + cpp->second;
            else
                t.erase(cpp);
        }
        return t;
    }();
    return table;
}

} // namespace quivane::HighlightQueries
