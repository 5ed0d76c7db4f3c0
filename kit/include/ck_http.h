// CkHttp: downloads one URL at a time into a local file, synchronously or on a thread of the kit's own.
#pragma once

#include <cstdint>

#include "ck_string.h"

// One client is driven from one thread at a time. In background mode the transfer runs on a thread
// owned by the client; the getters below may be polled meanwhile. Create with NewCkHttp, release with
// FreeCkHttp, which aborts a running background transfer and joins its thread.
class CkHttp {
 public:
  CkHttp(const CkHttp&) = delete;
  CkHttp& operator=(const CkHttp&) = delete;

  // Synchronous: true when the body is in localPath and the final HTTP status is below 400.
  // Background: true when the transfer was started. On a failure localPath is left empty.
  bool Download(const char* url, const char* localPath);
  void put_BgThreadMode(bool on);
  bool get_BgTaskInProgress();
  bool get_BgTaskSuccess();
  // Returns early when this client's running background transfer ends.
  void SleepMilliseconds(int32_t ms);
  // One line about the last operation; the pointer is valid until the next call on this client.
  const char* lastErrorText();
  bool get_LastErrorHtml(CkString& out);

 private:
  struct Impl;
  CkHttp();
  ~CkHttp();
  Impl* impl_;

  friend CkHttp* NewCkHttp();
  friend void FreeCkHttp(CkHttp* http);
};

CkHttp* NewCkHttp();
void FreeCkHttp(CkHttp* http);  // nullptr is fine
