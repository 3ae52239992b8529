// Kernel model files: the layer's own container around binary BREP.
//
// Layout (integers little-endian):
//   magic "ZAVEK-C3D-MODEL" and a zero byte (16 bytes), version (u32),
//   item count (u32), the items, CRC-32 of everything before it (u32).
// Item: type (u32: 505 solid, 507 assembly), number (i64), colour (u32),
//   visible (u8), name length (u32) and UTF-8 name; a solid then holds its
//   BREP length (u64) and binary BREP; an assembly its item count (u32) and
//   per item a placement (9 doubles: origin, Z axis, X axis) and the item.
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/Folders.h"

#include <BinTools.hxx>

#include <cstring>
#include <deque>
#include <sstream>

namespace {

// Packs a model into one checksummed string of bytes and rebuilds a model from it. Writing
// recurses through assemblies with a Writer that appends to the string; reading follows the same
// order of fields with a bounded Reader and gives up at the first failure. The two recursions
// mirror each other field by field, so a change to one needs the same change in the other and a
// new version number. Files written successfully are also remembered in memory, so that their
// bytes can be recognised later.
const char kMagic[16] = "ZAVEK-C3D-MODEL";
const uint32_t kVersion = 1;
// Items directly in the model are at depth 0, so depths 0 to 16 pass and 17 is refused. Writer and
// reader share the limit, so a file that was written is not refused for its nesting, and a file's
// content cannot drive the recursion deeper.
const int kMaxDepth = 16;

// Table-driven CRC-32, lowest bit first; the table is filled once, on the first call. The register
// starts and ends inverted, so no bytes at all give 0.
uint32_t Crc32(const char* data, size_t n) {
  static uint32_t table[256];
  static bool init = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)init;
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Holds only a reference: the string must outlive the writer, and everything is appended at its
// end.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) {
    // Shifts make the byte order independent of the machine: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    U64(v);
  }
  void Bytes(const std::string& s) { out_.append(s); }

 private:
  std::string& out_;
};

// Reads from a string it does not own, and only up to `end`, which may lie before the string's end
// to keep the checksum out of reach. A failed read may already have moved the position, so callers
// stop there instead of trying again.
class Reader {
 public:
  Reader(const std::string& in, size_t end) : in_(in), end_(end) {}
  bool U8(uint8_t& v) {
    if (pos_ + 1 > end_) return false;
    v = static_cast<uint8_t>(in_[pos_++]);
    return true;
  }
  bool U32(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!U8(b)) return false;
      v |= static_cast<uint32_t>(b) << (8 * i);
    }
    return true;
  }
  bool U64(uint64_t& v) {
    v = 0;
    for (int i = 0; i < 8; ++i) {
      uint8_t b;
      if (!U8(b)) return false;
      v |= static_cast<uint64_t>(b) << (8 * i);
    }
    return true;
  }
  bool F64(double& d) {
    uint64_t v;
    if (!U64(v)) return false;
    std::memcpy(&d, &v, 8);
    // NaN and infinity count as a failed read, so they never reach a placement.
    return std::isfinite(d);
  }
  bool Bytes(size_t n, std::string& s) {
    // Compared by subtraction because pos_ + n could wrap round for a huge n. This relies on pos_
    // not passing end_, which the reads keep but Seek does not check.
    if (n > end_ - pos_) return false;
    s.assign(in_, pos_, n);
    pos_ += n;
    return true;
  }
  size_t Pos() const { return pos_; }
  void Seek(size_t p) { pos_ = p; }

 private:
  const std::string& in_;
  size_t end_;
  size_t pos_ = 0;
};

