// The day index of a source: the facts of its planning lines and stamps
// that do not depend on the day, read once for all the days an agenda shows.
#include "OrgCore/Agenda/AgendaSource.h"

#include <exception>
#include <memory>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

namespace {

// The expression of a diary stamp's text, when it reads.
std::optional<Sexp> diaryForm(std::u16string_view text) {
    try {
        return LispReader::readFirst(text).first;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

void AgendaSource::buildDayIndex() {
    auto index = std::make_shared<DayIndex>();
    auto planning = [](const std::optional<Planned>& p) {
        Planning out;
        if (!p) return out;
        const std::u16string_view raw = p->raw;
        out.diary = raw.starts_with(u"%%(");
        if (out.diary) {
            const auto close = raw.rfind(u')');
            if (close != std::u16string_view::npos && close >= 2) out.form = diaryForm(raw.substr(2, close - 1));
        }
        out.occurrences = Days::occurrences(raw);
        if (out.occurrences) {
            using R = Days::Occurrences::Repeat;
            out.base = out.occurrences->base;
            // An unreadable count may still repeat as far as this flag knows.
            out.repeats = out.occurrences->repeat == R::unreadable ||
                          (out.occurrences->repeat == R::every && out.occurrences->count != 0);
        }
        out.warning = Days::warningCookie(raw);
        return out;
    };
    index->path = SharedText(path);
    // Most headings have neither stamp: facts are kept for those that do.
    for (std::size_t i = 0; i < headings.size(); ++i) {
        const auto& h = headings[i];
        if (h.skipped) continue;
        if (h.deadline) {
            index->withDeadline.push_back(i);
            index->deadlines.push_back(planning(h.deadline));
        }
        if (h.scheduled) {
            index->withScheduled.push_back(i);
            index->scheduled.push_back(planning(h.scheduled));
        }
    }
    static const Regex diary(u"^<%%(\\([^>\\n]+\\))([^\\n>]*)>");
    static const Regex repeating(u"^<[0-9]+-[0-9]+-[0-9]+[^>\\n]+?\\+[0-9]+[hdwmy]>");
    index->stamps.reserve(stamps.size());
    for (const auto& st : stamps) {
        const std::u16string_view rest = st.rest;
        StampFacts facts;
        // Both patterns need "%%(" or a "+" before the closing ">" of the line's first stamp.
        const auto close = rest.find(u'>');
        const auto head = rest.substr(0, close == std::u16string_view::npos ? rest.size() : close);
        if (head.find(u'+') != std::u16string_view::npos || rest.starts_with(u"<%%(")) {
            if (auto m = diary.matchAt(rest, 0)) {
                facts.kind = StampFacts::Kind::diary;
                facts.text = std::u16string(m->group(rest, 0));
                facts.form = diaryForm(m->group(rest, 1));
            } else if (auto r = repeating.matchAt(rest, 0)) {
                facts.kind = StampFacts::Kind::repeating;
                facts.text = std::u16string(r->group(rest, 0));
                facts.occurrences = Days::occurrences(facts.text);
            }
        }
        index->stamps.push_back(std::move(facts));
    }
    for (const auto& b : blocks) index->blockDays.emplace_back(Days::absoluteOf(b.start), Days::absoluteOf(b.end));
    dayIndex = std::move(index);
}

} // namespace quivane
