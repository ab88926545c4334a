/*
 * Checks ParseCommandLine and its helpers ProgramDirectory and IsAutoArgument on argument vectors
 * that start with the program name. Each test reads the returned ParseResult: exit says whether
 * the caller must stop, status and output give the exit code and text when it must, and line holds
 * what was accepted. Refusals are expected with status 2. Many cases cover options that are
 * accepted only alone, only with --home, or only together with a particular other option.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(CommandLineTest, ReadsArgumentAndOptions) {
  auto parsed = ParseCommandLine(
      {"quorix-velmora", "AUTO", "--headless", "--home", "/srv/Quorix"});
  // The output is streamed on failure so that a refusal's explanation shows in the test log.
  ASSERT_FALSE(parsed.exit) << parsed.output;
  EXPECT_EQ(parsed.line.argument, "AUTO");
  EXPECT_TRUE(parsed.line.headless);
  // --home overrides the default program directory.
  EXPECT_EQ(ProgramDirectory(parsed.line), std::filesystem::path("/srv/Quorix"));
}

TEST(CommandLineTest, CipherOptionsTakeTheirText) {
  // The text arrives as one argument, so it may contain spaces.
  auto parsed = ParseCommandLine({"quorix-velmora", "--encipher", "clave secreta"});
  ASSERT_FALSE(parsed.exit);
  EXPECT_EQ(parsed.line.encipher, "clave secreta");
  parsed = ParseCommandLine({"quorix-velmora", "--decipher", "0a1B"});
  EXPECT_EQ(parsed.line.decipher, "0a1B");
  // Without TEXT the value is read from standard input instead.
  const auto asked = ParseCommandLine({"quorix-velmora", "--encipher"});
  EXPECT_FALSE(asked.exit) << asked.output;
  EXPECT_FALSE(asked.line.encipher.has_value());
  EXPECT_TRUE(asked.line.encipher_from_input);
  // parsed now holds the --decipher parse, which must not set the encipher input flag.
  EXPECT_FALSE(parsed.line.encipher_from_input);
}

TEST(CommandLineTest, UnknownOptionIsRefusedWithUsage) {
  auto parsed = ParseCommandLine({"quorix-velmora", "--bogus"});
  EXPECT_TRUE(parsed.exit);
  EXPECT_EQ(parsed.status, 2);
  // The usage text must name the option that was refused.
  EXPECT_NE(parsed.output.find("--bogus"), std::string::npos);
}

TEST(CommandLineTest, ProgramDirectoryDefaultsToTheExecutablesFolder) {
  auto parsed = ParseCommandLine({"quorix-velmora"});
  auto dir = ProgramDirectory(parsed.line);
  // Without --home, the directory is the running executable's folder. The test binary is named
  // shell_tests, so it must be found there.
  EXPECT_TRUE(std::filesystem::exists(dir / "shell_tests"));
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST(CommandLineTest, AutoIsTrimmedAndCaseSensitive) {
  const struct {
    const char* argument;
    bool automatic;
  } cases[] = {{"AUTO", true}, {"  AUTO ", true}, {"auto", false},
               {"Auto", false}, {"", false},      {"AUTOMATIC", false}};
  for (const auto& c : cases) EXPECT_EQ(IsAutoArgument(c.argument), c.automatic) << c.argument;
}

TEST(CommandLineTest, OnceTakesOnlyItsTwoCycles) {
  auto parsed = ParseCommandLine({"quorix-velmora", "--once", "orders", "--monitor"});
  ASSERT_FALSE(parsed.exit) << parsed.output;
  EXPECT_EQ(parsed.line.once, "orders");
  EXPECT_TRUE(parsed.line.monitor);
  // A cycle name other than the accepted ones ends parsing with status 2.
  parsed = ParseCommandLine({"quorix-velmora", "--once", "everything"});
  EXPECT_TRUE(parsed.exit);
  EXPECT_EQ(parsed.status, 2);
}

TEST(CommandLineTest, CredentialsGoOnlyWithConfigure) {
  const ParseResult parsed =
      ParseCommandLine({"quorix-velmora", "--configure", "--credentials", "/run/qv"});
  EXPECT_FALSE(parsed.exit) << parsed.output;
  EXPECT_EQ(parsed.line.credentials, std::filesystem::path("/run/qv"));
  // --credentials without --configure is refused, and --configure alone leaves the path unset.
  EXPECT_TRUE(ParseCommandLine({"quorix-velmora", "--credentials", "/run/qv"}).exit);
  EXPECT_FALSE(ParseCommandLine({"quorix-velmora", "--configure"}).line.credentials);
}

TEST(CommandLineTest, DryRunGoesOnlyWithTheOrderCycle) {
  const struct {
    std::vector<std::string> args;
    bool accepted;
  } cases[] = {
      {{"quorix-velmora", "--once", "orders", "--dry-run"}, true},
      {{"quorix-velmora", "--dry-run", "--once", "orders"}, true},
      {{"quorix-velmora", "--once", "export", "--dry-run"}, false},
      {{"quorix-velmora", "--dry-run"}, false},
  };
  for (const auto& c : cases) {
    const ParseResult parsed = ParseCommandLine(c.args);
    // The trace shows each case's last argument, which tells the cases apart.
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(parsed.exit, !c.accepted) << parsed.output;
    if (c.accepted) {
      EXPECT_TRUE(parsed.line.dry_run);
    } else {
      EXPECT_EQ(parsed.status, 2);
      EXPECT_FALSE(parsed.output.empty());
    }
  }
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST(CommandLineTest, ExplainPriceTakesCustomerProductAndOptionalBranch) {
  const struct {
    std::vector<std::string> args;
    std::optional<ExplainPriceArguments> read;  // nothing: refused with status 2
  } cases[] = {
      {{"--explain-price", "C1", "P1"}, ExplainPriceArguments{"C1", "P1", std::nullopt}},
      {{"--explain-price", "C1", "P1", "S2"}, ExplainPriceArguments{"C1", "P1", "S2"}},
      {{"--explain-price", "O'Hara", "P 1", ""}, ExplainPriceArguments{"O'Hara", "P 1", ""}},
      {{"--home", "/srv/q", "--explain-price", "C1", "P1"},
       ExplainPriceArguments{"C1", "P1", std::nullopt}},
      {{"--explain-price", "C1"}, std::nullopt},
      {{"--explain-price", "C1", "P1", "--once", "orders"}, std::nullopt},
      {{"--configure", "--explain-price", "C1", "P1"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The table omits the program name, so it is prepended here.
    std::vector<std::string> args = {"quorix-velmora"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto parsed = ParseCommandLine(args);
    const std::string shown = ::testing::PrintToString(c.args);
    if (!c.read) {
      EXPECT_TRUE(parsed.exit) << shown;
      EXPECT_EQ(parsed.status, 2) << shown;
      continue;
    }
    ASSERT_FALSE(parsed.exit) << shown << parsed.output;
    ASSERT_TRUE(parsed.line.explain_price) << shown;
    EXPECT_EQ(parsed.line.explain_price->customer, c.read->customer) << shown;
    EXPECT_EQ(parsed.line.explain_price->product, c.read->product) << shown;
    EXPECT_EQ(parsed.line.explain_price->branch, c.read->branch) << shown;
  }
  // Without the option, explain_price stays empty.
  EXPECT_FALSE(ParseCommandLine({"quorix-velmora", "--headless"}).line.explain_price);
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST(CommandLineTest, RetryOrderTakesOneIdAndStandsAlone) {
  auto parsed =
      ParseCommandLine({"quorix-velmora", "--retry-order", "PDA-V01-1", "--home", "/srv/q"});
  ASSERT_FALSE(parsed.exit) << parsed.output;
  EXPECT_EQ(parsed.line.retry_order, "PDA-V01-1");
  // The wrong forms are a missing id and combinations with --once or --check, and each must be
  // refused with status 2.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"quorix-velmora", "--retry-order"},
        {"quorix-velmora", "--retry-order", "A", "--once", "orders"},
        {"quorix-velmora", "--retry-order", "A", "--check"}}) {
    parsed = ParseCommandLine(wrong);
    EXPECT_TRUE(parsed.exit) << wrong.back();
    EXPECT_EQ(parsed.status, 2) << wrong.back();
  }
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST(CommandLineTest, TestMailStandsAlone) {
  auto parsed = ParseCommandLine({"quorix-velmora", "--test-mail", "--home", "/srv/q"});
  ASSERT_FALSE(parsed.exit) << parsed.output;
  EXPECT_TRUE(parsed.line.test_mail);
  // --test-mail combined with --check, --once or --configure is refused, while --home is accepted.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"quorix-velmora", "--test-mail", "--check"},
        {"quorix-velmora", "--test-mail", "--once", "orders"},
        {"quorix-velmora", "--test-mail", "--configure"}}) {
    parsed = ParseCommandLine(wrong);
    EXPECT_TRUE(parsed.exit) << wrong.back();
    EXPECT_EQ(parsed.status, 2) << wrong.back();
  }
}

}  // namespace
}  // namespace shell
