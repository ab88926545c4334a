// The daily housekeeping: which files are records, which of them are old
// enough to go, and that the scheduler removes them at its first tick after
// midnight (on a scripted clock), once a day, through the service's wiring.
#include "shell/housekeeping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>

#include "platform/manual_timer.h"
#include "platform/recording_platform.h"
#include "shell/service_cycles.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

TEST(HousekeepingTest, RecordNames) {
  struct Case {
    const char* name;
    bool record;
  };
  for (const Case& c : std::vector<Case>{{"monitoreo_001.TXT", true},
                                         {"Monitoreo_012.txt", true},
                                         {"monitoreo_1234.TXT", true},
                                         {"monitoreo_.TXT", false},
                                         {"monitoreo_00a.TXT", false},
                                         {"monitoreo_001.TXT.bak", false},
                                         {"BodyHTML_20240131.html", true},
                                         {"BodyHTML_20240131_orders_090000_4242_1.html", true},
                                         {"bodyhtml_x.HTML", true},
                                         {"BodyHTML_.html", false},
                                         {"Log.txt", false},
                                         {"Error.log", false},
                                         {"status.json", false},
                                         {"Norvo2015.ini", false},
                                         {"sendmail.jar", false}}) {
    EXPECT_EQ(IsHousekeptRecord(c.name), c.record) << c.name;
  }
}

// A file of `name` in `dir` last written `age` before `now`.
void Aged(const fs::path& dir, const std::string& name, fs::file_time_type now, hours age) {
  testsupport::WriteFile(dir / name, "x");
  fs::last_write_time(dir / name, now - age);
}

TEST(HousekeepingTest, RemovesOnlyOldRecords) {
  const fs::path dir = testsupport::FreshDir("housekeeping-old");
  const auto now = fs::file_time_type::clock::now();
  Aged(dir, "monitoreo_001.TXT", now, hours(24 * 31));
  Aged(dir, "BodyHTML_20240101_orders_090000_1_1.html", now, hours(24 * 30 + 1));
  Aged(dir, "monitoreo_002.TXT", now, hours(24 * 29));  // younger than 30 days
  Aged(dir, "BodyHTML_20240131_orders_090000_1_2.html", now, hours(1));
  Aged(dir, "Log.txt", now, hours(24 * 400));  // not a record
  Aged(dir, "Norvo2015.ini", now, hours(24 * 400));
  // Neither a folder nor a link is the service's record.
  fs::create_directory(dir / "monitoreo_003.TXT");
  fs::last_write_time(dir / "monitoreo_003.TXT", now - hours(24 * 90));
  Aged(dir, "kept.txt", now, hours(24 * 90));
  fs::create_symlink(dir / "kept.txt", dir / "monitoreo_004.TXT");

  // 0 keeps everything.
  EXPECT_EQ(RemoveOldRecords(dir, 0, now).removed, 0u);
  EXPECT_TRUE(fs::exists(dir / "monitoreo_001.TXT"));

  const HousekeepingResult result = RemoveOldRecords(dir, 30, now);
  EXPECT_EQ(result.removed, 2u);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_FALSE(fs::exists(dir / "monitoreo_001.TXT"));
  EXPECT_FALSE(fs::exists(dir / "BodyHTML_20240101_orders_090000_1_1.html"));
  for (const char* kept : {"monitoreo_002.TXT", "BodyHTML_20240131_orders_090000_1_2.html",
                           "Log.txt", "Norvo2015.ini", "monitoreo_003.TXT", "kept.txt"}) {
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "monitoreo_004.TXT"));

  // A folder that cannot be read is told, not fatal.
  const HousekeepingResult missing = RemoveOldRecords(dir / "absent", 30, now);
  EXPECT_EQ(missing.removed, 0u);
  ASSERT_EQ(missing.failures.size(), 1u);
}

