#include "Quivane/Updates.h"

namespace quivane {

void Updates::start() {
    if (started_) {
        return;
    }
    // There is no feed to read, so no updater is made and canCheck stays false.
}

void Updates::checkNow() {
    if (!started_) {
        return;
    }
}

} // namespace quivane
