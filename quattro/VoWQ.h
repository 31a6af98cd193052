// Quattro Pro spreadsheets: the record files of Quattro Pro for DOS (.WQ1,
// .WQ2) and for Windows (.WB1, .WB2), Quattro (.WKQ), and the notebooks kept
// in compound documents (.WB3 and .QPW). The reader walks the records once
// and reports sheets, cells, dimensions and column widths through the
// events of the reader base. Formulas are not computed: a formula cell shows
// the value stored with it, and number formats are not applied (a date is
// its serial number).
//
// Record files and the main stream of a notebook share the framing: a word
// type, a word length, then the data. Each generation lays out its cells in
// its own way:
//   .WQ1, .WKQ   format byte, column word, row word (one sheet)
//   .WQ2         column word, row word, attribute byte, format byte
//   .WB1 to .WB3 column byte, sheet byte, row word, format word
//   .QPW         column blocks holding runs of cells, and a string table
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/OleStorage.h"
#include "container/Vox_Sum.h"
#include "model/VoCells.h"
#include "platform/Bytes.h"
#include "platform/CodePage.h"
#include "text/VoxUtils.h"

namespace gridlark {

// The format of the file being read, from its beginning-of-file record;
// qvQP9 for a notebook until its main stream names an older format.
enum TWQVersion : uint8_t { qvUnknown, qvWQ1, qvWQ2, qvWKQ, qvWB1, qvWB2, qvWB3, qvQP9 };

class TQuattroPro : public TSpreadSheetFile {
 public:
  // The largest sheet and notebook Quattro Pro holds; cells and sheets
  // beyond them are dropped, so no record can make the store grow past what
  // a real file could describe.
  static constexpr int32_t kMaxRows = 1048576;
  static constexpr int32_t kMaxColumns = 18278;
  static constexpr int32_t kMaxSheets = 18278;
  // Cells that the runs of a notebook repeat without value bytes of their
  // own: this many, and this many more for each byte of the main stream.
  static constexpr int64_t kRepeatBase = 65536;
  static constexpr int64_t kRepeatPerByte = 64;

  // Starts as qvUnknown and is not reset by Load: a file whose
  // beginning-of-file record names no format is read as the previous one.
  TWQVersion Version = qvUnknown;
  int32_t CurrentSheet = 0;
  // Column of the cell runs of a notebook; -1 outside a column block.
  int32_t CurrentColumn = -1;
  // The data of the record being decoded (its type and length are in
  // RecordHeader): every byte of the record that the file holds, however
  // long, and fewer than the length says when the file ends inside it.
  ByteView RecordData;
  // Bytes of the notebook's main stream read so far.
  int64_t ReadCount = 0;
  TVoxSummaryInformation SummaryInformation;
  // The string table of a notebook.
  TWideStrings SharedStrings;

  // The base Load, then empty document properties and string table.
  void Load() override;
  // The base checks; a compound document is read as a notebook, anything
  // else as a record file.
  void LoadFromFile(const std::string& FileName) override;
  // A notebook held in a stream (a compound document from the stream's
  // position on); anything else fails with the storage error.
  void ReadStream(TStream& Stream) override;

  // The record loop over a whole record file.
  void ReadRecordFile(TStream& Stream);
  // The record loop over the main stream of an open notebook; raises
  // EVoxFileFormatException when the storage has no "_MAIN" stream.
  void ReadNotebook(const IStorage& Storage);
  // The record loop over the bytes of a notebook's main stream.
  void ReadMainStream(ByteView Bytes);
  // Decode the record in RecordHeader and RecordData; each returns True
  // when it knows the record's type. Errors go through the record guard.
  bool DecodeWQRecord();
  bool DecodeQPWRecord();
  // Raises OnCellValue for the cell record in RecordData, at the sheet, row
  // and column its first bytes give for Version.
  void ReportWQCell(const Variant& Value, TAlignment Alignment, TVoxCellType CellType);
  // The string of a notebook record at Offset (word length L, flag byte,
  // then the characters): L, and the text in Text, which is empty when the
  // characters do not lie inside the record. Bit 0 of the flag marks 16-bit
  // characters (L of them); otherwise they are L bytes of the ANSI page.
  int32_t ReadQPWString(size_t Offset, WideString& Text) const;
  // A packed number of a notebook cell run: bit 1 marks a 30-bit integer in
  // the high bits, otherwise they are the high bits of a double; bit 0
  // divides by 100.
  static double DecodeRK(uint32_t Value);

 private:
  struct CellPlace {
    int32_t Sheet, Row, Column, Format;
  };
  // Where the cell record in RecordData lies, by Version.
  CellPlace PlaceOfCell() const;
  bool DosFormat() const { return Version == qvWQ1 || Version == qvWQ2 || Version == qvWKQ; }
  bool WindowsFormat() const { return Version == qvWB1 || Version == qvWB2 || Version == qvWB3; }
  // Offset of the value of a number or formula record.
  size_t ValueOffset() const { return Version == qvWQ1 || Version == qvWKQ ? 5 : 6; }
  // Text of a label or formula result record from offset At to the end of
  // the record, up to its first NUL, in the code page of Version.
  WideString RecordText(size_t At);
  void ReportLabel(bool FormulaResult);
  void ReportFormula();
  void DecodeBof();
  void DecodeDimensions();
  void DecodeSheetName();
  // AnnounceSheet for a sheet a notebook can hold.
  void AnnounceNotebookSheet(int32_t Index, const WideString& Caption);
  void Report(int32_t Sheet, int64_t Row, int64_t Column, int32_t Format, const Variant& Value, TAlignment Alignment,
              TVoxCellType CellType);

  void DecodeSummary();
  void DecodeStringTable();
  void DecodeSheet();
  void DecodeCellRun();
  // Reports a single-cell record's value at the column, row and format
  // its first bytes give.
  void ReportSingleCell(const Variant& Value, TAlignment Alignment, TVoxCellType CellType);
  // The text of string number Index (1-based) of the string table, or "#"
  // and Index in eight hexadecimal digits when there is none.
  WideString SharedString(int64_t Index) const;
  // The record loop over the bytes of a record file or a main stream.
  void ReadRecords(ByteView Bytes, bool Notebook);

  TCodePage dosPage_;  // the page of the DOS formats' texts, chosen on first use
  bool dosPageReady_ = false;
  // Cells that runs may still repeat without value bytes of their own.
  int64_t repeatBudget_ = 0;
  bool notebook_ = false;  // the records come from a notebook's main stream
  std::array<int32_t, 256> formatByteSlots_{};  // NumberFormats entry by format byte; -1 until needed
};

}  // namespace gridlark
