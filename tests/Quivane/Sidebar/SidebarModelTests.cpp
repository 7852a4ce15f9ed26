/*
 * Checks the tree of files behind the sidebar: row order, the data and flags of rows, updates in
 * place and the text form of collapsed roots. Rows arrive by two routes, setRoots with finished
 * trees and setLists with flat lists, and the longest test holds the second to the first by
 * dumping both models and comparing them. A count of resets and a persistent index tell whether a
 * change kept the existing rows.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "OrgApp/Workspace/FileTree.h"
#include "Quivane/Sidebar/SidebarModel.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

// Gives the names of the direct children only, in row order; deeper rows are left out.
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
    // The last argument lists a file that is absent from the entries; it still gets a row, as a
    // placeholder inside zeta.
    model.setRoots({FileTreeNode::build(root, files, {"/w/zeta/coming.org"})});
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(top.data().toString(), "w");
    EXPECT_EQ(top.data(Qt::ToolTipRole).toString(), "/w");
    // The folder zeta leads although its name sorts last. Among files, case is ignored and digits
    // compare as numbers, so Note2 falls between note1 and note10; plain byte order would put
    // Note2 before alpha and note10 before any lower-case note2.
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
    // The placeholder can be found by its path, yet its file path role is empty, unlike a row that
    // stands for a file.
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

// Every row below `parent`, depth first, with what the view reads of it.
void dump(const SidebarModel& model, const QModelIndex& parent, int depth, QStringList& out) {
    for (int i = 0; i < model.rowCount(parent); ++i) {
        const QModelIndex at = model.index(i, 0, parent);
        // Checks that parent() undoes index() for every row visited, at every depth.
        EXPECT_EQ(model.parent(at), parent);
        out << QString(depth * 2, QLatin1Char(' ')) + at.data().toString() + " " +
                   at.data(SidebarModel::pathRole).toString() + " " +
                   at.data(SidebarModel::symbolRole).toString() + " " +
                   QString::number(at.data(SidebarModel::kindRole).toInt());
        dump(model, at, depth + 1, out);
    }
}

QStringList dump(const SidebarModel& model) {
    QStringList out;
    // The default index stands for the invisible top, so the roots themselves are the first rows
    // dumped.
    dump(model, {}, 0, out);
    return out;
}

TEST(SidebarModel, ChangedFilesGiveTheRowsOfAFullBuildInPlace) {
    testing::app();
    const std::vector<std::string> roots = {"/v", "/w"};
    const std::set<std::string> downloading = {"/w/zeta/coming.org"};
    const auto at = [](const std::string& path) {
        // Paths under /v/ belong to the root /v and all others to /w, so the helper suits only
        // these two roots.
        return FileEntry{path, path.starts_with("/v/") ? "/v" : "/w", FileKind::org};
    };
    std::vector<FileEntry> base;
    for (const char* path : {"/v/inbox.org", "/w/a/b/deep.org", "/w/a/top.org", "/w/note1.org",
                             "/w/note10.org", "/w/Note2.org", "/w/zeta/plan.org"})
        base.push_back(at(path));
    const auto byPath = [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; };
    std::sort(base.begin(), base.end(), byPath);
    const auto find = [](std::vector<FileEntry>& files, const std::string& path) -> FileEntry& {
        // The result is dereferenced unchecked, so the path must be in the list. The reference
        // points into the vector and is lost once that vector grows.
        return *std::find_if(files.begin(), files.end(), [&](const FileEntry& f) { return f.path == path; });
    };
    // The list is taken by value here and in the two helpers below, so base stays as it was for
    // the other cases.
    const auto without = [&](std::vector<FileEntry> files, const std::string& path) {
        std::erase_if(files, [&](const FileEntry& f) { return f.path == path; });
        return files;
    };
    const auto with = [&](std::vector<FileEntry> files, const FileEntry& entry) {
        // The binary search needs a list already sorted by path, and inserting at its result keeps
        // it sorted.
        files.insert(std::lower_bound(files.begin(), files.end(), entry, byPath), entry);
        return files;
    };
    const auto renamed = [&](std::vector<FileEntry> files, const std::string& from, const std::string& to) {
        // The prefix is compared as bare text: "/w/a" to "/w/m" turns /w/a/b/deep.org into
        // /w/m/b/deep.org, and would also catch a file such as /w/alpha.org.
        for (FileEntry& f : files)
            if (f.path.starts_with(from)) f.path = to + f.path.substr(from.size());
        // A new name may belong elsewhere: note10.org renamed to alpha.org moves ahead of the
        // other notes.
        std::sort(files.begin(), files.end(), byPath);
        return files;
    };
    std::vector<FileEntry> conflict = base;
    find(conflict, "/w/note1.org").kind = FileKind::conflict;
    const std::vector<FileEntry> twins = with(base, at("/w/NOTE1.org"));
    std::vector<FileEntry> swapped = twins; // names equal but for case change their order in the list
    std::swap(find(swapped, "/w/NOTE1.org"), find(swapped, "/w/note1.org"));
    std::vector<FileEntry> moved = base;
    // Only the root changes; the path still begins with /w, so the list order is unaffected.
    find(moved, "/w/a/top.org").root = "/v";
    const struct {
        const char* change;
        std::vector<FileEntry> after;
        bool inPlace;
    } cases[] = {
        {"a file among numbered names", with(base, at("/w/note5.org")), true},
        {"a file equal to another but for case", with(base, at("/w/NOTE1.org")), true},
        {"a file named like a download", with(base, at("/w/zeta/Coming.org")), true},
        {"a file in new folders", with(base, at("/w/new/deeper/x.org")), true},
        {"a file removed, its folder kept", without(base, "/w/a/top.org"), true},
        {"the last file of two folders removed", without(base, "/w/a/b/deep.org"), true},
        {"a file renamed", renamed(base, "/w/note10.org", "/w/alpha.org"), true},
        {"a folder renamed", renamed(base, "/w/a", "/w/m"), true},
        {"every file of a root removed", without(base, "/v/inbox.org"), true},
        {"a file turned into a conflict copy", conflict, true},
        {"a file moved to another root", moved, true},
        {"equal names reordered in the list", swapped, false},
    };
    for (const auto& c : cases) {
        SidebarModel changed;
        // The reordering case starts from the list that already holds both spellings, so the order
        // of those two entries is the sole difference between before and after.
        changed.setLists(roots, c.inPlace ? base : twins, downloading);
        // A persistent index follows its row through announced insertions, removals and moves, but
        // a reset invalidates it. No case removes or renames plan.org, so it can be looked up
        // again afterwards.
        const QPersistentModelIndex kept = changed.indexOf("/w/zeta/plan.org");
        int resets = 0;
        // Connected after the first fill, so only resets caused by the second setLists are
        // counted.
        QObject::connect(&changed, &QAbstractItemModel::modelAboutToBeReset, [&] { ++resets; });
        changed.setLists(roots, c.after, downloading);

        SidebarModel full;
        std::vector<FileTreeNode> trees;
        for (const std::string& root : roots)
            trees.push_back(FileTreeNode::build(root, c.after, {downloading.begin(), downloading.end()}));
        full.setRoots(std::move(trees));
        EXPECT_EQ(dump(changed), dump(full)) << c.change;
        EXPECT_EQ(resets, c.inPlace ? 0 : 1) << c.change;
        if (c.inPlace) {
            // Skipped for the reordering case, where a reset is expected and the old index cannot
            // survive.
            EXPECT_EQ(kept, changed.indexOf("/w/zeta/plan.org")) << c.change;
        }
    }
}

TEST(SidebarModel, CollapsedRootsReadWithoutEmptyLinesAndWriteSorted) {
    // The leading, doubled and trailing newlines yield no entries, so an empty string can never be
    // taken for a root.
    EXPECT_EQ(SidebarModel::parseCollapsed(u"\n/w2\n\n/w\n"), (std::set<std::string>{"/w", "/w2"}));
    EXPECT_EQ(SidebarModel::parseCollapsed(u""), std::set<std::string>{});
    // Sorting is by bytes, not by the case-blind order of the rows: /W comes before /w, and /w
    // before the longer /w2. Newlines only separate the entries, with none at the end.
    EXPECT_EQ(SidebarModel::formatCollapsed({"/w2", "/w", "/W"}), u"/W\n/w\n/w2");
    EXPECT_EQ(SidebarModel::formatCollapsed({}), u"");
}

} // namespace
} // namespace quivane
