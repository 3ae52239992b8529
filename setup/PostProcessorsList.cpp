/*
 * Turns the postprocessor folder into a list of owned entries, filled once on construction and
 * searched by name or index. A later change on disk shows up only when a newly constructed list is
 * assigned over the old one.
 */
#include "setup/PostProcessorsList.h"

#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "setup/SetupFolders.h"

std::string CPostProcessorsList::Folder() { return zavek::os::JoinPath(AddinFolder(), "POSTPROCESSORS"); }

CPostProcessorsList::CPostProcessorsList() {
  const std::string folder = Folder();
  for (const std::string& name : zavek::os::ListFolder(folder)) {
    // The extension must match in this letter case and have a name before it: "a.py3" passes with
    // 5 characters, ".py3" with 4 does not.
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".py3") != 0) continue;
    const std::string path = zavek::os::JoinPath(folder, name);
    if (!zavek::os::FileExists(path)) continue;
    auto p = std::make_unique<CPostProcessor>();
    p->name = zavek::os::Utf8ToUtf16(name.substr(0, name.size() - 4));
    p->path = zavek::os::Utf8ToUtf16(path);
    entries_.push_back(std::move(p));
  }
}

// Defined here because destroying the entries needs the complete CPostProcessor, which the header
// only declares.
CPostProcessorsList::~CPostProcessorsList() = default;

CPostProcessorsList& CPostProcessorsList::operator=(const CPostProcessorsList& other) {
  // Without this test, clear() would empty the source too.
  if (this == &other) return *this;
  entries_.clear();
  for (const auto& e : other.entries_) {
    auto p = std::make_unique<CPostProcessor>();
    *p = *e;
    entries_.push_back(std::move(p));
  }
  return *this;
}

CPostProcessor* CPostProcessorsList::Find(const Bstr& name) const {
  for (const auto& e : entries_)
    if (name.View() == e->name) return e.get();
  return nullptr;
}

Bstr CPostProcessorsList::NameAt(int index) const {
  if (index < 0 || index >= Count()) return Bstr(u"");
  return Bstr(entries_[static_cast<size_t>(index)]->name);
}

CPostProcessor* CPostProcessorsList::At(int index) const {
  return index >= 0 && index < Count() ? entries_[static_cast<size_t>(index)].get() : nullptr;
}
