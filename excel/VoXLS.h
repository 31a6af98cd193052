// Excel readers. TCustomMSExcel is the common base of the binary-record
// reader (TMSExcel, BIFF2 to BIFF8, plain files and compound documents) and
// the package reader: it holds the format, cell-format, string and name
// tables both fill, and the rules that turn a cell's format into a date or
// percent decision and an error code into text.
//
// Implementation: VoXLSCommon.cpp (the common base), VoXLSBiff.cpp (BIFF
// container, record loops and workbook records), VoXLSCells.cpp (BIFF cell
// and sheet layout records), VoXLSPackage.cpp (the OOXML package: parts,
// sheet list, strings, styles, the sheet loop), VoXLSWorksheet.cpp (OOXML
// worksheet cells), VoXLSBinary.cpp (the record parts of binary packages,
// .xlsb), VoXLSObjects.cpp (BIFF drawing objects, pictures and notes),
// VoXLSComments.cpp (a package's comments and VBA parts), VoXLSVba.cpp (VBA
// projects) and container/VoxXMLScan.h (the one-pass scan of large XML parts).
// VoXLSParts.h declares what the package reader's files share: the state of
// one load and the parsers of the parts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "container/Vox_Sum.h"
#include "model/VoCells.h"
#include "platform/BlockStore.h"
#include "platform/Bytes.h"
#include "platform/CodePage.h"
#include "text/VoxUtils.h"

namespace gridlark {

enum TExcelVersion : uint8_t {
  evUnknown, evExcel2, evExcel3, evExcel4, evExcel5, evExcel7, evExcel8, evExcel9, evExcel12, evExcel12Bin
};

class EVoxExcelException : public Exception { using Exception::Exception; };

// One cell format (an XF record) or a format made for a format text.
struct TXLSFormat {
  std::string FormatString;  // the format text it was made for; empty for XF records
  int32_t FormatIndex = -1;  // index into Formats; -1 when the record gave none
  int32_t FontIndex = 0;
  uint8_t HorzAlign = 0;     // horizontal alignment code 0 to 7
};

// A defined name. Its formula tokens are kept whole, never evaluated. The
// name is wide text: names in other scripts than the ANSI page's are kept.
struct TXLSName {
  WideString Name;
  uint16_t FormulaLength = 0;
  std::vector<uint8_t> Formula;  // the tokens the record holds, at most FormulaLength bytes
  uint32_t Options = 0;          // bit 0x20: a built-in name, whose Name is one character code
};

// A formula record's cell and tokens. The cell shows the stored result.
struct TXLSSharedFormula {
  uint8_t Own = 1;
  int32_t SheetNo = 0;
  uint16_t FirstRow = 0, LastRow = 0;
  uint8_t FirstCol = 0, LastCol = 0;
  uint16_t TokenLength = 0;
  // The tokens the record holds, at most TokenLength bytes; held by the
  // reader until its next load.
  std::span<const uint8_t> Tokens;
};

// A kept drawing object (excel/VoXLSObjects.cpp). Kind is, for a picture,
// the type of the drawing record that held it (0xF01A EMF, 0xF01B WMF,
// 0xF01C PICT, 0xF01D JPEG, 0xF01E PNG, 0xF01F bitmap, 0xF029 TIFF, ...);
// for a note, the record that gave its text (0x01B6 TXO, 0x001C NOTE, 0 for
// a package's comment).
struct TXLSSharedObject {
  virtual ~TXLSSharedObject() = default;
  int32_t Id = 0;
  uint16_t Kind = 0;
  std::string Data;  // the object's bytes
};

// A picture: Data holds the image file (a bitmap is given its file header;
// metafiles stay as stored, usually deflated). Id is the picture's number
// in the workbook's picture store, 1 for the first.
struct TXLPictureSharedObject : TXLSSharedObject {};

// A cell note or comment. Id is the drawing object's id (.xls) or the
// comment's position in its list (packages).
struct TXLNoteSharedObject : TXLSSharedObject {
  uint16_t Options = 0, Orientation = 0;
  uint32_t TextLength = 0;   // in characters
  uint32_t RunLength = 0;    // bytes of formatting runs
  std::string Runs;          // the formatting runs as stored
  WideString Text;
  // The cell the note belongs to (-1 until known) and who wrote it.
  int32_t SheetIndex = -1;
  int32_t Row = -1, Column = -1;
  WideString Author;
};

using TXLSSharedObjects = std::vector<std::unique_ptr<TXLSSharedObject>>;

// Where a drawing object sits. In .xls workbooks TopLeft and BottomRight
// hold the anchor's corner cells (FirstRow, FirstCol) and the offsets in
// them (LastRow, LastCol), in 1/256 of the cell's height and 1/1024 of its
// width; a package's comment has TopLeft as its cell, 1-based, in both
// pairs. PictureId is the Id of the picture shown, or for a package's
// comment the note's index in SharedObjects; -1 for none.
struct TXLSObjectInSheet {
  uint16_t Kind = 0;  // the shape type (75 a picture, 202 a text box or note)
  int32_t SheetIndex = -1;
  int32_t ObjectId = -1;  // the id of the OBJ record that follows the shape
  TVoRange TopLeft, BottomRight;
  int32_t PictureId = -1;
  WideString Author;
};

using TXLSObjectsInSheet = std::vector<TXLSObjectInSheet>;

// One module of a VBA project (excel/VoXLSVba.cpp).
struct TVBAProjectItem {
  WideString Name;
  WideString StreamName;
  uint32_t SourceOffset = 0;  // where the compressed source starts in the module's stream
  std::string AnsiName;       // the name as the project spells it, in its code page
  std::string Source;         // the source text, in the project's code page
};

using TVBAProjectItems = std::vector<TVBAProjectItem>;

class IStorage;

// Decompresses the VBA compressed container at Data[Start..] (a signature
// byte 1, then chunks of at most 4096 bytes each, LZ77-compressed or stored)
// and appends it to Out, which grows to at most Limit bytes. Damaged data
// end the output where they begin.
void DecompressVBAContainer(ByteView Data, size_t Start, std::string& Out, size_t Limit);

class TCustomMSExcel : public TSpreadSheetFile {
 public:
  TCustomMSExcel();

