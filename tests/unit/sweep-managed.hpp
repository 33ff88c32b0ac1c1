// Frees every managed series and pairing in the node pool, as a collection
// with no roots would.  Tests that make managed nodes run it before
// Shutdown_Pools, which panics on any node still in use.

#pragma once

#include <vector>

#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

inline void Sweep_Managed_Nodes(void)
{
    // Collect first, then free: freeing may add a segment to the pool.
    std::vector<OXLNOD *> managed;
    OXLPOL *pool = &Mem_Pools[SER_POOL];
    for (OXLSEG *seg = pool->segs; seg; seg = seg->next) {
        uint8_t *unit = reinterpret_cast<uint8_t *>(seg + 1);
        for (uint32_t n = 0; n < pool->units; ++n, unit += pool->wide) {
            OXLNOD *node = reinterpret_cast<OXLNOD *>(unit);
            if (not IS_FREE_NODE(node) and (node->header.bits & NODE_FLAG_MANAGED))
                managed.push_back(node);
        }
    }
    for (OXLNOD *node : managed) {
        if (node->header.bits & NODE_FLAG_CELL) {
            OXLVAL *paired = reinterpret_cast<OXLVAL *>(node);
            Unmanage_Pairing(paired);
            Free_Pairing(paired);
        }
        else
            GC_Kill_Series(reinterpret_cast<OXLSER *>(node));
    }
}
