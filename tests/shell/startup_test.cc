/*
 * Tests StartUp, which takes a ProcessContext, a program directory and StartupHooks, and answers
 * ui::kExitRefused when the configuration is incomplete, when an origin value is blank, or when
 * the origin connection fails. Each test builds a directory, either fresh and empty or one holding
 * an INI file from testsupport::ProgramDirWithIni. It then runs StartUp on a context over a
 * RecordingPlatform. Finally it checks the platform's messages, the Log.txt left in the directory,
 * and the connection and log state of the context.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include "support/files.h"

#include <fstream>
#include <sstream>

#include "config/cipher.h"
#include "db/odbc_connection.h"
#include "support/odbc_test_env.h"
#include "support/program_dir.h"
#include "platform/recording_platform.h"

namespace shell {
namespace {

using Origin = testsupport::OriginValues;

std::filesystem::path ProgramDir(const std::string& name, const Origin& origin) {
  return testsupport::ProgramDirWithIni(name, origin);
}

using testsupport::ReadFile;

struct StartupTest : ::testing::Test {
  void SetUp() override { testsupport::OdbcTestEnv::Get(); }
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::OdbcTestEnv::Get().temp_dir};
  ProcessContext ctx{platform, trace};
};

TEST_F(StartupTest, IncompleteConfigurationRefusesAfterTellingTheFace) {
  auto dir = testsupport::FreshDir("startup-incomplete");
  bool face_told = false;
  StartupHooks hooks;
  hooks.incomplete_configuration = [&](ProcessContext&) { face_told = true; };
  EXPECT_EQ(StartUp(ctx, dir, hooks), ui::kExitRefused);
  EXPECT_TRUE(face_told);
  // Exactly two messages, in this order: the missing connections, then the refusal. The incomplete
  // case writes no Log.txt at all.
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[0].text, "Conexiones no definidas");
  EXPECT_EQ(platform.messages[1].text,
            "Servisor de Quorix-Norvo2015 no activado. Corrija y reintente");
  EXPECT_FALSE(std::filesystem::exists(dir / "Log.txt"));
}

TEST_F(StartupTest, BlankOriginValueWritesItsLogLineAndRefuses) {
  // A stored value that deciphers to blanks passes the file check but not the
  // origin check; the first blank one, in this order, is reported.
  const struct {
    Origin origin;
    std::string line;
  } cases[] = {
      {{" ", " ", " "}, "Fallo de parametros: falta nombre de base de datos ORIGEN-> "},
      {{"QUORIX", " ", " "}, "Fallo de parametros: falta Usuario de base de datos ORIGEN-> "},
      {{"QUORIX", "sa", " "},
       "Fallo de parametros: falta clave de conexion a base de datos ORIGEN-> "},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto dir = ProgramDir("startup-blank-" + std::to_string(n++), c.origin);
    // Each case gets its own context, so no connection or open log carries over from the previous
    // case.
    ProcessContext fresh(platform, trace);
    EXPECT_EQ(StartUp(fresh, dir, {}), ui::kExitRefused);
    const std::string log = ReadFile(dir / "Log.txt");
    // rfind at position 0 only matches when the log begins with the expected line.
    ASSERT_EQ(log.rfind(c.line, 0), 0u) << log;
    // "dd/mm/yyyy hh:mm:ss" CR LF after the text, and nothing else.
    EXPECT_EQ(log.size(), c.line.size() + 19 + 2);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    // A blank origin value stops start-up before any connection object is made.
    EXPECT_EQ(fresh.OODBC, nullptr);
  }
  // Blank values are reported only in Log.txt, never as a platform message.
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(StartupTest, FailedOriginConnectionLogsWithPasswordMasked) {
  auto dir = ProgramDir("startup-noconnect", {"qv_tds_closed", "sa", "s3cret"});
  EXPECT_EQ(StartUp(ctx, dir, {}), ui::kExitRefused);
  const std::string log = ReadFile(dir / "Log.txt");
  EXPECT_EQ(log.rfind("Fallo de conexion: al intentar conectar a qv_tds_closed sa **** -> ", 0),
            0u)
      << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  // The connection object exists even though it failed, so its failure flag and its ended handle
  // can be checked.
  ASSERT_NE(ctx.OODBC, nullptr);
  EXPECT_FALSE(ctx.OODBC->lSuccess);
  auto odbc = std::dynamic_pointer_cast<db::TOdbc>(ctx.OODBC);
  EXPECT_TRUE(odbc->hDbc == SQL_NULL_HDBC);  // ended
  ASSERT_FALSE(platform.messages.empty());
  EXPECT_EQ(platform.messages[0].kind, ui::MessageKind::kAlert);
  // The log is closed again once the failure line is written.
  EXPECT_FALSE(ctx.oLog.IsOpen());
}

}  // namespace
}  // namespace shell
