#include <gtest/gtest.h>

#include "OrgApp/Import/EmacsImportRows.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using Change = EmacsImport::Change;
using Kind = EmacsImportRow::Kind;

std::vector<std::string> shown(const std::vector<EmacsImportRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        const char* kind = r.kind == Kind::section   ? "#"
                           : r.kind == Kind::item    ? (r.checked ? "[x]" : "[ ]")
                           : r.kind == Kind::problem ? "!"
                                                     : "-";
        out.push_back(std::string(kind) + " " + utf16ToUtf8(r.text) +
                      (r.detail.empty() ? "" : " / " + utf16ToUtf8(r.detail)));
    }
    return out;
}

TEST(EmacsImportRows, SectionsItemsAndWhatIsNotImported) {
    EmacsImport r;
    r.items = {
        {1, u"Doom Emacs", u"keymap = \"doom\"", u"", Change::Setting{u"keymap", TOML::Value(u"doom")}},
        {2, u"same", u"same", u"", Change::Setting{u"a", TOML::Value(true)}},
        {3, u"org-directory", u"add folder ~/org", u"init.el:2", Change::Folder{u"~/org"}},
        {4, u"p", u"config.toml [[publish]] p", u"init.el:9", Change::Publish{u"p", u""}}};
    r.problems = {u"Can't read /x/custom.el"};
    r.unsupported = {{5, u"org-foo", u"no counterpart", u"init.el:3"}};
    r.unreadable = {{6, u"org-bar", u"worked out when Emacs runs: (f)", u"init.el:4"}};
    const std::set<std::int64_t> selected{1, 3};
    EXPECT_EQ(shown(emacsImportRows(r, r.groups(true), selected)),
              (std::vector<std::string>{
                  "# Settings", "[x] keymap = \"doom\" / Doom Emacs", "[ ] same", "# Folders",
                  "[x] add folder ~/org / org-directory \u00B7 init.el:2", "# Publishing projects",
                  "[ ] config.toml [[publish]] p / p \u00B7 init.el:9", "# Not imported",
                  "! Can't read /x/custom.el", "- org-foo / no counterpart \u00B7 init.el:3",
                  "- org-bar / worked out when Emacs runs: (f) \u00B7 init.el:4"}));
    EXPECT_TRUE(emacsImportRows(EmacsImport(), {}, {}).empty());
    EmacsImport problemsOnly;
    problemsOnly.problems = {u"Can't read /x"};
    EXPECT_EQ(shown(emacsImportRows(problemsOnly, {}, {})),
              (std::vector<std::string>{"# Not imported", "! Can't read /x"}));
}

} // namespace
} // namespace quivane
