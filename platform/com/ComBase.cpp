/*
 * Names result codes, formats, parses, orders, hashes and generates GUIDs, and tests whether two
 * interface pointers belong to one object. Narrow and wide GUID text share one route each way:
 * both GuidFromString overloads run the same template parser, and GuidToString16 widens what
 * GuidToString produced. Nothing here keeps mutable state between calls; the static data are
 * constant tables.
 */
#include "platform/com/ComBase.h"

#include <cstdio>
#include <cstring>
#include <array>

#include "platform/os/Random.h"

// Searches the table in order and falls back to hex, so a code without an entry, such as
// CONNECT_E_CANNOTCONNECT, comes out as "0x80040202".
std::string HResultName(HRESULT hr) {
  struct Name {
    HRESULT hr;
    const char* text;
  };
  static const Name kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_ABORT, "E_ABORT"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
      {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
      {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
      {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
      {DISP_E_ARRAYISLOCKED, "DISP_E_ARRAYISLOCKED"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
      {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
      {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
  };
  for (const Name& n : kNames)
    if (n.hr == hr) return n.text;
  // Ten characters and the terminator fit in 16 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(hr)));
  return buf;
}

// Data4 compares as unsigned bytes, so the order is the same as that of the GuidToString texts.
bool operator<(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  return std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0;
}

std::string GuidToString(const GUID& g) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "{";
  // Emits the highest hex digit first and keeps leading zeros: put(0x1A, 4) appends "001A".
  auto put = [&](uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) s += kHex[(value >> (4 * i)) & 0xF];
  };
  put(g.Data1, 8);
  s += '-';
  put(g.Data2, 4);
  s += '-';
  put(g.Data3, 4);
  s += '-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  s += '-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  s += '}';
  return s;
}

std::u16string GuidToString16(const GUID& guid) {
  std::string s = GuidToString(guid);
  // Copying char by char is enough because the text holds only ASCII.
  return std::u16string(s.begin(), s.end());
}

namespace {

// Returns -1 for anything but a hex digit. The wide parameter keeps a UTF-16 unit from being cut
// down to a byte that looks like a digit.
int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <class View>
bool ParseGuid(View text, GUID& guid) {
  // 38 characters are the 36 of the bare form plus both braces; a single brace fails one of the
  // length checks.
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return false;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;
  uint8_t bytes[16];
  size_t pos = 0;
  for (int b = 0; b < 16; ++b) {
    // The hyphens stand before bytes 4, 6, 8 and 10. With the length fixed at 36, sixteen digit
    // pairs and four hyphens use up the text exactly, so pos + 1 stays in range.
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
      if (text[pos] != '-') return false;
      ++pos;
    }
    int hi = HexValue(static_cast<char32_t>(text[pos]));
    int lo = HexValue(static_cast<char32_t>(text[pos + 1]));
    if (hi < 0 || lo < 0) return false;
    bytes[b] = static_cast<uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  GUID g;
  // The bytes are in text order, highest first. Shifting them together gives the same value on any
  // host byte order: 00 02 04 00 becomes 0x00020400.
  g.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  // Assigned only after the whole text has parsed, which keeps the caller's guid unchanged on
  // failure.
  guid = g;
  return true;
}

}  // namespace

bool GuidFromString(std::string_view text, GUID& guid) { return ParseGuid(text, guid); }
bool GuidFromString(std::u16string_view text, GUID& guid) { return ParseGuid(text, guid); }

GUID NewGuid() {
  // Random bytes from the system source; the version and variant fields
  // mark the result as a random (version 4) GUID.
  std::array<unsigned char, 16> bytes = zavek::os::RandomBytes16();
  GUID g;
  std::memcpy(&g.Data1, bytes.data(), 4);
  std::memcpy(&g.Data2, bytes.data() + 4, 2);
  std::memcpy(&g.Data3, bytes.data() + 6, 2);
  std::memcpy(g.Data4, bytes.data() + 8, 8);
  // Applied to the value after the copy, so the version digit leads the third text group whatever
  // the byte order: 0xABCD becomes 0x4BCD.
  g.Data3 = static_cast<uint16_t>((g.Data3 & 0x0FFF) | 0x4000);
  // Forces the top two bits to 10, giving 0x80 to 0xBF: 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

// Mixes the same fields that operator== compares, so equal GUIDs hash alike. The multiplication
// wraps around in unsigned arithmetic.
size_t GuidHash::operator()(const GUID& g) const noexcept {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(g.Data1);
  mix(g.Data2);
  mix(g.Data3);
  for (uint8_t b : g.Data4) mix(b);
  return static_cast<size_t>(h);
}

bool IsSameComObject(IUnknown* a, IUnknown* b) {
  // Two nulls count as the same object, one null does not.
  if (!a || !b) return a == b;
  if (a == b) return true;
  void* ua = nullptr;
  void* ub = nullptr;
  bool same = false;
  // Interface pointers of one object may differ in address, so both sides are asked for IUnknown,
  // which is the pointer COM identity rests on.
  if (SUCCEEDED(a->QueryInterface(IID_IUnknown, &ua)) && ua &&
      SUCCEEDED(b->QueryInterface(IID_IUnknown, &ub)) && ub)
    same = ua == ub;
  // Each successful query added a reference, which is given back only after the comparison.
  if (ua) static_cast<IUnknown*>(ua)->Release();
  if (ub) static_cast<IUnknown*>(ub)->Release();
  return same;
}
