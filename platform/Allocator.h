#pragma once

namespace m2::platform {

// Sets the C allocator up for a window that must keep answering over a million library
// entries: freed small blocks are merged at once, never all together in one later, larger
// request (which stopped the window for a tenth of a second at a time). Call once, early.
void keepAllocatorFromPausing();

// Hands the pages the C allocator holds free back to the system. After a large read whose
// working copies lay between the entries it made, the freed pages otherwise stay resident.
void giveFreeMemoryBack();

}  // namespace m2::platform
