// Buffered writer of the page: lines end with CR LF, output leaves in large
// writes. Texts are written HTML-escaped, and every character outside
// printable ASCII as a numeric character reference: the page is plain ASCII
// and reads the same whatever encoding a browser assumes for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/AnsiText.h"

namespace gridlark {

// Writes all of text to the descriptor fd, as far as its reader takes it.
void WriteAll(int fd, std::string_view text);

class TPageWriter {
 public:
  // Writes to a file descriptor, or collects into a string (tests).
  explicit TPageWriter(int fd) : fd_(fd) {}
  explicit TPageWriter(std::string* sink) : sink_(sink) {}
  // Collects into a string of at most Room bytes: text that would take it
  // further is dropped, and Full() says so.
  TPageWriter(std::string* sink, size_t room) : sink_(sink), room_(room) {}
  ~TPageWriter() { Flush(); }
  TPageWriter(const TPageWriter&) = delete;
  TPageWriter& operator=(const TPageWriter&) = delete;

  // Raw markup, unescaped.
  TPageWriter& Raw(std::string_view text) {
    if (text.size() <= kCapacity - len_) {
      std::memcpy(buf_.get() + len_, text.data(), text.size());
      len_ += text.size();
    } else {
      Spill(text);
    }
    return *this;
  }
  void EndLine() { Raw("\r\n"); }
  void Line(std::string_view text) { Raw(text).EndLine(); }

  // Room for n bytes (n at most kMaxRoom) written straight into the buffer;
  // Commit takes the end of what was written.
  static constexpr size_t kMaxRoom = 1 << 14;
  char* Room(size_t n) {
    if (n > kCapacity - len_) Flush();
    return buf_.get() + len_;
  }
  void Commit(char* end) { len_ = size_t(end - buf_.get()); }

  // Escaped text.
  void Text(WideStringView text);
  void AnsiText(std::string_view text);
  // Narrow text from the system (file names, messages): UTF-8 when it is
  // well-formed UTF-8 with non-ASCII bytes, ANSI bytes otherwise.
  void SystemText(std::string_view text);
  void Flush();
  // Whether text was dropped for want of room.
  bool Full() const { return full_; }

 private:
  static constexpr size_t kCapacity = 1 << 18;
  void Spill(std::string_view text);
  void Write(const char* data, size_t size);

  int fd_ = -1;
  std::string* sink_ = nullptr;
  size_t room_ = SIZE_MAX;
  bool full_ = false;
  std::unique_ptr<char[]> buf_{new char[kCapacity]};
  size_t len_ = 0;
};

}  // namespace gridlark
