#include "lotus/VoWKS.h"

#include "text/VoxFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "model/RecordTable.h"
#include "platform/CodePage.h"

namespace gridlark {
namespace {

// Record types.
enum : uint16_t {
  rtBOF = 0x00,
  rtWorksBOF = 0xFF,
  rtBlank = 0x0C,
  rtInteger = 0x0D,
  rtNumber = 0x0E,
  rtLabel = 0x0F,
  rtFormula = 0x10,
  rtFormats = 0x13,
  rtLabel16 = 0x16,
  rtNumber17 = 0x17,
  rtSmallNumber = 0x18,
  rtFormula19 = 0x19,
  rtFormulaText = 0x1A,
  rtExtended = 0x1B,
  rtSheetName = 0x23,
  rtProtection = 0x24,
  rtPackedNumber = 0x25,
  rtNumber27 = 0x27,
  rtFormula28 = 0x28,
  rtString = 0x33,
  rtPassword37 = 0x37,
  rtPassword4B = 0x4B,
};

// Sequential reading of a stream in large chunks, so that a file of many
// small records costs few system calls.
class TChunkedInput {
 public:
  // The chunk is no larger than what the stream holds, so a small file
  // costs a small buffer.
  TChunkedInput(TStream& stream, int64_t size) : stream_(stream), streamPos_(stream.Position()) {
    const int64_t left = size - streamPos_;
    chunk_.resize(size_t(std::clamp<int64_t>(left, 16, kChunkSize)));
  }

  int64_t Position() const { return streamPos_ - int64_t(len_ - pos_); }

  // Copies up to n bytes; returns how many there were.
  size_t Read(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (pos_ == len_ && !Fill()) break;
      const size_t take = std::min(n - done, len_ - pos_);
      std::memcpy(dst + done, chunk_.data() + pos_, take);
      pos_ += take;
      done += take;
    }
    return done;
  }

  void Skip(int64_t n) {
    const size_t buffered = len_ - pos_;
    if (n <= int64_t(buffered)) {
      pos_ += size_t(n);
      return;
    }
    streamPos_ = stream_.Seek(n - int64_t(buffered), SeekOrigin::Current);
    pos_ = len_ = 0;
  }

 private:
  static constexpr int64_t kChunkSize = 1 << 16;

  bool Fill() {
    const int64_t got = stream_.Read(chunk_.data(), int64_t(chunk_.size()));
    pos_ = 0;
    len_ = got > 0 ? size_t(got) : 0;
    streamPos_ += int64_t(len_);
    return len_ > 0;
  }

  TStream& stream_;
  std::vector<uint8_t> chunk_;
  size_t pos_ = 0;
  size_t len_ = 0;
  int64_t streamPos_;
};


}  // namespace

