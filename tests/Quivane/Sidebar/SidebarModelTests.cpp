#include <gtest/gtest.h>

#include <QApplication>

#include "OrgApp/Workspace/FileTree.h"
#include "Quivane/Sidebar/SidebarModel.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

QStringList children(const SidebarModel& model, const QModelIndex& parent) {
    QStringList out;
    for (int i = 0; i < model.rowCount(parent); ++i)
        out << model.index(i, 0, parent).data().toString();
    return out;
}

TEST(SidebarModel, FoldersFirstThenNamesInNumericOrderAndOnlyFilesSelectable) {
    testing::app();
    const std::string root = "/w";
    const std::vector<FileEntry> files = {
        {"/w/note10.org", root, FileKind::org},
        {"/w/Note2.org", root, FileKind::org},
        {"/w/note1.org", root, FileKind::org},
        {"/w/alpha.org", root, FileKind::org},
        {"/w/zeta/deep.org", root, FileKind::org},
        {"/w/zeta/plan.sync-conflict-1.org", root, FileKind::conflict},
        {"/w/photo.png", root, FileKind::other},
        {"/w/old.org_archive", root, FileKind::archive},
    };
    SidebarModel model;
    model.setRoots({FileTreeNode::build(root, files, {"/w/zeta/coming.org"})});
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(top.data().toString(), "w");
    EXPECT_EQ(top.data(Qt::ToolTipRole).toString(), "/w");
    EXPECT_EQ(children(model, top), (QStringList{"zeta", "alpha.org", "note1.org", "Note2.org", "note10.org",
                                                 "old.org_archive", "photo.png"}));

    const auto flagsOf = [&](const std::string& path) { return model.flags(model.indexOf(path)); };
    EXPECT_FALSE(model.flags(top) & Qt::ItemIsSelectable);
    EXPECT_FALSE(flagsOf("/w/zeta") & Qt::ItemIsSelectable);
    EXPECT_FALSE(flagsOf("/w/zeta/coming.org") & Qt::ItemIsSelectable);
    EXPECT_TRUE(flagsOf("/w/zeta/plan.sync-conflict-1.org") & Qt::ItemIsSelectable);

    const QModelIndex conflict = model.indexOf("/w/zeta/plan.sync-conflict-1.org");
    EXPECT_EQ(conflict.data(SidebarModel::symbolRole).toString(), "exclamationmark.triangle");
    EXPECT_EQ(conflict.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 149, 0));
    const QModelIndex placeholder = model.indexOf("/w/zeta/coming.org");
    EXPECT_EQ(placeholder.data(Qt::ToolTipRole).toString(), "Downloading from iCloud");
    EXPECT_EQ(placeholder.data(SidebarModel::filePathRole).toString(), "");
    const struct {
        const char* path;
        const char* symbol;
    } icons[] = {{"/w/zeta", "folder"},
                 {"/w/alpha.org", "doc.text"},
                 {"/w/old.org_archive", "archivebox"},
                 {"/w/photo.png", "photo"},
                 {"/w/zeta/coming.org", "icloud.and.arrow.down"}};
    for (const auto& c : icons)
        EXPECT_EQ(model.indexOf(c.path).data(SidebarModel::symbolRole).toString(), c.symbol) << c.path;
}

TEST(SidebarModel, CollapsedRootsReadWithoutEmptyLinesAndWriteSorted) {
    EXPECT_EQ(SidebarModel::parseCollapsed(u"\n/w2\n\n/w\n"), (std::set<std::string>{"/w", "/w2"}));
    EXPECT_EQ(SidebarModel::parseCollapsed(u""), std::set<std::string>{});
    EXPECT_EQ(SidebarModel::formatCollapsed({"/w2", "/w", "/W"}), u"/W\n/w\n/w2");
    EXPECT_EQ(SidebarModel::formatCollapsed({}), u"");
}

} // namespace
} // namespace quivane
