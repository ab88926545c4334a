// What the package ships beside the program: the Prometheus rules and the
// Grafana dashboard name only metrics the service really exports (read from
// a live /metrics of the service's wiring), the dashboard loads as JSON, and
// the template unit keeps the single unit's hardening.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/manual_timer.h"
#include "platform/recording_platform.h"
#include "shell/service_cycles.h"
#include "support/metrics_page.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"

#ifndef QV_PACKAGING_DIR
#error "QV_PACKAGING_DIR (the source tree's packaging/) must be defined by the build"
#endif

namespace shell {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

const fs::path kPackaging = QV_PACKAGING_DIR;

using testsupport::FetchMetrics;

// The metric families a /metrics page declares ("# TYPE name kind").
std::set<std::string> DeclaredFamilies(const std::string& page) {
  std::set<std::string> names;
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string hash, type, name;
    if (words >> hash >> type >> name && hash == "#" && type == "TYPE") names.insert(name);
  }
  return names;
}

// Every quorix_velmora_ name in `text`.
std::set<std::string> NamedMetrics(const std::string& text) {
  std::set<std::string> names;
  const std::regex name("quorix_velmora_[a-z_]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator();
       ++it) {
    names.insert(it->str());
  }
  return names;
}

struct PackagingTest : ::testing::Test {
  // The service's wiring with its endpoint on a free loopback port, after
  // one order run and one export on the scripted database, so that every
  // family has its series.
  std::string LiveMetrics() {
    const fs::path dir = testsupport::FreshDir("packaging-metrics");
    testsupport::WriteFile(dir / "Norvo2015.ini", "[OTROS]\r\nMetricas=127.0.0.1:0\r\n");
    ui::RecordingPlatform platform;
    config::MonitorTrace trace{dir};
    ProcessContext ctx{platform, trace};
    ctx.ini.cRuta = dir.string() + "/";
    ctx.ini.cIniFile = "Norvo2015.ini";
    ctx.ini.cModalidad = "VENTA";
    ctx.ini.nLapso = 250;
    ctx.ini.BaseDestino = "VELMORA";
    ctx.CNUMEROEMPRESA = "01";
    fs::create_directories(dir / "tmp");
    ctx.locals.SetDirectory(dir / "tmp");
    auto db = std::make_shared<testsupport::ScriptedConnection>();
    db->OnRegex(R"(^INSERT INTO \S*PDAENCA)").Affects(1);
    db->OnRegex(R"(^INSERT INTO \S*PDADETA)").Affects(2);
    db->OnRegex(R"(^INSERT INTO \[VELMORA\]\.dbo\.ARTICULOS)").Affects(3);
    ctx.OODBC = db;
    std::ostringstream journal;
    ServiceCycles cycles(ctx, "headless", journal);
    CycleHooks given;
    given.switch_connection = [db](db::Session& s) { s.OODBC = db; };
    given.send_problems = [](CycleKind, const config::TInicio&, const ProblemList&) {};
    CycleScheduler scheduler(
        ctx, [] { return std::make_unique<ui::ManualTimer>(); }, cycles.Hooks(given));
    cycles.SetScheduler(&scheduler);
    cycles.PublishStatus();
    scheduler.RunOnce(CycleKind::kOrders);
    scheduler.RunOnce(CycleKind::kExport);
    EXPECT_NE(cycles.metrics().port(), 0) << journal.str();
    return FetchMetrics(cycles.metrics().port());
  }
};

TEST_F(PackagingTest, RulesAndDashboardNameOnlyExportedMetrics) {
  const std::string page = LiveMetrics();
  const std::set<std::string> exported = DeclaredFamilies(page);
  ASSERT_FALSE(exported.empty()) << page;
  // The export interval the rules compare with, at the configured value.
  EXPECT_NE(page.find("quorix_velmora_interval_seconds{cycle=\"export\"} 450"), std::string::npos)
      << page;

  for (const char* file :
       {"examples/quorix-velmora.rules.yml", "examples/quorix-velmora-dashboard.json"}) {
    const std::set<std::string> named = NamedMetrics(ReadFile(kPackaging / file));
    EXPECT_FALSE(named.empty()) << file;
    for (const std::string& name : named) {
      EXPECT_TRUE(exported.count(name))
          << file << " names " << name << ", which the service does not export";
    }
  }
  // Each alert the package promises is there.
  const std::string rules = ReadFile(kPackaging / "examples/quorix-velmora.rules.yml");
  for (const char* alert :
       {"QuorixVelmoraNoSuccessfulOrderRun", "QuorixVelmoraNoSuccessfulExport",
        "QuorixVelmoraProblemsInEveryRun", "QuorixVelmoraOrdersHeld", "QuorixVelmoraMailFailing"}) {
    EXPECT_NE(rules.find(std::string("alert: ") + alert), std::string::npos) << alert;
  }
}

TEST_F(PackagingTest, DashboardLoadsWithAQueryInEveryPanel) {
  const nlohmann::json dashboard = nlohmann::json::parse(
      ReadFile(kPackaging / "examples/quorix-velmora-dashboard.json"), nullptr, false);
  ASSERT_FALSE(dashboard.is_discarded());
  EXPECT_EQ(dashboard["uid"], "quorix-velmora");
  ASSERT_TRUE(dashboard["panels"].is_array());
  std::set<std::string> titles;
  for (const auto& panel : dashboard["panels"]) {
    titles.insert(panel["title"].get<std::string>());
    if (panel["type"] == "row") continue;
    ASSERT_FALSE(panel["targets"].empty()) << panel["title"];
    for (const auto& target : panel["targets"]) {
      EXPECT_FALSE(NamedMetrics(target["expr"].get<std::string>()).empty()) << panel["title"];
    }
  }
  for (const char* shown :
       {"Runs per hour by outcome", "Duration of the last run", "Problem lines per hour",
        "Rows inserted per table (per hour)", "Rows updated per table (per hour)",
        "Orders and lines imported (per hour)"}) {
    EXPECT_TRUE(titles.count(shown)) << shown;
  }
}

// The [Service] lines of a unit from its hardening comment to [Install].
std::vector<std::string> Hardening(const fs::path& unit) {
  std::istringstream text(ReadFile(unit));
  std::vector<std::string> lines;
  std::string line;
  bool in = false;
  while (std::getline(text, line)) {
    if (line.rfind("# Hardening", 0) == 0) in = true;
    if (line == "[Install]") break;
    if (in && !line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

TEST_F(PackagingTest, TemplateUnitKeepsTheSingleUnitsHardening) {
  std::vector<std::string> single = Hardening(kPackaging / "quorix-velmora.service");
  const std::vector<std::string> instance = Hardening(kPackaging / "quorix-velmora@.service");
  ASSERT_GT(single.size(), 20u);
  // The single unit writes its whole directory; an instance only its own
  // (StateDirectory=).
  std::erase(single, "ReadWritePaths=/var/lib/quorix-velmora");
  EXPECT_EQ(instance, single);

  const std::string unit = ReadFile(kPackaging / "quorix-velmora@.service");
  for (const char* line :
       {"StateDirectory=quorix-velmora/%i\n", "WorkingDirectory=/var/lib/quorix-velmora/%i\n",
        "ExecStart=/usr/bin/quorix-velmora --headless --home /var/lib/quorix-velmora/%i "
        "--instance %i\n",
        "Environment=ODBCINI=/var/lib/quorix-velmora/%i/odbc.ini\n",
        "SyslogIdentifier=quorix-velmora@%i\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(unit.find("ReadWritePaths"), std::string::npos);
}

}  // namespace
}  // namespace shell
