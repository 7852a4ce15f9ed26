#include "OrgWeb/WebResources.h"

#include <cstdlib>

#include <QCoreApplication>

namespace quivane {

std::filesystem::path WebResources::folder() {
    if (const char* set = std::getenv("QUIVANE_RESOURCES"); set && *set) return std::filesystem::path(set);
    const QString program = QCoreApplication::applicationDirPath();
    return (std::filesystem::path(program.toStdString()) / ".." / "share" / "quivane").lexically_normal();
}

std::optional<std::filesystem::path> WebResources::file(std::string_view relative) {
    const std::filesystem::path path = folder() / relative;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

} // namespace quivane
