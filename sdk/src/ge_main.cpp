// The module's entry and the host table it keeps. c4d_main lives in the same file as GeHost() on
// purpose: every wrapper reaches GeHost(), so linking any of them pulls c4d_main into the module even
// from a static library.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ge_command.h"
#include "ge_general.h"
#include "ge_host_table.h"

extern "C" __attribute__((visibility("default"))) int32_t c4d_main(int32_t action, void* p1, void* p2,
                                                                   void* p3);

namespace {

// Written only by c4d_main on the GUI thread; read from any thread by wrappers marked [any thread].
std::atomic<const GeHostTable*> g_table{nullptr};
char* g_modulePath = nullptr;  // malloc'd copy, owned from the first load to the last end
int32_t g_loads = 0;

struct EntrySlot {
  const char* name;
  size_t offset;
};

constexpr EntrySlot kEntries[] = {
#define GE_ENTRY_SLOT(result, name, parameters) {#name, offsetof(GeHostTable, name)},
    GE_HOST_TABLE_ENTRIES(GE_ENTRY_SLOT)
#undef GE_ENTRY_SLOT
};

// Reads an entry only when it lies within the host's table: an older host's table is shorter than ours.
const void* EntryAt(const GeHostTable* table, size_t offset) {
  if (offset + sizeof(void*) > table->size) return nullptr;
  const void* entry = nullptr;
  std::memcpy(&entry, reinterpret_cast<const char*>(table) + offset, sizeof entry);
  return entry;
}

bool TableComplete(const GeHostTable* table) {
  if (table == nullptr || table->size < offsetof(GeHostTable, console_print)) return false;
  for (const EntrySlot& slot : kEntries) {
    if (EntryAt(table, slot.offset) != nullptr) continue;
    if (EntryAt(table, offsetof(GeHostTable, console_print)) != nullptr) {
      const std::string line = std::string("Host table lacks ") + slot.name;
      table->console_print(line.c_str());
    }
    return false;
  }
  return true;
}

int32_t Load(void* p1, void* p2, void* p3) {
  if (g_loads == 0) {
    const auto apiVersion = reinterpret_cast<intptr_t>(p1);
    const auto* table = static_cast<const GeHostTable*>(p2);
    const auto* path = static_cast<const char*>(p3);
    if (apiVersion < GE_HOST_API_VERSION || path == nullptr || *path == '\0' || !TableComplete(table))
      return GE_ENTRY_LOAD_REFUSED;
    char* kept = strdup(path);
    if (kept == nullptr) return GE_ENTRY_LOAD_REFUSED;
    g_modulePath = kept;
    g_table.store(table, std::memory_order_release);
  }
  ++g_loads;
  return GE_ENTRY_DONE;
}

int32_t End() {
  if (g_loads == 0) return GE_ENTRY_DONE;
  if (--g_loads > 0) return GE_ENTRY_DONE;
  int32_t answer = GE_ENTRY_DONE;
  try {
    EndPlugin();
  } catch (...) {
    answer = GE_ENTRY_NOT_DONE;  // the module is unloading either way: still forget the host
  }
  g_table.store(nullptr, std::memory_order_release);
  std::free(g_modulePath);
  g_modulePath = nullptr;
  return answer;
}

}  // namespace

extern "C" int32_t c4d_main(int32_t action, void* p1, void* p2, void* p3) {
  try {
    switch (action) {
      case GE_ACTION_LOAD:
        return Load(p1, p2, p3);
      case GE_ACTION_START:
        return StartPlugin();
      case GE_ACTION_END:
        return End();
      case GE_ACTION_QUERY:
        return GE_ENTRY_QUERY_ANSWER;
      case GE_ACTION_MESSAGE: {
        const auto id = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p1)));
        return HandlePluginMessage(id, p2) ? GE_ENTRY_DONE : GE_ENTRY_NOT_DONE;
      }
      default:
        return GE_ENTRY_NOT_DONE;
    }
  } catch (...) {
    return GE_ENTRY_NOT_DONE;
  }
}

const GeHostTable* GeHost() { return g_table.load(std::memory_order_acquire); }

GePath GePluginFolder() { return FolderPart(PathFromText(g_modulePath)); }
