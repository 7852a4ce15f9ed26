#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "OrgApp/Shell/EditorStore.h"
#include "ShellTesting.h"

namespace quivane {
namespace {

using testing::FakeEditor;

struct Store {
    Store() { testing::app(); }
    ~Store() { flush(); }
    static void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    EditorStore store;
    int made = 0;
    EditorStore::MakeEditor make = [this] {
        ++made;
        return std::make_shared<FakeEditor>();
    };
    std::shared_ptr<EditorPane> a = std::make_shared<EditorPane>();
    std::shared_ptr<EditorPane> b = std::make_shared<EditorPane>();
    std::shared_ptr<EditorPane> c = std::make_shared<EditorPane>();
};

TEST(EditorStore, OneEditorPerPathWithAViewPerPane) {
    Store s;
    const auto first = s.store.view(s.a, u"/w/a.org", s.make);
    const auto second = s.store.view(s.b, u"/w/a.org", s.make);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(s.made, 1);
    EXPECT_EQ(first->editor, second->editor);
    EXPECT_EQ(first->text, first->editor->textViews().front()); // the first to ask owns the first view
    EXPECT_NE(second->text, first->text);
    EXPECT_EQ(s.store.pane(second->text), s.b);
    // Asking again gives the very same views.
    const auto again = s.store.view(s.b, u"/w/a.org", s.make);
    EXPECT_EQ(again->scroll, second->scroll);
    EXPECT_EQ(again->text, second->text);
    // A make function that gives nothing caches nothing.
    EXPECT_FALSE(s.store.view(s.a, u"/w/closed.org", [] { return nullptr; }));
    EXPECT_FALSE(s.store.editor(u"/w/closed.org"));
}

TEST(EditorStore, ReleasingTheOwnerPassesTheFirstViewOn) {
    Store s;
    const auto owner = s.store.view(s.a, u"/w/a.org", s.make);
    const auto added = s.store.view(s.b, u"/w/a.org", s.make);
    QWidget* firstView = owner->text;
    s.store.releasePane(s.a->id());
    Store::flush();
    EXPECT_FALSE(s.store.pane(firstView));
    EXPECT_EQ(firstView->parent(), nullptr); // still the editor's, out of the released scroll view
    const auto third = s.store.view(s.c, u"/w/a.org", s.make);
    EXPECT_EQ(third->text, firstView);
    EXPECT_EQ(s.store.textView(s.b->id(), u"/w/a.org"), added->text);
    EXPECT_EQ(s.made, 1); // editors stay when panes go
}

TEST(EditorStore, ReleasingAPathDropsTheEditorAndEveryPanesViews) {
    Store s;
    for (const auto& pane : {s.a, s.b, s.c}) {
        s.store.view(pane, u"/w/a.org", s.make);
    }
    s.store.view(s.a, u"/w/b.org", s.make);
    const std::weak_ptr<ShellEditor> editor = s.store.editor(u"/w/a.org");
    EXPECT_EQ(editor.lock()->textViews().size(), 3u);
    s.store.releasePath(u"/w/a.org");
    Store::flush();
    EXPECT_TRUE(editor.expired());
    EXPECT_FALSE(s.store.textView(s.b->id(), u"/w/a.org"));
    EXPECT_TRUE(s.store.textView(s.a->id(), u"/w/b.org"));
    s.store.view(s.b, u"/w/a.org", s.make);
    EXPECT_EQ(s.made, 3); // a later request makes a new editor
}

} // namespace
} // namespace quivane
