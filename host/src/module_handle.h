// A loaded shared module, held by one owner. Failures come back as dlerror()'s text, never as exceptions.
#pragma once
#include <string>

namespace hh {

class ModuleHandle {
 public:
  ModuleHandle() = default;
  ~ModuleHandle();  // dlclose, unless Keep() was called
  ModuleHandle(ModuleHandle&& other) noexcept;
  ModuleHandle& operator=(ModuleHandle&& other) noexcept;
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;

  // dlopen; on failure the handle stays empty and `error` holds dlerror()'s text.
  static ModuleHandle Open(const std::string& path, int flags, std::string& error);
  // dlsym; null with `error` set when the module has no such symbol.
  void* Symbol(const char* name, std::string& error) const;
  // dlclose now; false with `error` set when the loader refused.
  bool Close(std::string& error);
  // Leaves the module mapped for the rest of the process (its code stays for late stack frames).
  void Keep();
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  explicit ModuleHandle(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace hh
