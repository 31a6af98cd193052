/*
 * Exercises the stream and byte-access layer. Memory and span streams read short at the end and
 * reject negative seeks. TUtf16ToUtf8Stream converts either byte order whatever the read size, and
 * the file helpers split names on both kinds of slash. ByteView and ByteCursor yield zero outside
 * their data, and TBlockStore keeps copies that stay intact. Each test builds its own objects;
 * ReadAll is the one shared helper, and it drains a stream until Read returns 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/BlockStore.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

using namespace gridlark;

TEST(Streams, ShortReadsAtTheEndAndSeeks) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.Size(), 6);
  m.SetPosition(4);
  char buf[8] = {};
  // From position 4 of 6 bytes only 2 remain, so Read returns 2 rather than failing, and the next
  // Read returns 0.
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(m.Read(buf, 8), 0);
  // Seeking past the end is allowed and returns the new position; reading there yields nothing.
  EXPECT_EQ(m.Seek(100, SeekOrigin::Begin), 100);
  EXPECT_EQ(m.Read(buf, 1), 0);
  EXPECT_THROW(m.Seek(-1, SeekOrigin::Begin), EStreamError);
  m.SetPosition(3);
  // Unlike Read, ReadBuffer raises EReadError when fewer than the requested bytes remain: here 3
  // remain and 4 are asked for.
  EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);

  const uint8_t bytes[] = {1, 2, 3};
  TSpanStream s(bytes);
  // Offset -1 from the end of 3 bytes lands on position 2, which leaves one byte to read.
  EXPECT_EQ(s.Seek(-1, SeekOrigin::End), 2);
  EXPECT_EQ(s.Read(buf, 5), 1);
}

// All a stream delivers, read in pieces of the given size.
std::string ReadAll(TStream& s, size_t piece) {
  std::string out;
  std::vector<char> buf(piece);
  // Stops at the first Read that returns 0 or less, so a stream must report its end by returning
  // 0.
  for (int64_t got; (got = s.Read(buf.data(), int64_t(piece))) > 0;) out.append(buf.data(), size_t(got));
  return out;
}

TEST(Streams, Utf16ToUtf8) {
  struct Case {
    std::vector<uint16_t> units;
    std::string utf8;
  } cases[] = {
      {{'a', 0xE9, 0x416, 0x20AC}, "a\xC3\xA9\xD0\x96\xE2\x82\xAC"},
      {{0xD83C, 0xDF63, 'x'}, "\xF0\x9F\x8D\xA3x"},           // a pair
      {{0xDF63, 'x', 0xD83C}, "\xEF\xBF\xBDx\xEF\xBF\xBD"},  // lone surrogates
      {{0xD83C, 'x'}, "\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) {
    for (bool big : {false, true}) {
      std::vector<uint8_t> bytes;
      for (uint16_t u : c.units) {
        // Splits each unit into two bytes, high byte first when big is set and low byte first
        // otherwise.
        bytes.push_back(uint8_t(big ? u >> 8 : u));
        bytes.push_back(uint8_t(big ? u : u >> 8));
      }
      bytes.push_back(0x41);  // an odd last byte is dropped
      // Piece sizes 1 and 3 cut UTF-8 sequences of up to 4 bytes across reads, so the converter
      // has to hold unread output between calls.
      for (size_t piece : {1, 3, 64}) {
        TSpanStream source(bytes);
        TUtf16ToUtf8Stream utf8(source, big);
        EXPECT_EQ(ReadAll(utf8, piece), c.utf8) << big << " " << piece;
      }
    }
  }
  // A pair split across the converter's chunks, and a source limit.
  std::vector<uint8_t> long_(65534, 'a');
  // The surrogate pair starts right after 65534 bytes of 'a', at the chunk edge the comment names.
  // The units 'b' and 'c' follow in little-endian order.
  long_.insert(long_.end(), {0x3C, 0xD8, 0x63, 0xDF, 'b', 0, 'c', 0});
  TSpanStream source(long_);
  // A limit of size minus 2 cuts off the final 'c' unit, so the output ends with the pair's four
  // UTF-8 bytes and then 'b'.
  TUtf16ToUtf8Stream utf8(source, false, int64_t(long_.size()) - 2);
  const std::string out = ReadAll(utf8, 4096);
  EXPECT_EQ(out.substr(out.size() - 5), "\xF0\x9F\x8D\xA3" "b");
}

TEST(Streams, FilesAndNames) {
  // FileExists is true only for regular files; a directory, a device and the empty name all give
  // false.
  EXPECT_FALSE(FileExists("/"));          // a directory is no file
  EXPECT_FALSE(FileExists("/dev/zero"));  // neither is a device
  EXPECT_FALSE(FileExists(""));
  EXPECT_THROW(TFileStream("/no/such/file"), EFOpenError);
  struct Case {
    const char* name;
    const char* path;
    const char* ext;
  } cases[] = {
      {"c:\\data\\book.xls", "c:\\data\\", ".xls"},
      {"/srv/a.b/book", "/srv/a.b/", ""},
      {"c:book.wk1", "c:", ".wk1"},
      {"mixed/dir\\x.tar.gz", "mixed/dir\\", ".gz"},
      {"plain", "", ""},
  };
  // As the cases show, the path runs through the last '/', '\\' or ':'. The extension starts at a
  // dot only if that dot comes after the separator, so "/srv/a.b/book" has no extension.
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  }
}

TEST(Bytes, ReadsOutsideTheDataGiveZeroAndMarkTheCursor) {
  const uint8_t data[] = {0x34, 0x12, 0x78, 0x56, 0xFF};
  ByteView v(data, sizeof data);
  EXPECT_EQ(v.U16(0), 0x1234);
  EXPECT_EQ(v.U32(0), 0x56781234u);
  // Reads are little-endian. A 4-byte read at offset 2 of 5 bytes overruns the data and gives 0,
  // not a partial value.
  EXPECT_EQ(v.U32(2), 0u);   // runs past the end
  EXPECT_EQ(v.U8(5), 0);
  // At offset 3 the bytes 0x56 and 0xFF form 0xFF56, which reads as a negative int16.
  EXPECT_EQ(v.I16(3), int16_t(0xFF56));
  // Sub clamps its length to what remains, here 2 bytes from offset 3. It gives an empty view when
  // the start lies past the end.
  EXPECT_EQ(v.Sub(3, 100).size(), 2u);
  EXPECT_EQ(v.Sub(9, 1).size(), 0u);
  ByteCursor c(v);
  EXPECT_EQ(c.U16(), 0x1234);
  EXPECT_TRUE(c.Ok());
  // The overrunning 4-byte read returns 0 and clears Ok, and Remaining then reports 0.
  EXPECT_EQ(c.U32(), 0u);
  EXPECT_FALSE(c.Ok());
  EXPECT_EQ(c.Remaining(), 0u);
}

// Kept pieces stay whole and in place however many follow them, the empty
// one and those longer than a block included.
TEST(BlockStore, KeptPiecesStayWhole) {
  TBlockStore<uint8_t> store;
  std::vector<std::vector<uint8_t>> pieces;
  std::vector<std::span<const uint8_t>> kept;
  for (size_t i = 0; i < 3000; ++i) {
    // Piece 7 is 100000 bytes, longer than a block as the test's comment says. The other pieces
    // run from 0 to 49 bytes, so every multiple of 50 is empty.
    const size_t n = i == 7 ? 100000 : i % 50;
    std::vector<uint8_t> piece(n);
    for (size_t k = 0; k < n; ++k) piece[k] = uint8_t(i + k);
    kept.push_back(store.Keep(piece));
    pieces.push_back(std::move(piece));
  }
  // The check runs only after all 3000 pieces are kept, so a span that a later Keep moved or
  // overwrote fails here.
  for (size_t i = 0; i < pieces.size(); ++i)
    ASSERT_TRUE(std::equal(kept[i].begin(), kept[i].end(), pieces[i].begin(), pieces[i].end())) << i;
  store.Clear();
  // After Clear, keeping an empty span still returns an empty span.
  EXPECT_TRUE(store.Keep(std::span<const uint8_t>()).empty());
}
