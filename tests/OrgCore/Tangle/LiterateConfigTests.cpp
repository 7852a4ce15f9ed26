#include "OrgCore/Babel/LiterateConfig.h"

#include "tests/OrgCore/Tangle/TangleTesting.h"

#include <gtest/gtest.h>

namespace quivane {
namespace {

TEST(LiterateConfig, BodyLinesKeepTheirLineNumbers) {
    EXPECT_EQ(Tangle::literateLisp(u"Just text"), u"");
    EXPECT_EQ(Tangle::literateLisp(u"a\nb\n"), u"\n\n");
    const std::u16string text =
        u"#+title: Config\n\n#+begin_src emacs-lisp\n(setq a 1)\n(setq b 2)\n#+end_src\n"
        u"* COMMENT Old\n#+begin_src elisp\n(old)\n#+end_src\n"
        u"* Stored :ARCHIVE:\n#+begin_src elisp\n(stored)\n#+end_src\n"
        u"* Live\n#+begin_src elisp :tangle no\n(off)\n#+end_src\n"
        u"#+begin_src scheme\n(other)\n#+end_src\n"
        u"#+begin_src lisp\n(other)\n#+end_src\n"
        u"#+begin_src elisp :var a\n(bad)\n#+end_src\n"
        u"#+begin_src elisp :tangle init.el\n  (indented)\n#+end_src";
    const auto lisp = Tangle::literateLisp(text);
    std::vector<std::u16string> expected(
        static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n')) + 1);
    expected[3] = u"(setq a 1)";
    expected[4] = u"(setq b 2)";
    expected[expected.size() - 2] = u"  (indented)";
    std::u16string joined;
    for (std::size_t i = 0; i < expected.size(); ++i)
        joined += (i ? u"\n" : u"") + expected[i];
    EXPECT_EQ(lisp, joined);
}

TEST(LiterateConfig, ComputedTangleIsNotTangled) {
    const std::u16string text = u"#+begin_src elisp :tangle (if (eq system-type 'darwin) \"yes\" \"no\")\n(a)\n"
                                u"#+end_src\n#+begin_src elisp :tangle \"init.el\"\n(b)\n#+end_src\n";
    EXPECT_EQ(Tangle::literateLisp(text), u"\n\n\n\n(b)\n\n");
}

TEST(LiterateConfig, FileWideTangleNo) {
    const std::u16string text = u"#+PROPERTY: header-args :tangle no\n#+begin_src elisp\n(a)\n#+end_src\n"
                                u"#+begin_src elisp :tangle yes\n(b)\n#+end_src\n";
    EXPECT_EQ(Tangle::literateLisp(text), u"\n\n\n\n\n(b)\n\n");
}

} // namespace
} // namespace quivane
