// The record tables of the record readers. Each reader lists the record
// types it acts on in one table: the type, the least length that the fields
// the handler reads need, and the handler. A record shorter than that is
// passed over (it still reaches OnRecord as it is), so a damaged record
// never yields a value made up of bytes it does not hold: reads past the end
// of a record give 0, which is no value of the file's. Where a format lays
// a record out differently by version, a row gives one least length for
// each layout. A record that places the records after it (a row, a column
// block, a sheet) may name what it still does when it is too short, so that
// those records are not taken for another place's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace gridlark {

template <typename Handler, size_t Layouts = 1>
struct TRecordRow {
  uint32_t Type;
  std::array<uint8_t, Layouts> MinLength;  // by layout
  uint8_t MostLength;                      // the largest of them
  Handler Act;
  Handler Short;  // for a record too short for its fields; nullptr: nothing

  constexpr TRecordRow(uint32_t type, uint8_t minLength, Handler act, Handler whenShort = nullptr)
      : Type(type), MinLength{}, MostLength(minLength), Act(act), Short(whenShort) {
    MinLength.fill(minLength);
  }
  constexpr TRecordRow(uint32_t type, std::array<uint8_t, Layouts> minLength, Handler act, Handler whenShort = nullptr)
      : Type(type),
        MinLength(minLength),
        MostLength(*std::max_element(minLength.begin(), minLength.end())),
        Act(act),
        Short(whenShort) {}

  // True when Length bytes hold the fields; Layout() gives the layout of
  // the record, asked only when the answer depends on it.
  template <typename F>
  bool Holds(size_t Length, F&& Layout) const {
    return Length >= MostLength || Length >= MinLength[size_t(Layout())];
  }
  bool Holds(size_t Length) const { return Length >= MostLength; }
};

// The rows of a table found by record type (types below Types), in one
// look-up. Made at compile time: a type listed twice or out of range does
// not compile.
template <size_t Types, typename Row, size_t N>
class TRecordTable {
  static_assert(N < 256, "the index holds row numbers in a byte");

 public:
  constexpr explicit TRecordTable(const Row (&rows)[N]) : rows_(std::to_array(rows)) {
    for (size_t i = 0; i < N; ++i) {
      if (rows[i].Type >= Types || index_[rows[i].Type] != 0) throw "record type out of range or listed twice";
      index_[rows[i].Type] = uint8_t(i + 1);
    }
  }

  // The row of Type, or nullptr when the reader does not act on it.
  const Row* Find(uint32_t Type) const {
    if (Type >= Types) return nullptr;
    const uint8_t at = index_[Type];
    return at == 0 ? nullptr : &rows_[at - 1];
  }

 private:
  std::array<Row, N> rows_;
  std::array<uint8_t, Types> index_{};
};

template <size_t Types, typename Row, size_t N>
constexpr TRecordTable<Types, Row, N> MakeRecordTable(const Row (&rows)[N]) {
  return TRecordTable<Types, Row, N>(rows);
}

}  // namespace gridlark
