#include "OrgCore/Syntax/GreenDetail.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quivane::green_detail {

void freeSlab(SlabHeader* slab) {
    unpoison(slab, slab->bytes);
    const bool mapped = slab->mapped;
    const std::size_t bytes = slab->bytes;
    delete slab->holder; // the units go with the last slab that holds them
    slab->~SlabHeader();
    if (!mapped && bytes == maxSlabBytes) {
        // Poisoned before another thread can take it.
        poison(slab, bytes);
        if (SlabStore::shared().keep(slab)) return;
        unpoison(slab, bytes);
    }
#if defined(__linux__)
    if (mapped) {
#if defined(QUIVANE_POISON_SLABS)
        __lsan_unregister_root_region(slab, bytes);
#endif
        munmap(slab, bytes);
        return;
    }
#endif
    (void)mapped;
    (void)bytes;
    std::free(slab);
}

} // namespace quivane::green_detail
