#include "OrgApp/Widgets/HabitSnapshot.h"

#include <nlohmann/json.hpp>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/JsonFields.h"
#include "OrgCore/Support/UserError.h"

namespace quivane {

using namespace JsonFields;

std::u16string HabitSnapshot::Entry::id() const {
    const std::string number = std::to_string(offset);
    return path + u":" + std::u16string(number.begin(), number.end());
}

std::filesystem::path HabitSnapshot::file() {
    return WorkspaceModel::defaultDirectory() / "Widgets" / std::string(name);
}

std::optional<HabitSnapshot> HabitSnapshot::decode(std::string_view bytes) {
    try {
        const Json top = Json::parse(bytes);
        if (!top.is_object()) return std::nullopt;
        HabitSnapshot s;
        const Json& habits = need(top, "habits");
        if (!habits.is_array()) return std::nullopt;
        for (const Json& h : habits) {
            if (!h.is_object()) return std::nullopt;
            const Json& habit = need(h, "habit");
            if (!habit.is_object()) return std::nullopt;
            s.habits.push_back({text(need(h, "title")), text(need(h, "path")), integer(need(h, "offset")),
                                Habit::decode(habit.dump())});
        }
        const Json& colors = need(top, "colors");
        if (!colors.is_object()) return std::nullopt;
        for (const auto& [face, pair] : colors.items()) {
            if (!pair.is_object()) return std::nullopt;
            s.colors[utf8ToUtf16(face)] = {text(need(pair, "light")), text(need(pair, "dark"))};
        }
        return s;
    } catch (const Bad&) {
        return std::nullopt;
    } catch (const UserError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

} // namespace quivane
