#pragma once

// What one calendar item may put into one agenda range. Items come from
// calendar folders that other people write (a shared calendar's items), and a
// nine-line item can repeat every day for a thousand years with each
// occurrence lasting as long: unbounded, it made hundreds of thousands of rows
// and gigabytes of memory. Past a bound the item is cut, and each of its rows
// says so in a detail that names the bounds (`AgendaRow::fromEvent`).
namespace quivane::CalendarBounds {

// Occurrences of one item shown on any one day: more than a person reads of
// one event in a day's list.
inline constexpr int occurrencesADay = 8;
// Occurrences of one item in one range, its days together: a month of a
// few a day.
inline constexpr int occurrencesInAll = 300;
// Steps of one item's repeat rule walked for one range: the walk starts near
// the range, but a rule with a count can only be walked from its start. At
// this many steps (a daily rule of about fifty years) the item is cut.
inline constexpr int ruleSteps = 20000;

} // namespace quivane::CalendarBounds
