#include "OrgApp/Preferences/OrgPreferences.h"

#include <cerrno>

#include <pwd.h>
#include <unistd.h>

#include "OrgApp/Settings/SettingsTable.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::OrgPreferences {

namespace {

// The first comma-separated field of the user database's GECOS entry, the
// user's full name by convention; empty when there is none.
std::u16string userFullName() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    for (std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 4096; size <= (1u << 20);
         size *= 2) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* result = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE) continue;
        if (error != 0 || result == nullptr || result->pw_gecos == nullptr) return {};
        const std::string gecos(result->pw_gecos);
        return utf8ToUtf16(gecos.substr(0, gecos.find(',')));
    }
    return {};
}

std::optional<TOML::Value> fallback(std::string_view key) {
    if (const UserConfig::Setting* s = UserConfig::settingWithDefaultsKey(key)) return s->fallback;
    return std::nullopt;
}

std::u16string trimmedSpacesAndTabs(std::u16string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    return std::u16string(text.substr(b, e - b));
}

std::u16string textOr(std::string_view key, const SettingsStore& store, std::u16string_view whenEmpty) {
    std::u16string t = text(key, store);
    return t.empty() ? std::u16string(whenEmpty) : t;
}

std::optional<std::u16string> nonEmpty(std::string_view key, const SettingsStore& store) {
    std::u16string t = text(key, store);
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<LogHow> logHow(std::string_view key, const SettingsStore& store) {
    const std::u16string t = text(key, store);
    if (t == u"time") return LogHow::time;
    if (t == u"note") return LogHow::note;
    return std::nullopt;
}

// The pieces between commas, trimmed, empty ones dropped.
std::vector<std::u16string> list(std::string_view key, const SettingsStore& store) {
    std::vector<std::u16string> out;
    const std::u16string t = text(key, store);
    std::size_t start = 0;
    while (start <= t.size()) {
        std::size_t comma = t.find(u',', start);
        if (comma == std::u16string::npos) comma = t.size();
        std::u16string piece = trimmedSpacesAndTabs(std::u16string_view(t).substr(start, comma - start));
        if (!piece.empty()) out.push_back(std::move(piece));
        start = comma + 1;
    }
    return out;
}

TextSet wordSet(std::u16string_view text) {
    TextSet out;
    for (std::u16string& w : words(text))
        out.insert(std::move(w));
    return out;
}

} // namespace

