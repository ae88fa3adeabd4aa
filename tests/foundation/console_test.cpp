#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/consolehost.h"
#include "foundation/consoleprogress.h"
#include "foundation/scriptedhost.h"
#include "foundation/statusmodel.h"

namespace pelmore {
namespace {

std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// stdin for a scripted user; nullptr input means none at all.
struct Console {
  explicit Console(const char* input) {
    Out = std::tmpfile();
    In = std::tmpfile();
    if (input) std::fputs(input, In);
    std::rewind(In);
  }
  ~Console() {
    std::fclose(Out);
    std::fclose(In);
  }
  std::FILE* In;
  std::FILE* Out;
};

TEST(ConsoleHost, PresetAndSafeAnswersOffATerminal) {
  Console c("y\n");
  TConsoleHost host(c.In, c.Out, false);
  int before = 0;
  host.BeforeOutput = [&] { ++before; };
  struct Case {
    TMsgButtons buttons;
    TModalResult preset;
    TModalResult answer;
  } cases[] = {
      {TMsgButtons::OK, TModalResult::None, TModalResult::OK},
      {TMsgButtons::YesNoAll, TModalResult::None, TModalResult::No},
      {TMsgButtons::YesNoAll, TModalResult::All, TModalResult::All},
      {TMsgButtons::YesNoAll, TModalResult::Abort, TModalResult::No},  // not one of its buttons
      {TMsgButtons::YesNo, TModalResult::Yes, TModalResult::Yes},
      {TMsgButtons::AbortRetryIgnore, TModalResult::Abort, TModalResult::Abort},
      {TMsgButtons::AbortRetryIgnore, TModalResult::Ignore, TModalResult::Ignore},
      {TMsgButtons::OKCancel, TModalResult::None, TModalResult::Cancel},
  };
  for (const auto& k : cases) {
    host.Answers = {};
    host.Answers.YesNo = host.Answers.YesNoAll = host.Answers.OKCancel = TModalResult::None;
    host.Answers.AbortRetryIgnore = TModalResult::None;
    switch (k.buttons) {
      case TMsgButtons::YesNo: host.Answers.YesNo = k.preset; break;
      case TMsgButtons::YesNoAll: host.Answers.YesNoAll = k.preset; break;
      case TMsgButtons::AbortRetryIgnore: host.Answers.AbortRetryIgnore = k.preset; break;
      case TMsgButtons::OKCancel: host.Answers.OKCancel = k.preset; break;
      case TMsgButtons::OK: break;
    }
    EXPECT_EQ(host.MessageBox(TMsgKind::Confirmation, k.buttons, "q", ""), k.answer)
        << int(k.buttons) << " " << int(k.preset);
  }
  EXPECT_EQ(before, 6);  // the two questions with a fitting preset are not shown
  // Nothing was read from stdin off a terminal.
  EXPECT_EQ(std::fgetc(c.In), 'y');
  host.MessageBox(TMsgKind::Error, TMsgButtons::OK, "Read error\rsector 7", "Disk");
  EXPECT_NE(Contents(c.Out).find("error (Disk): Read error\nsector 7\n"), std::string::npos);
}

TEST(ConsoleHost, AsksOnATerminal) {
  {
    Console c("maybe\n  a\n");
    TConsoleHost host(c.In, c.Out, true);
    EXPECT_EQ(host.MessageBox(TMsgKind::Confirmation, TMsgButtons::YesNoAll, "Replace?", ""),
              TModalResult::All);
    const std::string out = Contents(c.Out);
    // Asked again after an answer that is none of the buttons.
    size_t prompts = 0;
    for (size_t p = 0; (p = out.find("[y]es / [n]o / [a]ll? ", p)) != std::string::npos; ++p)
      ++prompts;
    EXPECT_EQ(prompts, 2u);
  }
  {
    Console c("r\n");
    TConsoleHost host(c.In, c.Out, true);
    EXPECT_EQ(host.MessageBox(TMsgKind::Error, TMsgButtons::AbortRetryIgnore, "x", ""),
              TModalResult::Abort);  // preset answers without asking
    host.Answers.AbortRetryIgnore = TModalResult::None;
    EXPECT_EQ(host.MessageBox(TMsgKind::Error, TMsgButtons::AbortRetryIgnore, "x", ""),
              TModalResult::Retry);
    // End of input: the safe answer.
    EXPECT_EQ(host.MessageBox(TMsgKind::Error, TMsgButtons::AbortRetryIgnore, "x", ""),
              TModalResult::Abort);
  }
}

TEST(ConsoleHost, QuestionsAnsweredByOptionsAreNotPrinted) {
  Console c("");
  TConsoleHost host(c.In, c.Out, false);
  host.Answers.YesNoAll = TModalResult::All;
  EXPECT_EQ(host.MessageBox(TMsgKind::Confirmation, TMsgButtons::YesNoAll, "Replace?", ""),
            TModalResult::All);
  EXPECT_EQ(Contents(c.Out), "");
  // The read error box still tells what went wrong, with the prefix of its volume.
  host.Prefix = "volume 2: ";
  EXPECT_EQ(host.MessageBox(TMsgKind::Warning, TMsgButtons::AbortRetryIgnore, "bad", "x"),
            TModalResult::Abort);
  EXPECT_EQ(Contents(c.Out), "volume 2: warning (x): bad\n");
}

TEST(ConsoleHost, Policies) {
  EXPECT_EQ(ParseOverwritePolicy("ask"), TModalResult::None);
  EXPECT_EQ(ParseOverwritePolicy("all"), TModalResult::All);
  EXPECT_EQ(ParseOverwritePolicy("no"), TModalResult::No);
  EXPECT_FALSE(ParseOverwritePolicy("Yes").has_value());
  EXPECT_EQ(ParseReadErrorPolicy("ignore"), TModalResult::Ignore);
  EXPECT_FALSE(ParseReadErrorPolicy("").has_value());
}

TEST(ConsoleProgress, OneRefreshingLine) {
  TScriptedHost clock;
  TScopedHost scoped(clock);
  std::FILE* f = std::tmpfile();
  {
    TConsoleProgress view(f, true);
    view.Columns = 60;
    TStatusDialog dialog;
    dialog.SetView(&view);
    dialog.Setup("Searching lost data", "cluster 2", "", "found: 0", "", true, true);
    dialog.Total = 4;
    dialog.StepSize = 1;
    EXPECT_EQ(Contents(f), "");  // nothing before the dialog is shown
    dialog.Show();
    clock.Advance(1);
    dialog.Step();
    clock.Advance(1);
    dialog.Step();  // within the quiet time: not drawn
    const std::string shown = view.Render();
    EXPECT_LE(shown.size(), 60u);
    // Too long: the texts are cut, the bar stays whole.
    EXPECT_TRUE(shown.ends_with("| cluster 2 | [##########          ] 50%")) << shown;
    view.Columns = 200;
    EXPECT_EQ(view.Render(),
              "Searching lost data | cluster 2 | found: 0 [##########          ] 50%");
    dialog.Hide();
    const std::string out = Contents(f);
    EXPECT_EQ(out.find('\n'), std::string::npos);  // never leaves the line
    // Drawn when shown; the steps came within the quiet time.
    EXPECT_EQ(out.rfind("\r\033[KSearching lost data | cluster 2 | [                    ] 0%", 0),
              0u);
    EXPECT_EQ(out.find("50%"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), "\r\033[K");
    dialog.SetView(nullptr);
  }
  std::fclose(f);

  // Not a terminal and not forced: silent.
  std::FILE* g = std::tmpfile();
  {
    TConsoleProgress quiet(g, false);
    EXPECT_FALSE(quiet.Active());
    quiet.ShowDialog();
    quiet.SetCaption("x");
  }
  EXPECT_EQ(Contents(g), "");
  std::fclose(g);
}

}  // namespace
}  // namespace pelmore
