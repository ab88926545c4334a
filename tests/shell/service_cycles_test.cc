// The cycle wiring both faces share, on a manual timer and the scripted
// database double: the status file after a publication and after every run,
// with the service's own export and order import producing the summaries;
// problems, rolled-back imports and runs ended by an unexpected error; and a
// status file that cannot be written, which never stops a run.
#include "shell/service_cycles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "config/error_handler.h"
#include "support/metrics_page.h"
#include "support/fake_transport.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"
#include "platform/manual_timer.h"
#include "platform/recording_platform.h"

namespace shell {
namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::ScriptedConnection;

struct ServiceCyclesTest : ::testing::Test {
  ServiceCyclesTest() {
    ctx.ini.cRuta = dir.string() + "/";
    ctx.ini.cIniFile = "Norvo2015.ini";  // absent: the default mail command
    ctx.ini.cModalidad = "VENTA";
    ctx.ini.nLapso = 1;
    ctx.ini.BaseDestino = "VELMORA";
    ctx.CNUMEROEMPRESA = "01";
    std::filesystem::create_directories(dir / "tmp");
    ctx.locals.SetDirectory(dir / "tmp");
    ctx.OODBC = db;
    // Built after start-up in the faces: it reads the program directory.
    cycles = std::make_unique<ServiceCycles>(ctx, "desktop", journal);
    given.switch_connection = [this](db::Session& s) { s.OODBC = db; };  // the double
    given.send_problems = [this](shell::CycleKind, const config::TInicio&, const ProblemList& problems) {
      mailed.push_back(problems);
    };
    config::SetErrorReportDirectory(dir);
    config::SetErrorDialog([this](const config::ErrorRecord&,
                                  const std::vector<config::StackFrame>&,
                                  const std::filesystem::path&) {
      return config::ErrorChoice::kDefault;
    });
  }
  ~ServiceCyclesTest() override {
    config::SetErrorDialog(nullptr);
    config::SetErrorReportDirectory({});
  }

  // The scheduler over the wiring's hooks (built from `given` as it stands).
  CycleScheduler& Scheduler() {
    CycleObservers observers;
    observers.exported = [this](const exporter::ExportSummary& s) { export_summary = s; };
    observers.imported = [this](const orders::ImportSummary& s) { import_summary = s; };
    scheduler = std::make_unique<CycleScheduler>(
        ctx,
        [this] {
          auto made = std::make_unique<ui::ManualTimer>();
          timer = made.get();
          return made;
        },
        cycles->Hooks(given, observers));
    cycles->SetScheduler(scheduler.get());
    return *scheduler;
  }
  json Status() const { return json::parse(ReadFile(dir / "status.json")); }

