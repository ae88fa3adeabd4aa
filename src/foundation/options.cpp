/*
 * Keeps the program's one TOptions and moves it to and from a per-user store file.
 * LoadFromRegistry loads the file through TRegStore and reads each value under kOptionsKey in a
 * fixed order with TValueReader, which stops at the first mistyped value and reports it once.
 * SaveToRegistry first reloads the existing file so values it does not set survive, then
 * overwrites the known ones and writes the file in one go. TFontRecord keeps Size and Height in
 * step through MulDiv at the font's pixels per inch, and the options dialog is reached only
 * through a port the front end installs.
 */
#include "foundation/options.h"

#include <cmath>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "foundation/debuglog.h"
#include "foundation/host.h"
#include "foundation/regstore.h"

namespace pelmore {

namespace {

// The toolkit's MulDiv: a * b / c rounded half away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // A zero divisor yields -1 instead of dividing.
  if (c == 0) return -1;
  const double r = static_cast<double>(a) * b / c;
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int32_t>(r < 0 ? std::ceil(r - 0.5) : std::floor(r + 0.5));
}

// A zero or negative PixelsPerInch counts as 96, so the font conversions never divide by zero or
// flip sign.
int32_t Ppi(int32_t ppi) { return ppi > 0 ? ppi : 96; }

// Empty until SetOptionsDialogPort is called; Execute then answers false.
TOptionsDialogPort g_optionsPort;

// Reads the values of one key in order; the first failure is kept and ends
// every later read.
class TValueReader {
 public:
  TValueReader(const TRegStore& store, std::string key) : FStore(store), FKey(std::move(key)) {}

  bool Failed() const { return !FError.empty(); }
  const std::string& Error() const { return FError; }

  // Numbers and switches: a mistyped value ends the load. A missing one (a
  // file written by hand or by an older version) keeps the field as it is.
  bool DWord(const char* name, uint32_t& out) {
    if (Failed()) return false;
    const TRegValue* v = FStore.Find(FKey, name);
    // A missing value returns false without setting an error, so later reads still run.
    if (!v) return false;
    if (v->Type != TRegType::DWord) return Fail("Invalid data type for '%s'", name);
    out = v->DWord;
    return true;
  }
  bool Switch(const char* name, bool& field) {
    uint32_t v = 0;
    if (!DWord(name, v)) return false;
    field = v != 0;
    return true;
  }
  bool Integer(const char* name, int32_t& field) {
    uint32_t v = 0;
    if (!DWord(name, v)) return false;
    // The bits are reinterpreted, so a stored 0xFF000008 reads back as the negative
    // kWindowTextColor.
    field = static_cast<int32_t>(v);
    return true;
  }
  // Strings: missing keeps the field too; a stored empty string reads as empty.
  bool String(const char* name, std::string& out) {
    if (Failed()) return false;
    const TRegValue* v = FStore.Find(FKey, name);
    if (!v) return false;
    if (v->Type != TRegType::String) return Fail("Invalid data type for '%s'", name);
    out = v->Text;
    return true;
  }
  // Values added after the first stored form: missing keeps the field.
  bool OptionalDWord(const char* name, uint32_t& field) {
    if (Failed() || !FStore.Find(FKey, name)) return false;
    return DWord(name, field);
  }
  bool OptionalString(const char* name, std::string& field) {
    if (Failed() || !FStore.Find(FKey, name)) return false;
    return String(name, field);
  }

 private:
  bool Fail(const char* format, const char* name) {
    FError = format;
    // The format must contain "%s"; both callers pass one.
    FError.replace(FError.find("%s"), 2, name);
    return false;
  }

  const TRegStore& FStore;
  std::string FKey;
  std::string FError;
};

void ShowReadError(const std::string& message) {
  Host().MessageBox(TMsgKind::Error, TMsgButtons::OK, "Could not read from registry: " + message,
                    "Error");
}

}  // namespace

void TFontRecord::SetSize(int32_t points) {
  Size = points;
  // Example: 9 points at 96 ppi gives 9 * 96 / 72 = 12, so Height becomes -12, the default.
  Height = -MulDiv(points, Ppi(PixelsPerInch), 72);
}

void TFontRecord::SetHeight(int32_t height) {
  Height = height;
  // Example: a Height of -12 at 96 ppi gives -(-12 * 72 / 96) = 9 points.
  Size = -MulDiv(height, 72, Ppi(PixelsPerInch));
}

std::string OptionsStorePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME is used; an empty or relative one falls back to the home
  // folder.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Obermark/Tarnwick/1.8beta3.reg";
}

