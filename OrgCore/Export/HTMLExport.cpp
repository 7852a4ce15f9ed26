#include "OrgCore/Export/HTMLExport.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "OrgCore/Export/CiteProcessor.h"
#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Export/Reclaimer.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/WellFormed.h"

namespace quivane::HTMLExport {

using namespace ExportText;
using namespace std::string_view_literals;

const std::u16string_view mathJaxScript =
    u"<script id=\"MathJax-script\" async src=\"https://cdn.jsdelivr.net/npm/mathjax@3/es5/tex-mml-chtml.js\"></script>";

namespace {

const char16_t* const styleSheet =
    u"body { font: 16px/1.55 -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", sans-serif; max-width: 46em; "
    u"margin: 2em auto; padding: 0 1em; color: #222; }\n"
    u"@media (prefers-color-scheme: dark) { body { background: #1d1d1f; color: #ddd; } a { color: #6cb6ff; } }\n"
    u"pre { background: rgba(127, 127, 127, 0.12); padding: 0.75em; overflow-x: auto; }\n"
    u"code { font: 0.9em ui-monospace, Menlo, monospace; }\n"
    u"table { border-collapse: collapse; } th, td { border: 1px solid rgba(127, 127, 127, 0.4); padding: 0.25em 0.6em; }\n"
    u"blockquote { margin-left: 0; padding-left: 1em; border-left: 3px solid rgba(127, 127, 127, 0.4); }\n"
    u".tag { font-size: 0.75em; padding: 0 0.3em; border-radius: 3px; background: rgba(127, 127, 127, 0.18); }\n"
    u".todo { color: #c33; } .done { color: #393; } .byline { color: #888; } .center { text-align: center; }\n"
    u"figure { margin: 1em 0; } img { max-width: 100%; }\n"
    u"#table-of-contents ul { list-style: none; padding-left: 1.2em; } #table-of-contents > div > ul { padding-left: 0; "
    u"}\n";

const char16_t* const mathJaxConfig =
    uR"js(<script>window.MathJax = { tex: { inlineMath: [['\\(', '\\)']], displayMath: [['\\[', '\\]'], ['$$', '$$']] } };</script>)js";

std::string canonical(const std::u16string& path) {
    char resolved[PATH_MAX];
    if (::realpath(utf16ToUtf8(path).c_str(), resolved)) return resolved;
    return {};
}

} // namespace

void makeWellFormed(std::u16string& html) {
    WellFormed::mend(html, WellFormed::Markup::html);
}

ExportMetadata metadata(std::u16string_view text, const OrgSettings& settings) { return ExportMetadata::read(text, settings); }

namespace {

// The page's include budget: confined to the document's folder and the
// policy's roots when the policy confines.
IncludeBudget includeBudget(const std::optional<std::u16string>& directory, const ExportPolicy& policy) {
    IncludeBudget budget;
    if (policy.confined) {
        budget.confined = true;
        if (directory) budget.allowed.push_back(canonical(*directory));
        for (const auto& root : policy.roots)
            budget.allowed.push_back(canonical(root));
    }
    return budget;
}

} // namespace

std::vector<ExportPreprocess::RefusedInclude> refusedIncludes(std::u16string_view text,
                                                              const std::optional<std::u16string>& path,
                                                              const ExportPolicy& policy) {
    const auto directory = absoluteFolderOf(path);
    return ExportPreprocess::refusedIncludes(text, directory, includeBudget(directory, policy));
}

std::vector<std::u16string> unreadableFiles(std::u16string_view text, const std::optional<std::u16string>& path) {
    const auto directory = absoluteFolderOf(path);
    auto out = ExportPreprocess::unreadableIncludes(text, directory, 0);
    for (auto& b : CiteProcessor::unreadableBibliographies(text, directory))
        if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(std::move(b));
    return out;
}

namespace {
// Hands a renderer that served a large document to the reclaimer's thread,
// which frees its tree and facts while the page is finished and returned.
// What the caller's policy lent it goes first: only memory the renderer
// owns may be freed there.
void reclaim(std::unique_ptr<HTMLRenderer> renderer, std::size_t units) {
    if (units < Reclaimer::largeExport) return;
    renderer->headingWithID = nullptr;
    Reclaimer::later([gone = std::shared_ptr<HTMLRenderer>(std::move(renderer))] {});
}

std::u16string renderPage(std::u16string_view text, std::u16string_view fallbackTitle, const OrgSettings& settings,
                          const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now,
                          bool bodyOnly, const std::optional<HTMLCodeStyle>& codeStyle, std::u16string_view language,
                          const ExportPolicy& policy) {
    const auto directory = absoluteFolderOf(path);
    IncludeBudget budget = includeBudget(directory, policy);
    // Most documents include nothing and name no attachment, and a document
    // is often megabytes long: each rewrite copies the text only when it has
    // something to rewrite, and otherwise the caller's text is read in place.
    std::optional<std::u16string> rewritten;
    const auto current = [&]() -> std::u16string_view { return rewritten ? std::u16string_view(*rewritten) : text; };
    if (containsCaseless(text, u"#+INCLUDE:"))
        rewritten = ExportPreprocess::includes(std::u16string(text), directory, 0, std::nullopt, &budget);
    if (auto expanded = ExportPreprocess::expandedMacros(current(), path, now, settings.setupKeywords))
        rewritten = std::move(*expanded);
    if (path && current().find(u"attachment:") != std::u16string_view::npos)
        rewritten = ExportPreprocess::attachments(std::u16string(current()), path, settings);
    const std::u16string_view text3 = current();
    // The setup lines read first, as if they opened the text; without any the
    // text is read where it is.
    auto options = settings.setupKeywords.empty()
                       ? ExportOptions::parse(text3, ExportOptions::org())
                       : ExportOptions::parse(settings.setupKeywords + std::u16string(text3), ExportOptions::org());
    if (policy.confined) options.htmlHead.clear();
    const auto meta = metadata(text3, settings);
    const std::u16string title = meta.title ? *meta.title : std::u16string(fallbackTitle);

    auto owned = std::make_unique<HTMLRenderer>(settings, options);
    HTMLRenderer& renderer = *owned;
    renderer.codeStyle = codeStyle;
    renderer.language = meta.language ? *meta.language : std::u16string(language);
    renderer.confined = policy.confined;
    renderer.headingWithID = policy.headingWithID;
    renderer.directory = directory;
    renderer.inTitle = true;
    const auto titleHTML = renderer.inlineString(title);
    renderer.inTitle = false;
    renderer.citations = CiteProcessor::make(text3, directory);

    std::u16string titleBlock;
    if (options.title) titleBlock = u"<h1 class=\"title\">" + titleHTML + u"</h1>\n";
    std::vector<std::u16string> byline;
    if (options.author && meta.author && !meta.author->empty()) byline.push_back(HTMLRenderer::escape(*meta.author));
    if (options.date && meta.date && !meta.date->empty()) byline.push_back(HTMLRenderer::escape(*meta.date));
    if (!byline.empty()) titleBlock += u"<p class=\"byline\">" + join(byline, u" \u00B7 ") + u"</p>\n";

    std::optional<std::u16string> withNotes;
    if (renderer.citations)
        withNotes = renderer.citations->inliningNotes(CiteProcessor::removingNocite(std::u16string(text3)));
    const std::u16string_view text4 = withNotes ? std::u16string_view(*withNotes) : text3;
    // The page is assembled around the body in place: the body is nearly
    // all of it, and its reserve usually holds the head as well.
    auto html = renderer.document(text4);
    const auto toc = renderer.tableOfContents();
    const std::u16string pageLanguage = std::move(renderer.language);
    const bool hasMath = renderer.hasMath;
    reclaim(std::move(owned), text4.size());
    if (bodyOnly) {
        html.insert(0, toc);
        makeWellFormed(html);
        return html;
    }
    std::u16string head;
    head.reserve(toc.size() + titleBlock.size() + 4096);
    head += u"<!DOCTYPE html>\n<html lang=\""sv;
    head += HTMLRenderer::escape(pageLanguage);
    head += u"\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, "
            u"initial-scale=1\">\n<title>";
    head += HTMLRenderer::escape(title);
    head += u"</title>\n<style>\n"sv;
    head += styleSheet;
    if (codeStyle) head += codeStyle->css;
    head += u"</style>\n"sv;
    for (const auto& line : options.htmlHead) head += line + u"\n";
    if (hasMath && !policy.confined) {
        head += mathJaxConfig;
        head += u"\n"sv;
        head += mathJaxScript;
        head += u"\n"sv;
    }
    head += u"</head>\n<body>\n"sv;
    head += titleBlock;
    head += toc;
    html.insert(0, head);
    html += u"</body>\n</html>\n"sv;
    makeWellFormed(html);
    return html;
}

// The text with its line ends decoded. Most files hold no CR at all: their
// text is then read where it is instead of being copied, which for a large
// document is a copy of megabytes.
struct DecodedText {
    std::u16string_view original;
    std::optional<std::u16string> owned;
    operator std::u16string_view() const { return owned ? std::u16string_view(*owned) : original; }
};
DecodedText withoutCarriageReturns(std::u16string_view text) {
    DecodedText d{text, std::nullopt};
    if (findUnit(text, u'\r') != std::u16string_view::npos)
        d.owned = ExportPreprocess::decodedLineEnds(std::u16string(text));
    return d;
}

// The document as one escaped listing: what a page shows when a pattern
// gave up on pathological input, so that an export always yields a page.
std::u16string plainPage(std::u16string_view text, std::u16string_view title, bool bodyOnly) {
    auto body = u"<pre>" + HTMLRenderer::escape(text) + u"</pre>\n";
    if (!bodyOnly)
        body = u"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + HTMLRenderer::escape(title) +
               u"</title>\n</head>\n<body>\n" + body + u"</body>\n</html>\n";
    makeWellFormed(body);
    return body;
}
} // namespace

std::u16string page(std::u16string_view text, std::u16string_view fallbackTitle, const OrgSettings& settings,
                    const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now, bool bodyOnly,
                    const std::optional<HTMLCodeStyle>& codeStyle, std::u16string_view language,
                    const ExportPolicy& policy) {
    // CR LF files read as their LF form, so no CR reaches the page.
    const auto decoded = withoutCarriageReturns(text);
    try {
        return renderPage(decoded, fallbackTitle, settings, path, now, bodyOnly, codeStyle, language, policy);
    } catch (const RegexError&) {
        return plainPage(decoded, fallbackTitle, bodyOnly);
    }
}

std::u16string body(std::u16string_view text, const OrgSettings& settings) {
    const auto decoded = withoutCarriageReturns(text);
    try {
        auto renderer = std::make_unique<HTMLRenderer>(settings, ExportOptions::orgo());
        auto out = renderer->document(decoded);
        reclaim(std::move(renderer), std::u16string_view(decoded).size());
        makeWellFormed(out);
        return out;
    } catch (const RegexError&) {
        return plainPage(decoded, u"", true);
    }
}

} // namespace quivane::HTMLExport
