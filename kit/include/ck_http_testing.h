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

}  // namespace ck_testing