  // Document properties of the last load.
  TVoxSummaryInformation SummaryInformation;
  TExcelVersion Version = evUnknown;
  // Number of the sheet being read; after a load, that of the last sheet met.
  int32_t SheetIndex = -1;
  std::string Password;
  TVoxOnPasswordEvent OnPassword;

  std::string VBAProjectText;
  std::string Macros;
  bool Encrypted = false;
  // Added to every date serial: 0 (1900 system) or 1462 (1904 system).
  double DateBase = 0;
  int64_t StreamPos = 0;
  int32_t MaxRow = 0, MaxCol = 0;
  bool DimensionsRead = false;
  int32_t DimLastRow = 0, DimLastCol = 0;
  std::vector<TXLSFormat> XFList;
  // Number format texts by format number; empty text where none is defined.
  std::vector<std::string> Formats;
  // Sheet names in workbook order, each with its BOF offset attached.
  TWideStrings SheetNames;
  TWideStrings SharedStrings;
  std::vector<TXLSName> DefinedNames;
  std::vector<TXLSSharedFormula> Formulas;
  // Pictures and notes, and where drawing objects sit (with ipiPictures or
  // ipiComments); the VBA modules (with ipiVBA) and the code page of their
  // texts (VBAProjectText, Macros, the modules' sources and AnsiNames).
  TXLSSharedObjects SharedObjects;
  TXLSObjectsInSheet ObjectsInSheet;
  TVBAProjectItems VBAProject;
  uint32_t VBACodePage = 1252;

  virtual int32_t MaxRows() { return 65536; }
  virtual int32_t MaxColumns() { return 255; }

  // Resets the tables of the last load.
  void Load() override;

