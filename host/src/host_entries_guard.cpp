// The one guard every entry of the table runs inside, made from the entry list itself so that no entry
// can be installed without it.
#include <type_traits>

#include "host_impl.h"

namespace hh {
namespace {

// The entry's body with the current host; an exception or no host gives its zero answer.
template <typename R, typename F>
R Guarded(F&& body) {
  if constexpr (std::is_void_v<R>) {
    WithHostVoid(body);
  } else {
    return WithHost(R{}, body);
  }
}

}  // namespace

void GuardEntries(GeHostTable& table) {
  // Each guard's parameters are deduced from the entry's type when the lambda converts to it.
#define HH_GUARD_ENTRY(result, name, parameters)                                       \
  if (table.name != nullptr)                                                           \
    table.name = [](auto... args) -> result {                                          \
      return Guarded<result>(                                                          \
          [&](HeadlessHost::Impl& host) -> result { return host.entries.name(args...); }); \
    };
  GE_HOST_TABLE_ENTRIES(HH_GUARD_ENTRY)
#undef HH_GUARD_ENTRY
}

}  // namespace hh
