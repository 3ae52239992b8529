/*
 * Turns an operation's frames into a flat byte string, keeps it as hex text in a document record,
 * and rebuilds the frames from it. Store writes a header (format, digest, NC state before and
 * after, times) and then the frames; Restore reads the same sequence and gives up at the first
 * mismatch, before it changes the operation. Writer and Reader are the two halves of that byte
 * format. Restore works only between BeginRestore and EndRestore, which share two globals, and in
 * plan order, because a restored operation puts its exit state into ModalState, where the next
 * one's entry state is checked.
 */
#include "operation/MillPathStore.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ncout/Cadre.h"
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "ncout/Program.h"
#include "ncout/WordFrames.h"
#include "operation/Mill.h"
#include "platform/com/SafeArray.h"
#include "platform/host/HostApi.h"
#include "platform/kernel/MbShapeDigest.h"
#include "shell/DocumentStore.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"

using namespace zavek::host;

namespace {

// Changes whenever the frames' layout below or what a computation produces
// from the same inputs changes: records of another layout are never read.
constexpr std::uint32_t kPathFormat = 1;
constexpr char16_t kPathPrefix[] = u"Zavek.MILL.Path.";
// Frames of more bytes than this (about 80,000 moves) are computed again
// rather than kept: their text would weigh more than the computation.
constexpr std::size_t kMaxStoredBytes = 8u << 20;

// Set by BeginRestore and compared in Restore. EndRestore leaves the digest as it is and clears
// just the flag, which Restore tests first.
std::uint64_t g_restoreDigest = 0;
bool g_restoring = false;

// ---------------------------------------------------------------- digest

class Digest {
 public:
  // Each byte is xored into the state before the multiplication spreads it, so the result depends
  // on the order of the bytes as well as on their values. Reordering any calls on a Digest
  // therefore changes the result and makes existing records stale.
  void Bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h_ ^= p[i];
      h_ *= 1099511628211ull;
    }
  }
  template <class T>
  void Value(const T& v) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    Bytes(&v, sizeof v);
  }
  // The length goes in first so that neighbouring texts cannot run together: "ab","c" enters as
  // 2,ab,1,c while "a","bc" enters as 1,a,2,bc.
  void Text(const std::u16string& s) {
    Value(static_cast<std::uint64_t>(s.size()));
    Bytes(s.data(), s.size() * sizeof(char16_t));
  }
  void Text(const std::string& s) {
    Value(static_cast<std::uint64_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  std::uint64_t Result() const { return h_; }

 private:
  std::uint64_t h_ = 1469598103934665603ull;
};

void DigestVariant(Digest& d, const VARIANT& v, int depth = 0);

// The shape and element type go in before the contents, so arrays with equal bytes but other
// dimensions differ. The element count is the product of the bounds: 2 by 3 gives 6, and no
// dimensions gives 0. A null array counts as a 32-bit zero, and one without data counts by its
// shape alone. Interface pointers are left out, since an address says nothing about the content
// and changes from run to run.
void DigestArray(Digest& d, SAFEARRAY* a, int depth) {
  if (!a) return d.Value(std::uint32_t{0});
  d.Value(a->cDims);
  std::size_t count = a->cDims ? 1 : 0;
  for (std::uint32_t k = 0; k < a->cDims; ++k) {
    d.Value(a->rgsabound[k].cElements);
    count *= a->rgsabound[k].cElements;
  }
  const VARTYPE t = a->vt;
  d.Value(t);
  if (!a->pvData) return;
  if (t == VT_BSTR) {
    auto* texts = static_cast<BSTR*>(a->pvData);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t n = texts[i] ? SysStringLen(texts[i]) : 0;
      d.Value(n);
      if (n) d.Bytes(texts[i], n * sizeof(OLECHAR));
    }
  } else if (t == VT_VARIANT) {
    auto* items = static_cast<VARIANT*>(a->pvData);
    for (std::size_t i = 0; i < count; ++i) DigestVariant(d, items[i], depth + 1);
  } else if (t != VT_DISPATCH && t != VT_UNKNOWN) {
    d.Bytes(a->pvData, count * a->cbElements);
  }
}

