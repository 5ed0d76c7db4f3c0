// Registering the plug-in's commands: one way for every command.
#pragma once
#include <cstdint>
#include <new>
#include "ge_sdk.h"

// Hands `command` to the host under `id`, with the plug-in's icon and `name` as its name and its help,
// and prints "<name> initialized." or "Error initializing <name>". A null command (its memory could not
// be had) fails without reaching the host. 1 when the host took it; the host owns the object from the
// call on, also when it refuses it.
int32_t HandOverCommand(int32_t id, const char* name, int32_t info, CommandData* command);

// Where a command object's memory is asked for, as the host's allocator shows it: the caller's own unit
// name and line. Never a path: the module must not carry the folder it was built in.
struct AllocationTag {
  const char* unit;
  int32_t line;
};

// Makes a T in host memory under the caller's tag, as the host's deleter expects, and hands it over.
template <typename T>
int32_t RegisterPluginCommand(AllocationTag tag, int32_t id, const char* name, int32_t info) {
  void* memory = GeMemAllocTagged(sizeof(T), tag.unit, tag.line);
  return HandOverCommand(id, name, info, memory != nullptr ? new (memory) T() : nullptr);
}
