#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "OrgCore/Support/Utf.h"
#include "Quivane/Window/FileTypes.h"

namespace quivane {
namespace {

TEST(FileTypes, LanguageFromExtensionOrShellStartUpName) {
    const struct {
        const char16_t* path;
        std::optional<std::u16string> language;
    } cases[] = {
        {u"/w/garden.py", u"python"},
        {u"/w/GARDEN.PY", u"python"},      // extensions in any letter case
        {u"/w/init.el", u"emacs-lisp"},
        {u"/w/a.tar.hpp", u"cpp"},         // only the last extension counts
        {u"/w/run.Bash", u"sh"},
        {u"/w/conf.yml", u"yaml"},
        {u"/home/me/.bashrc", u"sh"},       // start-up files by name, exactly as written
        {u"/home/me/zshrc", u"sh"},
        {u"/home/me/.Profile", std::nullopt},
        {u"/w/.zsh", std::nullopt},         // a hidden name has no extension
        {u"/w/notes.txt", std::nullopt},
        {u"/w/Makefile", std::nullopt},
        {u"/w.py/readme", std::nullopt},    // a dot in a folder is no extension
    };
    for (const auto& c : cases) EXPECT_EQ(FileTypes::language(c.path), c.language) << utf16ToUtf8(c.path);
}

} // namespace
} // namespace quivane
