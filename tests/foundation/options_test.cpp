/*
 * Tests how TOptions keeps its settings in a registry-export-style text file under
 * XDG_CONFIG_HOME. It covers the defaults, a save-and-load round trip, older and partial files, a
 * load that stops at the first value of the wrong type, a corrupt file that is reported and backed
 * up, and values that saving keeps although it does not know them. It also tests TRegStore's
 * parser directly. Each fixture test points XDG_CONFIG_HOME at a fresh temporary folder and
 * installs a TScriptedHost. Read and write errors therefore show up as recorded boxes in
 * HostScript.Boxes.
 */
#include "foundation/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/regstore.h"
#include "foundation/scriptedhost.h"

namespace pelmore {
namespace {

namespace fs = std::filesystem;

// Each test gets its own configuration folder and a host that records boxes.
class OptionsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "optionsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl;
    // Must be set before any Path() call, so that OptionsStorePath resolves inside this test's
    // folder; the 1 overwrites a value left by an earlier test.
    setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
    SetHost(&HostScript);
  }
  void TearDown() override {
    // The host is unhooked before HostScript is destroyed with the fixture, so later code never
    // reaches a destroyed host.
    SetHost(nullptr);
    fs::remove_all(Dir);
  }

  std::string Path() const { return OptionsStorePath(); }

  // Writes the header line, a blank line, the section for kOptionsKey and then the caller's value
  // lines; the parent folder is created first because a first start leaves none.
  void WriteStore(const std::string& values) {
    fs::create_directories(fs::path(Path()).parent_path());
    std::ofstream(Path()) << "Windows Registry Editor Version 5.00\n\n[" << kOptionsKey << "]\n"
                          << values;
  }

