// The command line of quorix-velmora:
//   quorix-velmora [AUTO] [--headless] [--home DIR] [--monitor]
//                  [--once export|orders [--dry-run]] [--configure [--credentials DIR]] [--check]
//                  [--test-mail]
//                  [--encipher [TEXT]] [--decipher HEX]
//                  [--explain-price CUSTOMER PRODUCT [BRANCH]] [--retry-order ID]
//                  [--instance NAME] [--version]
// The --help text is also the man page, quorix-velmora(8) (help2man).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// --explain-price: whose price to explain. A blank or absent branch stands for
// the customer's main branch, as the order import takes it.
struct ExplainPriceArguments {
  std::string customer;
  std::string product;
  std::optional<std::string> branch;
};

struct CommandLine {
  std::string argument;                  // the first positional argument ("AUTO")
  bool headless = false;
  bool monitor = false;                  // start with LMONITOREO on
  std::optional<std::string> once;       // "export" or "orders": one run, then exit
  bool dry_run = false;                  // --once orders, rolled back at the end
  bool configure = false;                // the terminal configuration dialog
  std::optional<std::filesystem::path> credentials;  // --configure: passwords go here
  bool check = false;                    // the pre-flight checks, then exit
  bool test_mail = false;                // send a test problem mail, then exit
  std::optional<std::filesystem::path> home;
  std::optional<std::string> encipher;   // print the stored form of TEXT
  bool encipher_from_input = false;      // --encipher without TEXT: read it
  std::optional<std::string> decipher;   // print the clear form of HEX
  std::optional<ExplainPriceArguments> explain_price;  // explain one price, then exit
  std::optional<std::string> retry_order;  // try this held order at the next cycle, then exit
  // The instance name of the template unit (quorix-velmora@NAME): told in
  // status.json and the metrics. Empty for a service of its own.
  std::string instance;
};

// Why `name` cannot be an instance name (letters, digits, ".", "_", "-", up
// to 64); empty when it can.
std::string InstanceNameProblem(const std::string& name);

struct ParseResult {
  CommandLine line;
  bool exit = false;  // help shown or the command line was wrong
  int status = 0;
  std::string output;  // what to print before exiting
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);

// True when the argument asks for the scheduler at once: "AUTO" once
// surrounding blanks are removed, compared exactly (case matters).
bool IsAutoArgument(const std::string& argument);

// Whether a desktop can be shown: a display is named in the environment.
bool DisplayAvailable();

// The program directory: --home when given, else the executable's directory.
// Its case is kept as it is.
std::filesystem::path ProgramDirectory(const CommandLine& line);

}  // namespace shell
