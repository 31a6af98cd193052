/*
 * Implements the stream types: a POSIX file reader, and memory streams over a span or an owned
 * vector that share the seek and copy helpers. It also holds a forward-only UTF-16 to UTF-8
 * converter that pulls chunks from another stream. The base class gets Size by seeking to the end
 * and back, and its ReadBuffer and WriteBuffer raise on short transfers. Write raises unless a
 * subclass overrides it. Helpers read whole files and split file names.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"

namespace gridlark {

int64_t TStream::Write(const void*, int64_t) { throw EStreamError(msg::StreamWriteError); }

// This needs a Seek that accepts End, so it raises EStreamError on TUtf16ToUtf8Stream.
int64_t TStream::Size() {
  const int64_t pos = Position();
  const int64_t size = Seek(0, SeekOrigin::End);
  Seek(pos, SeekOrigin::Begin);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError(msg::StreamReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EStreamError(msg::StreamWriteError);
}

namespace {

int64_t NewPosition(int64_t pos, int64_t size, int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos : size;
  // Rejects a result before the start, or one that would overflow int64_t; positions past the end
  // are kept.
  if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset))
    throw EStreamError(msg::StreamSeekError);
  return base + offset;
}

int64_t CopyOut(std::span<const uint8_t> data, int64_t& pos, void* buffer, int64_t count) {
  if (count <= 0 || pos >= int64_t(data.size())) return 0;
  const int64_t n = std::min<int64_t>(count, int64_t(data.size()) - pos);
  std::memcpy(buffer, data.data() + pos, size_t(n));
  pos += n;
  return n;
}

}  // namespace

int64_t TSpanStream::Read(void* buffer, int64_t count) { return CopyOut(data_, pos_, buffer, count); }

int64_t TSpanStream::Seek(int64_t offset, SeekOrigin origin) {
  pos_ = NewPosition(pos_, int64_t(data_.size()), offset, origin);
  return pos_;
}

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

bool TUtf16ToUtf8Stream::Convert() {
  if (ended_) return false;
  char in[1 << 16];
  size_t have = carry_.size();
  if (have) std::memcpy(in, carry_.data(), have);
  carry_.clear();
  // The carried byte goes first, so that units stay aligned across chunks. Reads never go beyond
  // left_ source bytes.
  const int64_t want = std::min<int64_t>(int64_t(sizeof in - have), left_);
  const int64_t got = want > 0 ? source_.Read(in + have, want) : 0;
  // At the end, a waiting high surrogate becomes U+FFFD and any carried odd byte is dropped. It
  // returns true only if that leaves output to deliver.
  if (got <= 0) {
    ended_ = true;
    if (high_) AppendUtf8(out_, kReplacement);
    high_ = 0;
    return !out_.empty();
  }
  left_ -= got;
  have += size_t(got);
  if (have % 2) carry_.assign(1, in[--have]);
  // At most three bytes are needed per unit, since a surrogate pair is two units and four bytes.
  out_.reserve(out_.size() + have / 2 * 3);
  for (size_t i = 0; i < have; i += 2) {
    const uint8_t a = uint8_t(in[i]), b = uint8_t(in[i + 1]);
    const char16_t u = char16_t(big_ ? (a << 8 | b) : (b << 8 | a));
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x1F600.
    // Otherwise the lone high one becomes U+FFFD and the current unit is handled afresh.
    if (high_) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendUtf8(out_, 0x10000 + ((uint32_t(high_) - 0xD800) << 10) + (u - 0xDC00));
        high_ = 0;
        continue;
      }
      AppendUtf8(out_, kReplacement);
      high_ = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF)
      high_ = u;
    else if (u >= 0xDC00 && u <= 0xDFFF)
      AppendUtf8(out_, kReplacement);
    else
      AppendUtf8(out_, u);
  }
  return true;
}

int64_t TUtf16ToUtf8Stream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    // Once every converted byte is delivered, the next chunk is converted. A false from Convert
    // ends the read short.
    if (outPos_ == out_.size()) {
      out_.clear();
      outPos_ = 0;
      if (!Convert()) break;
      continue;
    }
    const size_t n = size_t(std::min<int64_t>(count - done, int64_t(out_.size() - outPos_)));
    std::memcpy(static_cast<char*>(buffer) + done, out_.data() + outPos_, n);
    outPos_ += n;
    done += int64_t(n);
  }
  pos_ += done;
  return done;
}

int64_t TUtf16ToUtf8Stream::Seek(int64_t offset, SeekOrigin origin) {
  // Only the call Position() makes is accepted.
  if (offset != 0 || origin != SeekOrigin::Current) throw EStreamError(msg::StreamSeekError);
  return pos_;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) { return CopyOut(data_, pos_, buffer, count); }

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  pos_ = NewPosition(pos_, int64_t(data_.size()), offset, origin);
  return pos_;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows the bytes, and vector::resize fills any gap with zeros.
  if (pos_ + count > int64_t(data_.size())) data_.resize(size_t(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, size_t(count));
  pos_ += count;
  return count;
}

void TMemoryStream::SetSize(int64_t size) {
  // A negative size counts as 0, and the position is pulled back inside the new size.
  data_.resize(size_t(std::max<int64_t>(size, 0)));
  pos_ = std::min<int64_t>(pos_, int64_t(data_.size()));
}

TFileStream::TFileStream(const std::string& fileName) {
  fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw EFOpenError(Format(msg::FileOpenError, fileName.c_str(), std::strerror(errno)));
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // Loops until count bytes or end of file, at most 1 GiB per call, retrying after a signal
    // interrupts.
    const ssize_t n = ::read(fd_, out + done, size_t(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(msg::StreamReadError);
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(fd_, off_t(offset), whence);
  if (r < 0) throw EStreamError(msg::StreamSeekError);
  return int64_t(r);
}

int64_t TFileStream::Size() {
  struct stat st {};
  // fstat leaves the file position untouched.
  if (::fstat(fd_, &st) != 0) throw EStreamError(msg::StreamSeekError);
  return int64_t(st.st_size);
}

bool FileExists(const std::string& fileName) {
  struct stat st {};
  return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
  TFileStream f(fileName);
  const int64_t size = f.Size();
  std::vector<uint8_t> data(size_t(std::max<int64_t>(size, 0)));
  // Shrinks to the bytes actually read if the file ended sooner.
  data.resize(size_t(f.Read(data.data(), int64_t(data.size()))));
  return data;
}

std::string ExtractFilePath(const std::string& fileName) {
  const size_t p = fileName.find_last_of("/\\:");
  return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
  const size_t p = fileName.find_last_of("./\\:");
  // The last dot counts only if no delimiter follows it: a.tar.gz gives .gz, and dir.d/file gives
  // empty.
  if (p == std::string::npos || fileName[p] != '.') return std::string();
  return fileName.substr(p);
}

}  // namespace gridlark
