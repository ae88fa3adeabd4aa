/*
 * Tests the find-by-name search on a small FAT16 volume with live and deleted entries. TFindScript
 * installs a scripted dialog as the find port and plays the user's part, typing a pattern and
 * pressing Start or the end button. Each search yields hits that HitPaths turns into "Folder\name"
 * strings for comparison. The tests also check that the hit copies are placed under the drive's
 * SearchedDir and that the dialog is hidden afterwards.
 */
#include "recovery/findname.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "recovery/findmodel.h"
#include "recovery_fixture.h"

using namespace pelmore;
using namespace recovery_test;

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The dialog as a user works it: types the text and presses Start (or the end
// button) when it is shown.
struct TFindScript {
  // The lambda captures text and start by value. The port holds the address of the member Dialog,
  // so the script must outlive the FindByName call it drives.
  explicit TFindScript(std::string text, bool start = true) {
    Dialog.OnShow = [text, start](TFindModel& d) {
      d.EditName = text;
      if (start) {
        d.ButtonStartClick();
      } else {
        d.ButtonCancelClick();
      }
    };
    SetFindDialogPort(&Dialog);
  }
  // Clearing the port on destruction means a later script in the same test can install its own
  // dialog without leaving the old pointer behind.
  ~TFindScript() { SetFindDialogPort(nullptr); }
  TFindModel Dialog;
};

// The search sees two live root files, a live folder with one live file, a deleted file inside
// that live folder, and a deleted folder whose file goes with it.
fatimg::Volume Sample() {
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 5000;
  fatimg::Volume vol(volParams);
  vol.AddFile("/README.TXT", Bytes("r"));
  vol.AddFile("/myreadme.doc", Bytes("m"));
  vol.AddFolder("/LIVEDIR");
  vol.AddFile("/LIVEDIR/KEEP.TXT", Bytes("k"));
  vol.AddFile("/LIVEDIR/DOCUMENT.TXT", Bytes("d"));
  vol.Delete("/LIVEDIR/DOCUMENT.TXT");
  vol.AddFolder("/GONEDIR");
  vol.AddFile("/GONEDIR/X.TXT", Bytes("x"));
  vol.Delete("/GONEDIR");
  return vol;
}

std::vector<std::string> HitPaths(const std::vector<TFindHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) {
    std::string name;
    // Folder copies get a trailing "/" so that a folder and a file with the same name can be told
    // apart in the expected lists.
    if (auto* f = dynamic_cast<TCustomFile*>(h.Copy)) name = f->Name;
    if (auto* d = dynamic_cast<TCustomDirectory*>(h.Copy)) name = d->Name + "/";
    // Deleted entries are listed with "_" in place of their first letter, as "_OCUMENT.TXT" below
    // shows.
    out.push_back(h.Folder + "\\" + FixDeletedName(name));
  }
  return out;
}

TEST(FindByName, PatternsAndTheThreeWalks) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Sample();
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));

  struct Case {
    const char* typed;
    std::vector<std::string> expected;
  };
  // "readme" is prepared as "*readme*", so it also matches myreadme.doc. "readme.*" is left as
  // typed, so a match must start with readme.
  const Case cases[] = {
      {"readme", {"Root\\README.TXT", "Root\\myreadme.doc"}},
      {"readme.*", {"Root\\README.TXT"}},
      // The deleted file under its displayed name, found in the deleted walk.
      {"_OC*", {"Deleted\\LIVEDIR\\_OCUMENT.TXT"}},
      // A live folder is a hit of the root walk only; the deleted one of the deleted walk.
      {"*DIR", {"Deleted\\_ONEDIR/", "Root\\LIVEDIR/"}},
  };
  for (const auto& c : cases) {
    TFindScript script(c.typed);
    std::vector<TFindHit> hits;
    ASSERT_TRUE(FindByName(drive, &hits)) << c.typed;
    EXPECT_EQ(HitPaths(hits), c.expected) << c.typed;
    EXPECT_EQ(script.Dialog.ListBoxFound.size(), c.expected.size());
    EXPECT_FALSE(script.Dialog.Visible);
    // The copies live in "Searched"; a folder copy is read again when opened.
    ASSERT_EQ(drive.SearchedDir->Items->size(), c.expected.size());
    for (const auto& h : hits) {
      if (auto* d = dynamic_cast<TCustomDirectory*>(h.Copy)) {
        EXPECT_EQ(d->Parent, drive.SearchedDir);
        EXPECT_EQ(d->Items, nullptr);
      }
      if (auto* f = dynamic_cast<TCustomFile*>(h.Copy)) {
        EXPECT_EQ(f->Parent, drive.SearchedDir);
      }
    }
  }
}

TEST(FindByName, EndBeforeStartChangesNothing) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Sample();
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  {
    TFindScript script("readme");
    ASSERT_TRUE(FindByName(drive));
  }
  TFindScript script("*", false);
  EXPECT_FALSE(FindByName(drive));
  // Pressing the end button returns false and leaves the hits of the previous search in Searched.
  EXPECT_EQ(Names(*drive.SearchedDir), (std::vector<std::string>{"README.TXT", "myreadme.doc"}));
  EXPECT_FALSE(script.Dialog.Visible);
}

TEST(FindDialog, StartPreparesThePatternAndHitsScroll) {
  const std::pair<std::string, std::string> patterns[] = {
      {"", "*"}, {"abc", "*abc*"}, {"*.txt", "*.txt"}, {"a.b", "a.b"}};
  // A bare word is wrapped in stars, and an empty entry becomes "*". Text that already holds "*"
  // or "." is kept as typed.
  for (const auto& [typed, prepared] : patterns) EXPECT_EQ(PrepareFindPattern(typed), prepared);

  TFindModel dialog;
  for (int i = 1; i <= 7; ++i) {
    dialog.AddHit("hit" + std::to_string(i));
    EXPECT_EQ(dialog.LabelHits, std::to_string(i));
    // The list keeps the newest hit in view among five rows. At the seventh hit TopIndex is 7 - 5
    // = 2.
    EXPECT_EQ(dialog.TopIndex, std::max(0, i - 5));
  }

  // An empty pattern finds every entry of the three walks.
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Sample();
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TFindScript script("");
  std::vector<TFindHit> hits;
  ASSERT_TRUE(FindByName(drive, &hits));
  EXPECT_EQ(HitPaths(hits),
            (std::vector<std::string>{"Deleted\\LIVEDIR\\_OCUMENT.TXT", "Deleted\\_ONEDIR/",
                                      "Deleted\\_ONEDIR\\_.TXT", "Root\\README.TXT", "Root\\myreadme.doc",
                                      "Root\\LIVEDIR/", "Root\\LIVEDIR\\KEEP.TXT"}));
  EXPECT_EQ(script.Dialog.TopIndex, 2);
  EXPECT_EQ(script.Dialog.LabelHits, "7");
}

}  // namespace
