/*
 * Owns at most one dlopen handle, movable but not copyable, and reports loader failures through an
 * `error` out-parameter. Open and Symbol clear dlerror() before calling the loader, so the text
 * read afterwards belongs to that call. Close and Keep both empty the handle, so the destructor
 * never closes it again.
 */
#include "module_handle.h"

#include <dlfcn.h>

#include <utility>

namespace hh {

namespace {
// dlerror() can return null when the loader recorded nothing; the fallback keeps `error` non-empty
// on every failure path.
std::string LastLoaderError(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}
}  // namespace

ModuleHandle::~ModuleHandle() {
  if (handle_ != nullptr) dlclose(handle_);
}

ModuleHandle::ModuleHandle(ModuleHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

ModuleHandle& ModuleHandle::operator=(ModuleHandle&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

ModuleHandle ModuleHandle::Open(const std::string& path, int flags, std::string& error) {
  dlerror();
  void* handle = dlopen(path.c_str(), flags);
  if (handle == nullptr) {
    error = LastLoaderError("dlopen failed");
    return ModuleHandle();
  }
  return ModuleHandle(handle);
}

void* ModuleHandle::Symbol(const char* name, std::string& error) const {
  if (handle_ == nullptr) {
    error = "no module is loaded";
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) error = LastLoaderError("symbol not found");
  return symbol;
}

bool ModuleHandle::Close(std::string& error) {
  if (handle_ == nullptr) return true;
  // The handle is taken before dlclose, so even a refused close leaves this owner empty and
  // nothing retries the close.
  void* handle = std::exchange(handle_, nullptr);
  dlerror();
  if (dlclose(handle) != 0) {
    error = LastLoaderError("dlclose failed");
    return false;
  }
  return true;
}

void ModuleHandle::Keep() { handle_ = nullptr; }

}  // namespace hh
