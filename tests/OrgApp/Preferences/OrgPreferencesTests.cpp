/*
 * Checks how a settings store becomes typed editing, Org, PDF and iCalendar options. The tests set
 * raw values, read them back through static OrgPreferences functions and compare the results; the
 * store is passed to each call, so a later set shows in the next read. Values of another kind and
 * numbers out of range end in the table's fallback. Texts follow rules that differ by key, so nil,
 * empty and unknown words can each mean something else.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/UserConfig.h"

namespace quivane {
namespace {

TEST(OrgPreferences, AnEmptyStoreGivesTheTableFallbacks) {
    SettingsStore store;
    const EditingOptions o = OrgPreferences::options(store);
    EXPECT_EQ(o.fillColumn, 80);
    EXPECT_EQ(o.tagsColumn, -77);
    EXPECT_TRUE(o.electricPair);
    EXPECT_TRUE(o.hideDrawerStartup);
    EXPECT_TRUE(o.hideEmphasisMarkers);
    EXPECT_TRUE(o.startupIndented);
    EXPECT_FALSE(o.autoFill);
    EXPECT_EQ(o.timerFormat, u"%s ");
    EXPECT_EQ(o.timerDefault, u"0");
    EXPECT_EQ(o.exportLanguage, u"en");
    EXPECT_EQ(o.logDone, std::nullopt);
    EXPECT_EQ(o.logIntoDrawer, std::nullopt);
    EXPECT_EQ(o.archiveLocation, u"%s_archive::");
    EXPECT_EQ(o.clockIntoDrawer, u"t");
    EXPECT_EQ(o.trackOrderedPropertyWithTag, std::nullopt);
    EXPECT_EQ(o.structureTemplates, std::nullopt);
    EXPECT_EQ(o.remoteInlineImages, u"skip");
    EXPECT_TRUE(o.logRepeat && o.fastTodoSelection && o.subSuperscriptsNeedBraces);

    const OrgSettings s = OrgPreferences::orgSettings(store);
    EXPECT_EQ(s.todoSequences, OrgSettings::defaults().todoSequences);
    EXPECT_EQ(s.deadlineWarningDays, 14);
    EXPECT_TRUE(s.listAllowAlphabetical);
    EXPECT_EQ(s.tagInheritance, SemanticSettings::TagInheritance::all());
    EXPECT_EQ(s.attachUseInheritance, std::nullopt);

    EXPECT_EQ(OrgPreferences::yankDndMethod(store), ImageYank::DropMethod::ask);
    EXPECT_EQ(OrgPreferences::clockOutWhenDone(store), TextSet{});
    EXPECT_EQ(OrgPreferences::clockHistoryLength(store), 5);
    EXPECT_EQ(OrgPreferences::cryptTag(store), u"crypt");
    EXPECT_EQ(OrgPreferences::integer("agendaStartOffset", store), 0);
    EXPECT_FALSE(OrgPreferences::usesDenote(store));
    EXPECT_EQ(OrgPreferences::dailiesHead(store), u"#+title: %<%Y-%m-%d>\n");
    EXPECT_EQ(OrgPreferences::denotePrompts(store), (std::vector<std::u16string>{u"title", u"keywords"}));
    EXPECT_EQ(OrgPreferences::agendaFiles(store), std::vector<std::u16string>{});
    // A key the table doesn't know reads as zero or an empty text, and the check on problems below
    // shows that this is not reported.
    EXPECT_EQ(OrgPreferences::integer("noSuchKey", store), 0);
    EXPECT_EQ(OrgPreferences::text("noSuchKey", store), u"");
    EXPECT_TRUE(store.problems().empty());
}

TEST(OrgPreferences, WrongKindsAndOutOfRangeNumbersFallBack) {
    SettingsStore store;
    // The kind must match exactly: the text "-40" is not parsed as a number, and the integer 0
    // below is not taken as false.
    store.set("tagsColumn", std::u16string(u"-40"));
    store.set("electricPair", std::int64_t{0});
    store.set("fillColumn", std::int64_t{5000});
    store.set("clockHistoryLength", std::int64_t{7});
    const EditingOptions o = OrgPreferences::options(store);
    EXPECT_EQ(o.tagsColumn, -77);
    EXPECT_TRUE(o.electricPair);
    EXPECT_EQ(o.fillColumn, 80);
    // Reading a second time must not add a second copy of the problem, as the comparison with a
    // one-element list shows. That list also proves that the two values of the wrong kind fell
    // back without a report.
    OrgPreferences::options(store);
    EXPECT_EQ(store.problems(), std::vector<std::string>{
                                    "The setting fill-column holds 5000, outside 1 to 1000, so 80 is used."});
    EXPECT_EQ(OrgPreferences::clockHistoryLength(store), 7);
}

TEST(OrgPreferences, ReadsTextsTheirOwnWay) {
    SettingsStore store;
    // Wraps each literal in a u16string, so the store receives a text value and not a bare
    // pointer.
    const auto with = [&](const char* key, const char16_t* value) { store.set(key, std::u16string(value)); };
    with("timerFormat", u"[%s]");
    EXPECT_EQ(OrgPreferences::options(store).timerFormat, u"[%s]");
    // "[]" has no %s for the time to go into, so the fallback format is used, while "[%s]" above
    // was accepted.
    with("timerFormat", u"[]");
    EXPECT_EQ(OrgPreferences::options(store).timerFormat, u"%s ");
    with("timerDefault", u"");
    EXPECT_EQ(OrgPreferences::options(store).timerDefault, u"0");

    struct Ordered {
        const char16_t* stored;
        std::optional<std::u16string> tag;
    };
    // "t" stands for the usual tag ORDERED, "nil" and an empty text mean no tag, and other text
    // such as "seq" is the tag itself.
    for (const Ordered& c :
         {Ordered{u"t", u"ORDERED"}, Ordered{u"nil", {}}, Ordered{u"", {}}, Ordered{u"seq", u"seq"}}) {
        with("trackOrderedTag", c.stored);
        EXPECT_EQ(OrgPreferences::options(store).trackOrderedPropertyWithTag, c.tag);
    }
    with("logDone", u"note");
    // A word that names no way of logging gives nullopt, the same as an unset value.
    with("logReschedule", u"bogus");
    EXPECT_EQ(OrgPreferences::options(store).logDone, LogHow::note);
    EXPECT_EQ(OrgPreferences::options(store).logReschedule, std::nullopt);

    with("clockOutWhenDone", u" DONE  WAIT ");
    EXPECT_EQ(OrgPreferences::clockOutWhenDone(store), (TextSet{u"DONE", u"WAIT"}));
    // The text nil gives nullopt, but an empty text gives an empty set. Callers can tell the two
    // apart, so they must not be folded into one.
    with("clockOutWhenDone", u"nil");
    EXPECT_EQ(OrgPreferences::clockOutWhenDone(store), std::nullopt);
    with("clockOutWhenDone", u"");
    EXPECT_EQ(OrgPreferences::clockOutWhenDone(store), TextSet{});
    // A matcher of nothing but blanks counts as unset and gives the fallback tag.
    with("cryptTagMatcher", u" \t ");
    EXPECT_EQ(OrgPreferences::cryptTag(store), u"crypt");
    with("yankDndMethod", u"file-link");
    EXPECT_EQ(OrgPreferences::yankDndMethod(store), ImageYank::DropMethod::fileLink);
    with("yankDndMethod", u"throw");
    EXPECT_EQ(OrgPreferences::yankDndMethod(store), ImageYank::DropMethod::ask);
    with("attachUseInheritance", u"nil");
    EXPECT_EQ(OrgPreferences::attachUseInheritance(store), false);
    with("todoKeywords", u"   ");
    EXPECT_EQ(OrgPreferences::orgSettings(store).todoSequences, OrgSettings::defaults().todoSequences);
    // The bar only separates the sequence's two parts, so it must not turn up among the keyword
    // names.
    with("todoKeywords", u"NEXT | FINISHED");
    EXPECT_EQ(OrgPreferences::orgSettings(store).todoKeywordNames(), (TextSet{u"NEXT", u"FINISHED"}));

    // One file per line: blanks around a name, including the carriage return, are trimmed and
    // empty lines are dropped. The tilde is handed on unexpanded.
    with("agendaFiles", u"  ~/a.org \n\n\t/b \r\nc");
    EXPECT_EQ(OrgPreferences::agendaFiles(store), (std::vector<std::u16string>{u"~/a.org", u"/b", u"c"}));
    // Calendars are split at commas, trimmed, and the empty pieces after the last name are
    // dropped.
    with("calendarEventCalendars", u"Work, Home,,");
    EXPECT_EQ(OrgPreferences::calendarEventCalendars(store), (std::vector<std::u16string>{u"Work", u"Home"}));
    // An empty head counts as unset here, unlike an empty clockOutWhenDone, which is a value in
    // its own right.
    with("dailiesHead", u"");
    EXPECT_EQ(OrgPreferences::dailiesHead(store), u"#+title: %<%Y-%m-%d>\n");
    with("denoteSequenceScheme", u"roman");
    EXPECT_EQ(OrgPreferences::denoteSequenceScheme(store), DenoteSequence::Scheme::numeric);
    with("denoteSequenceScheme", u"alphanumeric-delimited");
    EXPECT_EQ(OrgPreferences::denoteSequenceScheme(store), DenoteSequence::Scheme::alphanumericDelimited);
    with("notesPackage", u"denote");
    EXPECT_TRUE(OrgPreferences::usesDenote(store));
    // The text holds a no-break space and an em space, so a splitter that knew only ASCII blanks
    // would return the first three letters as one word.
    EXPECT_EQ(OrgPreferences::words(u"a\u00a0b\u2003c  d\n"),
              (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
}

TEST(OrgPreferences, PDFOptionsFromTheSettings) {
    SettingsStore store;
    EXPECT_EQ(OrgPreferences::pdfOptions(store), (PDFExportOptions{50, u"", true}));
    // Zero is a valid margin and must not be mistaken for a missing one.
    store.set("pdfMargin", std::int64_t{0});
    store.set("pdfFont", std::u16string(u"Foo \"Bar\""));
    store.set("pdfPageNumbers", false);
    EXPECT_EQ(OrgPreferences::pdfOptions(store), (PDFExportOptions{0, u"Foo \"Bar\"", false}));
    // Out of range or of another kind: the table's fallbacks.
    store.set("pdfMargin", std::int64_t{9000});
    store.set("pdfPageNumbers", std::u16string(u"no"));
    EXPECT_EQ(OrgPreferences::pdfOptions(store).margin, 50);
    EXPECT_TRUE(OrgPreferences::pdfOptions(store).pageNumbers);
}

// The templates are written by UserConfig and read by OrgPreferences, so this test ties the stored
// form of one to the reader of the other.
TEST(OrgPreferences, TheUsersStructureTemplatesReachTheOptions) {
    SettingsStore store;
    UserConfig::setStructureTemplates({{u"py", u"src python"}}, store);
    const auto templates = OrgPreferences::options(store).structureTemplates;
    // Stops the test here when the optional is empty, because the next lines dereference it.
    ASSERT_TRUE(templates);
    // Searches for the entry instead of comparing the whole list, so other templates in the result
    // do no harm.
    EXPECT_NE(std::find(templates->begin(), templates->end(), StructureTemplate{u"py", u"src python"}),
              templates->end());
}

TEST(OrgPreferences, ICalendarOptionsFromTheSettings) {
    using Kind = ICalendarOptions::IncludeTodo::Kind;
    SettingsStore store;
    const auto fresh = OrgPreferences::icalendarOptions(store);
    ICalendarOptions defaults;
    // The full name is copied across before the comparison, so the test does not depend on what
    // the reader puts there.
    defaults.userFullName = fresh.userFullName;
    EXPECT_EQ(fresh, defaults);

    store.set("icalendarUseDeadline", std::u16string(u" event-if-todo  todo-due "));
    // An empty text is a stored choice and gives an empty list.
    store.set("icalendarUseScheduled", std::u16string(u""));
    const auto changed = OrgPreferences::icalendarOptions(store);
    EXPECT_EQ(changed.useDeadline, (std::vector<std::u16string>{u"event-if-todo", u"todo-due"}));
    EXPECT_TRUE(changed.useScheduled.empty());
    // The words nil, t, all and unblocked select a kind, with blanks around them ignored. Other
    // text is a list of keywords, and the Lisp form ("WAIT") is read without its parentheses and
    // quotes.
    struct Case {
        const char16_t* stored;
        ICalendarOptions::IncludeTodo expected;
    } cases[] = {
        {u"nil", ICalendarOptions::IncludeTodo::of(Kind::none)},
        {u"t", ICalendarOptions::IncludeTodo::of(Kind::unfinished)},
        {u"all", ICalendarOptions::IncludeTodo::of(Kind::all)},
        {u" unblocked ", ICalendarOptions::IncludeTodo::of(Kind::unblocked)},
        {u"TODO NEXT", ICalendarOptions::IncludeTodo::withKeywords({u"TODO", u"NEXT"})},
        {u"(\"WAIT\")", ICalendarOptions::IncludeTodo::withKeywords({u"WAIT"})},
    };
    for (const auto& c : cases) {
        store.set("icalendarIncludeTodo", std::u16string(c.stored));
        EXPECT_EQ(OrgPreferences::icalendarOptions(store).includeTodo, c.expected);
    }
}

} // namespace
} // namespace quivane
