#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "OrgCore/Commands/Tangle/Tangle.h"
#include "OrgCore/Commands/Tangle/TangleCommand.h"
#include "OrgCore/Support/Utf.h"

#include "tests/OrgCore/Tangle/TangleTesting.h"

#include <gtest/gtest.h>

namespace quivane {
namespace {

using namespace tangle_testing;

TEST(TangleRun, BlocksOfOneFileArePaddedInOrder) {
    const std::u16string text = u"* A\n#+begin_src python :tangle yes\na\n#+end_src\n"
                                u"#+begin_src python :tangle yes :padline no\nb\n#+end_src\n";
    const auto output = tangled(text, u"/w/notes.org");
    ASSERT_EQ(output.files.size(), 1u);
    EXPECT_EQ(output.files[0], (Tangle::File{u"/w/notes.py", u"a\nb\n", std::nullopt, false}));
    EXPECT_EQ(output.blocks, 2);
    const auto padded =
        tangled(u"#+begin_src python :tangle yes\na\n#+end_src\n#+begin_src python :tangle yes\nb\n"
                u"#+end_src\n",
                u"/w/notes.org");
    EXPECT_EQ(padded.files[0].contents, u"a\n\nb\n");
}

TEST(TangleRun, NothingToTangle) {
    EXPECT_EQ(tangled(u"* Only text\n", u"/w/a.org"), Tangle::Output{});
    EXPECT_EQ(tangled(u"#+begin_src python\nx\n#+end_src\n", u"/w/a.org"), Tangle::Output{});
}

TEST(TangleRun, ShebangsModesAndFolders) {
    const std::u16string shebang = u"#+begin_src sh :tangle run.sh :shebang #!/bin/sh\necho 1\n#+end_src\n";
    auto output = tangled(shebang, u"/w/a.org");
    EXPECT_EQ(output.files.at(0), (Tangle::File{u"/w/run.sh", u"#!/bin/sh\necho 1\n", 0755, false}));
    output =
        tangled(u"#+begin_src sh :tangle run.sh :shebang #!/bin/sh :tangle-mode o600\necho 1\n#+end_src\n",
                u"/w/a.org");
    EXPECT_EQ(output.files.at(0).mode, 0600);
    // The second block's shebang stands after the padding line; the first mode decides.
    output = tangled(u"#+begin_src sh :tangle run.sh\nx\n#+end_src\n"
                     u"#+begin_src sh :tangle run.sh :shebang #!/bin/bash :mkdirp yes\ny\n#+end_src\n"
                     u"#+begin_src sh :tangle run.sh :tangle-mode o700 :shebang #!/bin/zsh\nz\n#+end_src\n",
                     u"/w/a.org");
    EXPECT_EQ(output.files.at(0), (Tangle::File{u"/w/run.sh", u"x\n\n#!/bin/bash\ny\n\nz\n", 0755, true}));
    EXPECT_EQ(failure(u"#+begin_src sh :tangle run.sh :tangle-mode 755\nx\n#+end_src\n", u"/w/a.org"),
              "File mode 755 isn't one tangling understands; nothing was tangled.");
    EXPECT_FALSE(tangled(u"#+begin_src sh :tangle run.sh :mkdirp no\nx\n#+end_src\n", u"/w/a.org")
                     .files.at(0)
                     .makeDirectories);
}

TEST(TangleRun, CommentedAndArchivedHeadingsAndScopes) {
    const std::u16string text =
        u"* COMMENT Notes\n#+begin_src python :tangle out.py\nskipped\n#+end_src\n"
        u"* Kept\n** Inner\n#+begin_src python :tangle out.py\nkept\n#+end_src\n"
        u"* Old :ARCHIVE:\n** Deeper\n#+begin_src python :tangle out.py\nold\n#+end_src\n"
        u"#+begin_src python :tangle other.py\nother\n#+end_src\n";
    auto output = tangled(text, u"/w/a.org");
    ASSERT_EQ(output.files.size(), 1u);
    EXPECT_EQ(output.files[0].contents, u"kept\n");
    // The block at the caret tangles on its own, whatever its heading.
    const auto caret = static_cast<std::int64_t>(text.find(u"skipped"));
    output = tangled(text, u"/w/a.org", Tangle::Scope::block(caret));
    EXPECT_EQ(output.files.at(0).contents, u"skipped\n");
    // Its target takes the other blocks of that target but not itself.
    output = tangled(text, u"/w/a.org", Tangle::Scope::target(caret));
    EXPECT_EQ(output.files.at(0).contents, u"kept\n");
    EXPECT_EQ(failure(text, u"/w/a.org", Tangle::Scope::block(3)), "Point is not in a source code block");
    // A block without language goes to the Org file's path less its extension.
    const std::u16string bare = u"#+PROPERTY: header-args :tangle yes\n#+begin_src\nx\n#+end_src\n";
    EXPECT_EQ(tangled(bare, u"/w/a.org"), Tangle::Output{});
    EXPECT_EQ(tangled(bare, u"/w/a.org", Tangle::Scope::block(static_cast<std::int64_t>(bare.size()) - 1))
                  .files.at(0)
                  .path,
              u"/w/a");
    EXPECT_EQ(tangled(u"#+begin_src sh\nx\n#+end_src\n", u"/w/a.org", Tangle::Scope::target(2)),
              Tangle::Output{});
}

TEST(TangleRun, LispValuedTangleTargets) {
    auto output =
        tangled(u"#+begin_src elisp :tangle (concat \"out\" \".el\")\n(a)\n#+end_src\n", u"/w/a.org");
    EXPECT_EQ(output.files.at(0).path, u"/w/out.el");
    output =
        tangled(u"#+begin_src elisp :tangle (file-name-sans-extension buffer-file-name)\n(a)\n#+end_src\n",
                u"/w/a.org");
    EXPECT_EQ(output.files.at(0).path, u"/w/a");
    EXPECT_EQ(
        failure(
            u"#+begin_src elisp :tangle yes\n(a)\n#+end_src\n#+begin_src elisp :tangle (when nil 1)\n(b)\n"
            u"#+end_src\n",
            u"/w/a.org"),
        ":tangle (when nil 1) is Lisp tangling can't evaluate yet; nothing was tangled.");
}

TEST(TangleRun, BodiesCodeRefsAndIndentation) {
    const struct {
        const char16_t* block;
        const char16_t* contents;
    } cases[] = {
        {u"#+begin_src python :tangle yes\n  a\n    b\n#+end_src\n", u"a\n  b\n"},
        {u"#+begin_src python -i :tangle yes\n\n  a\n    b  \n\n#+end_src\n", u"  a\n    b\n"},
        {u"#+begin_src python -r :tangle yes\nfoo(); (ref:setup)\nbar()\n#+end_src\n", u"foo();\nbar()\n"},
        {u"#+begin_src python -r -l \"[%s]\" :tangle yes\nfoo(); [setup] (ref:x)\n#+end_src\n",
         u"foo(); [setup] (ref:x)\n"},
        {u"#+begin_src python -r -l \"[%s]\" :tangle yes\nfoo(); (ref:x) [setup]\n#+end_src\n",
         u"foo(); (ref:x)\n"},
        {u"#+begin_src python :tangle yes\n,* not a heading\n,#+begin\n#+end_src\n",
         u"* not a heading\n#+begin\n"},
        {u"#+begin_src sh :tangle yes :var msg=\"it's\" :var n=3\necho $msg\n#+end_src\n",
         u"msg='it'\"'\"'s'\nn='3'\necho $msg\n"},
        {u"#+begin_src python :tangle yes :var x=1 :prologue import os\nprint(x)\n#+end_src\n",
         u"import os\nx=1\nprint(x)\n"},
        {u"#+begin_src emacs-lisp :tangle yes :var x=1\n(message x)\n#+end_src\n",
         u"(let ((x '1))\n(message x)\n)\n"},
        {u"#+begin_src ruby :tangle yes :prologue a :epilogue z\nb\n#+end_src\n", u"a\nb\nz\n"},
        {u"#+begin_src ruby :tangle yes :no-expand :var x=1\nb\n#+end_src\n", u"b\n"},
        {u"#+begin_src python :tangle yes :noweb strip-tangle\nx = <<one>> + 1\n#+end_src\n", u"x =  + 1\n"},
        // Only a comma first after the blanks is an escape; trailing blanks go,
        // up to a line separator that ends the body.
        {u"#+begin_src python :tangle yes\n  ,* x\n  y,*z\n#+end_src\n", u"* x\ny,*z\n"},
        {u"#+begin_src python :tangle yes\na \t\r\n\n  \n#+end_src\n", u"a\n"},
        {u"#+begin_src python :tangle yes\na  \u2028\n#+end_src\n", u"a\n"},
        {u"#+begin_src python :tangle yes\r\na\r\n  b\r\n#+end_src\r\n", u"a\n  b\n"},
        {u"#+begin_src python :tangle yes\n\ta\n\t  b\n#+end_src\n", u"a\n  b\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tangled(c.block, u"/w/a.org").files.at(0).contents, c.contents) << utf16ToUtf8(c.block);
    EXPECT_EQ(failure(u"#+begin_src ruby :tangle yes :var x=1\nb\n#+end_src\n", u"/w/a.org"),
              ":var isn't supported for tangling ruby yet; nothing was tangled.");
    // A name is written into the file as code, so one that isn't a variable name is refused.
    struct Refused {
        std::u16string block;
        std::string message;
    };
    const Refused refused[] = {
        {u"#+begin_src sh :tangle yes :var $(touch x)v=1\necho\n#+end_src\n",
         ":var $(touch x)v isn't a variable name sh can take; nothing was tangled."},
        {u"#+begin_src python :tangle yes :var import=1\nx\n#+end_src\n",
         ":var import isn't a variable name python can take; nothing was tangled."},
        {u"#+begin_src emacs-lisp :tangle yes :var a)(delete-file \"x\")(b=1\nx\n#+end_src\n",
         ":var a)(delete-file \"x\")(b isn't a variable name emacs-lisp can take; nothing was tangled."},
    };
    for (const auto& c : refused)
        EXPECT_EQ(failure(c.block, u"/w/a.org"), c.message) << utf16ToUtf8(c.block);
}

TEST(TangleRun, CommentsAroundBlocks) {
    const std::u16string text =
        u"* Setup\nSome words\n  about it.\n#+begin_src python :tangle yes :comments both\n"
        u"y\n#+end_src\n#+begin_src python :tangle yes :comments link\nx\n#+end_src\n"
        u"#+name: named\n#+begin_src python :tangle yes :comments yes\nz\n#+end_src\n";
    const auto contents = tangled(text, u"/w/notes.org").files.at(0).contents;
    EXPECT_EQ(contents, u"# Setup\n# Some words\n#   about it.\n\n# [[file:notes.org::*Setup][Setup:1]]\ny\n"
                        u"# Setup:1 ends here\n\n"
                        u"# [[file:notes.org::*Setup][Setup:2]]\nx\n# Setup:2 ends here\n\n"
                        u"# [[file:notes.org::named][named]]\nz\n# named ends here\n");
    // Written into another folder, the link climbs back to the Org file.
    const auto elsewhere =
        tangled(u"#+begin_src c :tangle ../out/x.c :comments link\nint x;\n#+end_src\n", u"/w/notes.org");
    const auto& contents2 = elsewhere.files.at(0).contents;
    EXPECT_TRUE(contents2.starts_with(u"/* [[file:../w/notes.org::")) << utf16ToUtf8(contents2);
    EXPECT_TRUE(contents2.ends_with(u"][No heading:1]] */\nint x;\n/* No heading:1 ends here */\n"));
    EXPECT_EQ(failure(u"#+begin_src go :tangle yes :comments link\nx\n#+end_src\n", u"/w/a.org"),
              ":comments needs the comment syntax of go, which isn't known yet; nothing was tangled.");
}

TEST(TangleCommands, RequestTheScopeAtTheCaret) {
    const auto context = contextAt(u"* A\n#+begin_src sh\necho^\n#+end_src\n");
    const auto caret = context.selection().front().start;
    const struct {
        const char16_t* id;
        const char16_t* title;
        Tangle::Scope scope;
    } cases[] = {
        {u"org.babel.tangle", u"Tangle File", Tangle::Scope::all()},
        {u"org.babel.tangle-block", u"Tangle Block", Tangle::Scope::block(caret)},
        {u"org.babel.tangle-target", u"Tangle Block's Target", Tangle::Scope::target(caret)},
    };
    for (const auto& c : cases) {
        const auto command = Commands::command(c.id);
        ASSERT_TRUE(command) << utf16ToUtf8(c.id);
        EXPECT_EQ(command->title(), c.title);
        EXPECT_TRUE(command->applies(context));
        const auto step = command->run(context);
        ASSERT_TRUE(step.isExternal());
        EXPECT_EQ(step.request()->as<ExternalRequest::TangleBlocks>()->scope, c.scope);
    }
    const auto outside = contextAt(u"* A^\n#+begin_src sh\necho\n#+end_src\n");
    EXPECT_TRUE(Commands::command(u"org.babel.tangle")->applies(outside));
    EXPECT_FALSE(Commands::command(u"org.babel.tangle-block")->applies(outside));
    EXPECT_FALSE(Commands::command(u"org.babel.tangle")->applies(contextAt(u"* A^\n")));
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST(TangleRun, CompiledLanguagesTangleTheirExpandedProgram) {
    const auto output = tangle_testing::tangled(
        u"#+begin_src C :tangle yes :includes <stdio.h> :var x=42\nprintf(\"%d\\n\", x);\n#+end_src\n", u"/w/a.org");
    const auto& contents = output.files.at(0).contents;
    EXPECT_EQ(output.files.at(0).path, u"/w/a.C");
    EXPECT_NE(contents.find(u"#include <stdio.h>"), std::u16string::npos) << utf16ToUtf8(contents);
    EXPECT_NE(contents.find(u"int x = 42;"), std::u16string::npos) << utf16ToUtf8(contents);
    EXPECT_NE(contents.find(u"int main() {"), std::u16string::npos) << utf16ToUtf8(contents);
}

} // namespace
} // namespace quivane