bool WriteItem(Writer& w, const MbItem& item, long number, int depth) {
  if (depth > kMaxDepth) return false;
  w.U32(static_cast<uint32_t>(item.IsA()));
  // long may have 32 bits, so it is widened with its sign first: -1 is stored as eight 0xFF bytes
  // and reads back as -1.
  w.U64(static_cast<uint64_t>(static_cast<int64_t>(number)));
  w.U32(item.GetColor());
  w.U8(item.IsVisible() ? 1 : 0);
  w.U32(static_cast<uint32_t>(item.GetName().size()));
  w.Bytes(item.GetName());
  if (item.IsA() == st_Solid) {
    const TopoDS_Shape& s = MbOcct::Shape(static_cast<const MbSolid&>(item));
    std::string brep;
    bool ok = MbGuard([&] {
      std::ostringstream os(std::ios::binary);
      // The two false flags leave triangles and normals out of the stored shape.
      BinTools::Write(s, os, Standard_False, Standard_False, BinTools_FormatVersion_CURRENT);
      if (!os) throw Standard_Failure("BREP write failed");
      brep = os.str();
    });
    if (!ok) return false;
    w.U64(brep.size());
    w.Bytes(brep);
    return true;
  }
  // Whatever is not a solid is taken for an assembly here, so a new kind of item needs its own
  // branch above this cast.
  const MbAssembly& a = static_cast<const MbAssembly&>(item);
  w.U32(static_cast<uint32_t>(a.ItemsCount()));
  for (size_t i = 0; i < a.ItemsCount(); ++i) {
    const MbPlacement3D& p = *a.GetPlacement(i);
    w.F64(p.GetOrigin().x);
    w.F64(p.GetOrigin().y);
    w.F64(p.GetOrigin().z);
    w.F64(p.GetAxisZ().x);
    w.F64(p.GetAxisZ().y);
    w.F64(p.GetAxisZ().z);
    w.F64(p.GetAxisX().x);
    w.F64(p.GetAxisX().y);
    w.F64(p.GetAxisX().z);
    // Numbers belong to the model's direct items; a nested one is stored as 0, and the reader
    // drops it.
    if (!WriteItem(w, *a.GetItem(i), 0, depth + 1)) return false;
  }
  return true;
}

// A new item (reference count 0) or null.
MbItem* ReadItem(Reader& r, long& number, int depth, std::string& error) {
  if (depth > kMaxDepth) {
    error = "nesting too deep";
    return nullptr;
  }
  uint32_t type = 0, colour = 0, nameLen = 0;
  uint64_t num = 0;
  uint8_t visible = 0;
  std::string name;
  if (!r.U32(type) || !r.U64(num) || !r.U32(colour) || !r.U8(visible) || !r.U32(nameLen) ||
      !r.Bytes(nameLen, name)) {
    error = "truncated item";
    return nullptr;
  }
  number = static_cast<long>(static_cast<int64_t>(num));
  MbItem* item = nullptr;
  if (type == st_Solid) {
    uint64_t len = 0;
    std::string brep;
    if (!r.U64(len) || len > (1ull << 40) || !r.Bytes(static_cast<size_t>(len), brep)) {
      error = "truncated solid";
      return nullptr;
    }
    TopoDS_Shape s;
    bool ok = MbGuard([&] {
      std::istringstream is(brep, std::ios::binary);
      BinTools::Read(s, is);
    });
    if (!ok || s.IsNull()) {
      error = "damaged solid";
      return nullptr;
    }
    item = MbOcct::NewSolid(s, MbSNameMaker(502));
  } else if (type == st_Assembly) {
    uint32_t count = 0;
    if (!r.U32(count)) {
      error = "truncated assembly";
      return nullptr;
    }
    // Held by the smart pointer until all its items are read, so the early returns below do not
    // leak the assembly.
    std::unique_ptr<MbAssembly> a(new MbAssembly());
    for (uint32_t i = 0; i < count; ++i) {
      double v[9];
      for (double& d : v) {
        if (!r.F64(d)) {
          error = "damaged placement";
          return nullptr;
        }
      }
      MbPlacement3D p(MbCartPoint3D(v[0], v[1], v[2]), MbVector3D(v[3], v[4], v[5]), MbVector3D(v[6], v[7], v[8]));
      long n = 0;
      MbItem* child = ReadItem(r, n, depth + 1, error);
      if (!child) return nullptr;
      a->AddItem(child, p);
    }
    item = a.release();
  } else {
    error = "unknown item type";
    return nullptr;
  }
  item->SetColor(colour);
  item->SetVisible(visible != 0);
  item->SetName(name);
  return item;
}

