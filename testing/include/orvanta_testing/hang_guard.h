// The one wall-clock limit of the tests. Every wait for something that must come (a capture's end, a
// report, a server's answer, a child's exit) gives up after HangGuard(): it tells a hang from progress and
// measures nothing, so it is as long as a loaded 2-core machine under ThreadSanitizer may need.
// ORVANTA_TEST_TIMEOUT (CMake, set per configuration in CMakePresets.json) is ctest's per-test timeout;
// the in-test guard ends a little before it, so a hang fails with the test's own message.
#pragma once
#include <chrono>

namespace orvanta_testing {

inline std::chrono::milliseconds HangGuard() {
  return std::chrono::milliseconds(static_cast<long long>(ORVANTA_TEST_TIMEOUT_SECONDS) * 1000 * 3 / 4);
}

}  // namespace orvanta_testing
