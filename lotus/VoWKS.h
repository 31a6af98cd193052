// Lotus 1-2-3 worksheets (.WK1, .WKS, .WR1, .WK3, .WK4, .123 and their
// sisters): a flat list of records without container. The reader walks the
// records once and reports sheets, cells, column widths and row heights
// through the events of the reader base. Formulas are not computed: a
// formula cell shows the value stored with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/VoCells.h"
#include "platform/Bytes.h"

namespace gridlark {

// Versions named by a BOF record. wvWKS1 and wvWR1 use the single-sheet
// layout (1-2-3 release 1A and 2, Symphony 1.1); the others address cells
// by sheet, row and column.
enum TWKSVersion : uint8_t { wvUnknown, wvWKS1, wvWKS2, wvWR1, wv123, wvWKS3, wvWKS4 };

// One entry of a format record (type 0x13). Only FindFormat reads the table.
struct TWK4Format {
  int32_t Sheet = 0;
  int32_t Row = 0;
  uint8_t Code = 0;
  int32_t FormatBits = 0;  // bits 6 to 21 of the entry's bytes 1 to 3
  uint8_t Flags = 0;       // top two bits of the entry's byte 3
  uint8_t Count = 0;       // the entry's byte 4 when Flags is 0x80 or 0xC0
};

// An 80-bit number that does not fit a double.
class EOverflow : public Exception { using Exception::Exception; };

namespace msg {
inline constexpr const char* FloatOverflow = "Floating point overflow";
}

// An 80-bit extended-precision number (64-bit mantissa with explicit integer
// bit, then sign and 15-bit exponent) as a double. Infinities and NaNs carry
// over, values too small become 0; values too large raise EOverflow.
double ExtendedToDouble(uint64_t Mantissa, uint16_t SignExponent);
// The 16-bit "small number" of record 0x18: a signed number whose bit 0
// says whether bits 1 to 3 pick a factor (x5000, x500, /20, /200, /2000,
// /20000, /16, /64) for the signed bits 4 to 15, or the whole value is twice
// the number.
double SmallNumberValue(uint16_t Value);
// The 32-bit packed number of record 0x25: bits 6 to 31 the magnitude, bit 5
// the sign, bit 4 whether bits 0 to 3 give a power of ten to divide by or to
// multiply by. An integer when there is no power of ten, a double otherwise.
Variant PackedNumberValue(uint32_t Value);

// The special values Lotus keeps in number cells and formula results.
enum class TLotusSpecial : uint8_t { kNone, kErr, kNA, kBlank };
// What an 80-bit number stands for when it is no number: ERR and NA are
// marked in the top byte of its mantissa, a formula whose result is text or
// empty by a third mark; any other infinity or NaN shows as ERR.
TLotusSpecial ExtendedSpecial(uint64_t Mantissa, uint16_t SignExponent);
// The same for a 64-bit double, whose marks are those of the 80-bit form
// without its explicit integer bit.
TLotusSpecial DoubleSpecial(uint64_t Bits);

// Lotus text as wide text. Release 3 and later write LMBCS: bytes below 0x80
// are ASCII, bytes from 0x80 are code page 850, and a group byte gives the
// next character in another code page (0x01 page 850 and its own extra
// characters, 0x02 851, 0x03 1255, 0x04 1256, 0x05 1251, 0x06 857, 0x08
// 1250, 0x0B 874, 0x10 932, 0x11 949, 0x12 950, 0x13 936, 0x14 UTF-16, 0x0F
// a control character or a Latin-1 one). Earlier releases read the same way:
// their bytes from 0x80 are code page 850 too. What forms no character
// becomes U+FFFD, so no stray control byte survives.
WideString LmbcsToWide(std::string_view Bytes);

class TLotus123 : public TSpreadSheetFile {
 public:
  // Records of this size or more are skipped, never read.
  static constexpr size_t kRecordBufferSize = 32768;

  TWKSVersion Version = wvUnknown;
  std::string Password;
  TVoxOnPasswordEvent OnPassword;

  bool IsEncrypted() override { return encrypted_; }
  // The base Load, then an empty format table.
  void Load() override;
  // The base checks, then the file is read from its start.
  void LoadFromFile(const std::string& FileName) override;
  // The record walk over the stream from its position; does not call Load.
  void ReadStream(TStream& Stream) override;

  const std::vector<TWK4Format>& Formats() const { return formats_; }
  void ClearFormats();
  // List index of the last format entry for (Sheet, Row) that covers
  // Column, or 0 when none does.
  int32_t FindFormat(int32_t Sheet, int32_t Row, int32_t Column) const;
  // Offers Password to OnPassword until the handler clears Continue. No
  // password is accepted: the reader has no decryption.
  void AskPassword();

 private:
  // True when the walk must end.
  bool HandleRecord(uint16_t Type, size_t Length);
  bool SingleSheet() const { return Version == wvWKS1 || Version == wvWR1; }
  bool MultiSheet() const { return Version == wv123 || Version == wvWKS3 || Version == wvWKS4; }
  // The bytes of the record being handled, as far as the file holds them.
  ByteView Data() const { return ByteView(buffer_.data(), size_); }
  // Length bytes of the buffer from At as wide text, up to the first NUL;
  // empty when Length is not positive.
  WideString TextAt(size_t At, int64_t Length) const;
  // The same as a cell value.
  Variant TextValueAt(size_t At, int64_t Length) const;
  void ReportCell(const Variant& Value, TAlignment Alignment, TVoxCellType CellType);
  void ReadFormats();
  void ReadSheetName(size_t Length);
  void ReadRowHeights();
  [[noreturn]] void PasswordProtected();
  // The NumberFormats entry of a cell's format byte.
  int32_t FormatByteSlot(uint8_t Format);

  // Reports a cell whose value is a Lotus special value.
  void ReportSpecial(TLotusSpecial Special);
  // Reports a special value held in a double; false for a number.
  bool ReportedSpecial(double Value);

  bool encrypted_ = false;
  // The file was written by Microsoft Works: its cells hold column, row and
  // a format word ahead of the value, and labels have no prefix.
  bool works_ = false;
  std::vector<uint8_t> buffer_;  // kRecordBufferSize bytes, kept between records
  size_t size_ = 0;              // bytes of the current record in buffer_
  bool endWalk_ = false;         // the record handled ends the walk
  std::vector<TWK4Format> formats_;
  // What FindFormat needs of the entries of one (sheet, row): the last entry
  // for column 0 alone, and the entries for the first Count columns that no
  // later entry covers as well (Count falls as the list index rises), so that
  // a lookup costs a binary search however many entries the row has.
  struct TRowFormats {
    int32_t lastColumn0 = 0;  // list index; 0 for none
    std::vector<std::pair<uint8_t, int32_t>> covering;  // (Count, list index)
  };
  std::unordered_map<uint64_t, TRowFormats> formatsByRow_;
  std::array<int32_t, 256> formatByteSlots_{};  // by format byte; -1 until needed
};

}  // namespace gridlark
