#include "OrgCore/Config/Elisp.h"

namespace quivane {

// The definition, binding, pattern and loop forms of the library come here;
// until they exist every other name is a function call.
std::optional<Sexp> Elisp::moreSpecial(const std::u16string&, std::span<const Sexp>) { return std::nullopt; }

std::optional<Sexp> Elisp::afterInPlace(const std::u16string& name, const std::vector<Sexp>& args,
                                        const Sexp& result) {
    if (name == u"sort") {
        if (args.size() == 2) return result;
        for (std::size_t i = 1; i + 1 < args.size(); i += 2)
            if (args[i].isSymbolNamed(u":in-place") && !isNil(args[i + 1])) return result;
        return std::nullopt;
    }
    if (name == u"nreverse") {
        if (args.empty()) return std::nullopt;
        const Sexp& first = args[0];
        if (isNil(first)) return std::nullopt;
        if (first.isList()) return Sexp::list({first.items()[0]});
        return result;
    }
    if (name == u"delete-dups") return result;
    return std::nullopt;
}

} // namespace quivane
