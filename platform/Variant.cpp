/*
 * Implements Variant's text storage, conversions and equality. Text sits in one heap block that
 * holds a reference count, a length and the characters. Copies share that block through AddTextRef
 * and ReleaseText, and the block is freed when its count reaches zero. The As* conversions switch
 * on type_, parse text with TryStrToFloat or TryStrToInt, and throw EVariantError through
 * ConversionError when no value fits.
 */
#include "platform/Variant.h"

#include <cmath>
#include <new>

#include "platform/Exceptions.h"
#include "platform/NumberText.h"

namespace gridlark {

// Text lives in one block: its reference count, its length and its
// characters, so that a short cell text costs one small allocation.
template <class Char>
struct TextRep {
  uint32_t refs;
  uint32_t size;
  // The characters begin right after the two-word header, at this + 1, inside the same allocation
  // that Alloc made.
  Char* chars() { return reinterpret_cast<Char*>(this + 1); }
  std::basic_string_view<Char> view() { return {chars(), size}; }

  // Room for Size characters, to be filled in.
  static TextRep* Alloc(size_t size) {
    // The length is kept in a uint32_t, so longer texts are refused before any allocation.
    if (size > UINT32_MAX) throw std::bad_alloc();
    void* block = ::operator new(sizeof(TextRep) + size * sizeof(Char));
    return new (block) TextRep{1, uint32_t(size)};
  }
  static TextRep* Make(std::basic_string_view<Char> text) {
    TextRep* rep = Alloc(text.size());
    // Empty text copies nothing, so an empty view's data pointer is never read.
    if (!text.empty()) std::char_traits<Char>::copy(rep->chars(), text.data(), text.size());
    return rep;
  }
  static void Free(TextRep* rep) { ::operator delete(rep); }
};
struct Variant::NarrowRep : TextRep<char> {};
struct Variant::WideRep : TextRep<char16_t> {};

Variant Variant::WideFromAscii(std::string_view ascii) {
  Variant v;
  TextRep<char16_t>* rep = TextRep<char16_t>::Alloc(ascii.size());
  char16_t* out = rep->chars();
  // Going through uint8_t keeps bytes above 0x7F from being sign-extended: 0xE9 becomes U+00E9,
  // not U+FFE9.
  for (const char c : ascii) *out++ = char16_t(uint8_t(c));
  v.u_.w = static_cast<WideRep*>(rep);
  v.type_ = VarType::WideString;
  return v;
}

Variant::Variant(std::string_view v) : type_(VarType::String) {
  u_.s = static_cast<NarrowRep*>(TextRep<char>::Make(v));
}
Variant::Variant(std::u16string_view v) : type_(VarType::WideString) {
  u_.w = static_cast<WideRep*>(TextRep<char16_t>::Make(v));
}
Variant::Variant(std::u16string&& v) : Variant(std::u16string_view(v)) {}

// Callers come here only when HasText() holds, so any type other than String is WideString.
void Variant::AddTextRef() const noexcept {
  if (type_ == VarType::String) ++u_.s->refs;
  else ++u_.w->refs;
}

void Variant::ReleaseText() noexcept {
  if (type_ == VarType::String) {
    if (--u_.s->refs == 0) TextRep<char>::Free(u_.s);
  } else if (--u_.w->refs == 0) {
    TextRep<char16_t>::Free(u_.w);
  }
}

std::string_view Variant::NarrowText() const noexcept { return u_.s->view(); }
std::u16string_view Variant::WideText() const noexcept { return u_.w->view(); }

namespace {
[[noreturn]] void ConversionError() { throw EVariantError(msg::InvalidVariantConversion); }
}  // namespace

double Variant::AsDouble() const {
  double v;
  switch (type_) {
    case VarType::Empty: return 0;
    // True converts to -1 and False to 0.
    case VarType::Boolean: return u_.b ? -1 : 0;
    case VarType::Integer: return u_.i;
    case VarType::Double:
    case VarType::Date: return u_.d;
    case VarType::String:
      if (TryStrToFloat(NarrowText(), v)) return v;
      break;
    case VarType::WideString:
      if (TryStrToFloat(WideText(), v)) return v;
      break;
    case VarType::Null: break;
  }
  // Reached for Null and for text that does not parse as a number.
  ConversionError();
}

int32_t Variant::AsInteger() const {
  int32_t i;
  switch (type_) {
    case VarType::Integer: return u_.i;
    case VarType::String:
      if (TryStrToInt(NarrowText(), i)) return i;
      break;
    case VarType::WideString:
      if (TryStrToInt(WideText(), i)) return i;
      break;
    default: break;
  }
  // Text that is not an integer, such as "2.5", also lands here. With the default rounding mode,
  // nearbyint rounds half to even: 2.5 gives 2 and 3.5 gives 4.
  const double d = std::nearbyint(AsDouble());
  // The negated test also rejects NaN. A value out of range, such as 3e9, throws instead of
  // wrapping.
  if (!(d >= INT32_MIN && d <= INT32_MAX)) ConversionError();
  return int32_t(d);
}

bool Variant::AsBoolean() const {
  if (type_ == VarType::Boolean) return u_.b;
  if (IsText()) {
    // Text other than True or False falls through to AsDouble, so "1" gives true and "abc" throws.
    const std::u16string w = AsWideString();
    if (SameTextAscii(w, u"True")) return true;
    if (SameTextAscii(w, u"False")) return false;
  }
  return AsDouble() != 0;
}

std::string Variant::AsString() const {
  std::string out;
  switch (type_) {
    case VarType::Empty:
    case VarType::Null: break;
    case VarType::Boolean: out = u_.b ? "True" : "False"; break;
    case VarType::Integer: AppendIntText(out, u_.i); break;
    case VarType::Double: AppendFloatText(out, u_.d); break;
    case VarType::Date: out = DateTimeToText(u_.d); break;
    case VarType::String: out = NarrowText(); break;
    case VarType::WideString: out = WideToAnsi(WideText()); break;
  }
  return out;
}

std::u16string Variant::AsWideString() const {
  switch (type_) {
    case VarType::WideString: return std::u16string(WideText());
    case VarType::String: return AnsiToWide(NarrowText());
    default: return AnsiToWide(AsString());
  }
}

bool Variant::operator==(const Variant& other) const {
  // Different types never compare equal: Integer 1 differs from Double 1.0, and narrow text
  // differs from wide text with the same characters.
  if (type_ != other.type_) return false;
  switch (type_) {
    case VarType::Empty:
    case VarType::Null: return true;
    case VarType::Boolean: return u_.b == other.u_.b;
    case VarType::Integer: return u_.i == other.u_.i;
    case VarType::Double:
    case VarType::Date: return u_.d == other.u_.d;
    case VarType::String: return NarrowText() == other.NarrowText();
    case VarType::WideString: return WideText() == other.WideText();
  }
  return false;
}

}  // namespace gridlark
