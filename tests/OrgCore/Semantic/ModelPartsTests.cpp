/*
 * Checks that a document read in parts gives the same model as one read whole. Seeded random texts
 * and generated corpus texts are parsed, then partsMakeTheModel builds a DocumentModel as the
 * reference and draws parts from a ModelParts over the same tree until none are left. Indices
 * inside a part count from the part's own start, so they are moved by the part's first heading
 * before the pieces are compared with the reference.
 */
#include <gtest/gtest.h>

#include <random>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/ModelParts.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

// Many top-level sections, so that a part takes several reads, with the
// file's tags and properties given late in the text (every earlier heading
// inherits them), a file-wide property drawer and links before the first
// heading, and tables, nesting and links in the sections.
std::u16string document(std::mt19937& rng) {
    static const char16_t* lines[] = {u"** B :t:\n",
                                      u"*** TODO C\n",
                                      u"text [[https://x.org][x]]\n",
                                      u"<2024-01-02 Tue>\n",
                                      u":PROPERTIES:\n:CATEGORY: c\n:ID: i\n:END:\n",
                                      u"SCHEDULED: <2024-01-01 Mon>\n",
                                      u"| a | b |\n|---+---|\n",
                                      u"#+FILETAGS: :late:\n",
                                      u"#+PROPERTY: COLOR blue\n",
                                      u"CLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\n",
                                      u"\n",
                                      u"- item [[id:i]]\n"};
    std::u16string t = u":PROPERTIES:\n:ID: file\n:END:\nBefore [[file:x.org]].\n| z |\n";
    // Gives 40 to 119 top-level headings.
    const auto sections = 40 + rng() % 80;
    for (std::size_t s = 0; s < sections; ++s) {
        t += u"* Section " + utf8ToUtf16(std::to_string(s)) + u"\n";
        // Zero to five pieces; with zero the section is a bare heading.
        const auto count = rng() % 6;
        for (std::size_t k = 0; k < count; ++k)
            t += lines[rng() % std::size(lines)];
    }
    return t;
}

// Only the values are kept, because a tag's source can name a heading by index, and that index
// differs between a part and the whole model.
std::vector<std::u16string> tagNames(const std::vector<Resolved<std::u16string>>& tags) {
    std::vector<std::u16string> out;
    for (const auto& tag : tags)
        out.push_back(tag.value);
    return out;
}

