// Publishing projects of the configuration, through the publishing
// conversion, whose items and notes join this result.
#include "OrgApp/Import/EmacsImport.h"
#include "OrgApp/Import/PublishProjectImport.h"

namespace quivane {

void EmacsImport::publishProject(const Sexp& element, const std::u16string& source, const Values& env,
                                 const IdSource& id) {
    const auto conversion = PublishProjectImport::publishProject(
        element, source, [&](const Sexp& form) { return evaluate(form, env); }, [&] { return id(); });
    if (const auto& note = conversion.note)
        unsupported.push_back({note->id, note->name, note->reason, note->source});
    if (const auto& item = conversion.item)
        items.push_back(
            {item->id, item->name, item->summary, item->source, Change::Publish{item->project, item->toml}});
}

} // namespace quivane
