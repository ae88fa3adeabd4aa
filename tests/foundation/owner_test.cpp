#include "foundation/owner.h"

#include <gtest/gtest.h>

namespace pelmore {
namespace {

// PELMORE_OWNER comes from the environment of a root process: anything but two
// plain decimal ids must give no owner, never a wrong one (-1 would mean
// "unchanged" to chown, a wrapped value someone else).
TEST(Owner, ParsesOnlyTwoPlainIds) {
  struct Case {
    const char* Text;
    bool Valid;
    uid_t Uid;
    gid_t Gid;
  };
  const Case cases[] = {
      {"1000:1000", true, 1000, 1000},
      {"0:0", true, 0, 0},
      {"65534:100", true, 65534, 100},
      {"4294967294:7", true, 4294967294u, 7},
      {"4294967295:7", false, 0, 0},  // (uid_t)-1
      {"4294967296:7", false, 0, 0},
      {"1000", false, 0, 0},
      {"1000:", false, 0, 0},
      {":1000", false, 0, 0},
      {"", false, 0, 0},
      {"-1:5", false, 0, 0},
      {"+1:5", false, 0, 0},
      {" 1:5", false, 0, 0},
      {"1:5 ", false, 0, 0},
      {"1:5:6", false, 0, 0},
      {"1000:1000x", false, 0, 0},
      {"alice:users", false, 0, 0},
      {"0x10:1", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto owner = ParseOwner(c.Text);
    ASSERT_EQ(owner.has_value(), c.Valid);
    if (owner) {
      EXPECT_EQ(owner->Uid, c.Uid);
      EXPECT_EQ(owner->Gid, c.Gid);
    }
  }
}

}  // namespace
}  // namespace pelmore
