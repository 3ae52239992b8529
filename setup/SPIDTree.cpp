// CSPID: its nodes in the plan tree and the hiding of its display objects.
#include <string>

#include "display/ModelTess.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/Controls.h"
#include "setup/SPID.h"
#include "shell/UiTextDictionary.h"
#include "shell/HostSelection.h"

namespace {

// Both pointers are null until SetSetupTreeAccessor is called; until then Tree() gives null and
// Image() gives 0, so the update methods return without touching anything.
SetupTreeAccessor g_Tree = nullptr;
SetupTreeImageIndex g_Image = nullptr;

CTreeCtrl* Tree() { return g_Tree ? g_Tree() : nullptr; }
int Image(int bitmap) { return g_Image ? g_Image(bitmap) : 0; }

std::u16string Translated(const char16_t* text) { return TranslateUiText(Bstr(text)).Utf16(); }

// The text is translated here, so callers pass it untranslated. One image index serves both the
// normal and the selected state, and TVI_LAST makes the order of the calls the order on screen.
HTREEITEM Insert(CTreeCtrl* tree, const std::u16string& text, int bitmap, HTREEITEM parent) {
  const int image = Image(bitmap);
  return tree->InsertItem(TranslateUiText(Bstr(text)).Utf16(), image, image, parent, TVI_LAST);
}

}  // namespace

void SetSetupTreeAccessor(SetupTreeAccessor tree, SetupTreeImageIndex image) {
  g_Tree = tree;
  g_Image = image;
}

// The pointer is cleared because ShowLscMarker deletes whatever it finds there; a stale one would
// be freed twice.
void CSPID::HideLscMarker() {
  delete pLscMarker;
  pLscMarker = nullptr;
}

// Clears both ways a stock can be on screen, the mesh of a stock file and the table's preview, so
// it works even when SposobBuildSource has changed since the stock was shown.
void CSPID::HideStock() {
  delete pStockMesh;
  pStockMesh = nullptr;
  TableStock.DeletePreview();
}

void CSPID::HideInitialPoint() { InitialPointMarker.Hide(); }

void CSPID::SelectLSC() { SelectHostObject(pLSC.Get(), true); }

// A set hLscNode means the nodes exist, so a repeated call only refreshes their texts. The two
// child nodes start blank and are filled by UpdateLscNode, which writes to the tree from Tree(),
// not to the one passed in.
void CSPID::InsertLscNode(CTreeCtrl* tree) {
  if (!tree) return;
  if (!hLscNode) {
    HTREEITEM root = tree->GetRootItem();
    hLscNode = Insert(tree, u"Система координат", 10230, root);
    hLscPostNode = Insert(tree, u" ", 10071, hLscNode);
    hLscNameNode = Insert(tree, u" ", 10072, hLscNode);
    // Each item's data holds the handle of the group node, so the group can be read from a child
    // as well as from the node itself.
    tree->SetItemData(hLscNode, reinterpret_cast<uintptr_t>(hLscNode));
    tree->SetItemData(hLscPostNode, reinterpret_cast<uintptr_t>(hLscNode));
    tree->SetItemData(hLscNameNode, reinterpret_cast<uintptr_t>(hLscNode));
    tree->Expand(root, TVE_EXPAND);
    tree->Expand(hLscNode, TVE_EXPAND);
  }
  UpdateLscNode();
}

void CSPID::UpdateLscNode() {
  CTreeCtrl* tree = Tree();
  if (!tree) return;
  if (!hLscNode) {
    InsertLscNode(tree);
    return;
  }
  tree->SetItemText(hLscPostNode, sNamePostProcessor.empty() ? std::u16string(u"не задана") : sNamePostProcessor.Utf16());
  std::u16string name = Translated(u"ЛСК ЗАВЕК: ");
  name += pLSC ? pLSC->Name() : std::u16string(u"не определена");
  if (HasSetupError()) name += u" Ошибка";
  tree->SetItemText(hLscNameNode, name);
}

void CSPID::InsertStockNode(CTreeCtrl* tree) {
  if (!tree) return;
  if (!hStockNode) {
    HTREEITEM root = tree->GetRootItem();
    hStockNode = Insert(tree, u"Заготовка, инструменты", 10200, root);
    hToolsNode = Insert(tree, u" ", 10082, hStockNode);
    tree->SetItemData(hStockNode, reinterpret_cast<uintptr_t>(hStockNode));
    tree->SetItemData(hToolsNode, reinterpret_cast<uintptr_t>(hStockNode));
    tree->Expand(root, TVE_EXPAND);
    tree->Expand(hStockNode, TVE_EXPAND);
  }
  UpdateToolsNode();
}

void CSPID::UpdateToolsNode() {
  CTreeCtrl* tree = Tree();
  if (!tree || !hToolsNode) return;
  // Keeps the array indices below in range: -2 positions count as 0, and a number above
  // kMaxToolPositions is cut to it.
  const int n = std::min(std::max(Npositions, 0), kMaxToolPositions);
  tree->SetItemText(hToolsNode, Translated(u"Инструменты:") + u" " + zavek::os::Utf8ToUtf16(zavek::os::FormatInt(n)) +
                                    u" позиций");
  while (HTREEITEM child = tree->GetChildItem(hToolsNode)) tree->DeleteItem(child);
  for (int i = 1; i <= n; ++i) {
    // Rows are numbered from 1 and the array from 0: row 1 shows Tools[0] as "1." and its name,
    // which is not translated.
    const std::u16string text = zavek::os::Utf8ToUtf16(zavek::os::FormatInt(i)) + u"." + Tools[i - 1].sPsevName.Utf16();
    const int image = Image(10123);
    hToolNodes[i - 1] = tree->InsertItem(text, image, image, hToolsNode, TVI_LAST);
    // The data is the stock node, two levels up, not the direct parent hToolsNode.
    tree->SetItemData(hToolNodes[i - 1], reinterpret_cast<uintptr_t>(hStockNode));
  }
}
