/*
 * Finds, names, creates and steps through dated notes in one directory. configured picks between
 * two modes, and whether journal is set tells the other methods which one holds: with it, notes
 * are matched by keyword and identifier; without it, the file and head templates decide name and
 * text. ensure builds on path and newText, while neighbor and the journal side of path rely on the
 * sorted list from files. That list is read from disk at each call, so nothing here caches it.
 */
#include "OrgApp/Notes/Dailies.h"

#include <algorithm>
#include <memory>

#include <unicode/calendar.h>

#include "OrgApp/Notes/DenoteNote.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Commands/Notes/Attach.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Paths.h"

namespace quivane {

using NoteFiles::joined;

std::optional<Dailies> Dailies::configured(const std::vector<std::u16string>& roots,
                                           const SettingsStore& defaults) {
    Dailies out;
    out.entry = OrgPreferences::dailiesEntry(defaults);
    if (OrgPreferences::usesDenote(defaults)) {
        const std::vector<std::u16string> folders = DenoteNote::directories(roots, defaults);
        // Without a folder there is nothing to expand the journal directory against, so no dailies
        // are configured.
        if (folders.empty()) return std::nullopt;
        out.directory = NoteFiles::expand(OrgPreferences::denoteJournalDirectory(defaults), folders.front());
        out.file = u"%<%Y-%m-%d>.org";
        out.head = u"#+title: %<%Y-%m-%d>\n";
        out.journal = Journal{Denote::keyword(OrgPreferences::denoteJournalKeyword(defaults)),
                              OrgPreferences::denoteJournalTitle(defaults),
                              OrgPreferences::denoteJournalInterval(defaults)};
        return out;
    }
    const std::u16string roam = OrgPreferences::roamDirectory(defaults);
    std::u16string folder;
    if (!roam.empty()) {
        // A roam directory that is set wins over the roots; the first root, or home when there is
        // none, is only the base it is expanded against.
        folder = NoteFiles::expand(roam, roots.empty() ? OrgPaths::home() : roots.front());
    } else if (!roots.empty()) {
        folder = OrgPaths::lexicallyStandard(roots.front());
    } else {
        return std::nullopt;
    }
    out.directory = NoteFiles::expand(OrgPreferences::dailiesDirectory(defaults), folder);
    out.file = OrgPreferences::dailiesFile(defaults);
    out.head = OrgPreferences::dailiesHead(defaults);
    return out;
}

std::u16string Dailies::expandTime(std::u16string_view templateText, Instant date) {
    std::u16string out;
    size_t at = 0;
    while (at < templateText.size()) {
        const size_t open = templateText.find(u"%<", at);
        if (open == std::u16string_view::npos) break;
        // The first > closes the mark, so a format can't contain one. In "%<%Y>.org" open is 0 and
        // close is 4, the format is "%Y", and copying resumes at 5 with ".org". An unclosed mark
        // stays in the text as written.
        const size_t close = templateText.find(u'>', open + 2);
        if (close == std::u16string_view::npos) break;
        out.append(templateText.substr(at, open - at));
        out += strftime(templateText.substr(open + 2, close - open - 2), date);
        at = close + 1;
    }
    out.append(templateText.substr(at));
    return out;
}

bool Dailies::Journal::covers(std::u16string_view identifier, Instant date,
                              const CalendarContext& calendar) const {
    const std::u16string day = Denote::identifier(date, calendar);
    const auto begins = [&](std::u16string_view prefix) {
        return identifier.size() >= prefix.size() && identifier.substr(0, prefix.size()) == prefix;
    };
    // Identifiers start with year, month and day, so a shared prefix means a shared period: for
    // 20240517, monthly compares 202405 and yearly 2024.
    if (interval == u"monthly") return begins(std::u16string_view(day).substr(0, 6));
    if (interval == u"yearly") return begins(std::u16string_view(day).substr(0, 4));
    if (interval == u"weekly") {
        std::unique_ptr<icu::Calendar> week = calendar.makeCalendar();
        UErrorCode status = U_ZERO_ERROR;
        week->setTime(static_cast<UDate>(date.time_since_epoch().count()), status);
        // Back to the Monday that starts the week, at midnight.
        const std::int32_t weekday = week->get(UCAL_DAY_OF_WEEK, status); // 1 is Sunday
        // Sunday (1) goes back (1 + 5) % 7 = 6 days, Monday (2) 0 and Wednesday (4) 2.
        week->add(UCAL_DATE, -((weekday + 5) % 7), status);
        week->set(UCAL_HOUR_OF_DAY, 0);
        week->set(UCAL_MINUTE, 0);
        week->set(UCAL_SECOND, 0);
        week->set(UCAL_MILLISECOND, 0);
        const UDate start = week->getTime(status);
        // ICU calls do nothing once status holds an error, so this one test covers the calls above
        // that take it.
        if (U_FAILURE(status)) return false;
        for (int i = 0; i < 7; ++i) {
            // Steps are fixed 24-hour spans from Monday's midnight. Aiming at noon keeps each on
            // its own day when a clock change shifts the local time by an hour.
            const Instant noon{std::chrono::milliseconds(static_cast<std::int64_t>(start)) +
                               std::chrono::seconds(i * 86400 + 43200)};
            // The view is taken of a temporary string that lives only to the end of this
            // condition; keeping the view in a variable would leave it dangling.
            if (begins(std::u16string_view(Denote::identifier(noon, calendar)).substr(0, 8))) return true;
        }
        return false;
    }
    // Any other interval value is treated as daily.
    return begins(std::u16string_view(day).substr(0, 8));
}

std::vector<std::u16string> Dailies::files() const {
    std::vector<std::u16string> out;
    NoteFiles::walk(directory, true, [&](const std::u16string& relative, bool isFolder) {
        if (isFolder) return;
        const std::u16string name = NoteFiles::lastComponent(relative);
        // The length test rejects a bare ".org" and keeps size() - 4 from wrapping on shorter
        // names.
        if (name.size() < 5 || name.substr(name.size() - 4) != u".org") return;
        if (name.front() == u'#' || name.back() == u'~') return;
        if (journal) {
            const std::vector<std::u16string> keywords = Denote::name(name).keywords;
            if (std::find(keywords.begin(), keywords.end(), journal->keyword) == keywords.end()) return;
        }
        out.push_back(joined(directory, relative));
    });
    // neighbor depends on this order: it takes the first entry as the oldest note and the last as
    // the newest.
    NoteFiles::sortNames(out);
    return out;
}

std::u16string Dailies::path(Instant date, const CalendarContext& calendar) const {
    if (!journal) {
        const std::u16string name = NoteFiles::trimBlanks(expandTime(file, date));
        return NoteFiles::expand(name, directory);
    }
    // The first file in sorted order that covers the date wins. With a monthly interval, a note
    // from 3 May is returned for 17 May too.
    for (const std::u16string& path : files()) {
        const std::optional<std::u16string> id = Denote::identifier(path);
        if (id && journal->covers(*id, date, calendar)) return path;
    }
    // newText derives its identifier from the same date and calendar, so file name and front
    // matter agree.
    const std::u16string id = Denote::identifier(date, calendar);
    return joined(directory, Denote::fileName(id, std::nullopt, strftime(journal->title, date),
                                              {journal->keyword}, u"org"));
}

std::u16string Dailies::newText(Instant date, std::u16string_view id, const CalendarContext& calendar) const {
    // A journal note is identified by its date, so the id passed in goes unused.
    if (journal) {
        return Denote::frontMatter(strftime(journal->title, date), date, {journal->keyword},
                                   Denote::identifier(date, calendar), u"", calendar);
    }
    std::u16string text = expandTime(head, date);
    // The empty test must come first, since back() on an empty string is undefined. An empty head
    // gives a single newline.
    if (text.empty() || text.back() != u'\n') text += u'\n';
    const std::u16string given(id);
    return OrgAttach::ensuringID(text, 0, [&] { return given; }).first;
}

std::pair<std::u16string, bool> Dailies::ensure(Instant date, const std::function<std::u16string()>& id,
                                                const CalendarContext& calendar) const {
    const std::u16string target = path(date, calendar);
    // Returning here means id is not called for a note that already exists.
    if (NoteFiles::exists(target)) return {target, false};
    NoteFiles::makeFolders(NoteFiles::parentFolder(target));
    // The temporary is renamed only onto a free name, so a note another
    // program made in the meantime is never replaced.
    NoteFiles::writeAtomic(target, newText(date, id(), calendar), true);
    return {target, true};
}

std::u16string Dailies::neighbor(std::u16string_view of, std::int64_t step) const {
    const std::u16string here = NoteFiles::resolved(of);
    // The trailing slash keeps a sibling such as /n/daily2 from passing as inside /n/daily.
    const std::u16string root = NoteFiles::resolved(directory) + u"/";
    if (here.size() < root.size() || here.compare(0, root.size(), root) != 0)
        throw Failure(u"Not in a daily-note");
    const std::vector<std::u16string> list = files();
    std::optional<size_t> index;
    for (size_t i = 0; i < list.size(); ++i) {
        if (NoteFiles::resolved(list[i]) == here) {
            index = i;
            break;
        }
    }
    if (!index) throw Failure(u"Can't find current note file - have you saved it yet?");
    // Signed from here on, since i + step can be negative and size_t would wrap. The list can't be
    // empty, as index was found.
    const auto count = static_cast<std::int64_t>(list.size());
    const auto i = static_cast<std::int64_t>(*index);
    if (step >= 0 && i == count - 1) throw Failure(u"Already at newest note");
    if (step < 0 && i == 0) throw Failure(u"Already at oldest note");
    // Overshooting stops at the end: among five notes, index 3 with step 4 gives 7, clamped to 4.
    // Only a start already at that end throws, and a step of 0 counts as forward.
    return list[static_cast<size_t>(std::clamp<std::int64_t>(i + step, 0, count - 1))];
}

} // namespace quivane