  std::filesystem::path dir = testsupport::FreshDir(
      std::string("cycles-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  ProcessContext ctx{platform, trace};
  std::shared_ptr<ScriptedConnection> db = std::make_shared<ScriptedConnection>();
  std::ostringstream journal;
  std::unique_ptr<ServiceCycles> cycles;
  CycleHooks given;
  std::unique_ptr<CycleScheduler> scheduler;
  ui::ManualTimer* timer = nullptr;
  std::vector<ProblemList> mailed;
  std::optional<exporter::ExportSummary> export_summary;
  std::optional<orders::ImportSummary> import_summary;
};

TEST_F(ServiceCyclesTest, PublishedStatusHasEveryFieldAndNoRunsYet) {
  CycleScheduler& s = Scheduler();
  EXPECT_FALSE(std::filesystem::exists(dir / "status.json")) << "nothing before publishing";
  cycles->PublishStatus();
  json status = Status();
  EXPECT_EQ(status["version"], QV_VERSION);
  EXPECT_EQ(status["pid"], static_cast<long>(::getpid()));
  EXPECT_EQ(status["started"], FormatStatusTime(ctx.started));
  EXPECT_TRUE(status["written"].is_string());
  EXPECT_EQ(status["face"], "desktop");
  EXPECT_EQ(status["instance"], "");
  EXPECT_EQ(status["company"], "01");
  EXPECT_EQ(status["modality"], "VENTA");
  EXPECT_EQ(status["monitoring"], false);
  EXPECT_EQ(status["scheduler"], (json{{"activated", false}, {"interval_ticks", 1}}));
  EXPECT_TRUE(status["last_export"].is_null());
  EXPECT_TRUE(status["last_orders"].is_null());
  EXPECT_EQ(status["held_orders"]["count"], 0);
  EXPECT_TRUE(status["last_mail"].is_null());
  EXPECT_EQ(status.size(), 14u) << status.dump(2);

  // The process's state is read afresh at each publication.
  ASSERT_TRUE(s.ACTIVAR());
  ctx.LMONITOREO = true;
  ctx.ini.nLapso = 250;
  cycles->PublishStatus();
  status = Status();
  EXPECT_EQ(status["monitoring"], true);
  EXPECT_EQ(status["scheduler"], (json{{"activated", true}, {"interval_ticks", 250}}));
}

TEST_F(ServiceCyclesTest, EachRunRewritesTheStatusWithItsOwnSummary) {
  db->OnRegex(R"(^INSERT INTO \S*PDAENCA)").Affects(2);
  db->OnRegex(R"(^INSERT INTO \S*PDADETA)").Affects(5);
  db->OnRegex(R"(^INSERT INTO \[VELMORA\]\.dbo\.ARTICULOS)").Affects(3);
  db->OnRegex(R"(^UPDATE \[VELMORA\]\.dbo\.ARTICULOS)").Affects(4);
  CycleScheduler& s = Scheduler();
  ASSERT_TRUE(s.ACTIVAR());

  // A tick's order import: the real import's counts; no export yet.
  timer->Tick();
  json status = Status();
  ASSERT_TRUE(import_summary.has_value());
  const json orders = status["last_orders"];
  EXPECT_EQ(orders["committed"], true);
  EXPECT_EQ(orders["orders"], 2);
  EXPECT_EQ(orders["lines"], 5);
  EXPECT_EQ(orders["problems"], 0);
  EXPECT_TRUE(orders["first_problem"].is_null());
  EXPECT_GE(orders["duration_seconds"].get<double>(), 0.0);
  EXPECT_TRUE(status["last_export"].is_null()) << "an export has not run yet";
  EXPECT_EQ(status["scheduler"]["activated"], true);

  // An export: the rows per destination table as its summary counted them.
  ASSERT_TRUE(s.RunOnce(CycleKind::kExport).ran);
  status = Status();
  ASSERT_TRUE(export_summary.has_value());
  ASSERT_GT(export_summary->tables.count("ARTICULOS"), 0u);
  const json exported = status["last_export"];
  json tables = json::object();
  for (const auto& [table, counts] : export_summary->tables) {
    tables[table] = {{"inserted", counts.inserted}, {"updated", counts.updated}};
  }
  EXPECT_EQ(exported["tables"], tables);
  EXPECT_GT(exported["tables"]["ARTICULOS"]["inserted"].get<long>(), 0);
  EXPECT_GT(exported["tables"]["ARTICULOS"]["updated"].get<long>(), 0);
  EXPECT_EQ(exported["inserted"], export_summary->inserted());
  EXPECT_EQ(exported["updated"], export_summary->updated());
  EXPECT_EQ(exported["batches"], export_summary->batches);
  EXPECT_EQ(exported["problems"], 0);
  EXPECT_EQ(status["last_orders"], orders) << "the order run is kept as it was";
  EXPECT_NE(journal.str().find(export_summary->Line() + "\n"), std::string::npos)
      << "the export's line still goes to the journal";
}

TEST_F(ServiceCyclesTest, ProblemsAndARolledBackImportAreCounted) {
  db->OnRegex(R"(^INSERT INTO \S*PDAENCA)").Fails("duplicate key");
  db->OnRegex(R"(^INSERT INTO \[VELMORA\]\.dbo\.ARTICULOS)").Fails("disk full");
  CycleScheduler& s = Scheduler();

  ASSERT_TRUE(s.RunOnce(CycleKind::kOrders).ran);
  json orders = Status()["last_orders"];
  EXPECT_EQ(orders["committed"], false);
  EXPECT_EQ(orders["orders"], 0);
  EXPECT_EQ(orders["problems"], 1);
  EXPECT_EQ(orders["first_problem"], "Problema -> duplicate key");

  ASSERT_TRUE(s.RunOnce(CycleKind::kExport).ran);
  const json exported = Status()["last_export"];
  ASSERT_EQ(mailed.size(), 2u);
  EXPECT_EQ(exported["problems"], mailed.back().size());
  EXPECT_EQ(exported["first_problem"], mailed.back().front());
  EXPECT_EQ(exported["first_problem"].get<std::string>().rfind("Problema -> disk full ", 0), 0u);

  // The next order run replaces the last one whole: no problems left over.
  db = std::make_shared<ScriptedConnection>();
  ctx.OODBC = db;
  ASSERT_TRUE(s.RunOnce(CycleKind::kOrders).ran);
  orders = Status()["last_orders"];
  EXPECT_EQ(orders["committed"], true);
  EXPECT_EQ(orders["problems"], 0);
  EXPECT_TRUE(orders["first_problem"].is_null());
}

TEST_F(ServiceCyclesTest, ARunEndedByAnUnexpectedErrorHasNoCounts) {
  // A real import first, so that a summary from an earlier run is at hand.
  CycleScheduler& first = Scheduler();
  ASSERT_TRUE(first.RunOnce(CycleKind::kOrders).ran);
  ASSERT_EQ(Status()["last_orders"]["committed"], true);

  // Then a cycle that throws; the error dialog answers "default".
  given.SECUENCIAPDA = [](db::Session&, config::TInicio&, ProblemList&) {
    throw std::runtime_error("out of memory");
  };
  CycleScheduler& s = Scheduler();
  ASSERT_TRUE(s.RunOnce(CycleKind::kOrders).ran);
  const json orders = Status()["last_orders"];
  EXPECT_EQ(orders["problems"], 1);
  EXPECT_EQ(orders["first_problem"], "Problema -> out of memory");
  for (const char* key : {"committed", "orders", "lines"}) {
    EXPECT_TRUE(orders[key].is_null()) << key << ": not the earlier run's value";
  }
}

TEST_F(ServiceCyclesTest, AStatusFileThatCannotBeWrittenNeverStopsARun) {
  // A directory where the file should be: even root cannot rename over it.
  std::filesystem::create_directory(dir / "status.json");
  db->OnRegex(R"(^INSERT INTO \S*PDAENCA)").Fails("duplicate key");
  CycleScheduler& s = Scheduler();
  cycles->PublishStatus();
  ASSERT_TRUE(s.ACTIVAR());
  for (int i = 0; i < 3; ++i) timer->Tick();

  EXPECT_EQ(mailed.size(), 3u) << "every run ran and mailed its problems";
  EXPECT_TRUE(timer->IsActive());
  const std::string text = journal.str();
  const std::string report =
      "quorix-velmora: status file " + (dir / "status.json").string() + " not written";
  size_t reports = 0;
  for (size_t at = text.find(report); at != std::string::npos; at = text.find(report, at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u) << "four failed writes, one report:\n" << text;
  EXPECT_NE(text.find("orders: 0 pedidos, 0 lineas, sin confirmar"), std::string::npos) << text;
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

using testsupport::FetchMetrics;

// The runs feed the metrics from the same records as the status file: runs by
// outcome, rows per destination table, orders and lines, problems, the last
// success; build information from the start.
TEST_F(ServiceCyclesTest, RunsFeedTheMetrics) {
  db->OnRegex(R"(^INSERT INTO \S*PDAENCA)").Affects(2);
  db->OnRegex(R"(^INSERT INTO \S*PDADETA)").Affects(5);
  db->OnRegex(R"(^INSERT INTO \[VELMORA\]\.dbo\.ARTICULOS)").Affects(3);
  db->OnRegex(R"(^UPDATE \[VELMORA\]\.dbo\.ARTICULOS)").Fails("disk full");
  CycleScheduler& s = Scheduler();
  std::string text = cycles->metrics().Text();
  EXPECT_NE(text.find("quorix_velmora_build_info{face=\"desktop\",version=\"" QV_VERSION
                      "\"} 1"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("quorix_velmora_runs_total{cycle=\"orders\",outcome=\"ok\"} 0"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("quorix_velmora_last_success_timestamp_seconds"), std::string::npos)
      << "no success before a run";

  ASSERT_TRUE(s.RunOnce(CycleKind::kOrders).ran);
  ASSERT_TRUE(s.RunOnce(CycleKind::kExport).ran);
  text = cycles->metrics().Text();
  for (const std::string& line : {
           std::string("quorix_velmora_runs_total{cycle=\"orders\",outcome=\"ok\"} 1"),
           std::string("quorix_velmora_runs_total{cycle=\"export\",outcome=\"problems\"} 1"),
           std::string("quorix_velmora_orders_imported_total 2"),
           std::string("quorix_velmora_order_lines_imported_total 5"),
           std::string("quorix_velmora_rows_inserted_total{table=\"ARTICULOS\"} 3"),
           std::string("quorix_velmora_problems_total{cycle=\"export\"} ") +
               std::to_string(mailed.back().size()),
           std::string("quorix_velmora_problems_total{cycle=\"orders\"} 0"),
       }) {
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
  }
  EXPECT_NE(text.find("quorix_velmora_last_success_timestamp_seconds{cycle=\"orders\"}"),
            std::string::npos);
  EXPECT_EQ(text.find("quorix_velmora_last_success_timestamp_seconds{cycle=\"export\"}"),
            std::string::npos)
      << "the export had problems";
  EXPECT_NE(text.find("quorix_velmora_last_run_duration_seconds{cycle=\"export\"}"),
            std::string::npos);
}

// The held orders of bases/held_orders.db reach the status file, the gauge
// and the desktop's observer, read afresh after each order run; a record that
// cannot be read is said once, in the journal and in the status, and the
// count last read stands.
TEST_F(ServiceCyclesTest, HeldOrdersReachStatusMetricsAndTheWindow) {
  ctx.DEFABASES = dir / "bases";
  cycles = std::make_unique<ServiceCycles>(ctx, "desktop", journal);
  orders::HeldOrders record(ctx.DEFABASES / orders::kHeldOrdersFileName);
  for (const char* id : {"P-1", "P-2"}) {
    orders::HeldOrder order;
    order.order_id = id;
    order.seller = "V01";
    order.customer = "C001";
    order.reason = "refused";
    ASSERT_TRUE(record.Hold(order, orders::HeldClock::now())) << record.error();
  }
  std::vector<std::size_t> told;
  CycleObservers observers;
  observers.held = [&told](std::size_t count) { told.push_back(count); };
  CycleScheduler s(ctx, [] { return std::make_unique<ui::ManualTimer>(); },
                   cycles->Hooks(given, observers));
  cycles->PublishStatus();
  json status = Status();
  EXPECT_EQ(status["held_orders"]["count"], 2);
  EXPECT_EQ(status["held_orders"]["orders"][1]["id"], "P-2");
  EXPECT_EQ(status["held_orders"]["orders"][1]["reason"], "refused");
  EXPECT_NE(cycles->metrics().Text().find("quorix_velmora_orders_held 2\n"), std::string::npos);

  ASSERT_TRUE(record.Release("P-1"));
  ASSERT_TRUE(s.RunOnce(CycleKind::kOrders).ran);
  EXPECT_EQ(told, std::vector<std::size_t>{1});
  EXPECT_EQ(Status()["held_orders"]["count"], 1);
  EXPECT_NE(cycles->metrics().Text().find("quorix_velmora_orders_held 1\n"), std::string::npos);

  testsupport::WriteFile(ctx.DEFABASES / orders::kHeldOrdersFileName, std::string(2048, 'x'));
  ASSERT_TRUE(s.RunOnce(CycleKind::kOrders).ran);
  ASSERT_TRUE(s.RunOnce(CycleKind::kOrders).ran);
  status = Status();
  EXPECT_EQ(status["held_orders"]["count"], 1);
  EXPECT_NE(status["held_orders"]["error"].get<std::string>().find("is unreadable"),
            std::string::npos);
  const std::string said = journal.str();
  const size_t first = said.find("held orders record ");
  ASSERT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("held orders record ", first + 1), std::string::npos) << said;
}

// With "Metricas" set the endpoint serves the page over HTTP; promtool (the
// Prometheus project's own checker) accepts it after a run.
TEST_F(ServiceCyclesTest, EndpointServesAPagePromtoolAccepts) {
  testsupport::WriteFile(dir / "Norvo2015.ini", "[OTROS]\r\nMetricas=127.0.0.1:0\r\n");
  cycles = std::make_unique<ServiceCycles>(ctx, "headless", journal);
  const int port = cycles->metrics().port();
  ASSERT_GT(port, 0) << journal.str();
  db->OnRegex(R"(^INSERT INTO \[VELMORA\]\.dbo\.ARTICULOS)").Affects(3);
  CycleScheduler& s = Scheduler();
  ASSERT_TRUE(s.RunOnce(CycleKind::kOrders).ran);
  ASSERT_TRUE(s.RunOnce(CycleKind::kExport).ran);

  const std::string page = FetchMetrics(port);
  EXPECT_NE(page.find("quorix_velmora_runs_total{cycle=\"export\",outcome=\"ok\"} 1"),
            std::string::npos)
      << page;
  if (::access("/usr/bin/promtool", X_OK) != 0) GTEST_SKIP() << "promtool is not installed";
  const std::filesystem::path file = dir / "metrics.txt";
  testsupport::WriteFile(file, page);
  const std::string command =
      "/usr/bin/promtool check metrics < " + file.string() + " > " + (dir / "promtool.txt").string() + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(dir / "promtool.txt") << "\n" << page;
}

// An address that cannot serve is said once on the journal; the cycles run on.
TEST_F(ServiceCyclesTest, AnEndpointThatCannotStartIsSaidAndTheServiceRunsOn) {
  testsupport::WriteFile(dir / "Norvo2015.ini", "[OTROS]\r\nMetricas=localhost:9464\r\n");
  cycles = std::make_unique<ServiceCycles>(ctx, "headless", journal);
  EXPECT_EQ(cycles->metrics().port(), 0);
  EXPECT_NE(journal.str().find("quorix-velmora: metrics endpoint localhost:9464 not started: "
                               "the host \"localhost\" is not a numeric IPv4 or [IPv6] address"),
            std::string::npos)
      << journal.str();
  ASSERT_TRUE(Scheduler().RunOnce(CycleKind::kOrders).ran);
}

// The page has no authentication: an address off this machine is refused
// unless "Metricas publicas=si" asks for it; loopback ones always serve.
TEST(MetricsAddressTest, OnlyLoopbackUnlessPublicIsAsked) {
  const struct {
    const char* address;
    bool private_ok;
    bool public_ok;
  } cases[] = {
      {"127.0.0.1:9464", true, true},   {"127.3.2.1:9464", true, true},
      {"[::1]:9464", true, true},       {"127.0.0.1:0", true, true},
      {"0.0.0.0:9464", false, true},    {"[::]:9464", false, true},
      {"192.168.1.20:9464", false, true}, {"[fe80::1]:9464", false, true},
      {"localhost:9464", false, false}, {"127.0.0.1:65536", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!MetricsAddressProblem(c.address).has_value(), c.private_ok) << c.address;
    EXPECT_EQ(!MetricsAddressProblem(c.address, true).has_value(), c.public_ok) << c.address;
  }
  EXPECT_NE(MetricsAddressProblem("0.0.0.0:9464")->find("Metricas publicas=si"),
            std::string::npos);
}

TEST_F(ServiceCyclesTest, AnAddressOffThisMachineIsRefusedUnlessPublic) {
  testsupport::WriteFile(dir / "Norvo2015.ini", "[OTROS]\r\nMetricas=0.0.0.0:0\r\n");
  cycles = std::make_unique<ServiceCycles>(ctx, "headless", journal);
  EXPECT_EQ(cycles->metrics().port(), 0);
  EXPECT_NE(journal.str().find("metrics endpoint 0.0.0.0:0 not started: the host \"0.0.0.0\" "
                               "is not a loopback address"),
            std::string::npos)
      << journal.str();

  testsupport::WriteFile(dir / "Norvo2015.ini",
                         "[OTROS]\r\nMetricas=0.0.0.0:0\r\nMetricas publicas=si\r\n");
  cycles.reset();
  cycles = std::make_unique<ServiceCycles>(ctx, "headless", journal);
  EXPECT_GT(cycles->metrics().port(), 0) << journal.str();
}

// Port 0 lets the system choose; the journal says which it chose.
TEST_F(ServiceCyclesTest, PortZeroSaysThePortItChose) {
  testsupport::WriteFile(dir / "Norvo2015.ini", "[OTROS]\r\nMetricas=127.0.0.1:0\r\n");
  cycles = std::make_unique<ServiceCycles>(ctx, "headless", journal);
  const int port = cycles->metrics().port();
  ASSERT_GT(port, 0) << journal.str();
  EXPECT_NE(journal.str().find("metrics endpoint 127.0.0.1:0 listening on port " +
                               std::to_string(port) + "\n"),
            std::string::npos)
      << journal.str();
}

// A connection to the endpoint, held open; `sent` is written first.
int HoldConnection(int port, const std::string& sent) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  if (!sent.empty()) ::send(fd, sent.data(), sent.size(), 0);
  return fd;
}

// One client that connects and says nothing, and one that has sent half its
// request, do not hold a scrape back: it is answered while both stay open.
// (The socket's receive limit only keeps a stalled scrape from hanging the
// test; it is far above any scrape's time.)
TEST_F(ServiceCyclesTest, IdleAndSlowClientsDoNotStallAScrape) {
  testsupport::WriteFile(dir / "Norvo2015.ini", "[OTROS]\r\nMetricas=127.0.0.1:0\r\n");
  cycles = std::make_unique<ServiceCycles>(ctx, "headless", journal);
  const int port = cycles->metrics().port();
  ASSERT_GT(port, 0) << journal.str();
  const int idle = HoldConnection(port, "");
  const int slow = HoldConnection(port, "GET /metrics HTTP/1.1\r\nHo");
  ASSERT_GE(idle, 0);
  ASSERT_GE(slow, 0);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, n);
  ::close(fd);
  EXPECT_NE(response.find("quorix_velmora_build_info"), std::string::npos)
      << "the scrape was not answered while two clients held connections";
  ::close(idle);
  ::close(slow);
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// The service's own problem mail: an order run and an export run in a row,
// each with problems, give two pages named for their cycles, each with its
// own run's lines, and each command was given its own run's page.
TEST_F(ServiceCyclesTest, EachRunMailsItsOwnPage) {
  const std::filesystem::path pages = dir / "pages";
  std::filesystem::create_directories(pages);
  cycles->mail().SetDirectory(pages);
  auto fake = std::make_shared<testsupport::FakeMail>();
  fake->name = "command";
  cycles->mail_worker().SetTransportFactory(testsupport::FakeTransportFactory(fake));
  ctx.ini.cComandoCorreo = "qv-mail";
  ctx.ini.cDestinatario = "jefe@example.com";
  given.send_problems = nullptr;  // the service's own mail
  given.SECUENCIAPDA = [](db::Session&, config::TInicio&, ProblemList& problems) {
    problems.push_back("Problema -> del pedido");
  };
  given.SECUENCIAINSERT = [](db::Session&, config::TInicio&, ProblemList& problems) {
    problems.push_back("Problema -> de la exportacion");
  };
  CycleScheduler& s = Scheduler();
  s.REVISARPDA();
  s.REVISAR();
  ASSERT_TRUE(cycles->FinishMail(std::chrono::seconds(30)));

  const auto launched = fake->Sent();
  ASSERT_EQ(launched.size(), 2u);
  const std::string orders_page = launched[0].page_file.filename().string();
  const std::string export_page = launched[1].page_file.filename().string();
  EXPECT_NE(orders_page.find("_orders_"), std::string::npos) << orders_page;
  EXPECT_NE(export_page.find("_export_"), std::string::npos) << export_page;
  const std::string orders_text = ReadFile(pages / orders_page);
  const std::string export_text = ReadFile(pages / export_page);
  EXPECT_NE(orders_text.find("del pedido"), std::string::npos);
  EXPECT_EQ(orders_text.find("de la exportacion"), std::string::npos);
  EXPECT_NE(export_text.find("de la exportacion"), std::string::npos);
  EXPECT_EQ(export_text.find("del pedido"), std::string::npos);
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// The service's mail end to end with a fake transport: a run with problems
// hands one message to the transport; a refused delivery is said on the
// journal (standard error) naming the recipient and the reason, shown in
// status.json's last_mail and counted in the metrics, and the message waits
// in the outbox until the next pass delivers it.
TEST_F(ServiceCyclesTest, ARefusedMailIsVisibleEverywhereAndDeliveredLater) {
  auto fake = std::make_shared<testsupport::FakeMail>();
  fake->FailWith("535 5.7.8 Authentication failed");
  std::time_t now = std::time(nullptr);
  cycles->mail_worker().SetTransportFactory(testsupport::FakeTransportFactory(fake));
  cycles->mail_worker().SetClock([&now] { return now; });
  ctx.ini.cServidorCorreo = "smtp://mail.example.com:587";
  ctx.ini.cDestinatario = "jefe@example.com";
  given.send_problems = nullptr;  // the service's own mail
  given.SECUENCIAINSERT = [](db::Session&, config::TInicio&, ProblemList& problems) {
    problems.push_back("Problema -> de la exportacion");
  };
  CycleScheduler& s = Scheduler();
  s.REVISAR();
  ASSERT_TRUE(cycles->FinishMail(std::chrono::seconds(30)));

  ASSERT_EQ(fake->Sent().size(), 1u);
  EXPECT_EQ(fake->Sent()[0].recipients, (std::vector<std::string>{"jefe@example.com"}));
  EXPECT_NE(journal.str().find("quorix-velmora: problem mail to jefe@example.com not sent "
                               "(smtp): 535 5.7.8 Authentication failed"),
            std::string::npos)
      << journal.str();
  EXPECT_NE(journal.str().find("kept in"), std::string::npos) << journal.str();
  json mail = Status()["last_mail"];
  EXPECT_EQ(mail["transport"], "smtp");
  EXPECT_EQ(mail["recipients"], json::array({"jefe@example.com"}));
  EXPECT_EQ(mail["ok"], false);
  EXPECT_EQ(mail["error"], "535 5.7.8 Authentication failed");
  EXPECT_NE(cycles->metrics().Text().find("quorix_velmora_mail_total{outcome=\"failed\"} 1"),
            std::string::npos)
      << cycles->metrics().Text();
  EXPECT_EQ(cycles->mail_worker().outbox().Count(), 1u);

  fake->FailWith("");
  now += 3600;
  cycles->mail_worker().RetryOutbox();
  ASSERT_TRUE(cycles->FinishMail(std::chrono::seconds(30)));
  ASSERT_EQ(fake->Sent().size(), 2u);
  EXPECT_EQ(fake->Sent()[1].mime, fake->Sent()[0].mime);
  EXPECT_EQ(cycles->mail_worker().outbox().Count(), 0u);
  mail = Status()["last_mail"];
  EXPECT_EQ(mail["ok"], true);
  EXPECT_TRUE(mail["error"].is_null());
  EXPECT_NE(cycles->metrics().Text().find("quorix_velmora_mail_total{outcome=\"sent\"} 1"),
            std::string::npos);
  cycles->mail_worker().Stop();  // before the clock it reads goes
}

}  // namespace
}  // namespace shell
