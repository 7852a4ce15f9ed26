#include "tests/OrgCore/Tangle/TangleTesting.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quivane {
namespace {

using namespace tangle_testing;

// Two targets: a shell script made of two blocks, one expanding a noweb
// reference with comment links, one with Org and link comments, and a
// shebang; a Python file with link comments and a mode.
std::u16string project() {
    std::ifstream in(QUIVANE_FIXTURES "/tangle/project.org");
    std::stringstream text;
    text << in.rdbuf();
    return utf8ToUtf16(text.str());
}

const std::u16string helloScript = u"#!/bin/sh\n"
                                   u"# [[file:../project.org::*Scripts][Scripts:1]]\n"
                                   u"NAME=world\n"
                                   u"  # [[file:project.org::greeting][greeting]]\n"
                                   u"  echo \"hello from $NAME\"\n"
                                   u"  # greeting ends here\n"
                                   u"# Scripts:1 ends here\n"
                                   u"\n"
                                   u"\n"
                                   u"\n"
                                   u"# Clean up afterwards.\n"
                                   u"\n"
                                   u"# [[file:../project.org::*Scripts][Scripts:2]]\n"
                                   u"rm -f /tmp/hello.$$\n"
                                   u"# Scripts:2 ends here\n";

const std::u16string library = u"# [[file:project.org::*Library][Library:1]]\n"
                               u"def hello():\n"
                               u"    return \"hello\"\n"
                               u"# Library:1 ends here\n"
                               u"print(hello())\n";

TEST(TangleProject, TwoTargetsWithNowebCommentsShebangAndModes) {
    const auto output = tangled(project(), u"/w/project.org");
    ASSERT_EQ(output.files.size(), 2u);
    EXPECT_EQ(output.files[0], (Tangle::File{u"/w/bin/hello.sh", helloScript, 0755, true}));
    EXPECT_EQ(output.files[1], (Tangle::File{u"/w/lib.py", library, 0640, false}));
    EXPECT_EQ(output.blocks, 4);
    // Only the block at the caret, its counter 1 and the same comments.
    const auto text = project();
    const auto one = tangled(text, u"/w/project.org",
                             Tangle::Scope::block(static_cast<std::int64_t>(text.find(u"rm -f"))));
    EXPECT_EQ(one.files.at(0).contents,
              u"\n\n# Clean up afterwards.\n\n"
              u"# [[file:../project.org::*Scripts][Scripts:1]]\nrm -f /tmp/hello.$$\n"
              u"# Scripts:1 ends here\n");
}

} // namespace
} // namespace quivane
