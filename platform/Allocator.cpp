#include "platform/Allocator.h"

#include <malloc.h>

namespace m2::platform {

void keepAllocatorFromPausing() {
    // Without fast bins the per-thread caches still serve small blocks quickly.
    (void)mallopt(M_MXFAST, 0);
}

void giveFreeMemoryBack() {
    (void)malloc_trim(0);
}

}  // namespace m2::platform
