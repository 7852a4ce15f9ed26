#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Commands/Tables/TableCommands.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

TEST(RemoteTables, AReferenceReadsAnotherFileOfTheWorkspaceByItsID) {
    const fs::path root = fs::temp_directory_path() / ("quivane-remote-" + newUUID());
    fs::create_directories(root / "notes");
    std::ofstream(root / "notes" / "data.org") << "* Data\n:PROPERTIES:\n:ID: data-1\n:END:\n| 42 | 7 |\n";
    const std::u16string here = u"* Sum\n| x |\n#+TBLFM: @1$1=remote(data-1,@1$2)\n";
    const auto recalculated = [&](const std::optional<std::u16string>& open) -> std::u16string {
        auto workspace = std::make_unique<WorkspaceModel>(root / "data", IndexSettings{},
                                                          std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
        if (open) workspace->openText = [&](const std::u16string&) { return open; };
        DocumentState state(Bytes(), OrgSettings::defaults());
        state.apply({TextEdit{{0, 0}, here}}, state.revision());
        const CommandStep step = state.run(TableRecalculate(true), {TextRange{8, 8}}, Instant{},
                                           CalendarContext::systemZone(), {}, EditingOptions::org());
        if (const std::u16string* failure = step.failureMessage()) return *failure;
        return state.text();
    };
    EXPECT_EQ(recalculated(std::nullopt), u"* Sum\n| 7 |\n#+TBLFM: @1$1=remote(data-1,@1$2)\n");
    // The open buffer's unsaved text comes first.
    EXPECT_EQ(recalculated(u"* Data\n:PROPERTIES:\n:ID: data-1\n:END:\n| 42 | 9 |\n"),
              u"* Sum\n| 9 |\n#+TBLFM: @1$1=remote(data-1,@1$2)\n");
    fs::remove_all(root);
}

} // namespace
} // namespace quivane