void TOptions::LoadFromRegistry() {
  const std::string path = OptionsStorePath();
  TRegStore store;
  std::string error;
  switch (store.Load(path, error)) {
    case TRegLoadResult::Missing: return;
    case TRegLoadResult::Corrupt:
    case TRegLoadResult::Unreadable:
      // The file is left alone: it is replaced only when the user saves.
      ShowReadError(error);
      return;
    case TRegLoadResult::Ok: break;
  }
  // A file without the options key also leaves every field at its current value.
  if (!store.HasKey(kOptionsKey)) return;

  TValueReader r(store, kOptionsKey);
  // Order matters: after the first failure every later read returns false, so the fields after a
  // bad value keep their current values and the error names only that first value.
  r.Switch("UseINT13", UseINT13);
  r.Switch("UseINT13EXT", UseINT13EXT);
  r.Switch("UseINT25", UseINT25);
  r.Switch("EnableWinErrorMsg", EnableWinErrorMsg);
  r.Switch("EnableCache", EnableCache);
  std::string fontName;
  // A stored empty font name keeps the current name.
  if (r.String("FileListFontName", fontName) && !fontName.empty()) FileListFont.Name = fontName;
  int32_t n = 0;
  // SetSize and then SetHeight both convert at the PixelsPerInch held before the stored one is
  // assigned, so the stored Height wins and Size is recomputed from it at that earlier resolution.
  if (r.Integer("FileListFontSize", n)) FileListFont.SetSize(n);
  if (r.Integer("FileListFontColor", n)) FileListFont.Color = n;
  if (r.Integer("FileListFontHeight", n)) FileListFont.SetHeight(n);
  if (r.Integer("FileListFontPixelsPerInch", n)) FileListFont.PixelsPerInch = n;
  r.Integer("LostDefaultSize", LostDefaultSize);
  r.String("DeletedCharAnsi", DeletedCharAnsi);
  r.String("DeletedCharMultibyte", DeletedCharMultibyte);
  r.Switch("DeletedUseMultiByte", DeletedUseMultiByte);
  r.Switch("FindLostFiles", FindLostFiles);
  r.OptionalDWord("OemCodePage", OemCodePage);
  // PicturePreview is a bool, so the value is read into a 32-bit temporary first.
  if (uint32_t v = 0; r.OptionalDWord("PicturePreview", v)) PicturePreview = v != 0;
  r.OptionalString("VendorWebHost", Vendor.WebHost);
  r.OptionalString("VendorSecondSite", Vendor.SecondSite);
  r.OptionalString("VendorQQ", Vendor.QQNumber);
  r.OptionalString("ServiceQQ", Vendor.ServiceQQNumber);
  r.OptionalString("ServicePhone", Vendor.ServicePhone);
  r.OptionalString("ChatHost", Vendor.ChatHost);
  r.OptionalString("MakerDetails", Vendor.MakerDetails);
  r.OptionalString("ProductPage1", Vendor.ProductPage1);
  r.OptionalString("ProductPage2", Vendor.ProductPage2);
  r.OptionalDWord("VendorFeedbackPort", Vendor.FeedbackPort);
  // A failure shows one box at the end, naming only the first bad value.
  if (r.Failed()) ShowReadError(r.Error());
}

void TOptions::SaveToRegistry() {
  const std::string path = OptionsStorePath();
  TRegStore store;
  std::string error;
  // Values the program does not know are kept; a damaged file is kept beside
  // the new one rather than lost.
  const TRegLoadResult loaded = store.Load(path, error);
  const std::string backup = loaded == TRegLoadResult::Corrupt ? ".bak" : "";
  const std::string key = kOptionsKey;
  auto sw = [&](const char* name, bool v) { store.SetDWord(key, name, v ? 1u : 0u); };
  // Negative values are stored as their 32-bit pattern, which Integer turns back into the same
  // number.
  auto num = [&](const char* name, int32_t v) { store.SetDWord(key, name, static_cast<uint32_t>(v)); };
  sw("UseINT13", UseINT13);
  sw("UseINT13EXT", UseINT13EXT);
  sw("UseINT25", UseINT25);
  sw("EnableWinErrorMsg", EnableWinErrorMsg);
  sw("EnableCache", EnableCache);
  store.SetString(key, "FileListFontName", FileListFont.Name);
  num("FileListFontSize", FileListFont.Size);
  num("FileListFontColor", FileListFont.Color);
  num("FileListFontHeight", FileListFont.Height);
  num("FileListFontPixelsPerInch", FileListFont.PixelsPerInch);
  num("LostDefaultSize", LostDefaultSize);
  store.SetString(key, "DeletedCharAnsi", DeletedCharAnsi);
  store.SetString(key, "DeletedCharMultibyte", DeletedCharMultibyte);
  sw("DeletedUseMultiByte", DeletedUseMultiByte);
  sw("FindLostFiles", FindLostFiles);
  store.SetDWord(key, "OemCodePage", OemCodePage);
  sw("PicturePreview", PicturePreview);
  // A store that could not be read is never saved, so that file is not replaced by one holding
  // only the values set here; that case shows the same error box as a failed save.
  if (loaded == TRegLoadResult::Unreadable || !store.Save(path, error, backup)) {
    // The whole file is written at once, so a failure fails at the first value.
    LogMessage("settings store: " + error, 1);
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK,
                      "Could not write to registry: Failed to set data for 'UseINT13'", "Error");
  }
}

bool TOptions::Execute() { return g_optionsPort ? g_optionsPort(*this) : false; }

void SetOptionsDialogPort(TOptionsDialogPort port) { g_optionsPort = std::move(port); }

TOptions& AppOptions() {
  // Built on the first call and shared by every caller afterwards.
  static TOptions options;
  return options;
}

}  // namespace pelmore
