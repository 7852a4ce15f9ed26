#include "OrgCore/Config/Elisp.h"

namespace quivane {

// The mathematical, string and sequence functions register here, after the
// core built-ins.
void Elisp::library(Elisp&) {}

} // namespace quivane
