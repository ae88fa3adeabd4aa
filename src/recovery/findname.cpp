/*
 * Runs a name search over a FAT volume through a dialog port. FindByName waits for Start, empties
 * "Searched", then walks the deleted view of "Deleted", then "Lost" and "Root", all sharing one
 * TFindWalk. MatchCallback tests each file or folder's fixed-up name against the wildcard pattern
 * and, on a match, reports it to the dialog and puts a copy into "Searched" and the optional hit
 * list. TFindModel is a port without a toolkit that is driven by OnShow and by message pumping.
 */
#include "recovery/findname.h"

#include <memory>
#include <string>
#include <vector>

#include "fatfs/diskfs.h"
#include "foundation/helpers.h"
#include "foundation/host.h"
#include "recovery/findmodel.h"

namespace pelmore {

// ---- the dialog's model ----------------------------------------------------------

namespace {
// Stays null until SetFindDialogPort is called, and FindByName refuses to run while it is null.
TFindDialogPort* g_findPort = nullptr;
// A model nobody works ends as if its end button was pressed.
constexpr uint32_t kMaxIdleRounds = 100000;
}  // namespace

void SetFindDialogPort(TFindDialogPort* port) { g_findPort = port; }
TFindDialogPort* FindDialogPort() { return g_findPort; }

// For example, "" gives "*", "abc" gives "*abc*", and "a.txt" stays "a.txt".
std::string PrepareFindPattern(const std::string& text) {
  if (text.empty()) return "*";
  if (text.find('.') == std::string::npos) return "*" + text + "*";
  return text;
}

// Every control is reset before OnShow runs, so a second search starts with an empty list and an
// enabled edit.
bool TFindModel::WaitForStart() {
  FCancelled = false;
  Started = false;
  ButtonStartEnabled = true;
  EditNameEnabled = true;
  EditNameInactive = false;
  ButtonCancelFocused = false;
  LabelScanning.clear();
  LabelHits.clear();
  ListBoxFound.clear();
  TopIndex = 0;
  Visible = true;
  if (OnShow) OnShow(*this);
  // If OnShow presses Start at once, the loop runs zero rounds. After 100000 rounds with neither
  // Start nor end pressed, the model counts as cancelled.
  for (uint32_t rounds = 0; !FCancelled && !Started; ++rounds) {
    if (rounds == kMaxIdleRounds) {
      FCancelled = true;
      break;
    }
    Host().ProcessMessages();
  }
  // After Start the dialog stays visible through the search, and Finish hides it.
  if (FCancelled) Visible = false;
  return Started;
}

void TFindModel::ButtonStartClick() {
  EditNameEnabled = false;
  EditNameInactive = true;
  ButtonStartEnabled = false;
  ButtonCancelFocused = true;
  FPattern = PrepareFindPattern(EditName);
  Started = true;
}

void TFindModel::AddHit(const std::string& name) {
  ListBoxFound.push_back(name);
  const int count = static_cast<int>(ListBoxFound.size());
  // Keeps the last five hits in view. With 7 hits, TopIndex becomes 2 and rows 2 to 6 show.
  if (count > 5) TopIndex = count - 5;
  LabelHits = std::to_string(count);
}

// ---- the search ----------------------------------------------------------------

namespace {

// Pending window messages are processed at most this often: doing it for every
// folder and hit made the search many times slower than the walk itself, while
// the dialog stays just as responsive at this rate.
constexpr uint32_t kMessageIntervalMs = 40;

struct TFindWalk {
  TFATdrive* Drive = nullptr;
  TFindDialogPort* Dialog = nullptr;
  std::string Pattern;
  bool DeletedWalk = false;  // user data 1: only deleted folders can match
  std::vector<TFindHit>* Hits = nullptr;
  uint32_t LastMessages = 0;
};

void ProcessMessagesDue(TFindWalk& walk) {
  const uint32_t now = Host().TickCount();
  // Unsigned subtraction keeps the interval right across a wrap of the tick counter.
  if (static_cast<uint32_t>(now - walk.LastMessages) < kMessageIntervalMs) return;
  Host().ProcessMessages();
  // The clock is read again after processing, so time spent handling messages does not count
  // toward the next interval.
  walk.LastMessages = Host().TickCount();
}

// Entries that are neither FAT files nor FAT folders are not copied and give no hit-list entry.
void AddCopy(TFindWalk& walk, TFSObject* entry, const std::string& folder) {
  TCustomDirectory& searched = *walk.Drive->SearchedDir;
  std::unique_ptr<TFSObject> copy;
  if (auto* file = dynamic_cast<TFATFile*>(entry)) {
    auto f = std::make_unique<TFATFile>();
    file->AssignTo(*f);
    f->Parent = &searched;
    copy = std::move(f);
  } else if (auto* dir = dynamic_cast<TFATDirectory*>(entry)) {
    auto d = std::make_unique<TFATDirectory>();
    dir->AssignTo(*d);
    d->Items = nullptr;  // shares no list: read again from the disk when opened
    d->Expanded = 0;
    d->Parent = &searched;
    copy = std::move(d);
  }
  if (!copy) return;
  // The raw pointer stays valid after the move, because ownership passes to Searched's item list.
  if (walk.Hits != nullptr) walk.Hits->push_back({copy.get(), folder});
  searched.Items->push_back(std::move(copy));
}

bool MatchCallback(TFSObject* entry, void* userData) {
  TFindWalk& walk = *static_cast<TFindWalk*>(userData);
  TFindDialogPort& dialog = *walk.Dialog;
  // Files are tested in every walk, live ones of the deleted view included. The deleted-only
  // filter applies to folders alone.
  if (auto* file = dynamic_cast<TFATFile*>(entry)) {
    const std::string folder = file->GetPath(nullptr);
    dialog.SetScanning(ShortenPath(folder, 30));
    const std::string name = FixDeletedName(file->Name);
    if (MatchWildcard(name, walk.Pattern, '?', false, '*')) {
      dialog.AddHit(name);
      AddCopy(walk, file, folder);
      ProcessMessagesDue(walk);
    }
  } else if (auto* dir = dynamic_cast<TFATDirectory*>(entry)) {
    dialog.SetScanning(ShortenPath(dir->GetPath(nullptr), 30));
    // In the deleted walk live folders are only passed through.
    if (!walk.DeletedWalk || (dir->Deleted & kEntryDeleted) != 0) {
      const std::string name = FixDeletedName(dir->Name);
      if (MatchWildcard(name, walk.Pattern, '?', false, '*')) {
        dialog.AddHit(name);
        // A folder without a parent is recorded with an empty folder path.
        AddCopy(walk, dir, dir->Parent != nullptr ? dir->Parent->GetPath(nullptr) : std::string());
      }
    }
    ProcessMessagesDue(walk);
  }
  // The result tells the walk whether the end button has not been pressed yet.
  return !dialog.Cancelled();
}

void Walk(TFindWalk& walk, TCustomDirectory* folder, bool deletedView, bool deletedOnly) {
  auto* dir = dynamic_cast<TFATDirectory*>(folder);
  if (dir == nullptr) return;
  // This is set on each call, so the deleted-folder filter applies only during the walk of
  // "Deleted".
  walk.DeletedWalk = deletedView;
  dir->ForEachEntry(&MatchCallback, deletedView, deletedOnly, true, &walk);
}

}  // namespace

bool FindByName(TFATdrive& drive, std::vector<TFindHit>* hits) {
  TFindDialogPort* dialog = FindDialogPort();
  // When it answers false here, "Searched" is left untouched.
  if (dialog == nullptr || drive.SearchedDir == nullptr) return false;
  if (!dialog->WaitForStart()) return false;

  TCustomDirectory& searched = *drive.SearchedDir;
  searched.ClearItems();
  // The list is created when absent, because AddCopy pushes into it without checking.
  if (searched.Items == nullptr) searched.Items = new TItemList();
  searched.Expanded = 0;

  TFindWalk walk;
  walk.Drive = &drive;
  walk.Dialog = dialog;
  walk.Pattern = dialog->Pattern();
  walk.Hits = hits;
  walk.LastMessages = Host().TickCount();
  Walk(walk, drive.DeletedDir, true, true);
  Walk(walk, drive.LostDir, false, false);
  Walk(walk, drive.RootDir, false, false);
  // Finish is reached after a cancelled search too, which still returns true.
  dialog->Finish();
  return true;
}

}  // namespace pelmore
