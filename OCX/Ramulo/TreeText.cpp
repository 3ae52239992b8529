/*
 * Turns a tree into indented lines and file bytes, and back again. Saving goes through
 * CollectTreeLines, EncodeTreeText and an atomic write; loading reads the bytes, then goes through
 * DecodeTreeText and BuildTreeFromLines. Nesting is carried by the leading TABs alone, so a
 * parent's line has to come before its children's, which display order ensures.
 */
#include "OCX/Ramulo/TreeText.h"

#include <filesystem>

#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"

namespace zavek::ramulo {

std::vector<std::u16string> CollectTreeLines(const TreeModel& tree) {
  std::vector<std::u16string> lines;
  for (HTREEITEM_ID item : tree.AllItems()) {
    std::u16string line(static_cast<size_t>(tree.Depth(item)), u'\t');
    line += tree.Get(item)->text;
    lines.push_back(std::move(line));
  }
  return lines;
}

void BuildTreeFromLines(TreeModel& tree, const std::vector<std::u16string>& lines) {
  tree.Clear();
  std::vector<HTREEITEM_ID> lastAtDepth;  // 0 where a depth has no item yet
  for (const std::u16string& line : lines) {
    size_t depth = 0;
    while (depth < line.size() && line[depth] == u'\t') ++depth;
    if (depth == line.size()) continue;
    HTREEITEM_ID parent = 0;
    if (depth > 0 && depth - 1 < lastAtDepth.size()) parent = lastAtDepth[depth - 1];
    TreeItemData data;
    data.text = line.substr(depth);
    HTREEITEM_ID item = tree.Insert(parent, kItemLast, data);
    // Depths skipped by the input are filled with 0, which Insert takes as the top level. A first
    // line with three TABs becomes a top-level item stored at index 3, and a following line with
    // four TABs goes under it.
    if (lastAtDepth.size() <= depth) lastAtDepth.resize(depth + 1, 0);
    lastAtDepth[depth] = item;
  }
}

std::string EncodeTreeText(const std::vector<std::u16string>& lines) {
  std::string out;
  for (const std::u16string& line : lines) {
    out += os::Utf16ToCp1251(line);
    out += "\r\n";
  }
  return out;
}

std::vector<std::u16string> DecodeTreeText(const std::string& bytes) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    size_t len = end - start;
    // A CR is dropped just before an LF; one at the very end of the bytes stays in the text.
    // "a\r\nb" gives "a" and "b".
    if (end < bytes.size() && len > 0 && bytes[end - 1] == '\r') --len;
    lines.push_back(os::Cp1251ToUtf16(std::string_view(bytes).substr(start, len)));
    start = next;
  }
  return lines;
}

bool SaveTreeFile(const TreeModel& tree, const std::string& path) {
  // A failed save (full disk, no access) leaves the old file as it was.
  return os::WriteFileAtomic(path, EncodeTreeText(CollectTreeLines(tree)));
}

bool LoadTreeFile(TreeModel& tree, const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::string bytes;
  if (!os::ReadFile(path, bytes)) return false;
  // The tree is cleared in here, so both failure returns have to come first.
  BuildTreeFromLines(tree, DecodeTreeText(bytes));
  return true;
}

}  // namespace zavek::ramulo
