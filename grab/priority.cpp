// Thread priorities on Linux. Both the scheduling policy and the nice value act on one thread
// (its kernel task id), never on the whole process. The mapping of a class and delta:
//
//   class 0 (no change)      nothing at all, whatever the delta
//   class 1 (idle time)      SCHED_IDLE; the delta has no meaning there and is ignored
//   class 2 (regular)        SCHED_OTHER with nice = -delta * 20 / 31, clamped to -20..19:
//                            delta 31 gives -20, 0 gives 0, -31 gives 19
//   class 3 (time-critical)  SCHED_OTHER with the lowest nice value the process may set
//   class 4 (fixed high)     (RLIMIT_NICE: 20 - limit, at least -20); the delta is ignored
//
// An unprivileged thread may not lower its nice value below what RLIMIT_NICE allows, nor leave
// SCHED_IDLE unless that limit allows its nice value; such a refusal keeps the current setting.
// Real-time policies are not used: a runaway grab must never starve the desktop.
#include "grab/priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {

int ThreadId() {
    return static_cast<int>(::syscall(SYS_gettid));
}

int CurrentNice() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()));
}

// The lowest nice value an unprivileged thread may set.
int LowestPermittedNice() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0)
        return CurrentNice();
    if (limit.rlim_cur == RLIM_INFINITY)
        return -20;
    long lowest = 20 - static_cast<long>(limit.rlim_cur);
    return static_cast<int>(std::clamp(lowest, -20L, 19L));
}

void SetPolicy(int policy) {
    sched_param param{};
    param.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), policy, &param);
}

void SetNice(int nice) {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), nice);
}

}  // namespace

int NiceForDelta(int delta) {
    int d = std::clamp(delta, -31, 31);
    return std::clamp(-d * 20 / 31, -20, 19);
}

void SetThreadPriority(int priorityClass, int delta) {
    switch (priorityClass) {
        case kPriorityIdle:
            SetPolicy(SCHED_IDLE);
            break;
        case kPriorityRegular:
            SetPolicy(SCHED_OTHER);
            SetNice(NiceForDelta(delta));
            break;
        case kPriorityTimeCritical:
        case kPriorityFixedHigh: {
            SetPolicy(SCHED_OTHER);
            int lowest = LowestPermittedNice();
            if (lowest < CurrentNice())
                SetNice(lowest);
            break;
        }
        default:  // no change
            break;
    }
}
