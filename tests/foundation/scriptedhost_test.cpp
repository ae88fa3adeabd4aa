/*
 * Tests TScriptedHost. Its queued answers are used in order; after that each button set gets its
 * default answer, or DefaultAnswer once that is set. Every box is recorded and moves Now forward
 * by BoxDelay. Calls to ProcessMessages and EnableMainWindow are counted, and TScopedHost installs
 * a host and later restores the default one.
 */
#include "foundation/scriptedhost.h"

#include <gtest/gtest.h>

namespace pelmore {
namespace {

TEST(ScriptedHost, ScriptThenDefaultAndRecord) {
  TScriptedHost host;
  // Until the end of the test, Host() returns host.
  TScopedHost scoped(host);
  host.Answer(TModalResult::Retry);
  host.Answer(TModalResult::All);
  host.BoxDelay = 120000;
  const uint32_t start = host.Now;
  EXPECT_EQ(Host().MessageBox(TMsgKind::Error, TMsgButtons::AbortRetryIgnore, "a", "c1"),
            TModalResult::Retry);
  EXPECT_EQ(Host().MessageBox(TMsgKind::Confirmation, TMsgButtons::YesNoAll, "b", ""),
            TModalResult::All);
  // Script used up: the safe answer of each button set.
  EXPECT_EQ(Host().MessageBox(TMsgKind::Warning, TMsgButtons::YesNo, "c", ""), TModalResult::No);
  EXPECT_EQ(Host().MessageBox(TMsgKind::Warning, TMsgButtons::OKCancel, "d", ""),
            TModalResult::Cancel);
  // Setting DefaultAnswer replaces the fallback of each button set.
  host.DefaultAnswer = TModalResult::Yes;
  EXPECT_EQ(Host().MessageBox(TMsgKind::Warning, TMsgButtons::YesNo, "e", ""), TModalResult::Yes);
  ASSERT_EQ(host.Boxes.size(), 5u);
  EXPECT_EQ(host.Boxes[0].Caption, "c1");
  EXPECT_EQ(host.Boxes[0].Buttons, TMsgButtons::AbortRetryIgnore);
  EXPECT_EQ(host.LastBox()->Text, "e");
  EXPECT_EQ(host.Now - start, 5u * 120000u);  // each box kept the user

  int pressed = 0;
  // The hook runs on each ProcessMessages call, in addition to the counter.
  host.OnProcessMessages = [&] { ++pressed; };
  Host().ProcessMessages();
  Host().EnableMainWindow(false);
  EXPECT_EQ(host.ProcessMessagesCount, 1u);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(host.EnableMainWindowCount, 1u);
  EXPECT_FALSE(host.MainWindowEnabled);
}

TEST(ScriptedHost, ScopeRestoresTheDefaultHost) {
  TScriptedHost host;
  {
    TScopedHost scoped(host);
    EXPECT_EQ(&Host(), &host);
  }
  // Once the scope has ended, Host() no longer returns the scripted host.
  EXPECT_NE(&Host(), &host);
}

}  // namespace
}  // namespace pelmore
