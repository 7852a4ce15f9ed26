#include "OrgCore/Config/ElispTime.h"

namespace quivane {

// The diary calendar functions (calendar-absolute-from-gregorian and the
// rest) register here once the agenda's diary support provides them.
void installDiaryCalendar(Elisp&) {}

} // namespace quivane