// The type goes in even when the value does not, so empty, null and object values still differ
// from one another. Arrays of variants come back here one level deeper; past level 8 a value
// counts by its type alone, which bounds the recursion.
void DigestVariant(Digest& d, const VARIANT& v, int depth) {
  d.Value(v.vt);
  if (depth > 8) return;
  if (v.vt & VT_ARRAY) return DigestArray(d, v.parray, depth);
  switch (v.vt & VT_TYPEMASK) {
    case VT_EMPTY:
    case VT_NULL:
      return;
    case VT_BSTR: {
      const std::uint32_t n = v.bstrVal ? SysStringLen(v.bstrVal) : 0;
      d.Value(n);
      if (n) d.Bytes(v.bstrVal, n * sizeof(OLECHAR));
      return;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return;
    default:
      d.Value(v.llVal);  // the whole value word (the union is zeroed around smaller types)
      return;
  }
}

// Null when the application, the document or its storage is absent. DocumentDigest then covers
// just the settings, host version and bodies, and RemoveFrom does nothing.
ComPtr<IStorageItem> ActiveStorageItem() {
  if (!g_Api7Application) return nullptr;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  ComPtr<IStorageCollection> storage = document ? document->Storage() : nullptr;
  return storage ? storage->Item(Variant(0)) : nullptr;
}

// A key shorter than the prefix compares as unequal, so no length check is needed beforehand.
bool IsPathKey(const std::u16string& key) {
  return key.compare(0, std::char_traits<char16_t>::length(kPathPrefix), kPathPrefix) == 0;
}

// ---------------------------------------------------------------- frames as bytes

enum FrameTag : std::uint8_t {
  // These values are written into records, from kLine as 1 to kM9 as 19, and 0 is kept for TagOf's
  // refusal. Add new tags at the end; inserting or reordering gives stored bytes another meaning
  // and needs a new kPathFormat.
  kLine = 1, kArc, kPoint2D, kSF, kF, kS, kDwell, kTool, kM3, kM4, kM1, kStop, kNameOper, kBegOper, kEndOper,
  kComment, kM5, kM8, kM9,
};

// Appends to a string owned by the caller, with values in the machine's own byte order and no
// padding between them. Texts carry a 32-bit count of characters, not bytes, which Text16 and
// Text8 rely on.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  template <class T>
  void Put(const T& v) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void Put(const std::u16string& s) {
    Put(static_cast<std::uint32_t>(s.size()));
    out_.append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
  }
  void Put(const std::string& s) {
    Put(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
  }

 private:
  std::string& out_;
};

// Reads what Writer wrote, from a string that must outlive the reader. A read past the end gives a
// zero value and clears ok_, which is not set again, so callers may read a whole batch and test
// ok() once before using it.
class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  template <class T>
  T Get() {
    T v{};
    if (at_ + sizeof v > in_.size()) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, in_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  std::u16string Text16() {
    const std::uint32_t n = Get<std::uint32_t>();
    // The length is checked against the bytes left before the string is allocated, so a damaged
    // count cannot ask for gigabytes.
    if (!ok_ || at_ + std::size_t{n} * 2 > in_.size()) return ok_ = false, std::u16string();
    std::u16string s(n, u'\0');
    std::memcpy(&s[0], in_.data() + at_, std::size_t{n} * 2);
    at_ += std::size_t{n} * 2;
    return s;
  }
  std::string Text8() {
    const std::uint32_t n = Get<std::uint32_t>();
    if (!ok_ || at_ + n > in_.size()) return ok_ = false, std::string();
    std::string s = in_.substr(at_, n);
    at_ += n;
    return s;
  }
  bool ok() const { return ok_; }
  bool AtEnd() const { return at_ == in_.size(); }
  std::string Rest() const { return at_ <= in_.size() ? in_.substr(at_) : std::string(); }

 private:
  const std::string& in_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The order here is the record layout, and GetState must read exactly the same. The fixed part
// takes 7*8 + 3*4 + 3 = 71 bytes, and three empty texts add 4 bytes each, so a state takes at
// least 83. Flags are written as one byte, independent of the size of bool.
void PutState(Writer& w, const MillPathState& s) {
  for (double v : {s.X, s.Y, s.Z, s.S, s.F, s.dFrameCounter, s.dLoopIndex}) w.Put(v);
  for (std::int32_t v : {s.nTool, s.nSpindle, s.nSubProgram}) w.Put(v);
  for (bool v : {s.isLastRapid, s.isPrevNumbered, s.isTemplateActive}) w.Put(static_cast<std::uint8_t>(v));
  w.Put(s.sMode);
  w.Put(s.sMemory);
  w.Put(s.sEvalError);
}

// Does not report failure itself: on short input the missing fields come back zero or empty, and
// the caller has to test the reader's ok().
MillPathState GetState(Reader& r) {
  MillPathState s;
  for (double* v : {&s.X, &s.Y, &s.Z, &s.S, &s.F, &s.dFrameCounter, &s.dLoopIndex}) *v = r.Get<double>();
  for (std::int32_t* v : {&s.nTool, &s.nSpindle, &s.nSubProgram}) *v = r.Get<std::int32_t>();
  for (bool* v : {&s.isLastRapid, &s.isPrevNumbered, &s.isTemplateActive}) *v = r.Get<std::uint8_t>() != 0;
  s.sMode = r.Text8();
  s.sMemory = r.Text8();
  s.sEvalError = r.Text8();
  return s;
}

// The tag of a frame that can be stored (0: it cannot). The exact class
// counts: a class derived from a stored one may hold more than is written.
std::uint8_t TagOf(const CCadreISO& f) {
  const std::type_info& t = typeid(f);
  if (t == typeid(CCadre_LineG01)) return kLine;
  // Both arc directions share one tag; PutFrame writes the direction separately and GetFrame picks
  // the class from it.
  if (t == typeid(CCadre_ArcG02) || t == typeid(CCadre_ArcG03)) return kArc;
  if (t == typeid(CCadre_Point2D)) return kPoint2D;
  if (t == typeid(CCadre_S_F)) return kSF;
  if (t == typeid(CCadre_F)) return kF;
  if (t == typeid(CCadre_S)) return kS;
  if (t == typeid(CCadre_G04)) return kDwell;
  if (t == typeid(CCadre_T)) return kTool;
  if (t == typeid(CCadre_M3)) return kM3;
  if (t == typeid(CCadre_M4)) return kM4;
  if (t == typeid(CCadre_M1)) return kM1;
  if (t == typeid(CCadre_SP)) return kStop;
  if (t == typeid(CCadre_NameOper)) return kNameOper;
  if (t == typeid(CCadre_BegOper)) return kBegOper;
  if (t == typeid(CCadre_EndOper)) return kEndOper;
  if (t == typeid(CCadre_Comment)) return kComment;
  if (t == typeid(CCadre_M5)) return kM5;
  if (t == typeid(CCadre_M8)) return kM8;
  if (t == typeid(CCadre_M9)) return kM9;
  return 0;
}

// Refuses a frame without a tag or with child frames, as children have no place in the layout. The
// test comes before the first write, so a refused frame adds no bytes. The common fields are
// followed by those of the particular class, and GetFrame has to read both parts in this order.
bool PutFrame(Writer& w, const CCadreISO& f) {
  const std::uint8_t tag = TagOf(f);
  if (!tag || f.children.Count() != 0) return false;
  w.Put(tag);
  for (double v : {f.F, f.S, f.X1, f.Y1, f.Z1, f.X2, f.Y2, f.Z2, f.M345, f.speedFactor}) w.Put(v);
  for (std::int32_t v : {f.nTool, f.nSpindle, f.nMark}) w.Put(v);
  for (bool v : {f.isRapid, f.isNoDisplay, f.isInheritNumber}) w.Put(static_cast<std::uint8_t>(v));
  w.Put(f.kind);
  switch (tag) {
    case kLine:
      w.Put(static_cast<std::uint8_t>(static_cast<const CCadre_LineG01&>(f).isFullXYZ));
      break;
    case kArc: {
      const auto& a = static_cast<const CCadre_ArcG02&>(f);
      w.Put(static_cast<std::uint8_t>(a.IsCounterClockwise()));
      w.Put(static_cast<std::int32_t>(a.nPlane));
      for (double v : {a.XC, a.YC, a.ZC, a.R, a.signedR, a.I, a.J, a.K, a.outXC, a.angle, a.X3, a.Y3, a.Z3})
        w.Put(v);
      w.Put(static_cast<std::uint8_t>(a.isMiddleComputed));
      break;
    }
    case kDwell: w.Put(static_cast<const CCadre_G04&>(f).dwell); break;
    case kTool:
      w.Put(static_cast<const CCadre_T&>(f).dT);
      w.Put(static_cast<const CCadre_T&>(f).dT0);
      break;
    case kStop: w.Put(static_cast<const CCadre_SP&>(f).dStop); break;
    case kComment: w.Put(static_cast<const CCadre_Comment&>(f).sText.Utf16()); break;
    default: break;
  }
  return true;
}

// Returns a new frame that the caller owns, or null for an unknown tag or short input. The common
// part is 1 + 10*8 + 3*4 + 3 + 1 = 97 bytes and is read before the tag is looked at; a line adds
// one byte, an arc 110.
CCadreISO* GetFrame(Reader& r) {
  const std::uint8_t tag = r.Get<std::uint8_t>();
  double v[10];
  for (double& x : v) x = r.Get<double>();
  std::int32_t n[3];
  for (std::int32_t& x : n) x = r.Get<std::int32_t>();
  std::uint8_t b[3];
  for (std::uint8_t& x : b) x = r.Get<std::uint8_t>();
  const char kind = r.Get<char>();
  if (!r.ok()) return nullptr;
  const double F = v[0], S = v[1], X1 = v[2], Y1 = v[3], Z1 = v[4], X2 = v[5], Y2 = v[6], Z2 = v[7];
  CCadreISO* f = nullptr;
  switch (tag) {
    case kLine: {
      const bool full = r.Get<std::uint8_t>() != 0;
      f = new CCadre_LineG01(X1, Y1, Z1, X2, Y2, Z2, F, b[0] != 0, full, b[1] != 0);
      break;
    }
    case kArc: {
      const bool ccw = r.Get<std::uint8_t>() != 0;
      const std::int32_t plane = r.Get<std::int32_t>();
      double a[13];
      for (double& x : a) x = r.Get<double>();
      const bool middle = r.Get<std::uint8_t>() != 0;
      // Tested before the arc is allocated, so this early return has nothing to free.
      if (!r.ok()) return nullptr;
      CCadre_ArcG02* arc = ccw ? new CCadre_ArcG03(plane, a[0], a[1], a[2], a[3], X1, Y1, Z1, X2, Y2, Z2, F, b[0] != 0)
                               : new CCadre_ArcG02(plane, a[0], a[1], a[2], a[3], X1, Y1, Z1, X2, Y2, Z2, F, b[0] != 0);
      // Set after construction, so the stored values stand whatever the constructor worked out
      // from the points.
      arc->signedR = a[4], arc->I = a[5], arc->J = a[6], arc->K = a[7], arc->outXC = a[8], arc->angle = a[9];
      arc->X3 = a[10], arc->Y3 = a[11], arc->Z3 = a[12];
      arc->isMiddleComputed = middle;
      f = arc;
      break;
    }
    case kPoint2D: f = new CCadre_Point2D(X2, Y2); break;
    case kSF: f = new CCadre_S_F(S, F); break;
    case kF: f = new CCadre_F(F); break;
    case kS: f = new CCadre_S(S); break;
    case kDwell: f = new CCadre_G04(r.Get<double>()); break;
    case kTool: {
      auto* t = new CCadre_T(n[0], n[1]);
      t->dT = r.Get<double>();
      t->dT0 = r.Get<double>();
      f = t;
      break;
    }
    case kM3: f = new CCadre_M3(); break;
    case kM4: f = new CCadre_M4(); break;
    case kM1: f = new CCadre_M1(); break;
    case kM5: f = new CCadre_M5(); break;
    case kM8: f = new CCadre_M8(); break;
    case kM9: f = new CCadre_M9(); break;
    case kStop: f = new CCadre_SP(r.Get<double>()); break;
    case kNameOper: f = new CCadre_NameOper(); break;
    case kBegOper: f = new CCadre_BegOper(); break;
    case kEndOper: f = new CCadre_EndOper(); break;
    case kComment: f = new CCadre_Comment(Bstr(r.Text16())); break;
    default: return nullptr;
  }
  // Several cases read their last fields while building the frame, so a short record shows up only
  // now, with a frame made from zeros that has to be deleted.
  if (!r.ok()) {
    delete f;
    return nullptr;
  }
  // Many constructors above take few of the common fields or none, so all of them are assigned
  // here, over whatever the constructor set. BuildUnits comes last, when the fields have their
  // final values.
  f->F = F, f->S = S;
  f->X1 = X1, f->Y1 = Y1, f->Z1 = Z1, f->X2 = X2, f->Y2 = Y2, f->Z2 = Z2;
  f->M345 = v[8], f->speedFactor = v[9];
  f->nTool = n[0], f->nSpindle = n[1], f->nMark = n[2];
  f->isRapid = b[0] != 0, f->isNoDisplay = b[1] != 0, f->isInheritNumber = b[2] != 0;
  f->kind = kind;
  f->BuildUnits();
  return f;
}

const char kHex[] = "0123456789abcdef";

std::u16string ToHex(const std::string& bytes) {
  std::u16string s(bytes.size() * 2, u'0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the unsigned conversion a byte from 0x80 up could be negative and index outside
    // kHex.
    const auto c = static_cast<unsigned char>(bytes[i]);
    s[2 * i] = static_cast<char16_t>(kHex[c >> 4]);
    s[2 * i + 1] = static_cast<char16_t>(kHex[c & 15]);
  }
  return s;
}

// The inverse of ToHex: the high digit comes first, so "3f" gives 3 << 4 | 15 = 63. Upper-case
// digits and odd lengths are refused because ToHex produces neither. Empty text succeeds with no
// bytes, and Restore then fails at the format number. After a failure `out` may hold part of the
// result.
bool FromHex(std::u16string_view s, std::string& out) {
  if (s.size() % 2) return false;
  out.resize(s.size() / 2);
  auto nibble = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- state

MillPathState MillPathState::Take() {
  // A field added to the state must be handled here and in Apply, operator==, PutState and
  // GetState, together with a new kPathFormat. Left out of the comparison, it would let frames be
  // restored from a different start.
  const MODAL_STATE& m = ModalState;
  MillPathState s;
  s.X = m.X, s.Y = m.Y, s.Z = m.Z, s.S = m.S, s.F = m.F, s.dFrameCounter = m.dFrameCounter, s.dLoopIndex = m.dLoopIndex;
  s.nTool = m.nTool, s.nSpindle = m.nSpindle, s.nSubProgram = m.nSubProgram;
  s.isLastRapid = m.isLastRapid, s.isPrevNumbered = m.isPrevNumbered, s.isTemplateActive = m.isTemplateActive;
  s.sMode = m.sMode, s.sMemory = m.sMemory, s.sEvalError = m.sEvalError;
  return s;
}

void MillPathState::Apply() const {
  MODAL_STATE& m = ModalState;
  m.X = X, m.Y = Y, m.Z = Z, m.S = S, m.F = F, m.dFrameCounter = dFrameCounter, m.dLoopIndex = dLoopIndex;
  m.nTool = nTool, m.nSpindle = nSpindle, m.nSubProgram = nSubProgram;
  m.isLastRapid = isLastRapid, m.isPrevNumbered = isPrevNumbered, m.isTemplateActive = isTemplateActive;
  m.sMode = sMode, m.sMemory = sMemory, m.sEvalError = sEvalError;
}

// Comparing bits means that 0.0 and -0.0 count as different, and that a NaN equals another with
// the same bits. The first merely costs a new computation; the second lets a state holding a NaN
// still match its own record.
bool MillPathState::operator==(const MillPathState& o) const {
  // Bit for bit: a start a rounding apart may give other frames.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  return same(X, o.X) && same(Y, o.Y) && same(Z, o.Z) && same(S, o.S) && same(F, o.F) &&
         same(dFrameCounter, o.dFrameCounter) && same(dLoopIndex, o.dLoopIndex) && nTool == o.nTool &&
         nSpindle == o.nSpindle && nSubProgram == o.nSubProgram && isLastRapid == o.isLastRapid &&
         isPrevNumbered == o.isPrevNumbered && isTemplateActive == o.isTemplateActive && sMode == o.sMode &&
         sMemory == o.sMemory && sEvalError == o.sEvalError;
}

// ---------------------------------------------------------------- store

std::u16string MillPathRecordKey(int position) {
  // The number is not padded: position 12 gives a key ending in "12". As text "10" sorts before
  // "2", so RemoveFrom parses the number instead of comparing keys.
  std::u16string key = kPathPrefix;
  for (char c : std::to_string(position)) key += static_cast<char16_t>(c);
  return key;
}

std::uint64_t MillPathStore::DocumentDigest() {
  Digest d;
  d.Value(kPathFormat);
  d.Text(SerializeSettings(g_Settings));
  d.Value(g_HostMajorVersion);
  if (ComPtr<IStorageItem> item = ActiveStorageItem()) {
    std::vector<std::u16string> keys = item->Keys();
    // Sorted so that the digest does not depend on the order in which the storage lists its
    // records.
    std::sort(keys.begin(), keys.end());
    for (const std::u16string& key : keys) {
      // The path records hold this very digest; counting them would make writing one record
      // invalidate the others.
      if (IsPathKey(key) || key == kProgramRecordKey) continue;
      ComPtr<IStorageRecord> record = item->Record(Variant(key));
      if (!record) continue;
      d.Text(key);
      d.Text(record->Section());
      const int count = record->Count();
      d.Value(count);
      for (int i = 0; i < count; ++i) {
        d.Text(record->NameAt(i));
        const Variant value = record->Read(Variant(i));
        DigestVariant(d, value);
      }
    }
  }
  d.Value(GeometryDigest());
  return d.Result();
}

// The count, and each body's id and length-prefixed shape bytes, go in by index, so adding,
// removing or reordering bodies changes the result. With no document or part it is the digest of
// zero bodies, not an error.
std::uint64_t MillPathStore::GeometryDigest() {
  Digest d;
  ComPtr<IDocument> document = g_Api7Application ? g_Api7Application->ActiveDocument() : nullptr;
  ComPtr<IPart> part = document ? document->TopPart() : nullptr;
  const int bodies = part ? part->BodyCount() : 0;
  d.Value(bodies);
  std::string bytes;
  for (int i = 0; i < bodies; ++i) {
    d.Value(part->BodyId(i));
    MbShapeBytes(part->Body(i), bytes);
    d.Text(bytes);
  }
  return d.Result();
}

// The digest has to be computed by the same rules as the one given to Store, since Restore tests
// the two for equality. Pair this with EndRestore, or later calls of Restore would go on accepting
// records against an old digest.
void MillPathStore::BeginRestore(std::uint64_t digest) {
  g_restoreDigest = digest;
  g_restoring = true;
}

void MillPathStore::EndRestore() { g_restoring = false; }

bool MillPathStore::Restoring() { return g_restoring; }

// The frames are gathered in a local string and appended at the end, so a refused frame halfway
// leaves `out` unchanged. Store depends on this form, as its header is already in `out`.
bool MillPathStore::EncodeFrames(const CMill& m, std::string& out) {
  std::string bytes;
  Writer w(bytes);
  w.Put(static_cast<std::uint32_t>(m.listCadres.Count()));
  for (CNode* node = m.listCadres.Head(); node; node = node->next)
    if (!PutFrame(w, *node->As<CCadreISO>())) return false;
  out += bytes;
  return true;
}

namespace {

// The frames of the bytes appended to `out` (nothing on failure).
bool DecodeInto(CNodeList& out, const std::string& bytes) {
  Reader r(bytes);
  const std::uint32_t count = r.Get<std::uint32_t>();
  // A frame takes far more than one byte, so a count above the number of bytes must be damage and
  // is refused before any frame is built.
  if (!r.ok() || count > bytes.size()) return false;
  CNodeList frames;
  bool ok = true;
  for (std::uint32_t i = 0; i < count && ok; ++i) {
    CCadreISO* f = GetFrame(r);
    ok = f != nullptr;
    if (f) frames.Append(f);
  }
  // Bytes left over after the last frame also count as damage, since they mean the layout was not
  // read as it was written.
  ok = ok && r.AtEnd();
  if (!ok) {
    for (CNode* node = frames.Head(); node; node = node->next) delete node->As<CCadreISO>();
    frames.Clear();
    return false;
  }
  // Ownership passes to `out` here. The Clear that follows is relied on to drop the list's links
  // and not the frames.
  for (CNode* node = frames.Head(); node; node = node->next) out.Append(node->As<CCadreISO>());
  frames.Clear();
  return true;
}

// The frames become the operation's as its computation leaves them.
void Adopt(CMill& m) {
  PARAMETERS* parent = m.pParameters;
  // Names in a frame's scope are looked up from the feature of the elementary cycle when there is
  // one, otherwise from the operation's own parameters. Decoded frames carry neither owner nor
  // parent, so this has to run after they are in the list.
  if (m.pCycleElementar && m.pCycleElementar->pFeature) parent = m.pCycleElementar->pFeature.get();
  for (CNode* node = m.listCadres.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    frame->pOwner = &m;
    frame->pScope->parent = parent;
    frame->ShareScopeWithChildren();
  }
}

}  // namespace

// Adds to the frames already in the list, unlike Restore, which clears them first. Adopt then goes
// over the whole list, old frames included.
bool MillPathStore::DecodeFrames(CMill& m, const std::string& bytes) {
  if (!DecodeInto(m.listCadres, bytes)) return false;
  Adopt(m);
  return true;
}

// The header is written in the order Restore reads it: format, digest, entry and exit state, five
// times, two counters, one flag. The frames follow with no length of their own, because they run
// to the end.
bool MillPathStore::Store(const CMill& m, int position, std::uint64_t digest) {
  const std::u16string key = MillPathRecordKey(position);
  std::string bytes;
  Writer w(bytes);
  const bool storable = m.pathSnapshot.valid && !m.isExclude && !m.HasDiagnostic();
  if (storable) {
    w.Put(kPathFormat);
    w.Put(digest);
    PutState(w, m.pathSnapshot.entry);
    PutState(w, m.pathSnapshot.exit);
    for (double v : {m.Trab, m.Thol, m.Lrab, m.Lhol, m.Tstop}) w.Put(v);
    for (std::int32_t v : {m.indPerehod, m.nHeadCadres}) w.Put(v);
    w.Put(static_cast<std::uint8_t>(m.isM04));
  }
  CDocumentStore store;
  // The limit applies to the raw bytes with the header, before the hex text doubles their number.
  // Any refusal also deletes the record at this position, so that frames of an earlier computation
  // do not stay behind.
  if (!storable || !EncodeFrames(m, bytes) || bytes.size() > kMaxStoredBytes) {
    if (store.HasRecord(Bstr(key))) store.DeleteRecord(Bstr(key));
    return false;
  }
  if (!store.OpenRecordForWrite(Bstr(key))) return false;
  store.AppendText(Bstr(ToHex(bytes)), Bstr(u"frames"));
  return store.Commit();
}

bool MillPathStore::Restore(CMill& m, int position) {
  if (!g_restoring) return false;
  CDocumentStore store;
  const Bstr key(MillPathRecordKey(position));
  if (!store.HasRecord(key) || !store.OpenRecordForRead(key)) return false;
  // The frames' text read where the record holds it (a text of the frames'
  // size four times over), not copied twice on the way.
  const Variant& text = store.ReadNamedValue(Bstr(u"frames"));
  // `hex` is a view, not a copy: it points into the store's value or into `converted`, so both
  // must live until FromHex has run.
  const Bstr converted = text.vt == VT_BSTR ? Bstr() : text.ToBstr();
  const std::u16string_view hex = text.vt == VT_BSTR
                                      ? std::u16string_view(text.bstrVal ? text.bstrVal : u"", SysStringLen(text.bstrVal))
                                      : converted.View();
  std::string bytes;
  if (!FromHex(hex, bytes)) return false;
  Reader r(bytes);
  // Tested before the rest is read, because the position of the later fields is known only for
  // this format.
  if (r.Get<std::uint32_t>() != kPathFormat) return false;
  const std::uint64_t stored = r.Get<std::uint64_t>();
  if (stored != g_restoreDigest) return false;
  // The two reads run from left to right, as separate declarators do, which matches the order in
  // Store. As arguments of one call their order would not be guaranteed.
  const MillPathState entry = GetState(r), exit = GetState(r);
  double times[5];
  for (double& t : times) t = r.Get<double>();
  const std::int32_t perehod = r.Get<std::int32_t>(), head = r.Get<std::int32_t>();
  const bool m04 = r.Get<std::uint8_t>() != 0;
  // The digest covers the document but not where the machine stands. If the previous operation now
  // leaves Z at 60 and this record starts from 50, the frames do not fit and the operation has to
  // be computed.
  if (!r.ok() || !(entry == MillPathState::Take())) return false;
  // Decoded apart first: a damaged record leaves the operation as it is.
  CNodeList frames;
  if (!DecodeInto(frames, r.Rest())) return false;
  // The first change to the operation; each return of false lies above, which is what keeps a
  // failed restore without effect.
  m.ClearFrames();
  for (CNode* node = frames.Head(); node; node = node->next) m.listCadres.Append(node->As<CCadreISO>());
  frames.Clear();
  Adopt(m);
  m.Trab = times[0], m.Thol = times[1], m.Lrab = times[2], m.Lhol = times[3], m.Tstop = times[4];
  m.indPerehod = perehod;
  m.nHeadCadres = head;
  m.isM04 = m04;
  // With the snapshot filled in, Store can write this operation again without a new computation.
  m.pathSnapshot.valid = true;
  m.pathSnapshot.entry = entry;
  m.pathSnapshot.exit = exit;
  // Leaves ModalState as the computation would have, so that the next operation, restored or
  // computed, starts from the right place.
  exit.Apply();
  return true;
}

void MillPathStore::RemoveFrom(int first) {
  ComPtr<IStorageItem> item = ActiveStorageItem();
  if (!item) return;
  for (const std::u16string& key : item->Keys()) {
    if (!IsPathKey(key)) continue;
    const std::u16string number = key.substr(std::char_traits<char16_t>::length(kPathPrefix));
    int position = 0;
    // Builds the number digit by digit: "12" goes 0, 1, 12. Another character makes it strongly
    // negative, and a digit after that keeps it so: "1x2" ends at -9999998.
    for (char16_t c : number) position = c >= u'0' && c <= u'9' ? position * 10 + (c - u'0') : -1000000;
    // Negative marks a malformed name, which is removed whatever `first` is. With `first` 3,
    // positions 0 to 2 stay.
    if (position >= first || position < 0) item->DeleteRecord(key, u"");
  }
}