// The service's wiring on a manual timer and a scripted clock, with cycles
// that never reach their threshold.
struct HousekeepingTickTest : ::testing::Test {
  HousekeepingTickTest() {
    ctx.ini.cRuta = dir.string() + "/";
    ctx.ini.cIniFile = "Norvo2015.ini";
    ctx.ini.cModalidad = "VENTA";
    ctx.ini.nLapso = 1000000;
    fs::create_directories(pages);
    cycles = std::make_unique<ServiceCycles>(ctx, "headless", journal);
    cycles->mail().SetDirectory(pages);
    CycleHooks given;
    given.switch_connection = [](db::Session& s) {
      s.OODBC = std::make_shared<testsupport::ScriptedConnection>();
    };
    given.clock = [this] { return clock; };
    scheduler = std::make_unique<CycleScheduler>(
        ctx,
        [this] {
          auto made = std::make_unique<ui::ManualTimer>();
          timer = made.get();
          return made;
        },
        cycles->Hooks(given));
    cycles->SetScheduler(scheduler.get());
  }
  ~HousekeepingTickTest() override { scheduler.reset(); }

  static std::tm At(int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = day;
    t.tm_yday = day - 1;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
  }

  fs::path dir = testsupport::FreshDir("housekeeping-tick");
  fs::path pages = dir / "pages";
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  ProcessContext ctx{platform, trace};
  std::ostringstream journal;
  std::unique_ptr<ServiceCycles> cycles;
  std::unique_ptr<CycleScheduler> scheduler;
  ui::ManualTimer* timer = nullptr;
  std::tm clock = At(1, 23, 58);
};

TEST_F(HousekeepingTickTest, OldRecordsGoAtTheFirstTickAfterMidnightOnly) {
  const auto now = fs::file_time_type::clock::now();
  ctx.ini.nDiasRegistros = 30;
  ASSERT_TRUE(scheduler->ACTIVAR());
  Aged(dir, "monitoreo_001.TXT", now, hours(24 * 40));
  Aged(pages, "BodyHTML_20240101_export_010000_1_1.html", now, hours(24 * 40));
  Aged(dir, "monitoreo_002.TXT", now, hours(24));

  // Before midnight: nothing goes.
  timer->Tick();
  clock = At(1, 23, 59);
  timer->Tick();
  EXPECT_TRUE(fs::exists(dir / "monitoreo_001.TXT"));
  EXPECT_EQ(journal.str(), "");

  // The first tick of the new day removes the old ones, in both folders.
  clock = At(2, 0, 0);
  timer->Tick();
  EXPECT_FALSE(fs::exists(dir / "monitoreo_001.TXT"));
  EXPECT_FALSE(fs::exists(pages / "BodyHTML_20240101_export_010000_1_1.html"));
  EXPECT_TRUE(fs::exists(dir / "monitoreo_002.TXT"));
  EXPECT_NE(journal.str().find("quorix-velmora: 1 trace files and problem pages older than 30 "
                               "days removed from"),
            std::string::npos)
      << journal.str();

  // Later ticks of that day leave a new old record alone until the next day.
  Aged(dir, "monitoreo_003.TXT", now, hours(24 * 40));
  clock = At(2, 0, 1);
  timer->Tick();
  clock = At(2, 13, 0);
  timer->Tick();
  EXPECT_TRUE(fs::exists(dir / "monitoreo_003.TXT"));
  clock = At(3, 0, 0);
  timer->Tick();
  EXPECT_FALSE(fs::exists(dir / "monitoreo_003.TXT"));
}

TEST_F(HousekeepingTickTest, ZeroDaysKeepsEverything) {
  const auto now = fs::file_time_type::clock::now();
  ctx.ini.nDiasRegistros = 0;
  ASSERT_TRUE(scheduler->ACTIVAR());
  Aged(dir, "monitoreo_001.TXT", now, hours(24 * 4000));
  clock = At(2, 0, 0);
  timer->Tick();
  EXPECT_TRUE(fs::exists(dir / "monitoreo_001.TXT"));
  EXPECT_EQ(journal.str(), "");
}

}  // namespace
}  // namespace shell
