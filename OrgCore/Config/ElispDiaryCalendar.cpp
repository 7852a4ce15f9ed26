#include "OrgCore/Agenda/DiarySexp.h"
#include "OrgCore/Config/ElispTime.h"

namespace quivane {

// Every interpreter with the time functions also knows the calendar
// vocabulary of diary expressions.
void installDiaryCalendar(Elisp& lisp) { DiarySexp::defineCalendar(lisp); }

} // namespace quivane
