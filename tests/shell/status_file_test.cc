// The status file's text and its atomic replacement: the time format under
// several zones, every field and its nulls parsed back with nlohmann, text that
// is not UTF-8, the failures of a replacement, a reader that never sees a
// partial file, and the once-only report of a failing status file.
#include "shell/status_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/atomic_file.h"
#include "support/files.h"
#include "support/odbc_test_env.h"

namespace shell {
namespace {

using nlohmann::json;
using testsupport::FilesIn;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A fresh directory named after the running test, so each test writes into a place of its own.
std::filesystem::path TestDir() {
  return testsupport::FreshDir(std::string("status-") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Sets TZ for the life of the object and restores the previous zone.
class ZoneScope {
 public:
  // Keeps the current TZ, if any, before replacing it. tzset makes the C library read the new zone
  // before any time is formatted.
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts back the saved zone, or unsets TZ if there was none before, so later tests format in the
  // original zone.
  ~ZoneScope() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was unset, which tells the destructor to unset it rather than set it.
  std::optional<std::string> saved_;
};

// A StatusClock time point at whole seconds since the epoch plus millis. For example, At(kMay31,
// 999) lies 999 ms after 14:03:07 UTC.
StatusClock::time_point At(std::time_t seconds, int millis = 0) {
  return StatusClock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

constexpr std::time_t kMay31 = 1717164187;  // 2024-05-31 14:03:07 UTC

TEST(StatusTimeTest, LocalTimeWithTheZoneOffsetInExtendedForm) {
  // POSIX zone strings: no time zone database needed; their offsets are west
  // of Greenwich positive, as POSIX writes them.
  struct Case {
    const char* zone;
    std::time_t when;
    const char* text;
  };
  // With the POSIX sign, IST-5:30 is east of Greenwich, so 14:03:07 UTC prints as 19:33:07+05:30.
  // NST3:30 is west, so it prints as 10:33:07-03:30.
  const Case cases[] = {
      {"UTC0", kMay31, "2024-05-31T14:03:07+00:00"},
      {"IST-5:30", kMay31, "2024-05-31T19:33:07+05:30"},
      {"NST3:30", kMay31, "2024-05-31T10:33:07-03:30"},
      // Across midnight and a year's end into the next day.
      {"XST-14", 1735653600, "2025-01-01T04:00:00+14:00"},  // 2024-12-31 14:00 UTC
      {"YST12", 1735653600, "2024-12-31T02:00:00-12:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    // The scope ends with each iteration, so every case starts from the zone in force before the
    // loop.
    ZoneScope zone(c.zone);
    EXPECT_EQ(FormatStatusTime(At(c.when, 999)), c.text) << "to the second, not rounded";
  }
}

// Sets every scalar field. Instance, the runs, the mail and the held orders keep their defaults,
// which the serializer writes as an empty string, nulls and an empty list.
ServiceStatus SampleStatus() {
  ServiceStatus status;
  status.version = "1.2.3";
  status.pid = 4242;
  status.started = At(kMay31);
  status.written = At(kMay31 + 60);
  status.face = "headless";
  status.company = "01";
  status.modality = "VENTA";
  status.monitoring = true;
  status.scheduler_activated = true;
  status.interval = 250;
  return status;
}

TEST(SerializeStatusTest, EveryFieldWithRunsNotYetHappenedAsNull) {
  ZoneScope zone("UTC0");
  const json doc = json::parse(SerializeStatus(SampleStatus()));
  // Runs and mail not yet recorded serialize as null. held_orders is always an object, with count
  // 0, an empty list and a null error.
  const json expected = {
      {"version", "1.2.3"},
      {"pid", 4242},
      {"started", "2024-05-31T14:03:07+00:00"},
      {"written", "2024-05-31T14:04:07+00:00"},
      {"face", "headless"},
      {"instance", ""},
      {"company", "01"},
      {"modality", "VENTA"},
      {"monitoring", true},
      {"scheduler", {{"activated", true}, {"interval_ticks", 250}}},
      {"last_export", nullptr},
      {"last_orders", nullptr},
      {"held_orders", {{"count", 0}, {"orders", json::array()}, {"error", nullptr}}},
      {"last_mail", nullptr},
  };
  EXPECT_EQ(doc, expected) << doc.dump(2);
}

TEST(SerializeStatusTest, LastMailTellsTransportRecipientsAndOutcome) {
  ZoneScope zone("UTC0");
  ServiceStatus status = SampleStatus();
  status.last_mail = MailRecord{At(kMay31), "smtp", {"a@example.com", "b@example.com"}, false,
                                "535 5.7.8 Authentication failed"};
  json doc = json::parse(SerializeStatus(status));
  EXPECT_EQ(doc["last_mail"], (json{{"at", "2024-05-31T14:03:07+00:00"},
                                    {"transport", "smtp"},
                                    {"recipients", {"a@example.com", "b@example.com"}},
                                    {"ok", false},
                                    {"error", "535 5.7.8 Authentication failed"}}))
      << doc.dump(2);
  // Once the mail succeeded, a cleared error is written as null rather than as an empty string.
  status.last_mail->ok = true;
  status.last_mail->error.clear();
  doc = json::parse(SerializeStatus(status));
  EXPECT_TRUE(doc["last_mail"]["ok"].get<bool>());
  EXPECT_TRUE(doc["last_mail"]["error"].is_null());
}

TEST(SerializeStatusTest, HeldOrdersAreListedWithTheirReasonAndSince) {
  ZoneScope zone("UTC0");
  ServiceStatus status = SampleStatus();
  orders::HeldOrder order;
  order.order_id = "PDA-V01-1";
  order.seller = "V01";
  order.customer = "C001";
  order.reason = "CHECK constraint";
  order.held_since = At(kMay31);
  order.last_tried = At(kMay31 + 600);
  status.held.orders = {order};
  status.held.error = "held orders record /x is unreadable";
  const json doc = json::parse(SerializeStatus(status));
  EXPECT_EQ(doc["held_orders"],
            (json{{"count", 1},
                  {"orders", json::array({{{"id", "PDA-V01-1"},
                                           {"seller", "V01"},
                                           {"customer", "C001"},
                                           {"reason", "CHECK constraint"},
                                           {"since", "2024-05-31T14:03:07+00:00"}}})},
                  {"error", "held orders record /x is unreadable"}}))
      << doc.dump(2);
}

TEST(SerializeStatusTest, RunsCarryTheirTimesProblemsAndSummaries) {
  ZoneScope zone("UTC0");
  ServiceStatus status = SampleStatus();
  ExportRunRecord exported;
  exported.started = At(kMay31, 250);
  exported.ended = At(kMay31 + 83, 1);  // 82.751 s later
  exported.problems = 2;
  exported.first_problem = "Problema -> timeout INSERT INTO [V].dbo.CLIENTES ...";
  exporter::ExportSummary summary;
  summary.batches = 32;
  summary.problems = 2;
  // Each pair gives a table's inserted and updated counts, as the expected tables object shows.
  summary.tables["ARTICULOS"] = {3, 2};
  summary.tables["CLIENTES"] = {0, 7};
  exported.summary = summary;
  status.last_export = exported;

  OrdersRunRecord imported;
  imported.started = At(kMay31 + 100);
  imported.ended = At(kMay31 + 100);
  // The three values become committed, orders and lines in the JSON.
  imported.summary = orders::ImportSummary{true, 4, 11};
  status.last_orders = imported;

  const json doc = json::parse(SerializeStatus(status));
  // The top-level counts are sums over the tables: 3+0 inserted and 2+7=9 updated. The started
  // time drops its 250 ms and prints :07, while the duration keeps them: 83.001 - 0.250 = 82.751.
  const json expected_export = {
      {"started", "2024-05-31T14:03:07+00:00"},
      {"ended", "2024-05-31T14:04:30+00:00"},
      {"duration_seconds", 82.751},
      {"problems", 2},
      {"first_problem", "Problema -> timeout INSERT INTO [V].dbo.CLIENTES ..."},
      {"batches", 32},
      {"inserted", 3},
      {"updated", 9},
      {"tables",
       {{"ARTICULOS", {{"inserted", 3}, {"updated", 2}}},
        {"CLIENTES", {{"inserted", 0}, {"updated", 7}}}}},
  };
  EXPECT_EQ(doc["last_export"], expected_export) << doc["last_export"].dump(2);
  // Equal start and end times give a duration of 0.0, and zero problems give a null first_problem.
  const json expected_orders = {
      {"started", "2024-05-31T14:04:47+00:00"},
      {"ended", "2024-05-31T14:04:47+00:00"},
      {"duration_seconds", 0.0},
      {"problems", 0},
      {"first_problem", nullptr},
      {"committed", true},
      {"orders", 4},
      {"lines", 11},
  };
  EXPECT_EQ(doc["last_orders"], expected_orders) << doc["last_orders"].dump(2);
}

TEST(SerializeStatusTest, ARunWithoutASummaryHasNullCounts) {
  // A run that ended on an unexpected error answered "default": the counts
  // are unknown, not zero.
  ServiceStatus status = SampleStatus();
  ExportRunRecord exported;
  exported.problems = 1;
  exported.first_problem = "Problema -> out of memory";
  status.last_export = exported;
  OrdersRunRecord imported;
  imported.problems = 1;
  imported.first_problem = "Problema -> out of memory";
  status.last_orders = imported;

  const json doc = json::parse(SerializeStatus(status));
  // Each key must be present and null, not missing, so a reader can tell unknown counts apart from
  // a run that left no record.
  for (const char* key : {"batches", "inserted", "updated", "tables"}) {
    ASSERT_TRUE(doc["last_export"].contains(key)) << key;
    EXPECT_TRUE(doc["last_export"][key].is_null()) << key;
  }
  for (const char* key : {"committed", "orders", "lines"}) {
    ASSERT_TRUE(doc["last_orders"].contains(key)) << key;
    EXPECT_TRUE(doc["last_orders"][key].is_null()) << key;
  }
  EXPECT_EQ(doc["last_orders"]["first_problem"], "Problema -> out of memory");
}

TEST(SerializeStatusTest, TextThatIsNotUtf8StillGivesValidJson) {
  // A driver's message in Windows-1252 ("Conexión" with a lone 0xF3 byte) and
  // a company code with a control character and quotes.
  ServiceStatus status = SampleStatus();
  // The quote and the 0x01 control character must come out escaped, since the parsed value has to
  // equal the original.
  status.company = "0\"1\x01";
  OrdersRunRecord imported;
  imported.problems = 1;
  imported.first_problem = "Problema -> Conexi\xF3n perdida";
  status.last_orders = imported;

  const std::string text = SerializeStatus(status);
  json doc;
  ASSERT_NO_THROW(doc = json::parse(text)) << text;
  // The invalid byte is replaced while the text around it is kept, so parsing succeeds.
  EXPECT_EQ(doc["last_orders"]["first_problem"], "Problema -> Conexi\xEF\xBF\xBDn perdida");
  EXPECT_EQ(doc["company"], "0\"1\x01");
  EXPECT_EQ(text.back(), '\n');
}

// A reader that keeps opening and parsing the file while it is rewritten
// many times, with documents of very different sizes, only ever sees one of
// the complete documents.
TEST(ReplaceFileAtomicallyTest, AReaderNeverSeesAPartialFile) {
  const auto path = TestDir() / "status.json";
  const std::string small = json{{"n", 0}}.dump() + "\n";
  // The large document is over 256 KiB, so a write that is not atomic would leave a torn file long
  // enough for the reader to catch it.
  const std::string large = json{{"n", 1}, {"pad", std::string(256 * 1024, 'p')}}.dump() + "\n";
  std::string error;
  // The file exists before the reader starts, so the reader's first read already finds one of the
  // two documents.
  ASSERT_TRUE(config::ReplaceFileAtomically(path, small, 0644, error)) << error;

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> bad{0};
  std::string first_bad;
  // The do-while reads at least once, so reads is above zero even if the writer finishes first.
  std::thread reader([&] {
    do {
      const std::string text = ReadFile(path);
      if (text != small && text != large) {
        // bad++ returns the earlier value, so only the first unexpected text is kept, cut to 200
        // characters.
        if (bad++ == 0) first_bad = text.substr(0, 200);
      } else if (!json::accept(text)) {
        ++bad;
      }
      ++reads;
    } while (writing.load());
  });
  int failed_writes = 0;
  for (int i = 0; i < 400; ++i) {
    // Alternating the two sizes makes every replacement change the file's length.
    const std::string& content = i % 2 == 0 ? large : small;
    if (!config::ReplaceFileAtomically(path, content, 0644, error)) ++failed_writes;
  }
  writing = false;
  reader.join();

  EXPECT_EQ(failed_writes, 0) << error;
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(bad.load(), 0) << "first partial read began: " << first_bad;
  // Only status.json is left in the directory, with no temporary file beside it.
  EXPECT_EQ(FilesIn(path.parent_path()), std::vector<std::string>{"status.json"});
}

TEST(StatusFileTest, AFailureIsReportedOnceUntilWritingWorksAgain) {
  const auto dir = TestDir();
  // A directory at the file's path makes every write fail until it is removed.
  std::filesystem::create_directory(dir / "status.json");
  std::ostringstream errors;
  StatusFile file(dir / "status.json", errors);
  const ServiceStatus status = SampleStatus();

  EXPECT_FALSE(file.Write(status));
  EXPECT_FALSE(file.Write(status));
  EXPECT_FALSE(file.Write(status));
  const std::string reported = errors.str();
  // Three failures in a row give a single line on the error stream.
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
  EXPECT_EQ(reported.rfind("quorix-velmora: status file " + (dir / "status.json").string() +
                               " not written",
                           0),
            0u)
      << reported;

  // Writable again: said once, and the file holds the status.
  std::filesystem::remove(dir / "status.json");
  // The error stream is emptied, so only what the next writes report is checked.
  errors.str("");
  EXPECT_TRUE(file.Write(status));
  // The second success adds nothing, so "written again" appears once.
  EXPECT_TRUE(file.Write(status));
  EXPECT_EQ(errors.str(), "quorix-velmora: status file " + (dir / "status.json").string() +
                              " written again\n");
  EXPECT_EQ(json::parse(ReadFile(dir / "status.json"))["pid"], 4242);

  // A new streak of failures is reported again.
  std::filesystem::remove(dir / "status.json");
  // Recreating the directory starts a new streak of failures, which must be reported afresh.
  std::filesystem::create_directory(dir / "status.json");
  errors.str("");
  EXPECT_FALSE(file.Write(status));
  EXPECT_NE(errors.str().find(" not written"), std::string::npos);
}

}  // namespace
}  // namespace shell
