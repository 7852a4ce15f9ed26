#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quivane {

// One publishing project of config.toml: a folder of sources, the folder
// they are published into, which files belong to it and the publishing
// functions that turn each file into output.
struct PublishProject {
    std::u16string name;
    std::u16string baseDirectory;          // absolute after reading
    std::u16string publishingDirectory;    // absolute after reading
    std::u16string baseExtension = u"org"; // an Emacs regular expression, or "any"
    bool recursive = false;
    std::optional<std::u16string> exclude; // an Emacs regular expression
    std::vector<std::u16string> include;
    std::vector<std::u16string> publishingFunctions = {u"org-html-publish-to-html"};
    bool autoSitemap = false;
    std::u16string sitemapFilename = u"sitemap.org";
    std::optional<std::u16string> sitemapTitle;
    std::u16string sitemapStyle = u"tree";
    std::u16string sitemapSortFiles = u"alphabetically";
    std::u16string sitemapSortFolders = u"ignore";
    bool sitemapIgnoreCase = false;
    bool bodyOnly = false;
    // A project with components publishes nothing of its own.
    std::vector<std::u16string> components;

    explicit PublishProject(std::u16string name) : name(std::move(name)) {}

    // The publishing functions the system knows, in their fixed order.
    static const std::vector<std::u16string>& functions();

    bool operator==(const PublishProject&) const = default;
};

} // namespace quivane
