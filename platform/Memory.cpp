#include "platform/Memory.h"

#include <malloc.h>

#include <climits>

namespace gridlark {

void PrepareHeapForLargeLoads() {
#if defined(__GLIBC__) && !defined(GRIDLARK_ASAN)
  // Blocks up to 32 MB come from the heap too, the heap grows in steps of
  // 16 MB rather than 128 KB, and nothing is trimmed. Huge pages are not
  // asked for: the kernel zeroes them in bursts that cost some requests
  // ten times the system time of others.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

}  // namespace gridlark
