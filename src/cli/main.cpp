/*
 * The program's entry point. Global options are read up to the first word that is not an option;
 * that word names the command, and every word after it goes to the command's Run. Commands add
 * themselves to the list returned by Commands from static registrars in their own files. main also
 * answers "COMMAND --help", and installs an interrupt guard around the command so that an
 * interrupted run exits with 128 plus the signal number.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "fatfs/diskfs.h"
#include "foundation/helpers.h"
#include "foundation/helpfile.h"
#include "foundation/interrupt.h"

#ifndef PELMORE_VERSION
#define PELMORE_VERSION "0"
#endif

namespace cli {

// A function-local static is built on first use, so registrars in other files can add commands
// during static initialisation, before main runs.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "pelmore-cli: %s\n", message.c_str());
  return code;
}

}  // namespace cli

namespace {

void PrintHelp() {
  std::cout << "Usage: pelmore-cli [--image FILE]... [--images-only] [--win9x] [--debug] [--progress]\n"
               "                   [--codepage N]\n"
               "                   COMMAND [ARGS]\n"
               "Reads FAT12/16/32 volumes on disks and disk images, with their deleted entries,\n"
               "and saves files from them. The source is only ever read.\n\n"
               "Global options:\n"
               "  --image FILE    add a disk image file as a disk (may be repeated)\n"
               "  --images-only   list only the images given, not this machine's disks\n"
               "  --win9x         read through the emulated Windows 9x drivers\n"
               "  --debug         write the diagnostic log to stderr\n"
               "  --progress      draw progress on stderr even when it is not a terminal\n"
               "  --codepage N    read short names in code page N (437, 850, 852, 866, 932, 936,\n"
               "                  950, ...); a volume whose long names agree with their short\n"
               "                  names only in another code page is read in that one\n"
               "  --help, --version\n\n"
               "Commands:\n";
  // Sorts a copy, so the registry's own order is left unchanged.
  auto commands = cli::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const cli::Command& a, const cli::Command& b) { return a.Name < b.Name; });
  for (const auto& c : commands) {
    std::cout << "  " << c.Synopsis << "\n";
    if (!c.Help.empty()) std::cout << c.Help << "\n";
  }
  std::cout << "\nEvery command takes --help.\n"
               "Listings are tab-separated with one header line. In names, a tab is written \\t, a\n"
               "newline \\n, a carriage return \\r, a backslash \\\\ and any other control byte \\xNN\n"
               "(two hex digits); dates are YYYY-MM-DD HH:MM:SS, \"-\" when there is none.\n"
               "Exit codes: 0 success, 1 files skipped by the answers to questions, 64 usage,\n"
               "65 corrupt volume data, 66 missing input, 73 cannot create output, 74 I/O error\n"
               "(the worst wins: 74 over 65 over 73), 130/143 interrupted. Failures are listed on\n"
               "stderr with a summary line.\n";
  // An empty result is shown as "not installed".
  const std::string help = pelmore::FindHelpIndex(pelmore::ExecutableDir());
  std::cout << "\nHelp pages (recovery modes step by step, conditions, FAT choice, saving,\n"
               "lost volumes, device access rights): "
            << (help.empty() ? std::string("not installed") : help) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  cli::GlobalOptions options;
  cli::TChainedSearches chain;
  options.Chain = &chain;
  std::vector<std::string> rest;
  int i = 1;
  // Options are parsed only before the command name.
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return cli::kExitOk;
    } else if (arg == "--version") {
      std::cout << "pelmore-cli " PELMORE_VERSION "\n";
      return cli::kExitOk;
    } else if (arg == "--image") {
      if (i + 1 >= argc) return cli::Fail(cli::kExitUsage, "--image needs a file name");
      options.Images.push_back(argv[++i]);
    } else if (arg.rfind("--image=", 0) == 0) {
      // "--image=" is 8 characters long, so "--image=a.img" adds "a.img".
      options.Images.push_back(arg.substr(8));
    } else if (arg == "--images-only") {
      options.ImagesOnly = true;
    } else if (arg == "--win9x") {
      options.Win9x = true;
    } else if (arg == "--debug") {
      options.Debug = true;
    } else if (arg == "--progress") {
      options.Progress = true;
    } else if (arg == "--codepage" || arg.rfind("--codepage=", 0) == 0) {
      std::string value;
      if (arg == "--codepage") {
        if (i + 1 >= argc) return cli::Fail(cli::kExitUsage, "--codepage needs a number");
        value = argv[++i];
      } else {
        // "--codepage=" is 11 characters long, so "--codepage=850" gives "850".
        value = arg.substr(11);
      }
      uint32_t page = 0;
      // 0 is rejected because CodePage 0 means "use the setting".
      if (!pelmore::TryParseUInt32(value, page) || page == 0 || !pelmore::IsKnownCodePage(page))
        return cli::Fail(cli::kExitUsage, "--codepage: unknown code page '" + value + "'");
      options.CodePage = page;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return cli::Fail(cli::kExitUsage, "unknown option '" + arg + "' (see --help)");
    } else {
      break;
    }
  }
  if (i >= argc) return cli::Fail(cli::kExitUsage, "no command given (see --help)");
  const std::string name = argv[i++];
  for (; i < argc; ++i) rest.emplace_back(argv[i]);
  // If two commands share a name, the first one registered runs.
  for (const auto& c : cli::Commands()) {
    if (c.Name != name) continue;
    // "COMMAND --help" (before any "then") describes the command.
    for (const auto& a : rest) {
      // A --help after "then" belongs to a later command and is passed on to Run.
      if (a == "then") break;
      if (a == "--help" || a == "-h") {
        std::cout << "Usage: pelmore-cli [GLOBAL OPTIONS] " << c.Synopsis << "\n";
        if (!c.Help.empty()) std::cout << c.Help << "\n";
        return cli::kExitOk;
      }
    }
    const pelmore::TInterruptGuard interrupts;
    const int code = c.Run(options, rest);
    // An interrupt overrides the command's own exit code. Example: signal 2 gives 130, and signal
    // 15 gives 143.
    if (const int sig = pelmore::InterruptSignal()) {
      std::fprintf(stderr, "pelmore-cli: %s: interrupted\n", name.c_str());
      return 128 + sig;
    }
    return code;
  }
  // Reached only when no registered command has this name.
  return cli::Fail(cli::kExitUsage, "unknown command '" + name + "' (see --help)");
}
