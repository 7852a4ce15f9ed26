#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <QUuid>

#include "OrgCore/Commands/Columns/ColumnView.h"
#include "OrgCore/Commands/Editing/BlockEditing.h"
#include "OrgCore/Plots/TablePlot.h"

namespace quivane {

// What the passphrase sheet is asked to do with the entry at an offset of a
// file (or with every tagged entry of it). It carries its own identity,
// distinct from the panel's.
struct CryptRequest {
    enum class Mode { encryptAll, encrypt, open, decryptInPlace };
    QUuid id;
    Mode mode = Mode::encrypt;
    std::u16string tag; // encryptAll: the tag that marks the entries
    std::u16string path;
    std::int64_t offset = 0;
    bool operator==(const CryptRequest&) const = default;
};

// Which of the main window's sheets is up, with what it works on. Every
// raise makes a fresh identity, so the same sheet raised twice is two sheets,
// each with fresh state.
struct Panel {
    struct Columns {
        QUuid id;
        std::shared_ptr<const ColumnView::View> view;
    };
    struct Export {
        QUuid id;
        std::u16string file;
    };
    struct Conflict {
        QUuid id;
    };
    struct SyncCopies {
        QUuid id;
    };
    struct Recovery {
        QUuid id;
    };
    struct Plot {
        QUuid id;
        std::shared_ptr<const TablePlot::Plot> plot;
    };
    struct PlotImage {
        QUuid id;
        std::u16string image;
    };
    struct Crypt {
        QUuid id;
        CryptRequest request;
    };
    using Value = std::variant<Columns, Export, Conflict, SyncCopies, Recovery, Plot, PlotImage, Crypt>;

    Value value;

    QUuid id() const {
        return std::visit([](const auto& held) { return held.id; }, value);
    }
    template <typename Case> const Case* as() const { return std::get_if<Case>(&value); }
    // A panel of that case with a fresh identity.
    template <typename Case, typename... Rest> static Panel raise(Rest&&... rest) {
        return Panel{Case{QUuid::createUuid(), std::forward<Rest>(rest)...}};
    }
};

// The block editor sheet's request: one block of the focused document.
struct BlockEditRequest {
    QUuid id;
    BlockEdit edit;
};

} // namespace quivane
