// CkString: the byte string the HTTP kit hands across its API.
#pragma once

#include <cstdint>
#include <string>

// Bytes as given ("8-bit text"): no encoding is interpreted or checked. Not thread-safe; one owner.
class CkString {
 public:
  void AssignCkText(const char* text);  // nullptr assigns the empty string
  void AssignCkString(const CkString& other);
  void AppendText(const char* text);  // nullptr appends nothing
  void AppendCkString(const CkString& other);
  void AppendInt(int32_t value);
  const char* TextPointer() const;  // NUL-terminated; valid until the next change
  char ByteAt(int32_t i) const;     // 0 outside [0, ByteLength)
  int32_t ByteLength() const;

 private:
  std::string bytes_;
};

// Heap strings for callers that keep only pointers; release with FreeCkString (nullptr is fine).
CkString* NewCkString();
void FreeCkString(CkString* s);
CkString* CopyCkString(const CkString& s);