  std::string ReadStore() const {
    std::ifstream in(Path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The values of the stored form of every setting, as an older version wrote
  // them: FindLostFiles is appended by the tests that want it.
  static std::string FullValues() {
    // These are hex dwords: the size is 10, the colour 255, the height fffffff0 is -16 as a signed
    // 32-bit value, the pixels per inch are 120, and DeletedUseMultiByte is 2.
    return "\"UseINT13\"=dword:00000000\n"
           "\"UseINT13EXT\"=dword:00000001\n"
           "\"UseINT25\"=dword:00000000\n"
           "\"EnableWinErrorMsg\"=dword:00000000\n"
           "\"EnableCache\"=dword:00000000\n"
           "\"FileListFontName\"=\"Mono \\\"X\\\"\"\n"
           "\"FileListFontSize\"=dword:0000000a\n"
           "\"FileListFontColor\"=dword:000000ff\n"
           "\"FileListFontHeight\"=dword:fffffff0\n"
           "\"FileListFontPixelsPerInch\"=dword:00000078\n"
           "\"LostDefaultSize\"=dword:00000000\n"
           "\"DeletedCharAnsi\"=\"\"\n"
           "\"DeletedCharMultibyte\"=\"##\"\n"
           "\"DeletedUseMultiByte\"=dword:00000002\n";
  }

  std::string Dir;
  TScriptedHost HostScript;
};

TEST_F(OptionsStore, FirstStartKeepsDefaultsAndCreatesNothing) {
  TOptions o;
  o.LoadFromRegistry();
  EXPECT_EQ(o, TOptions());
  EXPECT_TRUE(HostScript.Boxes.empty());
  // Loading on a first start must not create the configuration folder.
  EXPECT_FALSE(fs::exists(Dir + "/Obermark"));
  EXPECT_EQ(Path(), Dir + "/Obermark/Tarnwick/1.8beta3.reg");
}

TEST_F(OptionsStore, DefaultsInDeclarationOrder) {
  TOptions o;
  EXPECT_EQ(o.LogLevel, 3);
  EXPECT_TRUE(o.UseINT13 && o.UseINT13EXT && o.UseINT25 && o.EnableWinErrorMsg && o.EnableCache);
  EXPECT_EQ(o.LostDefaultSize, 1474560);
  EXPECT_EQ(o.DeletedCharAnsi, "_");
  EXPECT_EQ(o.DeletedCharMultibyte, "__");
  EXPECT_FALSE(o.DeletedUseMultiByte);
  EXPECT_TRUE(o.FindLostFiles);
  EXPECT_EQ(o.OemCodePage, 437u);
  EXPECT_NE(o.Vendor.WebHost.find("example.com"), std::string::npos);
}

TEST_F(OptionsStore, SaveThenLoadRoundTrips) {
  TOptions saved;
  saved.UseINT13 = false;
  saved.EnableCache = false;
  // The name holds quotes and a backslash, so saving must escape both for the load to return the
  // same string.
  saved.FileListFont.Name = "Mono \"Q\" \\ back";
  saved.FileListFont.SetSize(11);
  saved.FileListFont.Color = 0x00336699;
  // A negative value must survive the 32-bit dword form for the equality check below to pass.
  saved.LostDefaultSize = -5;
  saved.DeletedCharAnsi = "";
  saved.DeletedCharMultibyte = "\xE2\x80\xA0";
  saved.DeletedUseMultiByte = true;
  saved.FindLostFiles = false;
  saved.OemCodePage = 850;
  saved.SaveToRegistry();
  EXPECT_TRUE(HostScript.Boxes.empty());
  EXPECT_NE(ReadStore().find("\"UseINT13\"=dword:00000000"), std::string::npos);
  EXPECT_NE(ReadStore().find("\"DeletedCharAnsi\"=\"\""), std::string::npos);

  TOptions loaded;
  loaded.LoadFromRegistry();
  EXPECT_TRUE(HostScript.Boxes.empty());
  EXPECT_EQ(loaded, saved);
}

TEST_F(OptionsStore, OlderStoreWithoutFindLostFiles) {
  WriteStore(FullValues());
  TOptions o;
  o.LoadFromRegistry();
  // Everything up to DeletedUseMultiByte is loaded...
  EXPECT_FALSE(o.UseINT13);
  EXPECT_TRUE(o.UseINT13EXT);
  EXPECT_FALSE(o.EnableCache);
  EXPECT_EQ(o.FileListFont.Name, "Mono \"X\"");
  EXPECT_EQ(o.FileListFont.Color, 0xff);
  // The height comes after the size and decides it (at the old 96 ppi), the
  // pixels per inch are then taken unchanged.
  EXPECT_EQ(o.FileListFont.Height, -16);
  EXPECT_EQ(o.FileListFont.Size, 12);
  EXPECT_EQ(o.FileListFont.PixelsPerInch, 120);
  EXPECT_EQ(o.LostDefaultSize, 0);
  EXPECT_EQ(o.DeletedCharAnsi, "");
  EXPECT_EQ(o.DeletedCharMultibyte, "##");
  // Any nonzero dword loads as true.
  EXPECT_TRUE(o.DeletedUseMultiByte);  // stored as 2
  // ...FindLostFiles keeps its default, and an older file is no error.
  EXPECT_TRUE(o.FindLostFiles);
  EXPECT_TRUE(HostScript.Boxes.empty());

  // A switch stored as 2 is written back as 1.
  o.SaveToRegistry();
  EXPECT_NE(ReadStore().find("\"DeletedUseMultiByte\"=dword:00000001"), std::string::npos);
}

TEST_F(OptionsStore, WrongTypeEndsTheLoadThere) {
  // A string stands where a dword is expected, so the load stops here and UseINT25 keeps its
  // default.
  WriteStore("\"UseINT13\"=dword:00000000\n"
             "\"UseINT13EXT\"=\"yes\"\n"
             "\"UseINT25\"=dword:00000000\n");
  TOptions o;
  o.LoadFromRegistry();
  EXPECT_FALSE(o.UseINT13);
  EXPECT_TRUE(o.UseINT13EXT);
  EXPECT_TRUE(o.UseINT25);  // never reached
  ASSERT_EQ(HostScript.Boxes.size(), 1u);
  EXPECT_EQ(HostScript.Boxes[0].Text,
            "Could not read from registry: Invalid data type for 'UseINT13EXT'");

  // A string value of another type is wrong too; a missing string keeps its value.
  HostScript.Boxes.clear();
  std::string values = FullValues();
  values.replace(values.find("\"DeletedCharMultibyte\"=\"##\""), 26,
                 "\"DeletedCharMultibyte\"=hex:23,23");
  // Removes the whole DeletedCharAnsi line, 21 characters including its newline, so that string is
  // missing rather than empty.
  values.replace(values.find("\"DeletedCharAnsi\"=\"\"\n"), 21, "");
  WriteStore(values);
  TOptions p;
  p.LoadFromRegistry();
  // The missing string keeps its default "_"; the multibyte one keeps "__" because its hex type is
  // rejected.
  EXPECT_EQ(p.DeletedCharAnsi, "_");
  EXPECT_EQ(p.DeletedCharMultibyte, "__");
  ASSERT_EQ(HostScript.Boxes.size(), 1u);
  EXPECT_EQ(HostScript.Boxes[0].Text,
            "Could not read from registry: Invalid data type for 'DeletedCharMultibyte'");
}

TEST_F(OptionsStore, PartialStoreKeepsWhatItHasAndDefaultsTheRest) {
  // Each case: the values the file holds, and a check of the loaded object
  // against the defaults with the expected changes made.
  struct Case {
    const char* values;
    std::function<void(TOptions&)> expect;
  };
  const Case cases[] = {
      {"", [](TOptions&) {}},
      {"\"FindLostFiles\"=dword:00000000\n", [](TOptions& o) { o.FindLostFiles = false; }},
      {"\"UseINT25\"=dword:00000000\n\"LostDefaultSize\"=dword:00000200\n",
       [](TOptions& o) {
         o.UseINT25 = false;
         o.LostDefaultSize = 512;
       }},
      {"\"DeletedCharMultibyte\"=\"$$\"\n\"OemCodePage\"=dword:00000352\n",
       [](TOptions& o) {
         o.DeletedCharMultibyte = "$$";
         // The stored dword 00000352 is hex for 850.
         o.OemCodePage = 850;
       }},
      // Only the height of the font: it sets the size too.
      {"\"FileListFontHeight\"=dword:fffffff0\n", [](TOptions& o) { o.FileListFont.SetHeight(-16); }},
      {"\"DeletedCharAnsi\"=\"\"\n", [](TOptions& o) { o.DeletedCharAnsi.clear(); }},
  };
  // Each case rewrites the file and clears the boxes, so one case cannot affect the next.
  for (const Case& c : cases) {
    WriteStore(c.values);
    HostScript.Boxes.clear();
    TOptions loaded;
    loaded.LoadFromRegistry();
    // Starts from the defaults and applies the case's expected changes, so every untouched field
    // is also checked against its default.
    TOptions expected;
    c.expect(expected);
    EXPECT_EQ(loaded, expected) << c.values;
    EXPECT_TRUE(HostScript.Boxes.empty()) << c.values;
  }
}

TEST_F(OptionsStore, CorruptStoreIsReportedAndKeptUntilSave) {
  fs::create_directories(fs::path(Path()).parent_path());
  const std::string garbage = "Windows Registry Editor Version 5.00\n[x]\n\x01\x02 not a value\n";
  std::ofstream(Path()) << garbage;
  TOptions o;
  o.LoadFromRegistry();
  EXPECT_EQ(o, TOptions());
  ASSERT_EQ(HostScript.Boxes.size(), 1u);
  // An rfind at position 0 checks that the text starts with this prefix.
  EXPECT_EQ(HostScript.Boxes[0].Text.rfind("Could not read from registry: ", 0), 0u);
  EXPECT_NE(HostScript.Boxes[0].Text.find(Path()), std::string::npos);
  EXPECT_NE(HostScript.Boxes[0].Text.find("line 3"), std::string::npos);
  // A failed load leaves the damaged file exactly as it was.
  EXPECT_EQ(ReadStore(), garbage);

  // Saving writes a good store and keeps the damaged one beside it.
  o.SaveToRegistry();
  // The count stays at 1: the save itself reports nothing.
  EXPECT_EQ(HostScript.Boxes.size(), 1u);
  std::ifstream bak(Path() + ".bak");
  std::stringstream s;
  s << bak.rdbuf();
  EXPECT_EQ(s.str(), garbage);
  TOptions again;
  // Reloading the rewritten store raises no new box, which shows the saved file parses.
  again.LoadFromRegistry();
  EXPECT_EQ(HostScript.Boxes.size(), 1u);
}

TEST_F(OptionsStore, SaveKeepsValuesItDoesNotKnow) {
  // Custom's hex data is continued over a backslash line break; after the save it must appear on
  // one joined line.
  WriteStore(FullValues() + "\"Custom\"=hex:01,02,\\\n  03\n\"VendorWebHost\"=\"shop.example.net\"\n");
  TOptions o;
  o.LoadFromRegistry();
  o.SaveToRegistry();
  const std::string text = ReadStore();
  EXPECT_NE(text.find("\"Custom\"=hex:01,02,03"), std::string::npos);
  EXPECT_NE(text.find("\"VendorWebHost\"=\"shop.example.net\""), std::string::npos);
  // FindLostFiles was absent from the file, so its default of true is written.
  EXPECT_NE(text.find("\"FindLostFiles\"=dword:00000001"), std::string::npos);
}

TEST_F(OptionsStore, VendorDetailsComeFromTheStoreWhenPresent) {
  // VendorQQ fills Vendor.QQNumber, while vendor values missing from the file keep the TVendorInfo
  // defaults.
  WriteStore(FullValues() + "\"FindLostFiles\"=dword:00000000\n\"VendorQQ\"=\"42\"\n");
  TOptions o;
  o.LoadFromRegistry();
  EXPECT_TRUE(HostScript.Boxes.empty());
  EXPECT_FALSE(o.FindLostFiles);
  EXPECT_EQ(o.Vendor.QQNumber, "42");
  EXPECT_EQ(o.Vendor.WebHost, TVendorInfo().WebHost);
  EXPECT_EQ(o.OemCodePage, 437u);
}

TEST_F(OptionsStore, UnwritableStoreFailsAtTheFirstValue) {
  // A file where the folder should be: the key cannot be created.
  std::ofstream(Dir + "/Obermark") << "x";
  TOptions o;
  o.SaveToRegistry();
  ASSERT_EQ(HostScript.Boxes.size(), 1u);
  EXPECT_EQ(HostScript.Boxes[0].Text,
            "Could not write to registry: Failed to set data for 'UseINT13'");
}

TEST(OptionsFont, SizeAndHeightFollowEachOther) {
  TFontRecord f;
  // The height is minus the rounded Size * ppi / 72: 8 * 96 / 72 = 10.67 gives -11, and the other
  // way 16 * 72 / 96 = 12.
  f.PixelsPerInch = 96;
  f.SetSize(8);
  EXPECT_EQ(f.Height, -11);  // 10.67 rounds to 11
  f.SetHeight(-16);
  EXPECT_EQ(f.Size, 12);
  f.PixelsPerInch = 0;  // a damaged store must not divide by zero
  f.SetHeight(-16);
  EXPECT_EQ(f.Size, 12);
}

TEST(RegStore, ParsesTheExportFormat) {
  TRegStore store;
  std::string error;
  // The input has a UTF-8 byte order mark, CRLF line ends, a comment line, an unnamed default
  // value written as @, and two keys.
  ASSERT_TRUE(store.Parse("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                          "; comment\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=dword:0000002A\r\n"
                          "\"s\"=\"a\\\\b\"\r\n@=\"default\"\r\n[HKEY_CURRENT_USER\\B]\r\n"
                          "\"n\"=dword:1\r\n",
                          error))
      << error;
  // Key and value names match regardless of case.
  ASSERT_NE(store.Find("hkey_current_user\\a", "N"), nullptr);
  EXPECT_EQ(store.Find("HKEY_CURRENT_USER\\A", "n")->DWord, 42u);
  EXPECT_EQ(store.Find("HKEY_CURRENT_USER\\A", "s")->Text, "a\\b");
  EXPECT_EQ(store.Find("HKEY_CURRENT_USER\\B", "n")->DWord, 1u);
  // The @ value is found under the empty name.
  EXPECT_EQ(store.Find("HKEY_CURRENT_USER\\A", "")->Text, "default");

  const char* bad[] = {"\"n\"=dword:1\n",                       // outside a key
                       "[K]\n\"n\"=dword:123456789\n",          // nine digits
                       "[K]\n\"n\"=dword:xyz\n",
                       "[K]\n\"n\"=\"open\n",
                       "[K]\n\"n\"\n",
                       "[K]\nn=1\n",
                       "[K]\n\"n\"=qword:1\n"};
  // Each text must fail; the same store is reused, so an earlier success cannot mask a failure.
  for (const char* text : bad) EXPECT_FALSE(store.Parse(text, error)) << text;
}

}  // namespace
}  // namespace pelmore
