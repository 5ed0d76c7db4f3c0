// A module that loads but exports no c4d_main.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t not_the_entry(int32_t action) { return action; }
