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

// Makes a T in host memory, as the host's deleter expects, and hands it over.
template <typename T>
int32_t RegisterPluginCommand(int32_t id, const char* name, int32_t info) {
  void* memory = GeMemAllocTagged(sizeof(T), __FILE__, __LINE__);
  return HandOverCommand(id, name, info, memory != nullptr ? new (memory) T() : nullptr);
}