double ExtendedToDouble(uint64_t Mantissa, uint16_t SignExponent) {
  const bool negative = (SignExponent & 0x8000) != 0;
  const int exponent = SignExponent & 0x7FFF;
  double value;
  if (exponent == 0x7FFF) {
    value = (Mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  } else if (exponent == 0 || Mantissa == 0) {
    value = 0;  // below the smallest double
  } else {
    // Mantissa * 2^(exponent - bias - 63): one rounding to 53 bits, then an
    // exact scaling unless the result leaves the range of doubles.
    value = std::ldexp(double(Mantissa), exponent - 16383 - 63);
    if (std::isinf(value)) throw EOverflow(msg::FloatOverflow);
  }
  return negative ? -value : value;
}

double SmallNumberValue(uint16_t Value) {
  const int v = int16_t(Value);
  if ((v & 1) == 0) return v / 2.0;
  const double m = v >> 4;  // arithmetic: the sign stays
  switch (v & 0x0F) {
    case 1: return m * 5000;
    case 3: return m * 500;
    case 5: return m / 20;
    case 7: return m / 200;
    case 9: return m / 2000;
    case 11: return m / 20000;
    case 13: return m / 16;
    default: return m / 64;  // 15
  }
}

Variant PackedNumberValue(uint32_t Value) {
  static constexpr double kPow10[16] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const unsigned power = Value & 0x0F;
  const bool divide = (Value & 0x10) != 0;
  const int32_t m = int32_t(Value >> 6);
  const int32_t signedM = (Value & 0x20) ? -m : m;
  if (power == 0) return Variant(signedM);
  return Variant(divide ? signedM / kPow10[power] : signedM * kPow10[power]);
}

TLotusSpecial ExtendedSpecial(uint64_t Mantissa, uint16_t SignExponent) {
  if ((SignExponent & 0x7FFF) != 0x7FFF) return TLotusSpecial::kNone;
  if (SignExponent == 0xFFFF) {
    switch (Mantissa >> 56) {
      case 0xC0: return TLotusSpecial::kErr;
      case 0xD0: return TLotusSpecial::kNA;
      case 0xE0: return TLotusSpecial::kBlank;
      default: break;
    }
  }
  return TLotusSpecial::kErr;
}

TLotusSpecial DoubleSpecial(uint64_t Bits) {
  if (((Bits >> 52) & 0x7FF) != 0x7FF) return TLotusSpecial::kNone;
  switch (Bits >> 48) {
    case 0xFFF8: return TLotusSpecial::kErr;
    case 0xFFFA: return TLotusSpecial::kNA;
    case 0xFFFC: return TLotusSpecial::kBlank;
    default: return TLotusSpecial::kErr;
  }
}

namespace {

// Characters of group 0x01 for the bytes 0x20 to 0x7F that follow it.
constexpr char16_t kGroup1Low[96] = {
    0x00A8, 0x007E, 0x02DA, 0x005E, 0x0060, 0x00B4, 0x201C, 0x0027, 0x2026, 0x2013, 0x2014, 0x2018, 0x2019, 0xFFFD,
    0x2039, 0x203A, 0x00A8, 0x007E, 0x02DA, 0x005E, 0x0060, 0x00B4, 0x201E, 0x201A, 0x201D, 0x2017, 0xFFFD, 0x00A0,
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x0152, 0x0153, 0x0178, 0x02D9, 0x02DA, 0xFFFD, 0x255E, 0x255F, 0x258C, 0x2590,
    0x25CA, 0x2318, 0xF8FF, 0xF8FE, 0x2126, 0xFFFD, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2561, 0x2562, 0x2556, 0x2555, 0x255C, 0x255B, 0x2567, 0x0133, 0x0132, 0xFB01, 0xFB02, 0x0149, 0x0140,
    0x013F, 0x00AF, 0x02D8, 0x02DD, 0x02DB, 0x02C7, 0x007E, 0x005E, 0xFFFD, 0xFFFD, 0x2020, 0x2021, 0x0126, 0x0127,
    0x0166, 0x0167, 0x2122, 0x2113, 0x014A, 0x014B, 0x0138, 0xFFFD, 0xF8FB, 0x2310, 0x20A4, 0x20A7};

constexpr char16_t kReplacement = 0xFFFD;

// The code page of a group byte; 0 for none.
uint32_t GroupPage(uint8_t group) {
  switch (group) {
    case 0x01: return 850;
    case 0x02: return 851;
    case 0x03: return 1255;
    case 0x04: return 1256;
    case 0x05: return 1251;
    case 0x06: return 857;
    case 0x08: return 1250;
    case 0x0B: return 874;
    case 0x10: return 932;
    case 0x11: return 949;
    case 0x12: return 950;
    case 0x13: return 936;
    default: return 0;
  }
}

// One decoder per code page, made when a text first needs it.
const TCodePage& Page(uint32_t number) {
  static std::unordered_map<uint32_t, std::unique_ptr<TCodePage>> pages;
  auto& page = pages[number];
  if (!page) page = std::make_unique<TCodePage>(number);
  return *page;
}

// Whether the bytes are plain printable ASCII (0x20 to 0x7F), which LMBCS
// text shows as it stands: the usual text.
bool PlainLmbcs(std::string_view Bytes) {
  return std::all_of(Bytes.begin(), Bytes.end(), [](char c) { return unsigned(uint8_t(c)) - 0x20u < 0x60u; });
}

}  // namespace

WideString LmbcsToWide(std::string_view Bytes) {
  if (PlainLmbcs(Bytes)) return WideString(Bytes.begin(), Bytes.end());
  WideString out;
  out.reserve(Bytes.size());
  const size_t n = Bytes.size();
  auto byte = [&](size_t i) { return uint8_t(Bytes[i]); };
  for (size_t i = 0; i < n;) {
    const uint8_t b = byte(i);
    if (b >= 0x20 && b < 0x80) {
      out += char16_t(b);
      ++i;
    } else if (b >= 0x80) {
      Page(850).Append(out, Bytes.substr(i, 1));
      ++i;
    } else if (b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D) {
      out += char16_t(b);
      ++i;
    } else if (b == 0x0F) {
      // A control character, or a Latin-1 character.
      if (i + 1 >= n) {
        out += kReplacement;
        break;
      }
      const uint8_t c = byte(i + 1);
      out += c >= 0x80 ? char16_t(c) : c >= 0x20 ? char16_t(c - 0x20) : kReplacement;
      i += 2;
    } else if (b == 0x14) {
      // A UTF-16 unit, high byte first.
      if (i + 2 >= n) {
        out += kReplacement;
        break;
      }
      out += char16_t(byte(i + 1) << 8 | byte(i + 2));
      i += 3;
    } else if (const uint32_t number = GroupPage(b)) {
      const TCodePage& page = Page(number);
      const size_t width = page.IsMultiByte() ? 2 : 1;
      if (i + width >= n) {
        out += kReplacement;
        break;
      }
      const uint8_t c = byte(i + 1);
      if (c >= 0x80) {
        const size_t before = out.size();
        page.Append(out, Bytes.substr(i + 1, width));
        if (out.size() != before + 1) {
          out.resize(before);
          out += kReplacement;
        }
      } else if (b == 0x01 && c >= 0x20) {
        out += kGroup1Low[c - 0x20];
      } else {
        out += kReplacement;
      }
      i += 1 + width;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  // Control characters other than tab, line feed and carriage return have
  // no place on a page.
  for (char16_t& c : out)
    if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) c = kReplacement;
  return out;
}

void TLotus123::Load() {
  TSpreadSheetFile::Load();
  ClearFormats();
  formatByteSlots_.fill(-1);
}

int32_t TLotus123::FormatByteSlot(uint8_t Format) {
  int32_t& slot = formatByteSlots_[Format];
  if (slot < 0) slot = NumberFormatIndex(LotusFormatCode(Format));
  return slot;
}

void TLotus123::LoadFromFile(const std::string& Name) {
  TSpreadSheetFile::LoadFromFile(Name);
  TFileStream stream(FileName);
  stream.SetPosition(0);
  ReadStream(stream);
}

void TLotus123::ClearFormats() {
  formats_.clear();
  formatsByRow_.clear();
}

int32_t TLotus123::FindFormat(int32_t Sheet, int32_t Row, int32_t Column) const {
  if (formats_.empty()) return 0;
  const auto it = formatsByRow_.find((uint64_t(uint32_t(Sheet)) << 32) | uint32_t(Row));
  if (it == formatsByRow_.end()) return 0;
  const TRowFormats& row = it->second;
  int32_t found = Column == 0 ? row.lastColumn0 : 0;
  // The entries that cover Column come first; the last of them is the latest.
  const auto end = std::partition_point(row.covering.begin(), row.covering.end(),
                                        [&](const std::pair<uint8_t, int32_t>& e) { return e.first > Column; });
  if (end != row.covering.begin()) found = std::max(found, std::prev(end)->second);
  return found;
}

void TLotus123::AskPassword() {
  bool Continue = true;
  std::string password = Password;
  while (Continue) {
    if (OnPassword) OnPassword(this, password, Continue);
    else Continue = false;
  }
}

void TLotus123::ReadStream(TStream& Stream) {
  Version = wvUnknown;
  encrypted_ = false;
  works_ = false;
  buffer_.assign(kRecordBufferSize, 0);
  RecordHeader = {};
  const int64_t size = Stream.Size();
  TChunkedInput in(Stream, size);
  uint8_t header[4] = {};
  do {
    // A short read leaves the rest of the header and of the buffer as they
    // were; the walk then ends because the end of the stream is reached.
    in.Read(header, sizeof header);
    RecordHeader.RecType = uint16_t(header[0] | (header[1] << 8));
    RecordHeader.RecLen = uint16_t(header[2] | (header[3] << 8));
    const size_t n = RecordHeader.RecLen;
    const bool tooLong = n >= kRecordBufferSize;
    size_ = 0;
    if (tooLong) {
      in.Skip(int64_t(n));
      std::fill(buffer_.begin(), buffer_.end(), 0);
    } else if (n > 0) {
      // A record cut off by the end of the file is read with the bytes it
      // has; the earlier bytes of the buffer beyond them are no part of it.
      size_ = in.Read(buffer_.data(), n);
    }
    if (OnRecord)
      OnRecord(this, RecordHeader, std::span<const uint8_t>(buffer_.data(), tooLong ? kRecordBufferSize : size_));
    // A record too long for the buffer holds nothing we could read: handling
    // its zero-filled stand-in would only invent a cell at A1.
    if (!tooLong && HandleRecord(RecordHeader.RecType, n)) return;
  } while (in.Position() < size);
}

// The records the reader acts on: type, the least length of the fields
// each handler reads (cells of release 1 and 2 hold their value at 5, those
// of Microsoft Works at 6), and the handler, given the record's length.
// Texts need the cell's place; a text that runs short keeps the bytes that
// are there. A beginning of file too short for its version word names no
// known version.
bool TLotus123::HandleRecord(uint16_t Type, size_t n) {
  using Row = TRecordRow<void (*)(TLotus123&, size_t), 2>;
  static constexpr auto reportDouble = [](TLotus123& r, size_t) {  // records 0x27 and 0x28
    if (r.SingleSheet()) return;
    const double v = r.Data().F64(4);
    if (!r.ReportedSpecial(v)) r.ReportCell(Variant(IsNanBits(v) ? 0.0 : v), taRightJustify, ictDecimal);
  };
  static constexpr Row kRows[] = {
      {rtBOF, 0,
       [](TLotus123& r, size_t) {
         switch (r.Data().U16(0)) {
           case 0x0404: r.Version = wvWKS1; break;
           case 0x0405: r.Version = wvWKS2; break;
           case 0x0406: r.Version = wvWR1; break;
           case 0x1000: r.Version = wvWKS3; break;
           case 0x1002:
           case 0x8007: r.Version = wvWKS4; break;
           case 0x1003:
           case 0x1004:
           case 0x1005: r.Version = wv123; break;
           case 0x0101:
           case 0xB200:
           case 0xBFFF: r.endWalk_ = true; break;
           default:
             if (r.Version == wvUnknown) throw EVoxFileFormatException(msg::InvalidFileFormat);
         }
       }},
      // Microsoft Works writes its own beginning of file, then cells in a
      // layout of its own.
      {rtWorksBOF, 0,
       [](TLotus123& r, size_t) {
         if (r.Version == wvUnknown) {
           r.works_ = true;
           r.Version = wvWKS1;
         }
       }},
      // Types 0x0C to 0x10 and 0x33 are cells only in the 1-2-3 release 1
      // and 2 layout; files of release 3 and later use these numbers for
      // other records.
      {rtBlank, {5, 6},
       [](TLotus123& r, size_t) {
         if (r.LoadNULLs && !r.MultiSheet()) r.ReportCell(Variant::Null(), taLeftJustify, ictEmpty);
       }},
      {rtInteger, {7, 8},
       [](TLotus123& r, size_t) {
         if (!r.MultiSheet())
           r.ReportCell(Variant(int32_t(r.Data().I16(r.works_ ? 6 : 5))), taRightJustify, ictInteger);
       }},
      {rtNumber, {13, 14},
       [](TLotus123& r, size_t) {
         const double v = r.Data().F64(r.works_ ? 6 : 5);
         if (!r.MultiSheet() && !r.ReportedSpecial(v)) r.ReportCell(Variant(v), taRightJustify, ictDecimal);
       }},
      {rtFormula, {13, 14},
       [](TLotus123& r, size_t) {
         if (r.MultiSheet()) return;
         const double v = r.Data().F64(r.works_ ? 6 : 5);
         if (!r.ReportedSpecial(v))
           r.ReportCell(IsNanBits(v) ? Variant(int32_t(0)) : Variant(v), taRightJustify, ictDecimal);
       }},
      {rtLabel, {5, 6},
       [](TLotus123& r, size_t n) {
         if (r.works_)
           r.ReportCell(r.TextValueAt(6, int64_t(n) - 6), taLeftJustify, ictString);
         else if (!r.MultiSheet())
           r.ReportCell(r.TextValueAt(6, int64_t(n) - 7), PrefixAlignment(r.Data().U8(5)), ictString);
       }},
      {rtString, 5,  // the text result of the formula just before it
       [](TLotus123& r, size_t n) {
         if (r.SingleSheet()) r.ReportCell(r.TextValueAt(5, int64_t(n) - 6), taLeftJustify, ictString);
       }},
      {rtFormats, 4, [](TLotus123& r, size_t) { r.ReadFormats(); }},
      {rtLabel16, 4,
       [](TLotus123& r, size_t n) {
         r.ReportCell(r.TextValueAt(5, int64_t(n) - 6), PrefixAlignment(r.Data().U8(4)), ictString);
       }},
      {rtNumber17, 14,
       [](TLotus123& r, size_t) {
         const ByteView d = r.Data();
         if (const TLotusSpecial special = ExtendedSpecial(d.U64(4), d.U16(12)); special != TLotusSpecial::kNone)
           r.ReportSpecial(special);
         else
           r.ReportCell(Variant(ExtendedToDouble(d.U64(4), d.U16(12))), taRightJustify, ictDecimal);
       }},
      {rtSmallNumber, 6,
       [](TLotus123& r, size_t) {
         if (!r.SingleSheet()) r.ReportCell(Variant(SmallNumberValue(r.Data().U16(4))), taRightJustify, ictDecimal);
       }},
      {rtFormula19, 14,
       [](TLotus123& r, size_t) {
         if (r.SingleSheet()) return;
         const ByteView d = r.Data();
         if (const TLotusSpecial special = ExtendedSpecial(d.U64(4), d.U16(12)); special != TLotusSpecial::kNone) {
           r.ReportSpecial(special);
           return;
         }
         try {
           r.ReportCell(Variant(ExtendedToDouble(d.U64(4), d.U16(12))), taRightJustify, ictDecimal);
         } catch (const std::bad_alloc&) {
           throw;
         } catch (const std::exception&) {
           // an unusable formula value loses this cell only
         }
       }},
      {rtFormulaText, 4,
       [](TLotus123& r, size_t n) {
         if (!r.SingleSheet()) r.ReportCell(r.TextValueAt(4, int64_t(n) - 4), taLeftJustify, ictString);
       }},
      {rtExtended, 4,
       [](TLotus123& r, size_t n) {
         const ByteView d = r.Data();
         if (!r.OnCellValue) return;
         if (d.U8(0) == 0xB0 && d.U8(1) == 0x36)
           r.ReadSheetName(n);
         else if (d.U8(0) == 0xD7 && d.U8(1) == 0x07)
           r.ReadRowHeights();
       }},
      // In the single-sheet layout this type holds a sort range, not a name.
      {rtSheetName, 3,
       [](TLotus123& r, size_t n) {
         if (!r.SingleSheet()) r.ReadSheetName(n);
       }},
      {rtProtection, 1,
       [](TLotus123& r, size_t n) {
         const ByteView d = r.Data();
         if (n == 1) {
           if (d.U8(0) == 1) r.PasswordProtected();
         } else if (r.OnColumnWidth && d.size() >= 4) {  // first and last column, then the width at 3
           for (int32_t c = d.U8(0); c <= d.U8(1); ++c) r.OnColumnWidth(&r, 0, c, d.U8(3));
         }
       }},
      {rtPackedNumber, 8,
       [](TLotus123& r, size_t) {
         if (r.SingleSheet()) return;
         const Variant v = PackedNumberValue(r.Data().U32(4));
         r.ReportCell(v, taRightJustify, v.Type() == VarType::Integer ? ictInteger : ictDecimal);
       }},
      {rtNumber27, 12, reportDouble},
      {rtFormula28, 12, reportDouble},
      {rtPassword37, 0,
       [](TLotus123& r, size_t) {
         if (r.Version != wvWR1) r.PasswordProtected();
       }},
      {rtPassword4B, 0,
       [](TLotus123& r, size_t n) {
         if (n != 2) throw EVoxCryptException(msg::UnexpectedPassword);
         r.encrypted_ = true;
         r.AskPassword();
         throw EVoxUnknownEncryptionException(msg::PasswordProtected);
       }},
  };
  static constexpr auto kRecords = MakeRecordTable<0x100>(kRows);
  const Row* row = kRecords.Find(Type);
  if (!row) return false;
  endWalk_ = false;
  if (row->Holds(Data().size(), [this] { return works_ ? 1 : 0; })) row->Act(*this, n);
  return endWalk_;
}

void TLotus123::ReportSpecial(TLotusSpecial Special) {
  // Shown as Lotus shows them, aligned like numbers; a formula whose result
  // is text or nothing shows what follows it, if anything.
  if (Special == TLotusSpecial::kErr) ReportCell(Variant(u"ERR"), taRightJustify, ictString);
  else if (Special == TLotusSpecial::kNA) ReportCell(Variant(u"NA"), taRightJustify, ictString);
}

bool TLotus123::ReportedSpecial(double Value) {
  uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  const TLotusSpecial special = DoubleSpecial(bits);
  if (special == TLotusSpecial::kNone) return false;
  ReportSpecial(special);
  return true;
}

void TLotus123::PasswordProtected() {
  encrypted_ = true;
  throw EVoxCryptException(msg::PasswordProtected);
}

namespace {

// Texts are NUL-terminated: nothing after a NUL belongs to them.
std::string_view UpToNul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

WideString TLotus123::TextAt(size_t At, int64_t Length) const {
  if (Length <= 0) return {};
  return LmbcsToWide(UpToNul(Data().Chars(At, size_t(Length))));
}

Variant TLotus123::TextValueAt(size_t At, int64_t Length) const {
  if (Length <= 0) return Variant(WideStringView());
  const std::string_view bytes = UpToNul(Data().Chars(At, size_t(Length)));
  return PlainLmbcs(bytes) ? Variant::WideFromAscii(bytes) : Variant(LmbcsToWide(bytes));
}

void TLotus123::ReportCell(const Variant& Value, TAlignment Alignment, TVoxCellType CellType) {
  if (!OnCellValue) return;
  const ByteView d = Data();
  int32_t sheet, row, col;
  if (works_) {
    sheet = 0;
    col = d.U16(0);
    row = d.U16(2);
  } else if (SingleSheet()) {
    sheet = 0;
    col = d.U16(1);
    row = d.U16(3);
  } else {
    row = d.U16(0);
    sheet = d.U8(2);
    col = d.U8(3);
  }
  int32_t format;
  if (!HasParseItem(ipiNumberFormats)) format = FindFormat(sheet, row, col);
  else if (SingleSheet() && !works_) format = FormatByteSlot(d.U8(0));
  else format = 0;  // the later layouts keep formats apart from cells: General
  OnCellValue(this, sheet, row, col, format, Value, Alignment, CellType);
}

void TLotus123::ReadFormats() {
  const ByteView d = Data();
  const size_t n = d.size();
  const int32_t sheet = d.U8(0);
  const int32_t row = d.U16(2);
  TRowFormats* byRow = nullptr;
  // Whole entries only: one cut short by the record's end is no format.
  for (size_t p = 4; p + 4 <= n; p += 4) {
    TWK4Format f;
    f.Sheet = sheet;
    f.Row = row;
    f.Code = d.U8(p);
    const uint32_t bits = d.U8(p + 1) | (uint32_t(d.U8(p + 2)) << 8) | ((d.U8(p + 3) & 0x3Fu) << 16);
    f.FormatBits = int32_t((bits >> 6) & 0xFFFF);
    f.Flags = d.U8(p + 3) & 0xC0;
    if (f.Flags == 0x80 || f.Flags == 0xC0) {
      if (p + 5 > n) break;
      f.Count = d.U8(p + 4);
      ++p;  // five-byte entry
    }
    if (!byRow) byRow = &formatsByRow_[(uint64_t(uint32_t(sheet)) << 32) | uint32_t(row)];
    const int32_t index = int32_t(formats_.size());
    if (f.Flags == 0x40) {
      byRow->lastColumn0 = index;
    } else if (f.Flags == 0xC0 && f.Count > 0) {
      // Earlier entries that cover no more columns can no longer be found.
      while (!byRow->covering.empty() && byRow->covering.back().first <= f.Count) byRow->covering.pop_back();
      byRow->covering.emplace_back(f.Count, index);
    }
    formats_.push_back(f);
  }
}

void TLotus123::ReadSheetName(size_t n) { AnnounceSheet(Data().U8(2), TextAt(4, int64_t(n) - 5)); }

void TLotus123::ReadRowHeights() {
  if (!OnRowHeight) return;
  const ByteView d = Data();
  const size_t n = d.size();
  const int32_t sheet = d.U8(2);
  const int64_t k = (int64_t(n) - 4) / 8;
  if (k < 0) return;
  for (int64_t i = 0; i <= k; ++i) OnRowHeight(this, sheet, d.U16(size_t(8 * i)), d.U16(size_t(8 * i + 2)) / 32);
}

}  // namespace gridlark
