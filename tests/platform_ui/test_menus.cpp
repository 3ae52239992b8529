// Popup menus and image lists by handle, and a menu shown through the UI
// driver: the choice, dismissal, refusals and the transcript.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ImageList.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/Window.h"

using namespace zavek::ui;

namespace {

// A window that records the menu messages it gets.
class MenuOwner : public CWnd {
 public:
  std::vector<std::string> log;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITMENUPOPUP) {
      HMENU popup = reinterpret_cast<HMENU>(wParam);
      log.push_back("init " + std::to_string(GetMenuItemCount(popup)) + " @" + std::to_string(LOWORD(lParam)));
      // The owner's update: the first command of each popup is greyed.
      if (GetMenuItemCount(popup) > 0) EnableMenuItem(popup, 0, MF_BYPOSITION | MF_GRAYED);
      return 0;
    }
    if (message == WM_COMMAND) log.push_back("command " + std::to_string(LOWORD(wParam)));
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

struct MenuTest : ::testing::Test {
  QueueUiDriver driver;
  ScopedUiDriver scope{driver};
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  MenuOwner owner;

  void SetUp() override {
    ClearTranscript();
    owner.Create(nullptr, 0);
    AppendMenu(menu, MF_STRING, 501, u"Редактировать");
    AppendMenu(menu, MF_SEPARATOR, 0);
    AppendMenu(menu, MF_STRING | MF_CHECKED, 503, u"Исключить из расчета");
    AppendMenu(sub, MF_STRING, 521, u"Фрезерование на Z-уровнях");
    AppendMenu(sub, MF_STRING, 522, u"Фрезерование плоскости");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<uintptr_t>(sub), u"Вставить обработку");
  }
  void TearDown() override { DestroyMenu(menu); }
};

}  // namespace

TEST_F(MenuTest, ItemsStatesAndPositions) {
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetMenuItemID(menu, 0), 501u);
  EXPECT_EQ(GetMenuItemID(menu, 1), 0u);                 // separator
  EXPECT_EQ(GetMenuItemID(menu, 3), kMenuItemMissing);   // submenu
  EXPECT_EQ(GetMenuItemID(menu, 9), kMenuItemMissing);
  EXPECT_EQ(GetSubMenu(menu, 3), sub);
  EXPECT_EQ(GetSubMenu(menu, 0), nullptr);
  EXPECT_EQ(GetMenuState(menu, 503, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(menu, 3, MF_BYPOSITION), MF_POPUP);
  // By command through the submenu; the previous state comes back.
  EXPECT_EQ(EnableMenuItem(menu, 522, MF_BYCOMMAND | MF_GRAYED), 0u);
  EXPECT_EQ(EnableMenuItem(menu, 522, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(CheckMenuItem(menu, 503, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, 503, MF_BYCOMMAND), 0u);
  EXPECT_EQ(EnableMenuItem(menu, 999, MF_BYCOMMAND), kMenuItemMissing);
  EXPECT_EQ(CheckMenuItem(menu, 7, MF_BYPOSITION), kMenuItemMissing);
  EXPECT_TRUE(SetMenuItemBitmap(menu, 521, 140));
  EXPECT_EQ(GetMenuEntries(sub)[0].bitmap, 140);
  // A submenu must be another live menu.
  EXPECT_FALSE(AppendMenu(menu, MF_POPUP, reinterpret_cast<uintptr_t>(menu), u"себя"));
  HMENU gone = CreatePopupMenu();
  DestroyMenu(gone);
  EXPECT_FALSE(AppendMenu(menu, MF_POPUP, reinterpret_cast<uintptr_t>(gone), u"нет"));
  EXPECT_FALSE(AppendMenu(gone, MF_STRING, 1, u"нет"));
  EXPECT_EQ(GetMenuItemCount(gone), -1);
  EXPECT_EQ(GetMenuState(gone, 0, MF_BYPOSITION), kMenuItemMissing);
  // Handles fit the 32 bits of automation and come back from them.
  EXPECT_EQ(MenuFromHandleValue(MenuHandleValue(menu)), menu);
}

TEST_F(MenuTest, DestroyTakesTheSubmenusAlong) {
  size_t before = LiveMenuCount();
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_EQ(LiveMenuCount(), before - 2);
  EXPECT_FALSE(DestroyMenu(menu));
  EXPECT_FALSE(DestroyMenu(nullptr));
}

TEST_F(MenuTest, TrackSendsInitThenTheCommandOrReturnsIt) {
  // Notified: WM_INITMENUPOPUP for the menu, then its submenu; the owner's
  // greying counts; the choice arrives as WM_COMMAND.
  driver.QueueMenuChoice(522);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 10, 20, 0, owner.GetSafeHwnd()), 1);
  EXPECT_EQ(owner.log, (std::vector<std::string>{"init 4 @0", "init 2 @3", "command 522"}));
  EXPECT_EQ(GetMenuState(menu, 501, MF_BYCOMMAND), MF_GRAYED);
  // TPM_RETURNCMD: the id comes back and no WM_COMMAND is sent.
  owner.log.clear();
  driver.QueueMenuChoice(503);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner.GetSafeHwnd()), 503);
  EXPECT_EQ(owner.log.size(), 2u);
  // Dismissed.
  driver.QueueMenuCancel();
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, 0, owner.GetSafeHwnd()), 0);
  EXPECT_EQ(owner.log.size(), 2u);
  // The callback form initialises depth first, without messages; 521,
  // greyed by the owner before, is enabled again there.
  std::vector<HMENU> inits;
  driver.QueueMenuChoice(521);
  auto init = [&](HMENU p) {
    inits.push_back(p);
    EnableMenuItem(p, 0, MF_BYPOSITION | MF_ENABLED);
  };
  EXPECT_EQ(TrackPopupMenuWith(menu, 0, 0, owner.GetSafeHwnd(), init), 521u);
  EXPECT_EQ(owner.log.size(), 2u);
  EXPECT_EQ(inits, (std::vector<HMENU>{menu, sub}));
  driver.ExpectAllConsumed();
  EXPECT_EQ(TranscriptText(),
            "menu -> 522 Фрезерование плоскости\nmenu -> 503 Исключить из расчета\nmenu -> cancel\n"
            "menu -> 521 Фрезерование на Z-уровнях\n");
}

