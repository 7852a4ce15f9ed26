/*
 * Keeps a compact agenda current while it is shown. Signals from the workspace, the session's
 * panes and the settings store lead to inputsChanged, which compares a key of the inputs with that
 * of the last refresh and either starts a refresh, leaves a note to look again, or does nothing. A
 * refresh hands the settings to the agenda model together with a function that builds the sections
 * on the model's worker. When the model reports that computing has ended, changed() tells the view
 * to read sections() again.
 */
#include "Quivane/Agenda/AgendaSidebar.h"

#include <sys/stat.h>

#include <QMetaObject>
#include <QTimer>

#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Session/HeldModels.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaView.h"

namespace quivane {

namespace {

std::u16string decimal(std::int64_t value) {
    return utf8ToUtf16(std::to_string(value));
}

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 ||
           c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

// The signals are connected here, but inputsChanged ignores them until appear() has been called.
AgendaSidebar::AgendaSidebar(WorkspaceModel& workspace, ShellSession& session, AppCommands& commands,
                             SettingsStore& store, std::shared_ptr<BackgroundExecutor> executor, Clock clock,
                             std::shared_ptr<AgendaSourceCache> sources, QObject* parent)
    : QObject(parent), workspace_(workspace), session_(session), commands_(commands), store_(store),
      clock_(std::move(clock)),
      agenda_(std::make_unique<AgendaModel>(workspace,
                                            sources ? std::move(sources) : std::make_shared<AgendaSourceCache>(),
                                            std::move(executor), &store)) {
    // The display reads only the results: sources kept here would stay
    // beside the cache's, so that an edited document's source could not be
    // brought up from the older one and a newer one would be read whole
    // while the older one is still held.
    agenda_->setKeepsSources(false);
    if (!clock_.now)
        clock_.now = [] {
            return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        };
    viewsFile = AgendaViewLoader::userFile();
    views_ = AgendaViewLoader::builtIn();
    // An empty std::function would throw when key() or refresh() calls it, so a default stands in
    // until the host sets its own.
    hiddenFolders = [] { return std::set<std::u16string>(); };
    agenda_->changed = [this](AgendaModel::Field field) {
        using F = AgendaModel::Field;
        // A publication tells its fields one by one; the sections are read once it has ended.
        if (field == F::days || field == F::list || field == F::blocks || field == F::events ||
            field == F::today || field == F::prepared) {
            // Just noted here: emitting now would let a view read a publication that is still
            // under way.
            publishing_ = true;
        } else if (field == F::isComputing && !agenda_->isComputing()) {
            if (publishing_) {
                publishing_ = false;
                Q_EMIT changed();
            }
            // Changes made while the agenda was computing start one refresh
            // now, on the next turn, outside the publication.
            if (waiting_) {
                waiting_ = false;
                // The queued call reads the key afresh, so several changes made during one
                // computation end in a single look at the newest inputs.
                QMetaObject::invokeMethod(this, &AgendaSidebar::inputsChanged, Qt::QueuedConnection);
            }
        }
    };
    // The stored view name may have changed, so views are told at once; whether to compute again
    // is left to the key.
    storeToken_ = store_.observe([this](const std::string&) {
        Q_EMIT changed();
        inputsChanged();
    });
    connect(&workspace_, &WorkspaceModel::filesChanged, this, &AgendaSidebar::inputsChanged);
    connect(&workspace_, &WorkspaceModel::changedFileChanged, this, &AgendaSidebar::inputsChanged);
    connect(&session_, &ShellSession::focusedChanged, this, [this] {
        followPanes();
        inputsChanged();
    });
    connect(&session_, &ShellSession::panesChanged, this, [this] {
        followPanes();
        inputsChanged();
    });
    followPanes();
}

// Both callbacks capture this. They are taken away first so that neither can run while the members
// are being destroyed.
AgendaSidebar::~AgendaSidebar() {
    store_.unobserve(storeToken_);
    agenda_->changed = nullptr;
}

// Runs again at each change of panes or focus. The unique connection keeps a pane that is already
// followed from calling inputsChanged twice per edit; it works because the slot is a member
// function and not a lambda.
void AgendaSidebar::followPanes() {
    for (const ShellSession::Pane& pane : session_.panes())
        connect(pane.get(), &EditorPane::editVersionChanged, this, &AgendaSidebar::inputsChanged,
                Qt::UniqueConnection);
}

std::u16string AgendaSidebar::viewName() const {
    return store_.string("sidebarAgendaView").value_or(AgendaViewLoader::builtIn().front().name);
}

// A missing stored value differs from every name, so choosing the default view by name does store
// it.
void AgendaSidebar::setViewName(const std::u16string& name) {
    if (store_.string("sidebarAgendaView") == name) return;
    try {
        store_.set("sidebarAgendaView", name);
    } catch (const std::exception&) {
        // Kept in memory; written with the next change.
    }
}

// The reference may point into views_, which appear() and refresh() replace; don't keep it across
// either.
const AgendaViewDefinition& AgendaSidebar::view() const {
    const std::u16string name = viewName();
    for (const AgendaViewDefinition& v : views_)
        if (v.name == name) return v;
    return AgendaViewLoader::builtIn().front();
}

void AgendaSidebar::setHour(std::int64_t hour) {
    if (hour == hour_) return;
    hour_ = hour;
    inputsChanged();
}

// The mode stands beside the name because a reloaded definition can keep its name and change its
// mode. It stays empty when no view has the stored name.
AgendaSidebar::Key AgendaSidebar::key() const {
    Key k;
    k.view = viewName();
    for (const AgendaViewDefinition& v : views_) {
        if (v.name == k.view) {
            k.mode = v.mode;
            break;
        }
    }
    // Defaults are filled in before comparing: an unset start weekday and a stored "1" give the
    // same key, so storing the default starts no refresh.
    k.settings = {decimal(OrgPreferences::integer("agendaSpan", store_)),
                  decimal(OrgPreferences::integer("agendaStartOffset", store_)),
                  store_.string("agendaStartOnWeekday").value_or(u"1"),
                  store_.boolean("agendaSubfolders").value_or(false) ? u"true" : u"false",
                  store_.string("agendaFiles").value_or(u"")};
    k.hidden = hiddenFolders();
    k.files = static_cast<std::int64_t>(workspace_.files().size());
    if (workspace_.changedFile()) k.changed = workspace_.changedFile()->version;
    if (const ShellSession::Pane pane = session_.focused()) k.edits = pane->editVersion();
    k.hour = hour_;
    return k;
}

// Forgetting the last key makes the first refresh run even if nothing changed while hidden. The
// built-in views serve until that refresh loads the saved ones. A second call while shown does
// nothing.
void AgendaSidebar::appear() {
    if (shown_) return;
    shown_ = true;
    views_ = AgendaViewLoader::builtIn();
    runningKey_.reset();
    inputsChanged();
}

// A computation under way isn't stopped, but with waiting_ cleared its end starts no other.
void AgendaSidebar::disappear() {
    shown_ = false;
    waiting_ = false;
    runningKey_.reset();
}

void AgendaSidebar::inputsChanged() {
    if (!shown_) return;
    Key k = key();
    // Also ends a detour: if an input changes during a computation and then changes back, the look
    // that follows finds the running key again and computes nothing.
    if (runningKey_ && *runningKey_ == k) return;
    // A burst of edits costs one computation at a time: the newest inputs
    // are read again once the running one has published.
    if (agenda_->isComputing()) {
        waiting_ = true;
        return;
    }
    // Nor while another agenda's gathering holds an older model of an open
    // document, which taking the documents' parses now would copy.
    if (modelsHeldElsewhere(session_)) {
        // The flag allows one timer at a time, however many changes arrive meanwhile. The retry
        // goes through every check again, so it lapses if the sidebar was hidden.
        if (!std::exchange(retrying_, true)) {
            QTimer::singleShot(heldModelRetry, this, [this] {
                retrying_ = false;
                inputsChanged();
            });
        }
        return;
    }
    // Set before refresh(), which may itself call inputsChanged and needs this key to compare
    // with.
    runningKey_ = std::move(k);
    refresh();
}

// Modification time in nanoseconds and size stand for the file's content. A file that can't be
// examined leaves the facts empty, so its appearing or vanishing counts as a change too.
const std::vector<AgendaViewDefinition>& AgendaSidebar::loadViews() {
    struct stat info {};
    std::optional<std::pair<std::int64_t, std::int64_t>> facts;
    if (::stat(viewsFile.c_str(), &info) == 0)
        facts = std::pair<std::int64_t, std::int64_t>(
            info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec, info.st_size);
    if (loadedViews_.empty() || facts != viewsFacts_) {
        loadedViews_ = AgendaViewLoader::load(viewsFile, store_).views;
        viewsFacts_ = facts;
    }
    return loadedViews_;
}

// Every setting goes in before the model's own refresh starts. The views come first, since view()
// reads the mode from views_; the mode and view settings must precede preparation(), which reads
// both back from the model.
void AgendaSidebar::refresh() {
    ++refreshes_;
    const bool viewsChanged = loadViews() != views_;
    if (viewsChanged) views_ = loadedViews_;
    AgendaModel& a = *agenda_;
    a.setKeepsSources(false);
    a.setViewSettings(AgendaViewLoader::settings(views_));
    a.setMode(view().mode);
    a.setSpan(OrgPreferences::integer("agendaSpan", store_));
    a.setStartOffset(OrgPreferences::integer("agendaStartOffset", store_));
    a.setStartOnWeekday(AgendaView::weekday(store_.string("agendaStartOnWeekday").value_or(u"1")));
    a.setIncludeSubfolders(store_.boolean("agendaSubfolders").value_or(false));
    a.setExcludeArchives(OrgPreferences::agendaExcludeArchives(store_));
    a.setHiddenFolders(hiddenFolders());
    a.setAgendaFiles(OrgPreferences::agendaFiles(store_));
    a.setOptions(OrgPreferences::agendaOptions(a.options(), store_));
    // A null source stands for calendar events being turned off.
    a.setCalendarEvents(OrgPreferences::calendarEvents(store_) ? CalendarAccess::events() : nullptr);
    a.setCalendarNames(OrgPreferences::calendarEventCalendars(store_));
    a.setReminderLists(OrgPreferences::agendaReminders(store_) ? CalendarAccess::reminders() : nullptr);
    a.setReminderListNames(OrgPreferences::agendaReminderLists(store_));
    // The sections are made with the results, off the main thread.
    AgendaModel::Prepare prepare = preparation();
    // preparation() may raise preparedInputs_, so it is called in a statement of its own; within
    // one call the order in which arguments are evaluated isn't fixed.
    a.setPrepare(std::move(prepare), preparedInputs_);
    a.refresh(AgendaModel::openDocuments(session_), clock_.now(), clock_.calendar);
    // New saved views may change the selected view's mode, and so the key.
    if (viewsChanged) {
        Q_EMIT changed();
        // runningKey_ was taken with the old views. If the selected view's mode differs now, the
        // keys differ and another refresh follows, after this one if it is still computing.
        inputsChanged();
    }
}

// A space is written just before the next visible character, and not while the output is empty,
// which drops white space at both ends: "  Mon \t 3 " becomes "Mon 3".
std::u16string AgendaSidebar::collapsed(std::u16string_view header) {
    std::u16string out;
    bool pending = false;
    for (char16_t c : header) {
        if (isSpace(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out += u' ';
        pending = false;
        out += c;
    }
    return out;
}

namespace {

// The rows point into the items, which `owner` holds.
std::vector<AgendaRow> listRows(const std::vector<AgendaItem>& items, std::int64_t today,
                                const std::shared_ptr<const void>& owner) {
    std::vector<AgendaRow> out;
    out.reserve(items.size());
    // The aliasing constructor gives each item pointer a share in the owner, so a row keeps the
    // whole results alive without copying its item. Items that yield no row are skipped, so the
    // output may be shorter than the input.
    for (const AgendaItem& item : items)
        if (std::optional<AgendaRow> row =
                AgendaRow::fromItem(std::shared_ptr<const AgendaItem>(owner, &item), today, today))
            out.push_back(std::move(*row));
    return out;
}

} // namespace

AgendaModel::Prepare AgendaSidebar::preparation() {
    const AgendaModel& a = *agenda_;
    const AgendaMode mode = a.mode();
    std::u16string header = mode.title();
    if (const AgendaViewSettings* settings = find(a.viewSettings(), mode); settings && settings->header)
        header = *settings->header;
    // The number goes up when the mode or header differs from the last preparation, and stays put
    // when a refresh would prepare in the same way.
    if (!preparedFor_ || !(preparedFor_->first == mode && preparedFor_->second == header)) {
        preparedFor_.emplace(mode, header);
        ++preparedInputs_;
    }
    // Runs on the worker, so it captures copies and touches no member of the sidebar.
    return [mode, header](const std::shared_ptr<const AgendaModel::Results>& shared, std::int64_t today,
                          const CalendarContext& calendar) -> std::shared_ptr<const AgendaModel::Prepared> {
        const AgendaModel::Results& results = *shared;
        auto out = std::make_shared<Sections>();
        const AgendaFilter none;
        const auto keep = [&none](const AgendaItem& item) { return none.keeps(item); };
        if (mode.kind == AgendaMode::Kind::agenda) {
            out->days =
                AgendaRows::groups(results.days, results.events, today, false, calendar, keep, shared);
            // The groups hold spans into out->days, which must therefore be complete before this
            // loop.
            for (const AgendaDayGroup& g : out->days)
                out->groups.push_back(
                    {decimal(g.day), collapsed(g.header), g.isToday, Rows(g.overdue, g.rows)});
        } else if (mode.kind == AgendaMode::Kind::blocks) {
            // Every block's rows are made before any group points at them:
            // the groups hold spans of vectors that must not move again.
            std::vector<std::pair<std::size_t, std::size_t>> spans; // per block: first day, days
            for (const AgendaBlockResult& block : results.blocks) {
                if (block.isAgenda()) {
                    std::vector<AgendaDayGroup> some =
                        AgendaRows::groups(block.days, block.events, today, false, calendar, keep, shared);
                    // The first number indexes days for an agenda block and lists for any other.
                    // An agenda of 7 days, a list and an agenda of 3 days give {0, 7}, {0, 1} and
                    // {7, 3}.
                    spans.emplace_back(out->days.size(), some.size());
                    std::move(some.begin(), some.end(), std::back_inserter(out->days));
                } else {
                    spans.emplace_back(out->lists.size(), 1);
                    out->lists.push_back(listRows(block.list, today, shared));
                }
            }
            for (std::size_t i = 0; i < results.blocks.size(); ++i) {
                const AgendaBlockResult& block = results.blocks[i];
                const std::u16string index = decimal(static_cast<std::int64_t>(i));
                if (block.isAgenda()) {
                    for (std::size_t d = spans[i].first; d < spans[i].first + spans[i].second; ++d) {
                        const AgendaDayGroup& g = out->days[d];
                        // The block's index keeps ids apart when two blocks show the same day: day
                        // 20000 in blocks 0 and 2 gives "b0:20000" and "b2:20000".
                        out->groups.push_back({u"b" + index + u":" + decimal(g.day), collapsed(g.header),
                                               g.isToday, Rows(g.overdue, g.rows)});
                    }
                } else {
                    out->groups.push_back(
                        {u"b" + index, block.header, false, Rows(out->lists[spans[i].first])});
                }
            }
        } else {
            out->lists.push_back(listRows(results.list, today, shared));
            // The single group is added even when the list has no rows, so its header still shows.
            out->groups.push_back({u"list", header, false, Rows(out->lists.front())});
        }
        return out;
    };
}

// The cast gives null when nothing has been prepared yet; one shared empty value then stands in,
// so callers needn't test for null.
std::shared_ptr<const AgendaSidebar::Sections> AgendaSidebar::sections() const {
    if (auto made = std::dynamic_pointer_cast<const Sections>(agenda_->prepared())) return made;
    static const std::shared_ptr<const Sections> none = std::make_shared<const Sections>();
    return none;
}

// The copied groups don't own their rows. A caller that needs them longer should hold the pointer
// from sections() instead.
std::vector<AgendaSidebar::Group> AgendaSidebar::groups() const {
    return sections()->groups;
}

// The heading wins over the marker: with a heading at 120 and a marker at 140 the result is 120.
// With neither there is no target, even if the path is known.
std::optional<std::pair<std::u16string, std::int64_t>> AgendaSidebar::target(const AgendaRow& row) {
    if (!row.item || !row.item->path) return std::nullopt;
    const std::optional<std::int64_t> offset =
        row.item->headingOffset ? row.item->headingOffset : row.item->markerOffset;
    if (!offset) return std::nullopt;
    return std::pair(std::u16string(*row.item->path), *offset);
}

bool AgendaSidebar::click(const AgendaRow& row) {
    const std::optional<std::pair<std::u16string, std::int64_t>> to = target(row);
    if (!to) return false;
    commands_.jump(to->first, to->second);
    return true;
}

} // namespace quivane
