/*
 * Checks once, from this process's CPU affinity mask, whether more than one core is allowed.
 */
#include "platform/Cores.h"

#include <sched.h>

namespace gridlark {

bool SecondCore() {
  static const bool second = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
  }();
  return second;
}

}  // namespace gridlark