TEST_F(MenuTest, ChoicesThatTheMenuCannotGiveAreRefused) {
  // A greyed command (greyed by the owner's init), a missing one, a
  // separator's id, a menu destroyed while being initialised.
  for (UINT bad : {501u, 999u}) {
    driver.QueueMenuChoice(bad);
    EXPECT_THROW(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner.GetSafeHwnd()), UiError) << bad;
  }
  driver.QueueMenuChoice(0);  // a cancel is never refused
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner.GetSafeHwnd()), 0);
  EXPECT_EQ(TrackPopupMenuWith(menu, 0, 0, nullptr, [&](HMENU) { DestroyMenu(menu); }), 0u);
  EXPECT_EQ(TrackPopupMenu(menu, 0, 0, 0, 0, nullptr), 0);  // no menu: nothing asked
  // The queue's head must be a menu answer, and a menu must find one.
  HMENU other = CreatePopupMenu();
  AppendMenu(other, MF_STRING, 7, u"x");
  driver.QueueAnswer(IDOK);
  EXPECT_THROW(TrackPopupMenu(other, TPM_RETURNCMD, 0, 0, 0, nullptr), UiError);
  EXPECT_EQ(driver.Pending(), 1u);
  EXPECT_EQ(ShowMessageBox(nullptr, u"?", u"", MB_OKCANCEL), IDOK);
  EXPECT_THROW(TrackPopupMenu(other, TPM_RETURNCMD, 0, 0, 0, nullptr), UiError);
  driver.QueueMenuChoice(7);
  EXPECT_THROW(ShowMessageBox(nullptr, u"?", u"", MB_YESNO), UiError);
  EXPECT_EQ(TrackPopupMenu(other, TPM_RETURNCMD, 0, 0, 0, nullptr), 7);
  DestroyMenu(other);
  {
    SetCurrentDriver(nullptr);
    HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING, 1, u"a");
    EXPECT_THROW(TrackPopupMenu(m, TPM_RETURNCMD, 0, 0, 0, nullptr), UiError);  // the refusing default
    DestroyMenu(m);
    SetCurrentDriver(&driver);
  }
}

TEST(ImageLists, ImagesByBitmapAndHandleChecks) {
  size_t before = LiveImageListCount();
  HIMAGELIST list = ImageList_Create(16, 15, ILC_COLOR24 | ILC_MASK, 8, 4);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsImageList(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(ImageListAddBitmap(list, 140, 3), 0);
  EXPECT_EQ(ImageListAddBitmap(list, 141, 2), 3);
  EXPECT_EQ(ImageListAddBitmap(list, 142, 0), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 5);
  int bitmap = 0, strip = 0, cx = 0, cy = 0;
  ASSERT_TRUE(ImageListImageSource(list, 4, &bitmap, &strip));
  EXPECT_EQ(bitmap, 141);
  EXPECT_EQ(strip, 1);
  EXPECT_FALSE(ImageListImageSource(list, 5, &bitmap, &strip));
  EXPECT_FALSE(ImageListImageSource(list, -1, &bitmap, &strip));
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx * 100 + cy, 1615);
  EXPECT_EQ(ImageListFromHandleValue(ImageListHandleValue(list)), list);
  EXPECT_EQ(ImageList_Create(0, 16, 0, 1, 1), nullptr);
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_EQ(LiveImageListCount(), before);
  // A destroyed list is no list any more.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_FALSE(IsImageList(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(ImageListAddBitmap(list, 140, 1), -1);
  EXPECT_FALSE(ImageList_GetIconSize(list, &cx, &cy));
}
