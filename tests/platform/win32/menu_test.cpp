// Menus (walked by position, popups, check and grey states by command and
// by position, delete and remove), accelerator tables and resources.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/headless/test_api.h"
#include "platform/win32/resources.h"
#include "platform/win32/windows.h"

namespace {

// Exercises menu, accelerator and resource calls by building small objects through the API and
// reading them back. The menu tests share a tree three levels deep, built again after a reset for
// each test: a bar with one popup and one command, and a second popup inside the first. Checks
// late in a test depend on what its earlier calls left of that tree. The plain tests at the end
// have no fixture, so they call the reset themselves before injecting failures or checking handle
// values.
class Menus : public ::testing::Test {
 protected:
  // The tests below rely on these positions: the bar has file_ at 0 and command 200 at 1; file_
  // has command 100 at 0, the separator at 1, sub_ at 2 and command 101 at 3.
  void SetUp() override {
    winsys::test::Reset();
    bar_ = CreateMenu();
    file_ = CreatePopupMenu();
    sub_ = CreatePopupMenu();
    AppendMenuA(sub_, MF_STRING, 300, "Deep");
    AppendMenuA(file_, MF_STRING, 100, "&Open\tCtrl+O");
    AppendMenuA(file_, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub_), "&Recent");
    AppendMenuA(file_, MF_STRING | MF_CHECKED | MF_GRAYED, 101, "E&xit");
    AppendMenuA(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(file_), "&File");
    AppendMenuA(bar_, MF_STRING, 200, "&Help");
  }
  std::string Text(HMENU m, UINT pos) {
    char buf[100];
    GetMenuStringA(m, pos, buf, sizeof(buf), MF_BYPOSITION);
    return buf;
  }
  HMENU bar_, file_, sub_;
};

