#include "OrgCore/Babel/LiterateConfig.h"

#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Babel/TangleText.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"

#include <algorithm>

namespace quivane::Tangle {

std::u16string literateLisp(std::u16string_view text) {
    const DocumentModel model(OrgParser::parse(text, OrgSettings::defaults()));
    std::vector<std::u16string> output(Babel::splitLines(text).size());
    std::size_t line = 0;
    std::int64_t counted = 0; // the offset `line` was counted up to
    for (const auto& block : model.srcBlocks) {
        if (block.language != u"emacs-lisp" && block.language != u"elisp") continue;
        if (excluded(block, model)) continue;
        try {
            const Babel::Params params(block, model, text, {{u":tangle", u"yes"}}, {}, false);
            const auto* tangle = params.get(u":tangle");
            if (tangle && *tangle == u"no") continue;
            // A computed :tangle is Lisp only running Emacs would answer, and a
            // configuration is read, never run: such a block stays out.
            if (params.lisp.count(u":tangle")) continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto start =
            std::clamp<std::int64_t>(block.range.start, 0, static_cast<std::int64_t>(text.size()));
        line += static_cast<std::size_t>(std::count(text.begin() + counted, text.begin() + start, u'\n'));
        counted = start;
        const auto body = Babel::splitLines(block.body());
        for (std::size_t i = 0; i < body.size() && line + 1 + i < output.size(); ++i)
            output[line + 1 + i] = body[i];
    }
    return Babel::join(output, u"\n");
}

} // namespace quivane::Tangle