  // IsBuiltIn: sets Formats[FormatIndex]. Otherwise adds (or updates the
  // entry made for the same text) a cell format.
  void AddFormat(bool IsBuiltIn, std::string_view FormatStr, int32_t FormatIndex, int32_t FontIndex,
                 int32_t AlignWord, int32_t Color);
  // The first cell format made for exactly this text, or nullptr.
  TXLSFormat* FindFormat(std::string_view FormatStr);
  // The cell format at Index, or nullptr.
  const TXLSFormat* GetXF(int32_t Index) const {
    return (Index >= 0 && size_t(Index) < XFList.size()) ? &XFList[size_t(Index)] : nullptr;
  }
  // The alignment of a cell: its format's horizontal alignment (left,
  // fill and justify to the left; centre and centre-across centred; right
  // and distributed to the right), or with "general" by its value: numbers
  // and dates right, booleans and errors centred, texts left.
  static TAlignment AlignmentFor(uint8_t HorzAlign, TVoxCellType CellType, bool Error = false) {
    switch (HorzAlign & 7) {
      case 1:  // left
      case 4:  // fill
      case 5: return taLeftJustify;  // justify
      case 2:  // centre
      case 6: return taCenter;  // centre across the selection
      case 3:  // right
      case 7: return taRightJustify;  // distributed
      default: break;
    }
    switch (CellType) {
      case ictInteger:
      case ictDecimal:
      case ictDateTime:
      case ictDate:
      case ictTime: return taRightJustify;
      case ictBoolean:
      case ictUnknown: return taCenter;
      default: return Error ? taCenter : taLeftJustify;
    }
  }
  // The same for the cell format XFIndex (general when there is none).
  TAlignment CellAlignment(int32_t XFIndex, TVoxCellType CellType, bool Error = false) const {
    const TXLSFormat* xf = GetXF(XFIndex);
    return AlignmentFor(xf ? xf->HorzAlign : 0, CellType, Error);
  }
  // Index is a cell's format reference: an XF number, or a format number
  // when it lies beyond the XF list.
  bool IsDateFormat(int32_t Index) const;
  bool IsPercentFormat(int32_t Index) const;
  // With ipiNumberFormats: the code of format number Number becomes
  // Code (the file's FORMAT or numFmt record).
  void DefineFormatCode(int32_t Number, WideStringView Code);
  // The NumberFormats entry of format number Number: the file's code, else
  // the built-in one, else General.
  int32_t FormatSlot(int32_t Number);
  // The same for a cell's format reference (see IsDateFormat).
  int32_t CellFormatSlot(int32_t Index) { return FormatSlot(ResolveFormat(Index)); }
  // "#DIV/0!" and the other error texts; "Unknown error code N" otherwise.
  static std::string ErrorText(int32_t Code);
  // Asks OnPassword until it gives up; no password is ever accepted, since
  // no decryption is built in.
  bool RequestPassword();
  // True for a number format code that shows dates or times: outside quoted
  // text, escaped characters, fill and padding characters and bracketed
  // blocks other than the elapsed-time ones ([h], [mm], [ss]), it holds a
  // day, month, year, hour or second code (d, m, y, h, s, in any case), A/P
  // or AM/PM. "General" and the exponent E of a scientific format are none.
  static bool IsDateFormatCode(std::string_view Code);
  // The number an RK value stands for.
  static double DecodeRK(uint32_t RK);

 protected:
  // Installs the built-in number formats 0 to 49.
  void AddBuiltInFormats();
  // A number as a cell reports it under the format reference: a date-time
  // (plus DateBase) for a date format, times 100 for a percent format.
  void NumberValue(double Number, int32_t FormatIndex, Variant& Value, TVoxCellType& CellType) const;
  // The same for a format number looked up in Formats directly.
  void NumberValueByFormat(double Number, int32_t FormatNumber, Variant& Value, TVoxCellType& CellType) const;
  // Reads a VBA project from its storage (the root of vbaProject.bin, or an
  // .xls file's "_VBA_PROJECT_CUR"): VBAProjectText, VBAProject, Macros.
  void ReadVBAProject(const IStorage& Storage);
  // The token bytes of Formulas, cleared with them.
  TBlockStore<uint8_t> FormulaTokens;

  // Sets DateBase and Date1904 for a workbook of the 1904 date system or not.
  void SetDate1904(bool On) {
    DateBase = On ? 1462 : 0;
    Date1904 = On;
  }

 private:
  enum : uint8_t { kKnown = 1, kDate = 2, kPercent = 4 };
  // Date and percent flags of Formats[Index], computed once per text.
  uint8_t FormatFlags(int32_t Index) const {
    if (Index >= 0 && size_t(Index) < formatFlags_.size() && (formatFlags_[size_t(Index)] & kKnown))
      return formatFlags_[size_t(Index)];
    return NewFormatFlags(Index);
  }
  uint8_t NewFormatFlags(int32_t Index) const;
  // The format number a reference resolves to, or -1 for none.
  int32_t ResolveFormat(int32_t Index) const {
    if (Index < 0) return -1;
    if (size_t(Index) < XFList.size()) {
      const int32_t f = XFList[size_t(Index)].FormatIndex;
      return f <= 0 ? -1 : f;  // General or no format
    }
    return Index;
  }
  mutable std::vector<uint8_t> formatFlags_;
  // NumberFormats entry by format number; -1 where not yet known.
  std::vector<int32_t> formatSlots_;
};

// Reader of Excel binary workbooks: BIFF2 to BIFF8, as plain files, BIFF4
// workbooks, or the "Workbook" or "Book" stream of a compound document.
class TMSExcel : public TCustomMSExcel {
 public:
  TMSExcel();