TEST_F(Menus, WalkByPosition) {
  EXPECT_EQ(GetMenuItemCount(bar_), 2);
  EXPECT_EQ(GetMenuItemCount(file_), 4);
  EXPECT_EQ(Text(bar_, 0), "&File");
  EXPECT_EQ(Text(file_, 0), "&Open\tCtrl+O");
  EXPECT_EQ(Text(file_, 1), "");
  EXPECT_EQ(GetSubMenu(bar_, 0), file_);
  EXPECT_EQ(GetSubMenu(bar_, 1), nullptr);
  EXPECT_EQ(GetSubMenu(file_, 2), sub_);
  EXPECT_EQ(GetMenuItemID(bar_, 0), 0xFFFFFFFFu);  // opens a popup
  EXPECT_EQ(GetMenuItemID(bar_, 1), 200u);
  EXPECT_EQ(GetMenuItemID(file_, 1), 0u);  // separator
  // Past the end of the four entries the result is the same as for a popup, so the id alone cannot
  // tell the two apart.
  EXPECT_EQ(GetMenuItemID(file_, 9), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuState(file_, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(file_, 3, MF_BYPOSITION), MF_CHECKED | MF_GRAYED);
  // A popup entry: the popup's entry count in the high byte.
  EXPECT_EQ(GetMenuState(bar_, 0, MF_BYPOSITION), (4u << 8) | MF_POPUP);
  // Zero would be a valid state, an enabled and unchecked string, so a missing entry gives all
  // bits set.
  EXPECT_EQ(GetMenuState(bar_, 7, MF_BYPOSITION), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuItemCount(nullptr), -1);
  // A short buffer is cut with a terminator.
  char small[4];
  // The count leaves out the terminator: four bytes hold three characters, and the ampersand is
  // one of them.
  EXPECT_EQ(GetMenuStringA(file_, 0, small, sizeof(small), MF_BYPOSITION), 3);
  EXPECT_STREQ(small, "&Op");
}

TEST_F(Menus, CheckAndGreyByCommandSearchSubPopupsAndByPosition) {
  struct Case {
    const char* name;
    UINT item;
    UINT by;
    HMENU holder;
    UINT position;
  };
  const Case cases[] = {
      {"top-level command", 200, MF_BYCOMMAND, nullptr, 1},
      {"in a popup", 100, MF_BYCOMMAND, nullptr, 0},
      {"two levels down", 300, MF_BYCOMMAND, nullptr, 0},
      {"by position", 0, MF_BYPOSITION, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Position 0 of the bar is a popup, so the positional case starts at file_, where it is
    // command 100. The command cases start at the bar, so 100 and 300 are found only by searching
    // its popups.
    HMENU menu = c.by == MF_BYPOSITION ? file_ : bar_;
    // Both setters return the state from before the call, so each line also proves what the one
    // before it did: setting the check returns unchecked, clearing it returns checked.
    EXPECT_EQ(CheckMenuItem(menu, c.item, c.by | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(menu, c.item, c.by | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(EnableMenuItem(menu, c.item, c.by | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
    EXPECT_EQ(GetMenuState(menu, c.item, c.by) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(menu, c.item, c.by | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
  }
  // An unknown entry gives all bits set from both calls; it reads as 0xFFFFFFFF or -1 because the
  // return types differ in sign.
  EXPECT_EQ(CheckMenuItem(bar_, 12345, MF_BYCOMMAND | MF_CHECKED), 0xFFFFFFFFu);
  EXPECT_EQ(EnableMenuItem(bar_, 12345, MF_BYCOMMAND | MF_GRAYED), -1);
  EXPECT_EQ(CheckMenuItem(file_, 99, MF_BYPOSITION | MF_CHECKED), 0xFFFFFFFFu);
}

TEST_F(Menus, DeleteDestroysAPopupAndRemoveKeepsIt) {
  // By command, the popup's handle standing for the id.
  EXPECT_TRUE(DeleteMenu(file_, static_cast<UINT>(reinterpret_cast<UINT_PTR>(sub_)), MF_BYCOMMAND));
  EXPECT_FALSE(IsMenu(sub_));
  EXPECT_EQ(GetMenuItemCount(file_), 3);
  // Removal only detaches the popup, so file_ stays a valid handle, and command 200 moves from
  // position 1 to 0.
  EXPECT_TRUE(RemoveMenu(bar_, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(file_));
  EXPECT_EQ(GetMenuItemCount(bar_), 1);
  EXPECT_EQ(GetMenuItemID(bar_, 0), 200u);
  EXPECT_FALSE(DeleteMenu(bar_, 5, MF_BYPOSITION));
  EXPECT_FALSE(RemoveMenu(bar_, 4242, MF_BYCOMMAND));
}

TEST_F(Menus, DestroyMenuDestroysAttachedPopups) {
  EXPECT_TRUE(DestroyMenu(bar_));
  EXPECT_FALSE(IsMenu(bar_));
  EXPECT_FALSE(IsMenu(file_));
  EXPECT_FALSE(IsMenu(sub_));
  EXPECT_FALSE(DestroyMenu(bar_));
  // A popup appended to two menus (shared) survives when removed first.
  HMENU a = CreateMenu(), shared = CreatePopupMenu();
  AppendMenuA(a, MF_POPUP, reinterpret_cast<UINT_PTR>(shared), "S");
  // Without this step destroying a would take the popup along, as it did with file_ and sub_
  // above.
  RemoveMenu(a, 0, MF_BYPOSITION);
  DestroyMenu(a);
  EXPECT_TRUE(IsMenu(shared));
}

TEST_F(Menus, InsertAndBadAppends) {
  // Inserting at 1 gives File, Edit, Help. Inserting 199 before command 200 then gives File, Edit,
  // View, Help, which puts View at position 2.
  EXPECT_TRUE(InsertMenuA(bar_, 1, MF_BYPOSITION | MF_STRING, 150, "&Edit"));
  EXPECT_EQ(GetMenuItemID(bar_, 1), 150u);
  EXPECT_TRUE(InsertMenuA(bar_, 200, MF_BYCOMMAND | MF_STRING, 199, "&View"));  // before command 200
  EXPECT_EQ(GetMenuItemID(bar_, 2), 199u);
  EXPECT_FALSE(AppendMenuA(bar_, MF_POPUP, 0x7777, "bad popup"));
  EXPECT_FALSE(AppendMenuA(bar_, MF_OWNERDRAW, 1, nullptr));
  EXPECT_FALSE(AppendMenuA(nullptr, MF_STRING, 1, "x"));
}

TEST_F(Menus, AcceleratorTablesCopyAndCount) {
  ACCEL in[3] = {{FVIRTKEY, VK_F1, 1}, {FVIRTKEY | FCONTROL, 'N', 2}, {0, 'q', 3}};
  HACCEL h = CreateAcceleratorTableA(in, 3);
  ASSERT_NE(h, nullptr);
  // Without a buffer the call returns the table's size. With one it copies no more than the given
  // count, here the first two of three in their original order.
  EXPECT_EQ(CopyAcceleratorTableA(h, nullptr, 0), 3);
  ACCEL out[2] = {};
  EXPECT_EQ(CopyAcceleratorTableA(h, out, 2), 2);
  EXPECT_EQ(out[1].key, 'N');
  EXPECT_EQ(out[1].cmd, 2);
  EXPECT_TRUE(DestroyAcceleratorTable(h));
  EXPECT_FALSE(DestroyAcceleratorTable(h));
  EXPECT_EQ(CreateAcceleratorTableA(in, 0), nullptr);
}

TEST_F(Menus, ResourcesAreFoundByName) {
  using winsys::MenuResourceItem;
  std::vector<MenuResourceItem> menu = {
      {"&Options",
       0,
       0,
       {{"&Pause\tP", 40002, MF_CHECKED, {}}, {"", 0, MF_SEPARATOR, {}}, {"&Step", 40003, MF_GRAYED, {}}}},
  };
  ASSERT_TRUE(winsys::RegisterMenuResource("MENU", menu));
  const ACCEL acc[] = {{FVIRTKEY, 'P', 40002}};
  ASSERT_TRUE(winsys::RegisterAcceleratorResource("ACCEL", acc));
  winsys::IconResource icon{2, 2, {1, 2, 3, 4}};
  ASSERT_TRUE(winsys::RegisterIconResource("ICO_QOR", icon));
  // A 2 by 2 icon needs four pixels, so one with a single pixel is refused at registration.
  EXPECT_FALSE(winsys::RegisterIconResource("BAD", winsys::IconResource{2, 2, {1}}));

  const HINSTANCE inst = GetModuleHandleA(nullptr);
  HMENU m = LoadMenuA(inst, "menu");  // names ignore case
  ASSERT_NE(m, nullptr);
  HMENU options = GetSubMenu(m, 0);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(GetMenuItemCount(options), 3);
  EXPECT_EQ(GetMenuState(options, 0, MF_BYPOSITION), MF_CHECKED);
  EXPECT_EQ(GetMenuState(options, 2, MF_BYPOSITION), MF_GRAYED);
  EXPECT_NE(LoadMenuA(inst, "MENU"), m);  // each load is a new menu
  HACCEL a = LoadAcceleratorsA(inst, "ACCEL");
  EXPECT_EQ(CopyAcceleratorTableA(a, nullptr, 0), 1);
  HICON i = LoadIconA(inst, "ICO_QOR");
  winsys::IconResource back;
  ASSERT_TRUE(winsys::GetIconImage(i, &back));
  EXPECT_EQ(back.pixels, icon.pixels);
  EXPECT_EQ(LoadIconA(inst, "NOPE"), nullptr);
  EXPECT_EQ(LoadIconA(nullptr, "ICO_QOR"), nullptr);  // a null instance names system icons only
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  winsys::ClearResources();
  EXPECT_EQ(LoadMenuA(inst, "MENU"), nullptr);
}

TEST(Faults, InjectedFailuresAreUsedUpInOrder) {
  winsys::test::Reset();
  // The count is the number of calls that fail: two return null and the third succeeds.
  winsys::test::InjectFault(winsys::test::Fault::CreatePopupMenu, 2);
  EXPECT_EQ(CreatePopupMenu(), nullptr);
  EXPECT_EQ(CreatePopupMenu(), nullptr);
  EXPECT_NE(CreatePopupMenu(), nullptr);
  EXPECT_NE(CreateMenu(), nullptr);
  // Without a count a single call fails, so the same creation succeeds when repeated.
  winsys::test::InjectFault(winsys::test::Fault::CreateWindow);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "F";
  ASSERT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(CreateWindowExA(0, "F", "", WS_POPUP, 0, 0, 9, 9, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_NE(CreateWindowExA(0, "F", "", WS_POPUP, 0, 0, 9, 9, nullptr, nullptr, nullptr, nullptr), nullptr);
  // With -1 the fault is still in force on the second call.
  winsys::test::InjectFault(winsys::test::Fault::CreateAcceleratorTable, -1);
  ACCEL a{FVIRTKEY, VK_F1, 1};
  EXPECT_EQ(CreateAcceleratorTableA(&a, 1), nullptr);
  EXPECT_EQ(CreateAcceleratorTableA(&a, 1), nullptr);
}

TEST(Handles, FitIn32Bits) {
  winsys::test::Reset();
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "H";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "H", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  // The icon survives the trip through SetClassLongA's LONG.
  SetClassLongA(w, GCL_HICON, static_cast<LONG>(reinterpret_cast<std::uintptr_t>(icon)));
  EXPECT_EQ(GetClassLongPtrA(w, GCL_HICON), reinterpret_cast<std::uintptr_t>(icon));
  for (const void* h : {static_cast<const void*>(w), static_cast<const void*>(icon),
                        static_cast<const void*>(CreateMenu())}) {
    // Below 0x80000000 the sign bit of a LONG is clear. A handle such as 0x80001234 would turn
    // negative in the cast above and could come back as 0xFFFFFFFF80001234 on a 64-bit build.
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(h), 0x80000000u);
  }
}

}  // namespace
