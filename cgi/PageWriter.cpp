#include "cgi/PageWriter.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/NumberText.h"

namespace gridlark {
namespace {

// Longest output of one UTF-16 unit or surrogate pair: "&#1114111;".
constexpr size_t kMaxCharOut = 10;

inline char* CharRef(char* out, uint32_t cp) {
  *out++ = '&';
  *out++ = '#';
  out = WriteIntText(out, cp);
  *out++ = ';';
  return out;
}

// Writes one ASCII character, escaped. Control characters other than tab,
// line feed and carriage return are written as references too, so that the
// page holds printable ASCII only: no byte of it can lead a browser to guess
// another encoding (an escape byte suggests ISO-2022-JP, say).
inline char* PutAscii(char* out, uint8_t b) {
  switch (b) {
    case '&': return std::copy_n("&amp;", 5, out);
    case '<': return std::copy_n("&lt;", 4, out);
    case '>': return std::copy_n("&gt;", 4, out);
    case '"': return std::copy_n("&quot;", 6, out);
    case 0: return CharRef(out, 0xFFFD);
    case '\t':
    case '\n':
    case '\r': *out = char(b); return out + 1;
    default:
      if (b < 0x20 || b == 0x7F) return CharRef(out, b);
      *out = char(b);
      return out + 1;
  }
}

// The ASCII characters written as they are: printable ones other than the
// four that markup needs escaped, and tab, line feed and carriage return.
constexpr auto kPlain = [] {
  std::array<bool, 128> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[size_t(c)] = c != '&' && c != '<' && c != '>' && c != '"';
  plain['\t'] = plain['\n'] = plain['\r'] = true;
  return plain;
}();

}  // namespace

void TPageWriter::Text(WideStringView text) {
  size_t i = 0;
  while (i < text.size()) {
    // A chunk at a time, with room for its worst case.
    const size_t chunk = std::min(text.size() - i, kMaxRoom / kMaxCharOut);
    char* out = Room(chunk * kMaxCharOut);
    const size_t end = i + chunk;
    for (; i < end; ++i) {
      const char16_t c = text[i];
      if (c < 0x80 && kPlain[c]) {
        *out++ = char(c);
      } else if (c < 0x80) {
        out = PutAscii(out, uint8_t(c));
      } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                 text[i + 1] <= 0xDFFF) {
        out = CharRef(out, 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
        ++i;  // may step past this chunk's end; the outer loop follows i
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        out = CharRef(out, 0xFFFD);
      } else {
        out = CharRef(out, c);
      }
    }
    Commit(out);
  }
}

void TPageWriter::AnsiText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t chunk = std::min(text.size() - i, kMaxRoom / kMaxCharOut);
    char* out = Room(chunk * kMaxCharOut);
    for (const size_t end = i + chunk; i < end; ++i) {
      const uint8_t b = uint8_t(text[i]);
      if (b < 0x80 && kPlain[b]) *out++ = char(b);
      else out = b < 0x80 ? PutAscii(out, b) : CharRef(out, AnsiByteToWide(b));
    }
    Commit(out);
  }
}

void TPageWriter::SystemText(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
  WideString wide;
  if (!ascii && Utf8ToWide(text, wide)) Text(wide);
  else AnsiText(text);
}

void TPageWriter::Spill(std::string_view text) {
  Flush();
  if (text.size() <= kCapacity) {
    std::memcpy(buf_.get(), text.data(), text.size());
    len_ = text.size();
  } else {
    Write(text.data(), text.size());
  }
}

void TPageWriter::Flush() {
  Write(buf_.get(), len_);
  len_ = 0;
}

void TPageWriter::Write(const char* data, size_t size) {
  if (sink_) {
    if (size > room_ || sink_->size() > room_ - size) full_ = true;
    if (!full_) sink_->append(data, size);
    return;
  }
  WriteAll(fd_, std::string_view(data, size));
}

void WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the reader went away; nothing to tell
    done += size_t(n);
  }
}

}  // namespace gridlark
