// Worker threads run by the host.
#pragma once
#include <cstdint>
#include "ge_host_table.h"

constexpr int32_t THREAD_MODE_ASYNC = GE_THREAD_ASYNC;

// A thread the host runs. The object MUST outlive its running body: a subclass whose body touches its own
// fields waits for the body (Wait) in its destructor before those fields go. The base destructor releases
// the host's handle, which also waits for a body still running.
class C4DThread {
 public:
  C4DThread();  // obtains the host thread handle
  virtual ~C4DThread();
  virtual bool BreakRequested();  // the host's default: false
  virtual void ThreadBody() = 0;  // runs on the worker thread
  virtual const char* ThreadName() = 0;
  bool IsRunning();
  void Wait();  // returns once the body has ended; does nothing when called from the body itself
  C4DThread(const C4DThread&) = delete;
  C4DThread& operator=(const C4DThread&) = delete;
  GeHostThread* Handle() const { return handle_; }
 private:
  GeHostThread* handle_;
};
// Starts the body on a host thread; false when the host did not start it (or one is still running).
bool StartThread(C4DThread& thread, int32_t mode, int32_t priority);
