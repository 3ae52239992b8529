#pragma once
// The add-in's resources, compiled in: the string table, menu 210, the
// toolbar layout 6001, the bitmap ids of the command images and the dialog
// templates (registered with the ui layer on first use).
#include <cstdint>
#include <string>
#include <vector>

constexpr int kLibraryId = 210;            // menu and title string
constexpr int kToolbarId = 6001;
constexpr int kStringLibraryTitle = 211;
constexpr int kStringApi7File = 102;
constexpr int kStringApi5File = 103;
constexpr int kStringNoDocuments = 300;
constexpr int kStringNotAPart = 301;
constexpr int kDialogSettings = 1501;

// The string `id` of the table; empty for an unknown id.
std::u16string ResourceString(int id);

struct MenuItemResource {
  int command;          // 0 for a separator
  std::u16string text;
};
// Menu 210 in its order.
const std::vector<MenuItemResource>& LibraryMenu();

// Toolbar 6001: command numbers, 0 for a separator, ended by 0xFFFF.
const std::vector<uint16_t>& ToolbarLayout();
// The same as the 16-bit little-endian bytes the host reads.
std::string ToolbarLayoutBytes();

// The bitmap id of command n's image in set 0..3 (1000 + n, 2000 + n, ...);
// 0 when the command has no image or the set does not exist.
int CommandBitmapId(int set, int command);

// Registers the add-in's dialog templates with the ui layer (idempotent).
void RegisterAddinDialogs();
