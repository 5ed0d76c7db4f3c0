// Test knobs of the HTTP kit, for tests that link the kit into their own process. The plug-in never uses
// them; they hold for every client of the process.
#pragma once

#include <cstdint>

namespace ck_testing {

// While on, a background Download returns only once its transfer has ended, so the caller's first
// get_BgTaskInProgress already answers false: the poll after a transfer that ended at once, without a race.
void EndTransfersBeforeReturn(bool on);
// SleepMilliseconds calls of every client since the process started.
int64_t SleepCalls();
// The nth Download call from now (1: the next) throws std::bad_alloc before it does anything, as a failed
// allocation inside it would; once, then the knob is off. 0 switches it off.
void ThrowBadAllocAtDownload(int64_t nth);

}  // namespace ck_testing