// The model files this process wrote last, byte for byte (one thread, as
// the host runs); the oldest go first when they would hold more than
// kOwnModelBytes.
class OwnModels {
 public:
  static OwnModels& Get() {
    static OwnModels models;
    return models;
  }
  void Add(std::string bytes) {
    // Without this test an oversized file would push out all the others in the loop below and
    // still not fit.
    if (bytes.size() > kOwnModelBytes) return;
    // Bytes already kept are taken out and added again at the back, so they count as the newest
    // and are held once.
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (*it == bytes) {
        kept_.erase(it);
        break;
      }
    size_t held = 0;
    for (const std::string& k : kept_) held += k.size();
    // Room is made before adding: with eight files kept, the front one goes even if the bytes
    // would fit, so there are never more than eight.
    while (!kept_.empty() && (held + bytes.size() > kOwnModelBytes || kept_.size() >= kMaxKept)) {
      held -= kept_.front().size();
      kept_.pop_front();
    }
    kept_.push_back(std::move(bytes));
  }
  bool Holds(const std::string& bytes) const {
    for (const std::string& k : kept_)
      if (k.size() == bytes.size() && k == bytes) return true;
    return false;
  }

 private:
  static constexpr size_t kMaxKept = 8;
  std::deque<std::string> kept_;
};

}  // namespace

// Built in a local string and swapped in at the end, so a failure leaves the caller's buffer as it
// was.
bool WriteModelToBuffer(const MbModel& model, std::string& buffer) {
  std::string out;
  Writer w(out);
  out.append(kMagic, sizeof(kMagic));
  w.U32(kVersion);
  w.U32(static_cast<uint32_t>(model.ItemsCount()));
  for (size_t i = 0; i < model.ItemsCount(); ++i)
    if (!WriteItem(w, *model.GetItem(i), model.GetItemNumber(i), 0)) return false;
  // The checksum is computed before its own four bytes are appended, so it covers exactly what
  // precedes it.
  w.U32(Crc32(out.data(), out.size()));
  buffer.swap(out);
  return true;
}

MbModel* ReadModelFromBuffer(const std::string& buffer, std::string* error) {
  std::string why;
  // A reason left by ReadItem, such as "truncated solid", wins over the general text passed here.
  auto fail = [&](const char* text) -> MbModel* {
    if (error) *error = why.empty() ? text : why;
    return nullptr;
  };
  // The 12 bytes are the version, the count and the checksum, so the shortest file has 28 bytes
  // and the subtraction below cannot wrap.
  if (buffer.size() < sizeof(kMagic) + 12 || std::memcmp(buffer.data(), kMagic, sizeof(kMagic)) != 0)
    return fail("not a kernel model file");
  size_t body = buffer.size() - 4;
  Reader crcReader(buffer, buffer.size());
  crcReader.Seek(body);
  uint32_t crc = 0;
  crcReader.U32(crc);
  // Checked before any field is used, so accidental damage is reported as such and not as an odd
  // version or item.
  if (crc != Crc32(buffer.data(), body)) return fail("damaged kernel model file (checksum)");
  Reader r(buffer, body);
  r.Seek(sizeof(kMagic));
  uint32_t version = 0, count = 0;
  if (!r.U32(version) || version != kVersion) return fail("unsupported kernel model file version");
  if (!r.U32(count)) return fail("truncated kernel model file");
  std::unique_ptr<MbModel> model(new MbModel());
  for (uint32_t i = 0; i < count; ++i) {
    long number = -1;
    MbItem* item = ReadItem(r, number, 0, why);
    if (!item) return fail("damaged kernel model file");
    model->AddItem(item, number);
  }
  // The items must end exactly where the checksum starts; a count lower than the items stored
  // would leave bytes over.
  if (r.Pos() != body) return fail("trailing data in kernel model file");
  return model.release();
}

bool WriteModelFile(const MbModel& model, const std::string& path, std::string* error) {
  std::string buffer;
  if (!WriteModelToBuffer(model, buffer)) {
    if (error) *error = "the model could not be written";
    return false;
  }
  if (!zavek::os::WriteFileAtomic(path, buffer, error)) return false;
  // Remembered only after the write succeeded, and last, because the buffer is moved away.
  OwnModels::Get().Add(std::move(buffer));
  return true;
}

// Goes by content, not by path: a file changed since, or one pushed out by newer ones, is not
// recognised.
bool IsOwnModelFile(const std::string& bytes) { return OwnModels::Get().Holds(bytes); }

MbModel* ReadModelFile(const std::string& path, std::string* error) {
  std::string buffer;
  if (!zavek::os::ReadFile(path, buffer, error)) return nullptr;
  return ReadModelFromBuffer(buffer, error);
}
