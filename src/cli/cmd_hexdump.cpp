// pelmore-cli hexdump: one file of a volume as hex-dump lines.
#include <cstdio>
#include <functional>

#include "cli/context.h"
#include "cli/volpath.h"

namespace cli {

// In cmd_cat.cpp: finds VOL PATH [--fat N] [--deleted] and streams the file's content.
int StreamFileCommand(const char* name, const GlobalOptions& options,
                      const std::vector<std::string>& args,
                      const std::function<bool(const uint8_t*, size_t)>& sink);

namespace {

using namespace pelmore;

// The diagnostic log's dump line with a wider offset and only printable
// characters in the last column, so that files above 64 KiB and terminals are safe.
class THexDumper {
 public:
  bool Add(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      Line[Fill++] = data[i];
      if (Fill == 16 && !Emit()) return false;
    }
    return true;
  }
  bool Finish() { return Fill == 0 || Emit(); }

 private:
  bool Emit() {
    static const char kDigits[] = "0123456789ABCDEF";
    char text[96];
    size_t n = static_cast<size_t>(std::snprintf(text, sizeof text, "%08Xh :", Offset));
    for (size_t i = 0; i < 16; ++i) {
      text[n++] = ' ';
      text[n++] = i < Fill ? kDigits[Line[i] >> 4] : ' ';
      text[n++] = i < Fill ? kDigits[Line[i] & 15] : ' ';
    }
    for (char c : {' ', ' ', ':', ' ', ' '}) text[n++] = c;
    for (size_t i = 0; i < Fill; ++i)
      text[n++] = (Line[i] >= 0x20 && Line[i] < 0x7F) ? static_cast<char>(Line[i]) : '.';
    text[n++] = '\n';
    Offset += static_cast<uint32_t>(Fill);
    Fill = 0;
    return std::fwrite(text, 1, n, stdout) == n;
  }

  uint8_t Line[16] = {};
  size_t Fill = 0;
  uint32_t Offset = 0;
};

int RunHexdump(const GlobalOptions& options, const std::vector<std::string>& args) {
  THexDumper dumper;
  int rc = StreamFileCommand("hexdump", options, args,
                             [&dumper](const uint8_t* data, size_t size) { return dumper.Add(data, size); });
  if ((!dumper.Finish() || std::fflush(stdout) != 0) && rc == kExitOk)
    rc = Fail(kExitIoErr, "cannot write to standard output");
  return rc;
}

CommandRegistrar registrar(
    {"hexdump", "hexdump VOL PATH [--fat N] [--deleted]",
     "      a file as hex-dump lines, 16 bytes each: the offset as eight upper-case hex digits\n"
     "      and \"h :\", each byte as a blank and two hex digits, \"  :  \", then the bytes as\n"
     "      characters (\".\" for bytes outside 0x20..0x7E). The last line may be shorter.\n"
     "      Finding the file and --fat as for cat.",
     RunHexdump});

}  // namespace
}  // namespace cli