  // Record size limit chosen from the stream name; 0: by Version.
  int32_t MaxRecordSize = 0;
  uint16_t BOFBuild = 0;
  uint16_t BOFYear = 0;

  bool IsEncrypted() override { return Encrypted; }
  void Load() override;
  void LoadFromFile(const std::string& FileName) override;
  // Reads a compound document from the stream's position to its end.
  void ReadStream(TStream& Stream) override;

  // Reads a plain BIFF file (BIFF2 to BIFF5 records) held in memory.
  void ReadPlainStream(ByteView Data);
  // Reads a workbook stream of a compound document held in memory, as the
  // storage path does after picking the stream. StreamName decides the
  // version assumed until the first BOF ("Book": Excel 5/7).
  void ReadWorkbookStream(ByteView Data, std::u16string_view StreamName);

 private:
  // Container and loops (VoXLSBiff.cpp).
  void ReadCompoundDocument(std::vector<uint8_t> Bytes);
  void RunStorageLoop();
  // Reads the record header at the stream position and moves past it,
  // reporting progress; the record's length.
  size_t ReadRecordHeader();
  bool ReadRecordAt(size_t& Pos);
  bool ProcessRecord();
  void CheckBOF(bool First);
  void StorageBOF(size_t RecordStart);
  bool StorageEOF();
  int32_t SheetEntryAt(size_t Offset) const;
  bool IsLastSheet() const;
  void ReadContinue();
  int32_t GetMaxRecordSize() const;
  bool IsKnownBuild() const;
  bool UnicodeStrings() const;
  // 8-bit text of BIFF2 to BIFF7 in the workbook's code page.
  WideString DecodeBytes(std::string_view Bytes) const;
  WideString ReadCodePageString(ByteView Data, size_t Pos, bool EightBit, size_t Count) const;
  WideString ReadRawString(ByteView Data, size_t Pos, int64_t ByteCount, uint8_t Options) const;
  WideString ReadUnicodeString(ByteView Data, size_t CountPos, bool WideCount, size_t* End = nullptr) const;
  void ReadBoundSheet();
  void ReadBundleHeader();
  void ReadFormat();
  void ReadSST();
  void ReadName();

  // Cell and layout records (VoXLSCells.cpp).
  void ReportCell(int32_t ColOffset, int32_t FormatIndex, size_t AttrOffset, const Variant& Value,
                  TVoxCellType CellType);
  // ReportCell for a value whose text is already as cells show it.
  void ReportShownCell(int32_t ColOffset, int32_t FormatIndex, size_t AttrOffset, const Variant& Value,
                       TVoxCellType CellType);
  // A LABELSST cell: shared string Index, one value for every cell showing it.
  void ReportSharedString(uint32_t Index);
  void ReportNumber(int32_t ColOffset, double Number, int32_t FormatIndex);
  void ReportBiff2Number(double Number);
  void ReadBlank();
  void ReadMulBlank();
  void ReadMulRK();
  void ReadLabel();
  void ReadBoolErr(size_t ValueOffset, size_t AttrOffset);
  void ReadFormula();
  void ReadFormulaString(int32_t FormatIndex, size_t AttrOffset);
  void KeepFormula(size_t LengthOffset, bool WordLength, size_t TokenOffset, int32_t SheetNo);
  void ReadDimensions();
  void ReadColumnWidths(bool Biff2);
  void ReadMergedCells();

  // Drawing records, text objects and notes (VoXLSObjects.cpp).
  struct TDrawingWalk;
  void ReadDrawing();
  void WalkDrawing(ByteView Data, int Depth, TDrawingWalk& Walk);
  bool KeepPicture(ByteView Blip, uint16_t VerInst, uint16_t Type, int32_t Id);
  void ReadTextObject();
  void ReadNote();
  // Passes the CONTINUE record at the stream position and gives its data;
  // false, passing nothing, when another record stands there.
  bool TakeContinue(ByteView& Data);

  // The bytes of the stream being read and the current record.
  ByteView data_;
  size_t pos_ = 0;
  ByteView rec_;
  bool storage_ = false;  // reading a compound document's workbook stream
  // Set by a BOF of BIFF version 0x0600: strings use the BIFF8 layout.
  bool biff8_ = false;
  TCodePage codePage_;
  bool utf16Page_ = false;  // CODEPAGE 1200
  // BIFF2 to BIFF4 number their formats by the order of the FORMAT records.
  int32_t formatCount_ = 0;
  // SharedStrings as cell values, made when a cell first shows them.
  std::vector<Variant> sharedValues_;

