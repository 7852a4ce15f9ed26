#pragma once

// The read step shared by the sources of IndexStore; not for other callers.

#include "OrgIndex/IndexStore.h"

namespace quivane {

// One read: the statements of `body` run in one read transaction, so they see
// one state of the index and never half a batch.
template <typename F> auto IndexStore::read(F&& body) {
    Guarded& guarded = reader_ ? *reader_ : writer_;
    std::lock_guard guard(guarded.lock);
    Sqlite::Transaction transaction(*guarded.connection, Sqlite::Transaction::Kind::deferred);
    auto result = body(*guarded.connection);
    transaction.commit();
    return result;
}

} // namespace quivane
