// Thread affinity over pthread_setaffinity_np.
#include "platform/ThreadAffinity.h"

#include <pthread.h>
#include <sched.h>

namespace voxa {

namespace {
// Translates between a 64-bit mask and the system's cpu_set_t, so processors numbered 64 and above
// can be neither chosen nor reported.
constexpr int kMaskBits = 64;
}  // namespace

bool SetCurrentThreadAffinityMask(std::uint64_t Mask) noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Bit n selects processor n: mask 5 selects processors 0 and 2.
  for (int cpu = 0; cpu < kMaskBits && cpu < CPU_SETSIZE; ++cpu)
    if (Mask & (std::uint64_t{1} << cpu)) CPU_SET(cpu, &set);
  // A zero mask ends here, before the system call, so the thread's affinity stays unchanged.
  if (CPU_COUNT(&set) == 0) return false;
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

std::uint64_t GetCurrentThreadAffinityMask() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return 0;
  std::uint64_t mask = 0;
  for (int cpu = 0; cpu < kMaskBits && cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) mask |= std::uint64_t{1} << cpu;
  return mask;
}

}  // namespace voxa