  // Sheet boundaries of the storage loop.
  bool skipSheet_ = false;
  bool inSheet_ = false;     // inside a worksheet or macro sheet
  int32_t nested_ = 0;       // depth of chart substreams embedded in that sheet
  bool savedSkip_ = false;   // skip state of the sheet around them
  int32_t curEntry_ = -1;    // SheetNames entry of the current substream
  bool stop_ = false;
  std::unordered_map<uint32_t, int32_t> entryByOffset_;

  // Drawing objects: the entries of the picture store so far, true where
  // the entry's picture was kept; notes by sheet and object id (for the
  // NOTE records that name them); the note that BIFF2 to BIFF7 NOTE records
  // continue and its characters to come.
  std::vector<bool> pictureKept_;
  std::unordered_map<uint64_t, size_t> noteByObject_;
  int64_t pendingNote_ = -1;
  uint32_t pendingChars_ = 0;
};


// ---------------------------------------------------------------------------
// OOXML packages (.xlsx and its sisters; .xlsb holds binary parts)

// A cell formula as written in a worksheet part ("=" and the formula text).
// Kept, never evaluated: the cell shows its cached result.
struct TXLSXFormula {
  int32_t SheetNo = 0;
  int32_t Row = -1, Col = -1;  // -1 when the cell had no usable reference
  // Held by its table until the table is cleared.
  WideStringView FormulaText;
};

// Formula texts in the order they were read. A sheet of formulas has a great
// many, so the table keeps their characters in a few large blocks.
class TXLSXFormulas {
 public:
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const TXLSXFormula& operator[](size_t Index) const { return items_[Index]; }
  std::vector<TXLSXFormula>::const_iterator begin() const { return items_.begin(); }
  std::vector<TXLSXFormula>::const_iterator end() const { return items_.end(); }
  void clear();
  // Adds an entry holding a copy of Text.
  void Add(int32_t SheetNo, int32_t Row, int32_t Col, WideStringView Text);

 private:
  std::vector<TXLSXFormula> items_;
  TBlockStore<char16_t> texts_;
};

// A font of the styles part.
struct TXLSXFont {
  WideString Name;
  int32_t Size = 0;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  int32_t ColorIndex = -1;  // palette index; -1 when none is given
};

// Decodes the escapes with which package parts write characters XML cannot
// hold: "_x000D_" is a carriage return, "_x005F_" an underscore.
void DecodeXStringEscapes(WideString& Text);

// Reads a cell reference such as "B7" or "$B$7": Row and Column 0-based, -1
// where the letters or digits are missing or lie beyond the format's last
// row (1,048,576) or column (XFD).
void ParseCellRef(std::string_view Ref, int32_t& Row, int32_t& Column);

// Reader of Excel OOXML packages: a ZIP archive of XML parts.
class TMSExcelX : public TCustomMSExcel {
 public:
  TMSExcelX();

  // Index in SheetNames of the sheet being read.
  int32_t CurrentSheet = 0;
  // Rows closed so far in the sheet data, and the column after the last
  // cell of the open row: the position of cells without a reference.
  int32_t RowCounter = 0;
  int32_t ColCounter = 0;
  // Formula texts of the cells read.
  TXLSXFormulas FormulaTexts;
  // The formula text of each entry of DefinedNames.
  std::vector<WideString> DefinedNameFormulas;
  // Fonts of the styles part, in order (kept, not used for output).
  std::vector<TXLSXFont> Fonts;

  // False reads worksheets and shared strings element by element, without
  // the quick paths that take the usual forms in one step (which give the
  // same results; the tests compare the two).
  bool QuickScan = true;

  int32_t MaxRows() override { return 1048575; }
  int32_t MaxColumns() override { return 16384; }
  bool IsEncrypted() override { return Encrypted; }

  void Load() override;
  void LoadFromFile(const std::string& FileName) override;
  // A package, or a compound document whose "Package" stream holds one.
  // Version (set by LoadFromFile from the name) decides between XML and
  // binary parts.
  void LoadFromStream(TStream& Stream) override;
  // Reads the package: a ZIP archive from position 0 of the stream.
  void ReadStream(TStream& Stream) override;

  // A compound document under a package's name: an encrypted package ends
  // the load with EVoxUnknownEncryptionException; anything else is no
  // package at all.
  void CheckEncryptedPackage(const IStorage& Root);

 private:
  // One load: the archive, what its parts share, and the parsers of the
  // parts, each holding the state of its own pass (excel/VoXLSParts.h).
  struct TPackageLoad;
};

}  // namespace gridlark
