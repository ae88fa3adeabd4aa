// The read-ahead cache behind TDevice::ReadSectors, and its calibration.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "storage_fixture.h"

namespace storagetest {
namespace {

using namespace pelmore;

class CacheTest : public StorageTest {
 protected:
  // A physical device over the pattern image at BIOS drive `drive`.
  std::unique_ptr<TDevice> MakeDevice(uint8_t drive, uint32_t sectors, uint32_t readAhead) {
    auto d = std::make_unique<TDevice>();
    d->Kind = kDeviceKindPhysical;
    d->DriveNumber = drive;
    d->TotalSectors = sectors;
    d->BytesPerSector = 512;
    d->ReadAhead = readAhead;
    d->SetCacheActive(true);
    return d;
  }
  void SetUp() override {
    StorageTest::SetUp();
    Add(PatternImage("a.img", 100));
    Add(PatternImage("b.img", 100));
    CacheEnabled = true;
  }
  // Reads and checks that every sector holds its own number.
  void ReadAndCheck(TDevice& d, uint32_t sector, uint16_t count) {
    std::vector<uint8_t> buf(static_cast<size_t>(count) * 512);
    ASSERT_TRUE(d.ReadSectors(sector, count, buf.data(), false));
    for (uint16_t i = 0; i < count; ++i) EXPECT_EQ(PatternWord(&buf[i * 512u]), sector + i) << "sector " << sector + i;
  }
  static std::vector<int> Ages() {
    std::vector<int> ages;
    for (const auto& s : ReadAheadSlots) ages.push_back(s.Age);
    return ages;
  }
};

TEST_F(CacheTest, FillServesLaterReadsAndAgesTheOtherSlots) {
  auto d = MakeDevice(128, 100, 8);
  TraceReads();
  ReadAndCheck(*d, 0, 1);
  ASSERT_EQ(Reads.size(), 1u);  // one fill of eight sectors
  EXPECT_EQ(Reads[0].Length, 8u * 512);
  for (uint32_t s = 1; s < 8; ++s) ReadAndCheck(*d, s, 1);
  EXPECT_EQ(Reads.size(), 1u);
  EXPECT_EQ(Ages(), (std::vector<int>{15, 0, 0, 0}));
  // A miss ages slot 0 in the first lookup and again in the lookup after the fill.
  ReadAndCheck(*d, 50, 1);
  EXPECT_EQ(Ages(), (std::vector<int>{13, 15, 0, 0}));
  EXPECT_EQ(ReadAheadSlots[1].LowSector, 50u);
  EXPECT_EQ(ReadAheadSlots[1].HighSector, 57u);
}

TEST_F(CacheTest, PartialHitIsServedOnceAndTheRestFromAFreshFill) {
  auto d = MakeDevice(128, 100, 8);
  ReadAndCheck(*d, 0, 1);  // slot 0: 0..7
  ReadAndCheck(*d, 8, 1);  // slot 1: 8..15
  TraceReads();
  // 6 and 7 come from slot 0; only one slot serves a lookup, so 8.. is filled
  // again although slot 1 holds it.
  ReadAndCheck(*d, 6, 4);
  ASSERT_EQ(Reads.size(), 1u);
  EXPECT_EQ(Reads[0].Position, 8u * 512);
  EXPECT_EQ(Reads[0].Length, 8u * 512);
}

TEST_F(CacheTest, RequestLongerThanTheFillReadsTheRemainderDirectly) {
  auto d = MakeDevice(128, 100, 8);
  TraceReads();
  ReadAndCheck(*d, 10, 20);
  ASSERT_EQ(Reads.size(), 2u);
  EXPECT_EQ(Reads[0].Position, 10u * 512);  // the fill
  EXPECT_EQ(Reads[0].Length, 8u * 512);
  EXPECT_EQ(Reads[1].Position, 18u * 512);  // the rest, straight from the disk
  EXPECT_EQ(Reads[1].Length, 12u * 512);
}

TEST_F(CacheTest, FillNearTheEndStopsAtTheLastSector) {
  auto d = MakeDevice(128, 100, 8);
  TraceReads();
  ReadAndCheck(*d, 97, 1);
  ASSERT_EQ(Reads.size(), 1u);
  EXPECT_EQ(Reads[0].Length, 3u * 512);
  EXPECT_EQ(ReadAheadSlots[0].HighSector, 99u);
  ReadAndCheck(*d, 99, 1);
  EXPECT_EQ(Reads.size(), 1u);
}

TEST_F(CacheTest, RefillChoosesTheYoungestSlotAndSlotZeroWhenAllAreFull) {
  auto d = MakeDevice(128, 100, 4);
  for (uint32_t s : {0u, 10u, 20u, 30u}) ReadAndCheck(*d, s, 1);
  const uint8_t ages[] = {15, 3, 3, 7};
  for (int i = 0; i < 4; ++i) ReadAheadSlots[i].Age = ages[i];
  ReadAndCheck(*d, 60, 1);
  EXPECT_EQ(ReadAheadSlots[1].LowSector, 60u);  // lowest age, lowest number
  for (auto& s : ReadAheadSlots) s.Age = 15;
  ReadAndCheck(*d, 80, 1);
  EXPECT_EQ(ReadAheadSlots[0].LowSector, 80u);
  EXPECT_EQ(ReadAheadSlots[0].Device, d.get());
}

TEST_F(CacheTest, NoCachingWhenSwitchedOffOrNotCalibrated) {
  struct Case {
    bool enabled;
    bool active;
    uint32_t readAhead;
  } cases[] = {{false, true, 8}, {true, false, 8}, {true, true, 0}};
  for (const auto& c : cases) {
    ResetReadAheadCache();
    CacheEnabled = c.enabled;
    auto d = MakeDevice(128, 100, c.readAhead);
    d->SetCacheActive(c.active);
    TraceReads();
    ReadAndCheck(*d, 5, 1);
    ReadAndCheck(*d, 5, 1);
    ASSERT_EQ(Reads.size(), 2u) << c.enabled << c.active << c.readAhead;
    EXPECT_EQ(Reads[0].Length, 512u);
    EXPECT_EQ(ReadAheadSlots[0].Device, nullptr);
  }
}

TEST_F(CacheTest, DestroyingADeviceEmptiesExactlyItsOwnSlots) {
  auto a = MakeDevice(128, 100, 4);
  auto b = MakeDevice(129, 100, 4);
  ReadAndCheck(*a, 0, 1);
  ReadAndCheck(*b, 0, 1);
  ReadAndCheck(*a, 50, 1);
  const auto before = Ages();
  a.reset();
  EXPECT_EQ(ReadAheadSlots[0].Device, nullptr);
  EXPECT_EQ(ReadAheadSlots[0].Age, 0);
  EXPECT_EQ(ReadAheadSlots[2].Device, nullptr);
  EXPECT_EQ(ReadAheadSlots[1].Device, b.get());
  EXPECT_EQ(ReadAheadSlots[1].Age, before[1]);
  TraceReads();
  ReadAndCheck(*b, 3, 1);  // still served from its slot
  EXPECT_TRUE(Reads.empty());
}

TEST_F(CacheTest, FailedFillFallsBackToADirectReadAndFailuresReadAsZeros) {
  auto d = MakeDevice(128, 100, 8);
  platform::InjectReadFault(Dir + "/a.img", 5);
  ReadAndCheck(*d, 0, 1);  // the fill over sector 5 fails, the direct read does not
  EXPECT_EQ(ReadAheadSlots[0].Device, nullptr);
  std::vector<uint8_t> buf(512, 0xAA);
  EXPECT_FALSE(d->ReadSectors(5, 1, buf.data(), false));
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 512);
}

// The view read hands out the slot's bytes when one slot holds the whole request,
// and the caller's buffer in every other case; both read and age as ReadSectors.
TEST_F(CacheTest, ViewReadPointsIntoTheSlotOnlyWhenOneSlotHoldsTheRequest) {
  auto d = MakeDevice(128, 100, 8);
  std::vector<uint8_t> scratch(8 * 512);
  bool ok = false;
  TraceReads();
  const uint8_t* v = d->ReadSectorsView(2, 3, scratch.data(), ok, false);  // a fill of 2..9
  ASSERT_TRUE(ok);
  EXPECT_EQ(v, ReadAheadSlots[0].Data);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(PatternWord(v + i * 512), 2 + i);
  EXPECT_EQ(Ages(), (std::vector<int>{15, 0, 0, 0}));
  EXPECT_EQ(d->ReadSectorsView(7, 1, scratch.data(), ok, false), ReadAheadSlots[0].Data + 5 * 512);
  EXPECT_EQ(Reads.size(), 1u);

  // Split over two slots: the first part is copied, so the whole goes to scratch.
  v = d->ReadSectorsView(8, 4, scratch.data(), ok, false);
  ASSERT_TRUE(ok);
  EXPECT_EQ(v, scratch.data());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(PatternWord(v + i * 512), 8 + i);
  EXPECT_EQ(ReadAheadSlots[1].LowSector, 10u);

  // Cache off, and a failed read: scratch, with zeros for the failure.
  d->SetCacheActive(false);
  EXPECT_EQ(d->ReadSectorsView(3, 1, scratch.data(), ok, false), scratch.data());
  EXPECT_TRUE(ok);
  EXPECT_EQ(PatternWord(scratch.data()), 3u);
  d->SetCacheActive(true);
  platform::InjectReadFault(Dir + "/a.img", 40);
  v = d->ReadSectorsView(40, 1, scratch.data(), ok, false);
  EXPECT_FALSE(ok);
  EXPECT_EQ(v, scratch.data());
  EXPECT_EQ(std::count(scratch.begin(), scratch.begin() + 512, 0), 512);
}

// The steady run is what view reads there would give, without a lookup; any read
// that may change the cache is counted, so that a run held by a caller ends.
TEST_F(CacheTest, SteadyRunIsWhatViewReadsGiveUntilTheCacheChanges) {
  auto d = MakeDevice(128, 100, 8);
  std::vector<uint8_t> scratch(512);
  bool ok = false;
  uint32_t last = 0;
  EXPECT_EQ(d->SteadyRun(2, last), nullptr);  // nothing read yet
  const uint8_t* v = d->ReadSectorsView(2, 1, scratch.data(), ok, false);  // a fill of 2..9
  ASSERT_TRUE(ok);
  ASSERT_EQ(d->SteadyRun(2, last), v);
  EXPECT_EQ(last, 9u);
  const auto ages = Ages();
  const uint64_t changes = detail::CacheChanges;
  for (uint32_t s = 3; s <= 9; ++s) {
    EXPECT_EQ(d->SteadyRun(s, last), v + (s - 2) * 512);
    EXPECT_EQ(d->ReadSectorsView(s, 1, scratch.data(), ok, false), v + (s - 2) * 512);
    EXPECT_EQ(PatternWord(v + (s - 2) * 512), s);
  }
  EXPECT_EQ(Ages(), ages);
  EXPECT_EQ(detail::CacheChanges, changes);  // steady reads change nothing
  EXPECT_EQ(d->SteadyRun(10, last), nullptr);
  ReadAndCheck(*d, 10, 1);  // a new fill
  EXPECT_NE(detail::CacheChanges, changes);
  d->SetCacheActive(false);
  EXPECT_EQ(d->SteadyRun(11, last), nullptr);
}

// Slots of one device may overlap; the lower-numbered slot serves the overlap even
// while a run is being read from the other one.
TEST_F(CacheTest, OverlappingSlotsServeFromTheLowerNumberedOne) {
  auto d = MakeDevice(128, 100, 40);
  ReadAndCheck(*d, 10, 1);                               // slot 0: 10..49
  ReadAndCheck(*d, 60, 1);                               // slot 1: 60..99
  for (uint32_t s = 61; s < 76; ++s) ReadAndCheck(*d, s, 1);
  ReadAndCheck(*d, 50, 1);                               // slot 0 again: 50..89
  ASSERT_EQ(ReadAheadSlots[0].LowSector, 50u);
  ASSERT_EQ(ReadAheadSlots[1].LowSector, 60u);
  for (int i = 0; i < 20; ++i) ReadAndCheck(*d, 95, 1);  // a steady run in slot 1
  EXPECT_EQ(Ages(), (std::vector<int>{0, 15, 0, 0}));
  ReadAndCheck(*d, 70, 1);                               // held by both: slot 0 serves
  EXPECT_EQ(Ages(), (std::vector<int>{1, 14, 0, 0}));
  ReadAndCheck(*d, 92, 1);
  EXPECT_EQ(Ages(), (std::vector<int>{0, 15, 0, 0}));
}

// The slot rules written out plainly (lookup, refill choice, fill length, ages),
// followed step by step next to the real cache over mixed reads of two devices:
// every slot's owner, range and age, the fills that reach the disk and the bytes
// handed out must agree after every request.
TEST_F(CacheTest, FollowsThePlainSlotRulesOverMixedReads) {
  struct ModelSlot {
    const TDevice* Device = nullptr;
    int Age = 0;
    uint32_t Low = 0, High = 0;
  };
  ModelSlot model[4];
  auto lookup = [&](const TDevice* d, uint32_t& sector, uint32_t& count) {
    bool hit = false, whole = false;
    for (auto& m : model) {
      if (!hit && m.Device == d && m.Low <= sector && sector <= m.High) {
        hit = true;
        m.Age = std::min(m.Age + 1, 15);
        const uint32_t n = std::min(count, m.High - sector + 1);
        if (n < count) {
          sector += n;
          count -= n;
        } else {
          whole = true;
        }
      } else {
        m.Age = std::max(m.Age - 1, 0);
      }
    }
    return whole;
  };
  auto modelRead = [&](const TDevice* d, uint32_t sector, uint32_t count, uint32_t total, uint32_t ahead) {
    if (lookup(d, sector, count)) return 0;
    int pick = 0;
    for (int i = 1; i < 4; ++i)
      if (model[i].Age < model[pick].Age) pick = i;
    const uint32_t n = sector + ahead > total ? total - sector : ahead;
    model[pick] = {d, 15, sector, sector + n - 1};
    return lookup(d, sector, count) ? 1 : 2;  // fills, plus a direct read of the rest
  };

  // Device a fills 40 sectors at a time: long enough for the other slots to age to 0
  // while one slot serves a run.
  auto a = MakeDevice(128, 100, 40);
  auto b = MakeDevice(129, 100, 5);
  std::mt19937 random(7);
  std::vector<uint8_t> scratch(16 * 512);
  for (int step = 0; step < 20000; ++step) {
    TDevice& d = random() % 4 == 0 ? *b : *a;
    // Mostly runs of single sectors going up, with jumps, longer requests and the
    // view reads of the scans among them.
    static uint32_t next[2] = {0, 0};
    uint32_t& cursor = next[&d == b.get()];
    if (random() % 32 == 0) cursor = random() % 100;
    if (random() % 32 == 0) cursor = cursor >= 20 ? cursor - random() % 20 : cursor;  // back a little
    const uint32_t sector = cursor;
    const uint32_t count = random() % 8 == 0 ? 1 + random() % std::min<uint32_t>(12, 100 - sector) : 1;
    cursor = (sector + 1) % 100;
    if (random() % 50 == 0) ReadAheadSlots[random() % 4].Age = static_cast<uint8_t>(random() % 16);
    for (int i = 0; i < 4; ++i) model[i].Age = ReadAheadSlots[i].Age;

    TraceReads();
    const int expectedReads = modelRead(&d, sector, count, 100, d.ReadAhead);
    bool ok = false;
    const uint8_t* bytes = random() % 2 ? d.ReadSectorsView(sector, static_cast<uint16_t>(count), scratch.data(), ok, false)
                                        : (ok = d.ReadSectors(sector, static_cast<uint16_t>(count), scratch.data(), false),
                                           scratch.data());
    ASSERT_TRUE(ok);
    ASSERT_EQ(static_cast<int>(Reads.size()), expectedReads) << "step " << step;
    for (uint32_t k = 0; k < count; ++k) ASSERT_EQ(PatternWord(bytes + k * 512), sector + k) << "step " << step;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(ReadAheadSlots[i].Device, model[i].Device) << "step " << step << " slot " << i;
      ASSERT_EQ(ReadAheadSlots[i].Age, model[i].Age) << "step " << step << " slot " << i;
      if (model[i].Device != nullptr) {
        ASSERT_EQ(ReadAheadSlots[i].LowSector, model[i].Low) << "step " << step << " slot " << i;
        ASSERT_EQ(ReadAheadSlots[i].HighSector, model[i].High) << "step " << step << " slot " << i;
      }
    }
  }
}

