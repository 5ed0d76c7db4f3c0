/*
 * Wraps a std::string as a byte buffer. Assign and append calls treat a null text as empty,
 * AppendInt writes decimal through std::to_string, and ByteAt returns 0 for any index outside the
 * buffer.
 */
#include "ck_string.h"

void CkString::AssignCkText(const char* text) { bytes_.assign(text ? text : ""); }

void CkString::AssignCkString(const CkString& other) { bytes_ = other.bytes_; }

void CkString::AppendText(const char* text) {
  if (text) bytes_.append(text);
}

void CkString::AppendCkString(const CkString& other) { bytes_.append(other.bytes_); }

void CkString::AppendInt(int32_t value) { bytes_.append(std::to_string(value)); }

const char* CkString::TextPointer() const { return bytes_.c_str(); }

char CkString::ByteAt(int32_t i) const {
  if (i < 0 || i >= ByteLength()) return 0;
  return bytes_[static_cast<size_t>(i)];
}

int32_t CkString::ByteLength() const { return static_cast<int32_t>(bytes_.size()); }

// Heap instances come from NewCkString or CopyCkString and go back through FreeCkString, which
// also accepts null.
CkString* NewCkString() { return new CkString(); }

void FreeCkString(CkString* s) { delete s; }

CkString* CopyCkString(const CkString& s) { return new CkString(s); }
