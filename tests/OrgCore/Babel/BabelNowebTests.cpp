/*
 * Checks how `<<name>>` references in a block are replaced by the text of other blocks or
 * headings. Each test writes a small Org document, parses it and expands one block by its name,
 * sometimes as if tangling. Besides plain replacement, the tests cover prefixes, separators,
 * nested references, limits on depth and size, and the comments put around inserted text. The last
 * test checks that planning a run passes on the expanded text.
 */
#include "BabelTesting.h"

#include "OrgCore/Babel/BabelNoweb.h"
#include "OrgCore/Semantic/DocumentModel.h"

namespace quivane {
namespace {

using namespace babel_testing;

// Keeps a document's text together with the model parsed from it. The text has to be declared
// before the model: members are initialised in that order, and the model is built from the stored
// text after the parameter has been moved away.
struct Doc {
    std::u16string text;
    DocumentModel model;
    explicit Doc(std::u16string t) : text(std::move(t)), model(OrgParser::parse(text, OrgSettings::defaults())) {}

    // Finds the first block with this name. A wrong name is recorded as a failure, and the first
    // block is returned just to have something to refer to, so a document needs at least one
    // block.
    const SrcBlockInfo& block(std::u16string_view name) const {
        for (const auto& b : model.srcBlocks)
            if (b.name && *b.name == name) return b;
        ADD_FAILURE() << "no block " << utf16ToUtf8(name);
        return model.srcBlocks.front();
    }
    std::u16string expand(std::u16string_view name, bool tangling = false,
                          const Babel::NowebLinks* links = nullptr) const {
        const auto& b = block(name);
        return Babel::expandNoweb(b, Babel::Params(b, model, text, {}, {}, false), model, text, tangling, 0, links);
    }
    // Gives the refusal's message, or a fixed text when the expansion succeeds, so that both
    // outcomes can be compared as strings.
    std::string failure(std::u16string_view name) const {
        try {
            expand(name);
        } catch (const Babel::Failure& failure) {
            return failure.what();
        }
        return "(expanded)";
    }
};

// Writes one sh block and an empty line after it. The body has to bring its own last line break,
// because #+end_src follows directly. An empty name leaves the name line out.
std::u16string src(std::u16string_view name, std::u16string_view header, std::u16string_view body) {
    std::u16string out;
    if (!name.empty()) out += u"#+name: " + std::u16string(name) + u"\n";
    return out + u"#+begin_src sh" + (header.empty() ? u"" : u" " + std::u16string(header)) + u"\n" +
           std::u16string(body) + u"#+end_src\n\n";
}

TEST(BabelNoweb, PrefixesSeparatorsAndNames) {
    const Doc doc(src(u"setup", u"", u"one\ntwo\nthree\n") +
                  src(u"main", u":noweb yes", u"# <<setup>>\nx <<a b>> y <<setup>>\n<< setup>> <<>>\n") +
                  src(u"plain", u":noweb yes :noweb-prefix no", u"# <<setup>>\n") +
                  src(u"a b", u"", u"AB\n") + src(u"", u":noweb-ref part", u"p1\n") +
                  src(u"", u":noweb-ref part :noweb-sep \", \"", u"p2\n") + src(u"", u":noweb-ref part", u"p3\n") +
                  src(u"parts", u":noweb yes", u"<<part>>|<<missing>>|\n") + src(u"q", u"", u"Q\n") +
                  src(u"twice", u":noweb yes", u"<<q>><<q>>\n"));
    // The text before a reference is repeated on each inserted line. For the second reference on a
    // line that is only the text since the first one, here " y ". A space after << or an empty
    // name makes it plain text.
    EXPECT_EQ(doc.expand(u"main"), u"# one\n# two\n# three\n"
                                   u"x AB y one\n y two\n y three\n"
                                   u"<< setup>> <<>>");
    EXPECT_EQ(doc.expand(u"plain"), u"# one\ntwo\nthree");
    // Blocks that share a :noweb-ref are joined in document order, each followed by its own
    // separator: a line break after p1 and ", " after p2, but nothing after the last. A missing
    // name leaves nothing behind.
    EXPECT_EQ(doc.expand(u"parts"), u"p1\np2, p3||");
    EXPECT_EQ(doc.expand(u"twice"), u"QQ");
    // Without "<<" the normalised body comes back unchanged.
    EXPECT_EQ(doc.expand(u"setup"), u"one\ntwo\nthree");
}

TEST(BabelNoweb, NestedReferencesFollowEachBlocksOwnSetting) {
    const Doc doc(src(u"inner", u"", u"in\n") + src(u"lazy", u"", u"[<<inner>>]\n") +
                  src(u"eager", u":noweb yes", u"(<<inner>>)\n") +
                  src(u"top", u":noweb yes", u"  <<lazy>> <<eager>>\n") +
                  src(u"tangled", u":noweb tangle", u"{<<inner>>}\n") +
                  src(u"viaTangle", u":noweb yes", u"<<tangled>>\n"));
    // The block that holds a reference decides about it: lazy has no :noweb, so its `<<inner>>`
    // stays as text even though top expands. The value tangle works the same way, but only counts
    // when tangling.
    EXPECT_EQ(doc.expand(u"top"), u"[<<inner>>] (in)");
    EXPECT_EQ(doc.expand(u"viaTangle"), u"{<<inner>>}");
    EXPECT_EQ(doc.expand(u"viaTangle", true), u"{in}");
}

TEST(BabelNoweb, HeadingsCommentedHeadingsAndContributors) {
    const Doc doc(u"* Intro\nSCHEDULED: <2024-03-05 Tue>\n:PROPERTIES:\n:ID: my-id\n:CUSTOM_ID: intro\n:END:\n"
                  u"Some text.\n\n** Child\nnot included\n"
                  u"* COMMENT Hidden\n" +
                  src(u"shared", u"", u"hidden named\n") + u"* Shown\n" + src(u"", u":noweb-ref shared", u"visible\n") +
                  src(u"use", u":noweb yes", u"<<my-id>>/<<#intro>>/<<shared>>\n"));
    // A heading can be named by its ID or, with #, by its CUSTOM_ID. Only its own text is
    // inserted, without the planning line, the drawer and child headings. The block named shared
    // lies under a COMMENT heading and is passed over, so the :noweb-ref of that name is used.
    EXPECT_EQ(doc.expand(u"use"), u"Some text./Some text./visible");
    EXPECT_EQ(Babel::headlineBody(1, doc.model, doc.text), u"not included");
    // An index past the last heading gives an empty text.
    EXPECT_EQ(Babel::headlineBody(9, doc.model, doc.text), u"");
}

TEST(BabelNoweb, Refusals) {
    // A chain of 33 levels fails, 32 expand; a self-reference fails the same way.
    std::u16string chain;
    // Makes b0 to b33, each pointing to the next and the last holding "end". From b2 on that is 32
    // blocks, from b1 on 33.
    for (int i = 0; i <= 33; ++i) {
        const std::u16string next = i < 33 ? u"<<b" + u16(std::to_string(i + 1)) + u">>" : u"end";
        chain += src(u"b" + u16(std::to_string(i)), u":noweb yes", next + u"\n");
    }
    const Doc nested(chain);
    EXPECT_EQ(nested.expand(u"b2"), u"end");
    EXPECT_EQ(nested.failure(u"b1"), "Noweb references nest too deeply");
    EXPECT_EQ(Doc(src(u"me", u":noweb yes", u"<<me>>\n")).failure(u"me"), "Noweb references nest too deeply");
    EXPECT_EQ(Doc(src(u"f", u"", u"x\n") + src(u"c", u":noweb yes", u"<<f(x=1)>>\n")).failure(u"c"),
              "Noweb references that run a block (f(x=1)) aren't supported yet; nothing was run.");

    // Every level references the next twice: 2^24 copies of the innermost body.
    std::u16string fan;
    for (int i = 0; i < 24; ++i) {
        const std::u16string next = u"<<f" + u16(std::to_string(i + 1)) + u">>";
        fan += src(u"f" + u16(std::to_string(i)), u":noweb yes", next + next + u"\n");
    }
    fan += src(u"f24", u"", u"xy\n");
    const Doc fanned(fan);
    // Each unit takes part in doubling, so f0 would give 2^24 times "xy". From f14 there are ten
    // doublings: 1024 copies of two characters, which is 2 << 10.
    EXPECT_EQ(fanned.failure(u"f0"), "Noweb references expand to more than 16 MB; nothing was run.");
    // Below the budget the expansion is whole: a block met again is expanded once and reused.
    EXPECT_EQ(fanned.expand(u"f14").size(), std::size_t{2} << 10);
    // A reused expansion still counts its depth where it is met again.
    auto deep = [](int n) {
        // d0 refers to s first, at a shallow depth, and then to a chain whose end refers to s
        // again. With n at 29 the longest path is d0 to d29, then s, t and u; one link more is
        // refused, although s had already been expanded.
        std::u16string out = src(u"d0", u":noweb yes", u"<<s>><<d1>>\n");
        for (int i = 1; i < n; ++i)
            out += src(u"d" + u16(std::to_string(i)), u":noweb yes", u"<<d" + u16(std::to_string(i + 1)) + u">>\n");
        return Doc(out + src(u"d" + u16(std::to_string(n)), u":noweb yes", u"<<s>>\n") +
                   src(u"s", u":noweb yes", u"<<t>>\n") + src(u"t", u":noweb yes", u"<<u>>\n") +
                   src(u"u", u"", u"leaf\n"));
    };
    EXPECT_EQ(deep(29).expand(u"d0"), u"leafleaf");
    EXPECT_EQ(deep(30).failure(u"d0"), "Noweb references nest too deeply");
}

TEST(BabelNoweb, CommentLinksWhenTangling) {
    const Doc doc(src(u"setup", u"", u"one\n") + src(u"", u":noweb-ref part", u"p\n") +
                  src(u"main", u":noweb yes :comments noweb", u"<<setup>>\n<<part>>\n"));
    Babel::NowebLinks links;
    // Supplies the opening link and the closing text for an inserted block. In the expected output
    // the unnamed contributor is linked through main with an empty label, so the "?" appears
    // nowhere.
    links.link = [](const SrcBlockInfo& block, const Babel::Params&) {
        const std::u16string name = block.name.value_or(u"?");
        return std::pair<std::u16string, std::u16string>(u"[[file:x.org::" + name + u"][" + name + u"]]",
                                                         name + u" ends here");
    };
    links.comment = [](std::u16string_view text, std::u16string_view) { return u"# " + std::u16string(text) + u"\n"; };
    EXPECT_EQ(doc.expand(u"main", true, &links), u"# [[file:x.org::setup][setup]]\none\n# setup ends here\n"
                                                 u"# [[file:x.org::main][]]\np\n#  ends here");
    // The same callbacks are passed here, but without tangling no comments are added.
    EXPECT_EQ(doc.expand(u"main", false, &links), u"one\np");
}

TEST(BabelNoweb, PlanningExpandsAndNormalises) {
    using Babel::nowebEvaluates;
    using Babel::nowebTangles;
    // The value is read as separate words, so yes counts even after no. A null pointer stands for
    // a block without :noweb and is false.
    const std::u16string yes = u"no yes";
    const std::u16string tangle = u"tangle";
    const std::u16string no = u"no";
    EXPECT_TRUE(nowebEvaluates(&yes));
    EXPECT_FALSE(nowebEvaluates(&tangle));
    EXPECT_TRUE(nowebTangles(&tangle));
    EXPECT_FALSE(nowebEvaluates(&no) || nowebTangles(nullptr));
    const BabelJob job = planned(u"#+name: greet\n#+begin_src sh\n  ,* hi\n#+end_src\n\n"
                                 u"^#+begin_src sh :noweb yes\necho <<greet>>\n#+end_src\n");
    // The inserted body has lost its indentation and the comma that keeps Org from reading the
    // line as a heading.
    EXPECT_EQ(job.input, u"echo * hi\n");
}

} // namespace
} // namespace quivane
