#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Config/Elisp.h"

namespace quivane::DiarySexp {

// Diary expressions (%%(diary-anniversary 3 15 2000) and the like): each is
// evaluated in a fresh interpreter for one day.

// The texts the expression gives for the day; none when it does not apply
// or fails.
std::optional<std::vector<std::u16string>> entries(const Sexp& expression, const std::u16string& entry, std::int64_t day);
bool matches(const Sexp& expression, std::int64_t day);
std::unique_ptr<Elisp> interpreter(std::int64_t day, const std::u16string& entry);
// The calendar functions, then the diary functions.
void define(Elisp& lisp);
// calendar-absolute-from-gregorian and the rest of the calendar vocabulary.
void defineCalendar(Elisp& lisp);

// (month day year) of a Lisp date, each bounded.
struct Parts {
    std::int64_t month, day, year;
};
Parts parts(const Sexp& value);
std::int64_t bounded(const Sexp& value);
Sexp gregorian(std::int64_t day);
std::int64_t lastDay(std::int64_t month, std::int64_t year);
std::int64_t easter(std::int64_t year);
// The names of the holidays on a day, later table rows first.
std::vector<std::u16string> holidays(std::int64_t day);
std::u16string ordinalSuffix(std::int64_t n);

} // namespace quivane::DiarySexp
