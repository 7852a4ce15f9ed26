#include "Quivane/Interim/InterimCommands.h"

#include "OrgCore/Commands/HeadingCommands.h"
#include "OrgCore/Commands/TodoCommands.h"

namespace quivane {

std::shared_ptr<const OrgCommand> interimCommand(const std::u16string& id) {
    if (id == u"org.todo.cycle") {
        return std::make_shared<TodoCycle>();
    }
    if (id == u"org.todo.next" || id == u"org.todo.previous") {
        return std::make_shared<TodoShift>(id == u"org.todo.next");
    }
    if (id == u"org.heading.next") {
        return std::make_shared<NextHeading>();
    }
    if (id == u"org.heading.previous") {
        return std::make_shared<PreviousHeading>();
    }
    return nullptr;
}

} // namespace quivane
