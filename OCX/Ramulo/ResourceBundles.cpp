/*
 * Keeps a process-wide table from handles to named, shared bundles, each with a count of its
 * loads. Registering hands out the handle, loading by name finds it again and raises the count,
 * and freeing lowers it. The count is bookkeeping only: unregistering removes an entry whatever
 * its count.
 */
#include "OCX/Ramulo/ResourceBundles.h"

namespace zavek::ramulo {

namespace {
struct Entry {
  std::string name;
  std::shared_ptr<const ResourceBundle> bundle;
  int loads = 0;
};
std::map<ResourceModule, Entry>& Bundles() {
  static std::map<ResourceModule, Entry> bundles;
  return bundles;
}
// Handles start well away from small numbers a caller might pass by mistake.
ResourceModule g_nextModule = 0x52A10000;
}  // namespace

ResourceModule RegisterResourceBundle(const std::string& name, std::shared_ptr<const ResourceBundle> bundle) {
  if (!bundle || name.empty()) return 0;
  // Replacing drops the old entry together with its load count. The name gets a new handle, and
  // the old one finds nothing from then on.
  for (auto it = Bundles().begin(); it != Bundles().end(); ++it) {
    if (it->second.name == name) {
      Bundles().erase(it);
      break;
    }
  }
  ResourceModule h = g_nextModule++;
  Bundles()[h] = Entry{name, std::move(bundle), 0};
  return h;
}

bool UnregisterResourceBundle(ResourceModule module) { return Bundles().erase(module) != 0; }

std::shared_ptr<const ResourceBundle> FindResourceBundle(ResourceModule module) {
  auto it = Bundles().find(module);
  return it == Bundles().end() ? nullptr : it->second.bundle;
}

ResourceModule LoadResourceBundle(const std::string& name) {
  for (auto& [h, e] : Bundles()) {
    if (e.name == name) {
      ++e.loads;
      return h;
    }
  }
  return 0;
}

bool FreeResourceBundle(ResourceModule module) {
  auto it = Bundles().find(module);
  // A count of zero gives false and stays zero, so it never goes negative.
  if (it == Bundles().end() || it->second.loads == 0) return false;
  --it->second.loads;
  return true;
}

int ResourceBundleLoadCount(ResourceModule module) {
  auto it = Bundles().find(module);
  return it == Bundles().end() ? 0 : it->second.loads;
}

}  // namespace zavek::ramulo
