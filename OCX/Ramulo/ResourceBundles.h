#pragma once
// Resource bundles a container offers to the tree dialog control: toolbar
// layouts and string tables under a handle and a name. LoadToolBar accepts
// only bundles registered here - never an arbitrary number as a module
// handle, never an arbitrary library file.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zavek::ramulo {

struct ToolbarResource {
  int imageWidth = 16;
  int imageHeight = 15;
  std::vector<uint32_t> buttons;  // command ids in order; 0 is a separator
};

struct ResourceBundle {
  std::map<int, ToolbarResource> toolbars;                  // by resource id
  std::map<std::u16string, ToolbarResource> namedToolbars;  // by resource name
  std::map<int, std::u16string> strings;                    // string table
};

typedef intptr_t ResourceModule;  // 0: none

// Registers a bundle under name (UTF-8, compared exactly) and returns its
// handle (never 0, never reused). A name already registered is replaced.
ResourceModule RegisterResourceBundle(const std::string& name, std::shared_ptr<const ResourceBundle> bundle);
bool UnregisterResourceBundle(ResourceModule module);
// The bundle of a handle, or null for any other number.
std::shared_ptr<const ResourceBundle> FindResourceBundle(ResourceModule module);
// "Loading by name": the handle of a registered name (0 when unknown), with
// its load count raised; FreeResourceBundle lowers it again.
ResourceModule LoadResourceBundle(const std::string& name);
bool FreeResourceBundle(ResourceModule module);
int ResourceBundleLoadCount(ResourceModule module);

}  // namespace zavek::ramulo