// Calibration: the clock moves with every read that reaches the image.
class CalibrateTest : public StorageTest {
 protected:
  uint32_t Calibrate(uint32_t msNumerator, uint32_t msDenominator, uint16_t bytesPerSector,
                     int faultySector = -1) {
    platform::ClearImageFiles();
    const std::string path = PatternImage("cal.img", 4096);
    Add(path);
    if (faultySector >= 0) platform::InjectReadFault(path, static_cast<uint64_t>(faultySector));
    TDevice d;
    d.Kind = kDeviceKindPhysical;
    d.DriveNumber = 128;
    d.TotalSectors = 4096;
    d.BytesPerSector = bytesPerSector;
    d.SetCacheActive(true);
    uint32_t reads = 0;
    platform::SetReadTrace([&](const std::string&, uint64_t, size_t) {
      // The first read comes before the window opens.
      HostScript.Now = 1000 + (reads == 0 ? 0 : reads * msNumerator / msDenominator);
      ++reads;
    });
    HostScript.Now = 1000;
    CacheEnabled = true;
    d.CalibrateReadAhead();
    platform::SetReadTrace({});
    EXPECT_FALSE(d.CacheActive);
    return d.ReadAhead;
  }
};

TEST_F(CalibrateTest, ReadAheadIsTenTimesTheReadsOfTheWindowWithinTwoMegabytes) {
  EXPECT_EQ(Calibrate(100, 1, 512), 1u);    // one read fills the window
  EXPECT_EQ(Calibrate(10, 3, 512), 300u);   // 30 reads
  EXPECT_EQ(Calibrate(0, 1, 512), 4096u);   // fast: capped at 2 MB of 512-byte sectors
  EXPECT_EQ(Calibrate(0, 1, 2048), 1024u);  // and of 2048-byte sectors
  EXPECT_EQ(Calibrate(1, 1, 512, 10), 0u);  // a read error in the window
  EXPECT_EQ(Calibrate(1, 1, 512, 0), 0u);   // the first sector cannot be read
}

TEST_F(CalibrateTest, SmallDeviceIsNeverCached) {
  Add(PatternImage("small.img", 2047));
  TDevice d;
  d.Kind = kDeviceKindPhysical;
  d.DriveNumber = 128;
  d.TotalSectors = 2047;
  d.BytesPerSector = 512;
  TraceReads();
  d.CalibrateReadAhead();
  EXPECT_EQ(d.ReadAhead, 0u);
  EXPECT_TRUE(Reads.empty());
  CacheEnabled = true;
  d.SetCacheActive(true);
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(d.ReadSectors(7, 1, buf.data(), false));
  ASSERT_EQ(Reads.size(), 1u);
  EXPECT_EQ(Reads[0].Length, 512u);
}

}  // namespace
}  // namespace storagetest
