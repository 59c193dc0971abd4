/*
 * Checks that Collect runs every collector into the record. The start time must be stamped before
 * the first collector runs and the end time after the last. An empty folder must still yield one
 * machine, and with no record only the two times are stamped. A replacement clock observes how far
 * collection has got each time the time is read.
 */
#include "hardware/CHWInfoManager.h"

#include <gtest/gtest.h>

#include "common/Clock.h"
#include "hardware/HardwareFolder.h"

namespace dornaset {
namespace {

using test::HardwareFolder;

// A clock that notes how far the collection had got each time it was asked.
class WatchingClock {
 public:
  // The clock reads the record by reference at each call and returns 1000 plus the number of
  // calls, so the first read gives 1001.
  explicit WatchingClock(const InventoryRecord& record) {
    SetClock([this, &record] {
      // Machines plus adapters: 0 before any collector has run, 2 once both the machine and the
      // adapter are in.
      seen_.push_back(record.machines.size() + record.networkAdapters.size());
      return static_cast<std::int64_t>(1000 + seen_.size());
    });
  }
  // Resetting on destruction keeps later tests from calling a lambda that points at this object
  // and its record. Copying is deleted because a copy would still feed the original's list.
  ~WatchingClock() { SetClock({}); }
  WatchingClock(const WatchingClock&) = delete;
  WatchingClock& operator=(const WatchingClock&) = delete;
  const std::vector<std::size_t>& seen() const { return seen_; }

 private:
  std::vector<std::size_t> seen_;
};

// One entry per source. The disk listing has one disk and one rom line, to give one physical disk
// and one optical drive; the adapter has an empty nic file but an address file.
HardwareFolder& FillEveryFile(HardwareFolder& folder) {
  return folder.With("dmidecode", "\tManufacturer: M\n")
      .With("hostname", "h.example\n")
      .With("os", "Gentoo Base System release 2.14\n")
      .With("cpu", "model name\t: P\n")
      .With("mem", "MemTotal: 1 kB\n")
      .With("physical_disk",
            "TYPE=\"disk\" MODEL=\"D\" SIZE=\"1\" KNAME=\"sda\"\n"
            "TYPE=\"rom\" MODEL=\"R\" SIZE=\"1\" KNAME=\"sr0\"\n")
      .With("logical_disk", "header\n/dev/sda1 ext4 1 2 3 4% /\n")
      .With("video", "00:02.0 VGA compatible controller: V\n")
      .With("nic_eth0", "")
      .With("ip_eth0", "inet 10.0.0.1/8 scope global\n");
}

TEST(CHWInfoManagerCollect, RunsEveryCollectorBetweenTheTwoTimes) {
  HardwareFolder folder;
  FillEveryFile(folder);
  WatchingClock clock(folder.record());
  folder.manager().Collect();

  const InventoryRecord& r = folder.record();
  EXPECT_EQ(r.machines.size(), 1u);
  EXPECT_EQ(r.processors.size(), 1u);
  EXPECT_EQ(r.memories.size(), 1u);
  EXPECT_EQ(r.physicalDisks.size(), 1u);
  EXPECT_EQ(r.logicalDisks.size(), 1u);
  EXPECT_EQ(r.opticalDrives.size(), 1u);
  EXPECT_EQ(r.videoControllers.size(), 1u);
  EXPECT_EQ(r.networkAdapters.size(), 1u);

  // The start is taken before the first collector (no machine yet), the end
  // after the last one (the adapter is there).
  ASSERT_GE(clock.seen().size(), 2u);
  EXPECT_EQ(clock.seen().front(), 0u);
  EXPECT_EQ(clock.seen().back(), 2u);
  // The first clock read is the start stamp, so it is 1001; the end stamp is the value of the last
  // read.
  EXPECT_EQ(folder.manager().Header().collectStartTime, 1001);
  EXPECT_EQ(folder.manager().Header().collectEndTime, 1000 + static_cast<std::int64_t>(clock.seen().size()));
}

TEST(CHWInfoManagerCollect, EmptyFolderStillGivesOneMachine) {
  test::ScopedTimeZone tz("Asia/Tokyo");
  HardwareFolder folder;
  folder.manager().Collect();
  const InventoryRecord& r = folder.record();
  ASSERT_EQ(r.machines.size(), 1u);
  // With no data, the install date is time zero shown in local time; at +9 hours this gives
  // 19700101090000.
  EXPECT_EQ(r.machines[0].osInstallDate, "19700101090000");
  EXPECT_TRUE(r.processors.empty() && r.memories.empty() && r.physicalDisks.empty() && r.logicalDisks.empty() &&
              r.opticalDrives.empty() && r.videoControllers.empty() && r.networkAdapters.empty());
}

TEST(CHWInfoManagerCollect, WithoutARecordOnlyStampsTheTimes) {
  test::ScopedClock clock(77);
  test::TempDir dir;
  // A null record: Collect still has to stamp the header times without touching any collector
  // output.
  CHWInfoManager manager(dir.path(), dir.path(), nullptr);
  manager.Collect();
  EXPECT_EQ(manager.Header().collectStartTime, 77);
  EXPECT_EQ(manager.Header().collectEndTime, 77);
}

}  // namespace
}  // namespace dornaset