std::vector<std::u16string> words(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::u16string current;
    const std::u32string scalars = toScalars(text);
    for (char32_t c : scalars) {
        if (isWhiteSpaceScalar(c)) {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            appendScalar(current, c);
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool boolean(std::string_view key, const SettingsStore& store) {
    if (const std::optional<bool> b = store.boolean(key)) return *b;
    if (const auto f = fallback(key)) return f->boolean().value_or(false);
    return false;
}

std::int64_t integer(std::string_view key, const SettingsStore& store) {
    const UserConfig::Setting* setting = UserConfig::settingWithDefaultsKey(key);
    std::int64_t fromFallback = 0;
    if (setting) {
        if (const auto i = setting->fallback.integer()) {
            fromFallback = *i;
        } else if (const auto s = setting->fallback.string()) {
            std::u16string_view t = *s;
            while (!t.empty() && (t.front() == u'+' || t.front() == u'd'))
                t.remove_prefix(1);
            while (!t.empty() && (t.back() == u'+' || t.back() == u'd'))
                t.remove_suffix(1);
            fromFallback = parseInt64(t).value_or(0);
        }
    }
    const std::optional<std::int64_t> stored = store.integer(key);
    if (!stored) return fromFallback;
    if (setting && setting->range && !setting->range->contains(*stored)) {
        store.report("The setting " + utf16ToUtf8(setting->path()) + " holds " + std::to_string(*stored) +
                     ", outside " + std::to_string(setting->range->min) + " to " +
                     std::to_string(setting->range->max) + ", so " + std::to_string(fromFallback) +
                     " is used.");
        return fromFallback;
    }
    return *stored;
}

std::u16string text(std::string_view key, const SettingsStore& store) {
    if (std::optional<std::u16string> s = store.string(key)) return std::move(*s);
    if (const auto f = fallback(key)) return f->string().value_or(u"");
    return u"";
}

EditingOptions options(const SettingsStore& store) {
    EditingOptions o(integer("tagsColumn", store), boolean("headingAfterSubtree", store),
                     boolean("splitLine", store), boolean("alphabeticalLists", store), true,
                     integer("fillColumn", store), boolean("hiddenMarkers", store),
                     boolean("prettyEntities", store), true, logHow("logDone", store),
                     nonEmpty("logIntoDrawer", store), true, boolean("hideDrawerStartup", store),
                     boolean("hideBlockStartup", store), logHow("logReschedule", store),
                     logHow("logRedeadline", store), boolean("useSpeedCommands", store),
                     boolean("startupWithInlineImages", store), boolean("startupIndented", store),
                     boolean("hideLeadingStars", store), boolean("startupAlignAllTables", store),
                     boolean("startupTruncated", store), boolean("spellCheck", store));
    o.electricPair = boolean("electricPair", store);
    o.autoFill = boolean("autoFill", store);
    o.startupWithLatexPreview = boolean("startupWithLatexPreview", store);
    o.remoteInlineImages = text("remoteInlineImages", store);
    o.enforceTodoDependencies = boolean("enforceTodoDependencies", store);
    o.enforceTodoCheckboxDependencies = boolean("enforceTodoCheckboxDependencies", store);
    o.archiveLocation = nonEmpty("archiveLocation", store);
    o.exportLanguage = exportLanguage(store);
    o.clockIntoDrawer = nonEmpty("clockIntoDrawer", store);
    o.tagAlist = nonEmpty("tagAlist", store);
    o.clockRoundingMinutes = integer("clockRoundingMinutes", store);
    o.clockOutRemoveZeroTimeClocks = boolean("clockRemoveZeroTime", store);
    o.clockInSwitchToState = nonEmpty("clockInSwitchToState", store);
    const std::u16string timerFormat = text("timerFormat", store);
    o.timerFormat = timerFormat.find(u"%s") != std::u16string::npos ? timerFormat : u"%s ";
    o.timerDefault = textOr("timerDefault", store, u"0");
    const std::vector<StructureTemplate> templates = UserConfig::structureTemplates(store);
    if (!templates.empty()) o.structureTemplates = StructureTemplate::merged(templates);
    const std::u16string ordered = text("trackOrderedTag", store);
    if (ordered == u"t") {
        o.trackOrderedPropertyWithTag = u"ORDERED";
    } else if (!ordered.empty() && ordered != u"nil") {
        o.trackOrderedPropertyWithTag = ordered;
    }
    return o;
}

OrgSettings orgSettings(const SettingsStore& store) {
    const std::u16string keywords = store.string("todoKeywords").value_or(defaultTodoKeywords);
    OrgSettings s = OrgSettings::defaults().withTodoKeywords(keywords).value_or(OrgSettings::defaults());
    s.listAllowAlphabetical = boolean("alphabeticalLists", store);
    s.propertyInheritance = SemanticSettings::PropertyInheritance(text("propertyInheritance", store));
    s.deadlineWarningDays = integer("deadlineWarningDays", store);
    s.tagInheritance = SemanticSettings::TagInheritance(text("tagInheritance", store));
    s.tagsExcludedFromInheritance = wordSet(text("tagsExcludedFromInheritance", store));
    s.attachIDDir = attachIDDir(store);
    s.attachUseInheritance = attachUseInheritance(store);
    return s;
}

std::u16string exportLanguage(const SettingsStore& store) {
    return textOr("exportLanguage", store, u"en");
}

std::u16string attachIDDir(const SettingsStore& store) {
    return textOr("attachIDDir", store, u"data/");
}

std::optional<bool> attachUseInheritance(const SettingsStore& store) {
    const std::u16string t = text("attachUseInheritance", store);
    if (t == u"t") return true;
    if (t == u"nil") return false;
    return std::nullopt;
}

std::u16string yankImageSaveMethod(const SettingsStore& store) {
    return textOr("yankImageSaveMethod", store, u"attach");
}

ImageYank::DropMethod yankDndMethod(const SettingsStore& store) {
    return ImageYank::dropMethodFromRawValue(text("yankDndMethod", store))
        .value_or(ImageYank::DropMethod::ask);
}

std::optional<TextSet> clockOutWhenDone(const SettingsStore& store) {
    const std::vector<std::u16string> w = words(text("clockOutWhenDone", store));
    if (w.size() == 1 && w[0] == u"nil") return std::nullopt;
    if (w.empty() || (w.size() == 1 && w[0] == u"t")) return TextSet{};
    return TextSet(w.begin(), w.end());
}

std::int64_t clockHistoryLength(const SettingsStore& store) {
    return integer("clockHistoryLength", store);
}

std::u16string cryptTag(const SettingsStore& store) {
    const std::u16string t = trimmedSpacesAndTabs(text("cryptTagMatcher", store));
    return t.empty() ? u"crypt" : t;
}

PDFExportOptions pdfOptions(const SettingsStore& store) {
    PDFExportOptions options;
    options.margin = int(integer("pdfMargin", store));
    options.font = text("pdfFont", store);
    options.pageNumbers = boolean("pdfPageNumbers", store);
    return options;
}

RefileSettings refileSettings(const SettingsStore& store) {
    RefileSettings settings;
    auto targets = RefileSettings::parseTargets(text("refileTargets", store));
    if (auto* parsed = std::get_if<std::vector<RefileSettings::Target>>(&targets))
        settings.targets = std::move(*parsed);
    settings.outlinePath = RefileSettings::outlinePathFromRawValue(text("refileUseOutlinePath", store))
                               .value_or(RefileSettings::OutlinePath::file);
    const std::u16string creating = text("refileAllowCreatingParentNodes", store);
    settings.creating = creating == u"confirm" ? RefileSettings::Creating::confirm
                        : creating == u"t"     ? RefileSettings::Creating::yes
                                               : RefileSettings::Creating::no;
    return settings;
}

std::vector<std::u16string> agendaFiles(const SettingsStore& store) {
    std::vector<std::u16string> out;
    const std::u16string t = text("agendaFiles", store);
    std::size_t start = 0;
    while (start <= t.size()) {
        std::size_t end = start;
        while (end < t.size() && t[end] != u'\n' && t[end] != u'\r' && t[end] != u'\u2028' &&
               t[end] != u'\u2029' && t[end] != u'\u0085' && t[end] != u'\v' && t[end] != u'\f') {
            ++end;
        }
        std::u16string line = trimmedSpacesAndTabs(std::u16string_view(t).substr(start, end - start));
        if (!line.empty()) out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

bool agendaSubfolders(const SettingsStore& store) {
    return boolean("agendaSubfolders", store);
}
bool agendaExcludeArchives(const SettingsStore& store) {
    return boolean("agendaExcludeArchives", store);
}

std::u16string icalendarCombinedFile(const SettingsStore& store) {
    return OrgPaths::expandingTilde(text("icalendarCombinedAgendaFile", store), OrgPaths::home());
}

ICalendarOptions icalendarOptions(const SettingsStore& store) {
    using Kind = ICalendarOptions::IncludeTodo::Kind;
    ICalendarOptions o;
    o.useDeadline = words(text("icalendarUseDeadline", store));
    o.useScheduled = words(text("icalendarUseScheduled", store));
    // A keyword list may be written as Lisp: ("TODO" "NEXT").
    std::u16string todo = text("icalendarIncludeTodo", store);
    for (auto& c : todo)
        if (c == u'(' || c == u')' || c == u'"') c = u' ';
    const auto todoWords = words(todo);
    if (todoWords.empty() || todoWords == std::vector<std::u16string>{u"nil"}) {
        o.includeTodo = ICalendarOptions::IncludeTodo::of(Kind::none);
    } else if (todoWords == std::vector<std::u16string>{u"t"}) {
        o.includeTodo = ICalendarOptions::IncludeTodo::of(Kind::unfinished);
    } else if (todoWords == std::vector<std::u16string>{u"all"}) {
        o.includeTodo = ICalendarOptions::IncludeTodo::of(Kind::all);
    } else if (todoWords == std::vector<std::u16string>{u"unblocked"}) {
        o.includeTodo = ICalendarOptions::IncludeTodo::of(Kind::unblocked);
    } else {
        o.includeTodo = ICalendarOptions::IncludeTodo::withKeywords(todoWords);
    }
    o.userFullName = userFullName();
    return o;
}

bool calendarEvents(const SettingsStore& store) {
    return boolean("calendarEvents", store);
}
std::vector<std::u16string> calendarEventCalendars(const SettingsStore& store) {
    return list("calendarEventCalendars", store);
}
bool agendaReminders(const SettingsStore& store) {
    return boolean("agendaReminders", store);
}
std::vector<std::u16string> agendaReminderLists(const SettingsStore& store) {
    return list("agendaReminderLists", store);
}

bool usesDenote(const SettingsStore& store) {
    return text("notesPackage", store) == u"denote";
}
std::u16string roamDirectory(const SettingsStore& store) {
    return text("roamDirectory", store);
}
std::u16string dailiesDirectory(const SettingsStore& store) {
    return textOr("dailiesDirectory", store, u"daily/");
}
std::u16string dailiesFile(const SettingsStore& store) {
    return textOr("dailiesFile", store, u"%<%Y-%m-%d>.org");
}
std::u16string dailiesHead(const SettingsStore& store) {
    return textOr("dailiesHead", store, u"#+title: %<%Y-%m-%d>\n");
}
std::u16string dailiesEntry(const SettingsStore& store) {
    return textOr("dailiesEntry", store, u"* %?");
}
std::u16string denoteDirectory(const SettingsStore& store) {
    return text("denoteDirectory", store);
}
std::u16string denoteSiloDirectories(const SettingsStore& store) {
    return text("denoteSiloDirectories", store);
}
std::u16string denoteJournalDirectory(const SettingsStore& store) {
    return textOr("denoteJournalDirectory", store, u"journal");
}
std::u16string denoteJournalKeyword(const SettingsStore& store) {
    return textOr("denoteJournalKeyword", store, u"journal");
}
std::u16string denoteJournalTitle(const SettingsStore& store) {
    return textOr("denoteJournalTitle", store, u"%A %-e %B %Y %H:%M");
}
std::u16string denoteJournalInterval(const SettingsStore& store) {
    return text("denoteJournalInterval", store);
}
std::vector<std::u16string> denotePrompts(const SettingsStore& store) {
    return words(text("denotePrompts", store));
}

DenoteSequence::Scheme denoteSequenceScheme(const SettingsStore& store) {
    const std::u16string t = text("denoteSequenceScheme", store);
    if (t == u"alphanumeric") return DenoteSequence::Scheme::alphanumeric;
    if (t == u"alphanumeric-delimited") return DenoteSequence::Scheme::alphanumericDelimited;
    return DenoteSequence::Scheme::numeric;
}

} // namespace quivane::OrgPreferences
