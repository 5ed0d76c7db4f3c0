// Worker threads: the host runs the body and calls back through `user` (the C4DThread).
#include "ge_thread.h"

#include "ge_general.h"

namespace {

// Nothing may throw into the host's thread: a failing body just ends.
void BodyTrampoline(void* user) {
  try {
    static_cast<C4DThread*>(user)->ThreadBody();
  } catch (...) {
  }
}

int32_t BreakTrampoline(void* user) {
  try {
    return static_cast<C4DThread*>(user)->BreakRequested() ? 1 : 0;
  } catch (...) {
    return 1;  // a thread that can't tell should stop
  }
}

const char* NameTrampoline(void* user) {
  try {
    const char* name = static_cast<C4DThread*>(user)->ThreadName();
    return name != nullptr ? name : "";
  } catch (...) {
    return "";
  }
}

// Lives as long as the module, so it outlives every thread handle made with it.
const GeThreadCallbacks kThreadCallbacks = {BodyTrampoline, BreakTrampoline, NameTrampoline};

}  // namespace

C4DThread::C4DThread() : handle_(GeHost()->thread_new(&kThreadCallbacks, this)) {}

C4DThread::~C4DThread() {
  if (handle_ != nullptr) GeHost()->thread_free(handle_);
}

bool C4DThread::BreakRequested() { return false; }

bool C4DThread::IsRunning() { return GeHost()->thread_is_running(handle_) != 0; }

void C4DThread::Wait() { GeHost()->thread_wait(handle_); }

bool StartThread(C4DThread& thread, int32_t mode, int32_t priority) {
  return GeHost()->thread_start(thread.Handle(), mode, priority) != 0;
}
