// The main window's title while the agenda acts on an open file: its "*"
// says what the mode line says, also after saves made from the agenda.

#include <chrono>

#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaView.h"
#include "Quivane/Agenda/AgendaWindow.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

// Today as an active timestamp ("<2027-01-01 Fri>"); the tests run in UTC.
std::string today() {
    using namespace std::chrono;
    const sys_days day = floor<days>(system_clock::now());
    const year_month_day date(day);
    static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char text[32];
    std::snprintf(text, sizeof text, "<%04d-%02u-%02u %s>", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), names[weekday(day).c_encoding()]);
    return text;
}

TEST(AgendaTitle, TheTitleIsCleanOnceTheAgendaSavedItsChanges) {
    Program p;
    p.write("notes/todo.org", "* TODO Call the plumber\nSCHEDULED: " + today() +
                                  "\n* TODO Fix the shed hinge\nSCHEDULED: " + today() + "\n");
    p.open("notes/todo.org");
    ASSERT_FALSE(p.window->isWindowModified());
    p.keys("C-c a");
    AgendaWindow* agenda = nullptr;
    ASSERT_TRUE(until([&] {
        agenda = qobject_cast<AgendaWindow*>(QApplication::activeWindow());
        return agenda != nullptr;
    }));
    const auto entries = [&] {
        int n = 0;
        for (const AgendaView::Line& line : agenda->view().lines()) n += line.row.item ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(until([&] { return entries() == 2; })) << agenda->view().lines().size() << " lines, "
                                                        << entries() << " entries";
    p.keysTo = agenda;
    // The first entry's keyword, then a clock in and out on the second.
    p.keys("n t");
    ASSERT_TRUE(until([&] { return p.text().find(u"* DONE Call") == 0; })) << utf16ToUtf8(p.text());
    p.keys("n I");
    ASSERT_TRUE(until([&] { return p.text().find(u"CLOCK: [") != std::u16string::npos; }));
    p.keys("O");
    ASSERT_TRUE(until([&] { return p.text().find(u"] =>") != std::u16string::npos; }));
    // The agenda saves what it changed; the title follows once it has.
    ASSERT_TRUE(until([&] { return p.app->session().dirtyPaths().empty(); }))
        << "pane dirty " << p.window->windowModel()->focusedPane()->isDirty() << ", session dirty "
        << p.app->session().isDirty() << ", title " << p.window->isWindowModified();
    p.keys("C-w");
    p.keysTo = nullptr;
    ASSERT_TRUE(until([&] { return !agenda->isVisible(); }));
    EXPECT_TRUE(until([&] { return !p.window->isWindowModified(); }));
    EXPECT_FALSE(p.window->windowModel()->focusedPane()->isDirty());
}

} // namespace
} // namespace quivane
