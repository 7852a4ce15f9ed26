#include "OrgPresentation/Display/StartupDisplay.h"

#include <algorithm>
#include <future>
#include <thread>

#include "OrgCore/Commands/Outline/InlineImages.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::Presentation {

namespace {

std::vector<std::u16string> loweredWords(const OrgTree& tree) {
    std::vector<std::u16string> words;
    for (const auto& w : tree.settings().startup)
        words.push_back(toLowerFull(w));
    return words;
}

bool contains(const std::vector<std::u16string>& words, std::u16string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Present words decide whatever their order; "on" wins over "off".
bool flag(const std::vector<std::u16string>& words, std::u16string_view on, std::u16string_view off,
          bool option) {
    if (contains(words, on)) return true;
    if (contains(words, off)) return false;
    return option;
}

// From this length on, a second thread costs less than it saves.
constexpr std::int64_t sideBySideLength = 1'000'000;

} // namespace

StartupDisplay startupDisplay(const OrgTree& tree, const EditingOptions& options) {
    const auto words = loweredWords(tree);
    StartupDisplay display;
    // The folds read the outline and the wrappers every drawer and block:
    // two walks of their own, side by side for a large document.
    const auto wrappers = [&] { return startupWrappers(tree, options.hideDrawerStartup, options.hideBlockStartup); };
    std::future<std::vector<Wrapper>> wrappersLater;
    if (tree.green() && tree.green()->length() >= sideBySideLength && std::thread::hardware_concurrency() > 1)
        wrappersLater = std::async(std::launch::async, wrappers);
    // Properties only refine a fold the document asked for.
    if (auto folds = detail::startupFolds(tree, !contains(words, u"showeverything")))
        display.folds = std::move(*folds);
    display.wrappers = wrappersLater.valid() ? wrappersLater.get() : wrappers();
    for (const auto& w : display.wrappers)
        display.folds.wrapperFolds.insert(w.start);
    display.indented = flag(words, u"indent", u"noindent", options.startupIndented);
    display.hideStars = flag(words, u"hidestars", u"showstars", options.hideLeadingStars);
    display.inlineImages = InlineImages::startup(tree).value_or(options.startupWithInlineImages);
    display.alignTables =
        contains(words, u"align") || (options.startupAlignAllTables && !contains(words, u"noalign"));
    display.truncated = options.startupTruncated;
    display.latexPreview = startupLatexPreview(tree).value_or(options.startupWithLatexPreview);
    return display;
}

std::optional<bool> startupLatexPreview(const OrgTree& tree) {
    std::optional<bool> result;
    for (const auto& w : loweredWords(tree)) {
        if (w == u"latexpreview")
            result = true;
        else if (w == u"nolatexpreview")
            result = false;
    }
    return result;
}

} // namespace quivane::Presentation
