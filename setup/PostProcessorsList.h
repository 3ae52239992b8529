#pragma once
// The postprocessors available: one CPostProcessor per "*.py3" file of the
// folder "POSTPROCESSORS" beside the add-in (name and path; the file is read
// only when the postprocessor is chosen). Every setup object has its own.
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"

class CPostProcessor;

class CPostProcessorsList {
 public:
  // Scans the postprocessor folder.
  CPostProcessorsList();
  ~CPostProcessorsList();
  CPostProcessorsList(const CPostProcessorsList&) = delete;
  // Deep copies of the other's entries (pointers into this list become invalid).
  CPostProcessorsList& operator=(const CPostProcessorsList& other);

  // The first entry whose name equals the text exactly; null when none.
  CPostProcessor* Find(const Bstr& name) const;
  // The name of the entry; "" past the end.
  Bstr NameAt(int index) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  CPostProcessor* At(int index) const;
  // The folder the list scans.
  static std::string Folder();

 private:
  std::vector<std::unique_ptr<CPostProcessor>> entries_;
};
