// The find dialog as the name search sees it. The desktop program draws its own
// dialog behind TFindDialogPort; TFindModel is the toolkit-free model of that
// dialog (pattern rule, hit list, labels) for the command line and the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelmore {

class TFindDialogPort {
 public:
  virtual ~TFindDialogPort() = default;
  // Shows the dialog without modality and waits for Start or the end button;
  // true for Start, after which Pattern() holds the prepared pattern.
  virtual bool WaitForStart() = 0;
  virtual std::string Pattern() const = 0;
  // The end button was pressed (polled during the search).
  virtual bool Cancelled() const = 0;
  virtual void SetScanning(const std::string& path) = 0;  // LabelScanning
  virtual void AddHit(const std::string& name) = 0;
  virtual void Finish() = 0;  // hides the dialog when the search ends
};

// Without a port the search does not start (FindByName answers false).
void SetFindDialogPort(TFindDialogPort* port);
TFindDialogPort* FindDialogPort();

// The pattern rule of the Start button: an empty text becomes "*", a text
// without "." is enclosed in "*" on both sides, anything else stays as typed.
std::string PrepareFindPattern(const std::string& text);

// The dialog's state without a toolkit. The user's actions are the public
// operations; OnShow runs when the dialog is shown (a script or the command line
// types the pattern and presses Start there).
class TFindModel : public TFindDialogPort {
 public:
  // Controls.
  std::string EditName;
  bool EditNameEnabled = true;
  bool EditNameInactive = false;  // drawn in the inactive-border colour
  bool ButtonStartEnabled = true;
  bool ButtonCancelFocused = false;
  std::string LabelScanning;
  std::string LabelHits;
  std::vector<std::string> ListBoxFound;
  int TopIndex = 0;
  bool Visible = false;

  // Fields.
  std::string FPattern;
  bool FCancelled = false;
  bool Started = false;

  std::function<void(TFindModel&)> OnShow;

  bool WaitForStart() override;
  std::string Pattern() const override { return FPattern; }
  bool Cancelled() const override { return FCancelled; }
  void SetScanning(const std::string& path) override { LabelScanning = path; }
  void AddHit(const std::string& name) override;
  void Finish() override { Visible = false; }

  void ButtonStartClick();
  void ButtonCancelClick() { FCancelled = true; }
};

}  // namespace pelmore
