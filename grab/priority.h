// Thread priorities of the grab: a class (0 to 4) and a delta (-31 to 31), applied to the
// calling thread only.
#pragma once

inline constexpr int kPriorityNoChange = 0;
inline constexpr int kPriorityIdle = 1;
inline constexpr int kPriorityRegular = 2;
inline constexpr int kPriorityTimeCritical = 3;
inline constexpr int kPriorityFixedHigh = 4;

// The Advanced page's priorities: the reader's thread runs in the grab's for its whole life, each
// encoder thread in the encoder's.
struct RunPriorities {
    int grabClass = 0, grabDelta = 0;
    int encClass = 0, encDelta = 0;
};

// Sets the calling thread's priority; what the system does not permit is left as it is, silently.
void SetThreadPriority(int priorityClass, int delta);

// The nice value a regular-class delta stands for (exposed for tests).
int NiceForDelta(int delta);
