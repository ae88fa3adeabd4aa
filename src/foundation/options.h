// The one settings object and its per-user store.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pelmore {

// The list font as the settings keep it; the desktop program turns it into
// its own font. Size and height describe the same thing at PixelsPerInch:
// setting one recomputes the other, as the toolkit's font object does.
struct TFontRecord {
  std::string Name = "Sans Serif";
  int32_t Size = 9;        // points
  int32_t Color = kWindowTextColor;
  int32_t Height = -12;    // negative: character height in pixels
  int32_t PixelsPerInch = 96;

  // The toolkit's colour values: 0x00BBGGRR, or a system colour with the top
  // byte 0xFF and the system colour index in the low byte.
  static constexpr int32_t kWindowTextColor = static_cast<int32_t>(0xFF000008u);

  void SetSize(int32_t points);   // height := -size * ppi / 72 (rounded)
  void SetHeight(int32_t height); // size := -height * 72 / ppi (rounded)
  bool operator==(const TFontRecord&) const = default;
};

// Addresses and details of the maker that the desktop program shows or opens.
// Neutral placeholders; a store may override them (they are never written back).
struct TVendorInfo {
  std::string WebHost = "www.example.com";
  std::string SecondSite = "http://www2.example.com/";
  std::string QQNumber = "10000";
  std::string ServiceQQNumber = "10001";
  std::string ServicePhone = "000-00000000";
  std::string ChatHost = "chat.example.com";
  std::string MakerDetails =
      "(c) 2004-2026 Example Maker\rExample Street 1, 00000 Example Town\rinfo@example.com";
  std::string ProductPage1 = "http://www.example.com/tarnwick/";
  std::string ProductPage2 = "http://www.example.org/tarnwick/";
  uint32_t FeedbackPort = 8080;  // of WebHost, for the feedback request
  bool operator==(const TVendorInfo&) const = default;
};

class TOptions {
 public:
  // Fields in declaration order, with their defaults.
  uint8_t LogLevel = 3;  // not stored
  bool UseINT13 = true;
  bool UseINT13EXT = true;
  bool UseINT25 = true;
  bool EnableWinErrorMsg = true;
  bool EnableCache = true;
  TFontRecord FileListFont;
  int32_t LostDefaultSize = 1474560;  // a 1.44 MB floppy
  std::string DeletedCharAnsi = "_";
  std::string DeletedCharMultibyte = "__";
  bool DeletedUseMultiByte = false;
  bool FindLostFiles = true;
  // Code page of short-name bytes above 0x7F (stored as "OemCodePage").
  uint32_t OemCodePage = 437;
  // The picture preview beside the entry list is shown (stored as "PicturePreview").
  bool PicturePreview = true;
  TVendorInfo Vendor;

  // Reads the store; a missing store changes nothing and shows nothing. The
  // first bad value ends the load with an error box naming it.
  void LoadFromRegistry();
  // Writes every stored field, creating the store; a failure is shown.
  void SaveToRegistry();
  // Runs the options dialog through the installed port; false without one.
  bool Execute();

  bool operator==(const TOptions&) const = default;
};

// The options dialog of the front end: fills itself from the object, and on
// OK copies its values back and answers true.
using TOptionsDialogPort = std::function<bool(TOptions&)>;
void SetOptionsDialogPort(TOptionsDialogPort port);

// The store file: $XDG_CONFIG_HOME/Obermark/Tarnwick/1.8beta3.reg
// ($HOME/.config when XDG_CONFIG_HOME is unset or empty).
std::string OptionsStorePath();
// The key the store file holds, as written in its section line.
inline constexpr const char* kOptionsKey = "HKEY_CURRENT_USER\\SOFTWARE\\Obermark\\Tarnwick\\1.8beta3";

// The program's one settings object.
TOptions& AppOptions();

}  // namespace pelmore
