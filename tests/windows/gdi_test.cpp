/*
 * Creates real GDI objects and asks GDI itself whether the owner types release, hand over or
 * restore them. Each test keeps the raw handle beside its owner, because GetObjectType still
 * answers for it, with 0 once the object is deleted. Nested blocks decide when destructors run, so
 * the checks after a block see their effect.
 */
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <utility>

using namespace trevalo;

namespace {

TEST(GdiOwners, ReleaseInReverseOrderOfDeclaration) {
  MemoryDc outer(CreateCompatibleDC(nullptr));
  ASSERT_TRUE(outer);
  HGDIOBJ original = GetCurrentObject(outer.get(), OBJ_BITMAP);
  HBITMAP raw = nullptr;
  {
    GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(outer.get(), 8, 8));
    ASSERT_TRUE(bitmap);
    raw = bitmap.get();
    Selected selection(outer.get(), SelectObject(outer.get(), bitmap.get()));
    ASSERT_TRUE(selection.ok());
    EXPECT_EQ(GetCurrentObject(outer.get(), OBJ_BITMAP), raw);
  }
  // The selection was undone first, so the bitmap could really be deleted.
  EXPECT_EQ(GetCurrentObject(outer.get(), OBJ_BITMAP), original);
  EXPECT_EQ(GetObjectType(raw), 0u);
}

TEST(GdiOwners, MovingHandsOverWithoutDeleting) {
  GdiObject<HBRUSH> a(CreateSolidBrush(RGB(1, 2, 3)));
  HBRUSH raw = a.get();
  GdiObject<HBRUSH> b(std::move(a));
  // Reading a moved-from owner is intended: it must be empty, or the object would be deleted
  // twice.
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), raw);
  EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));
  GdiObject<HBRUSH> c;
  c = std::move(b);
  EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));
  c.reset();
  EXPECT_EQ(GetObjectType(raw), 0u);

  MemoryDc dc(CreateCompatibleDC(nullptr));
  HDC rawDc = dc.get();
  MemoryDc other(std::move(dc));
  EXPECT_FALSE(dc);
  EXPECT_EQ(GetObjectType(rawDc), static_cast<DWORD>(OBJ_MEMDC));
  other.reset();
  EXPECT_EQ(GetObjectType(rawDc), 0u);
}

TEST(GdiOwners, FailedSelectionHasNothingToUndo) {
  MemoryDc dc(CreateCompatibleDC(nullptr));
  HGDIOBJ font = GetCurrentObject(dc.get(), OBJ_FONT);
  {
    Selected none(dc.get(), nullptr);
    // SelectObject reports failure as null or, for regions, as HGDI_ERROR; neither may be selected
    // back.
    Selected error(dc.get(), HGDI_ERROR);
    EXPECT_FALSE(none.ok());
    EXPECT_FALSE(error.ok());
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), font);
}

TEST(GdiOwners, ReleasingKeepsTheLastError) {
  {
    GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(1, 2, 3)));
    MemoryDc dc(CreateCompatibleDC(nullptr));
    Selected selection(dc.get(), SelectObject(dc.get(), brush.get()));
    // Set last in the block, so the three destructors run after it.
    SetLastError(ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
