#pragma once
// Folders of the setup beside the add-in: the catalogues ("TOOLS",
// "DEVICES", "MACHINES", "STOCKS"), the postprocessors and the markers.
#include <string>

// The add-in's folder (no trailing '/'): the folder of the library file,
// unless a program or a test has set another one.
std::string AddinFolder();
// Sets the folder the setup takes as the add-in's (empty: the library's own).
void SetAddinFolder(const std::string& folder);
// A catalogue text such as "\TOOLS\" and a name relative to it joined onto
// the add-in's folder; empty when the name is absolute or climbs out of the
// catalogue folder with "..".
std::string CatalogPath(const std::string& catalogDir, const std::string& relativeName);
