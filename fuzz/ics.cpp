// libFuzzer target: an item of the calendar store (an .ics file other
// programs sync in) as the agenda reads it. Any bytes give the item's
// occurrences in a range, or none; every occurrence lies in the range asked
// for, ends no earlier than it starts, and belongs to the calendar it is in.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "OrgApp/Calendar/CalendarEvents.h"
#include "OrgDocument/RecoveryStore.h"

using namespace quivane;

// Only the reading of the store is linked: its writing is not reached from
// here, and these two stand in for the file layer it would use.
std::filesystem::path quivane::dataDirectory() {
    return "/nonexistent";
}
std::string quivane::newUUID() {
    return "00000000-0000-4000-8000-000000000000";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    // One store for the run, removed when the fuzzer exits.
    static const struct Store {
        std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("quivane-fuzz-ics-" + std::to_string(::getpid()));
        Store() { std::filesystem::create_directories(root / "work"); }
        ~Store() {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    } store;
    const std::filesystem::path& root = store.root;
    {
        std::ofstream out(root / "work" / "item.ics", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static const CalendarContext utc = CalendarContext::utc();
    static const Instant from = *utc.instant(2026, 1, 1);
    static const Instant to = *utc.instant(2026, 3, 1);
    const CalendarEvents calendars(root, utc);
    for (const AgendaEvent& event : calendars.events(from, to, {})) {
        if (event.calendarID != u"work" || event.end < event.start || event.start >= to || event.end < from) {
            std::fprintf(stderr, "ics: an occurrence outside its range or calendar\n");
            std::abort();
        }
        (void)calendars.isRepeating(event);
    }
    return 0;
}