// The parts, put back together with their heading indices moved, equal the
// model read whole.
::testing::AssertionResult partsMakeTheModel(const OrgTree& tree, std::optional<SemanticSettings> settings,
                                             std::size_t headings) {
    const DocumentModel whole(tree, settings);
    ModelParts parts(tree, settings, headings);
    const DocumentModel& file = parts.file();
    // The file's facts must be complete before any part is read, including the keywords that stand
    // late in the text.
    if (!file.headings.empty()) return ::testing::AssertionFailure() << "the file's facts hold headings";
    if (file.fileTags != whole.fileTags) return ::testing::AssertionFailure() << "file tags differ";
    if (file.fileProperties != whole.fileProperties)
        return ::testing::AssertionFailure() << "file properties differ";
    if (file.links != whole.links) return ::testing::AssertionFailure() << "links outside headings differ";
    if (!(file.settings == whole.settings)) return ::testing::AssertionFailure() << "settings differ";
    std::vector<HeadingInfo> headingsRead;
    std::vector<TableModel> tables;
    std::vector<std::u16string> links;
    std::size_t count = 0;
    while (std::optional<ModelParts::Part> part = parts.next()) {
        ++count;
        // Parts must follow on without gap or overlap: after 7 headings have been read, the next
        // part must begin at 7.
        if (part->first != static_cast<std::int64_t>(headingsRead.size()))
            return ::testing::AssertionFailure() << "part " << count << " begins at " << part->first;
        const DocumentModel& model = part->model;
        if (model.fileTags != whole.fileTags || model.fileProperties != whole.fileProperties)
            return ::testing::AssertionFailure() << "part " << count << " lacks the file's facts";
        if (!model.srcBlocks.empty()) return ::testing::AssertionFailure() << "a part holds source blocks";
        // Every part but the last is full.
        const bool full = model.headings.size() >= headings;
        for (std::size_t i = 0; i < model.headings.size(); ++i) {
            // A copy, since the parent index is changed below while the part's model is still
            // being queried.
            HeadingInfo h = model.headings[i];
            // Inherited facts are read within the part.
            if (tagNames(model.tags(static_cast<std::int64_t>(i))) !=
                    tagNames(whole.tags(part->first + static_cast<std::int64_t>(i))) ||
                model.outlinePath(static_cast<std::int64_t>(i)) !=
                    whole.outlinePath(part->first + static_cast<std::int64_t>(i)))
                return ::testing::AssertionFailure()
                       << "heading " << part->first + std::int64_t(i) << " reads otherwise";
            // Parent 2 in a part that begins at 7 becomes 9. A top-level heading has no parent and
            // is left as it is.
            if (h.parent) *h.parent += part->first;
            headingsRead.push_back(std::move(h));
        }
        for (TableModel t : model.tables) {
            // A table before the first heading, such as "| z |", belongs to no heading and has no
            // index to move.
            if (t.heading) *t.heading += part->first;
            tables.push_back(std::move(t));
        }
        links.insert(links.end(), model.links.begin(), model.links.end());
        // A part may hold more headings than asked for, but fewer only when it brings the total to
        // the end of the document.
        if (!full && headingsRead.size() != whole.headings.size())
            return ::testing::AssertionFailure() << "part " << count << " is short before the end";
    }
    if (headingsRead != whole.headings)
        return ::testing::AssertionFailure()
               << headingsRead.size() << " headings read against " << whole.headings.size();
    if (tables != whole.tables) return ::testing::AssertionFailure() << "tables differ";
    if (links != whole.links) return ::testing::AssertionFailure() << "links differ";
    // Reading no part at all is accepted only for a tree without content; otherwise text before
    // the first heading could be lost unnoticed.
    if (count == 0 && tree.green() && tree.green()->childCount() != 0)
        return ::testing::AssertionFailure() << "no parts";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ModelParts, PutTogetherTheyAreTheWholeModel) {
    // The fixed seed makes a failing document come out the same on the next run.
    std::mt19937 rng(7);
    OrgSettings withSetup = OrgSettings::defaults();
    withSetup.setupKeywords = u"#+FILETAGS: :setup:\n#+PROPERTY: COLOR red\n";
    SemanticSettings none;
    none.tagInheritance.kind = SemanticSettings::TagInheritance::Kind::none;
    for (int doc = 0; doc < 12; ++doc) {
        // Documents 3, 7 and 11 come from the corpus generator. They are odd, so they are also the
        // ones read with corpus text and setup keywords together.
        const std::u16string text =
            doc % 4 == 3 ? utf8ToUtf16(bench::OrgCorpus(rng()).generate(60000)) : document(rng);
        const OrgSettings& settings = doc % 2 ? withSetup : OrgSettings::defaults();
        const OrgTree tree = OrgParser::parse(text, settings);
        // With 1, a single heading already fills a part. With 100000, a text from document(),
        // which has at most 119 * 6 = 714 headings, must come back in one part.
        for (const std::size_t headings : {1, 7, 100000}) {
            SCOPED_TRACE("document " + std::to_string(doc) + ", " + std::to_string(headings) +
                         " headings a part");
            EXPECT_TRUE(partsMakeTheModel(tree, std::nullopt, headings));
            if (headings == 7) {
                EXPECT_TRUE(partsMakeTheModel(tree, none, headings));
            }
        }
    }
    // No text at all, and a text of no headings: one part, or none.
    for (const char16_t* text : {u"", u"Only [[a]] text.\n#+FILETAGS: :x:\n"}) {
        // With no headings, a part counts as short, yet it passes because the total of 0 already
        // matches the whole model.
        const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        EXPECT_TRUE(partsMakeTheModel(tree, std::nullopt, 5));
    }
}
