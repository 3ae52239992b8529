#pragma once
// The tab-indented tree text: one line per item in display order, as many
// TAB characters as the item's depth, then its text. Files hold the lines in
// code page 1251 with CR LF line ends.
#include <string>
#include <vector>

#include "OCX/Ramulo/TreeModel.h"

namespace zavek::ramulo {

// The lines of the whole tree (expanded or not).
std::vector<std::u16string> CollectTreeLines(const TreeModel& tree);
// Deletes every item and builds the tree from lines. Empty lines and lines
// of TABs only are skipped; a line deeper than the last inserted level goes
// under the last item of the level above it, or to the top level when there
// is none. Items get image 0 and selected image 0.
void BuildTreeFromLines(TreeModel& tree, const std::vector<std::u16string>& lines);

// The file bytes of the lines: code page 1251, each line ended by CR LF.
// Characters without a 1251 code become '?'.
std::string EncodeTreeText(const std::vector<std::u16string>& lines);
// The lines of file bytes: a line ends at LF (CR LF counts as one end); the
// last line counts without an end.
std::vector<std::u16string> DecodeTreeText(const std::string& bytes);

// Write and read the tree file. False (and the tree untouched) when the file
// cannot be created or opened. Saving replaces the file atomically: a save
// that fails leaves the previous file as it was.
bool SaveTreeFile(const TreeModel& tree, const std::string& path);
bool LoadTreeFile(TreeModel& tree, const std::string& path);

}  // namespace zavek::ramulo
