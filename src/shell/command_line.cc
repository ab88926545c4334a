/*
 * Turns the argument vector into a CommandLine with CLI11, plus a verdict on whether to exit at
 * once, with what status and what text. Option pairings are declared to CLI11 through needs and
 * excludes; the rules it cannot express (--dry-run only with orders, the instance name's
 * characters) are checked after parsing and refused with kExitRefused. The remaining functions are
 * helpers for main: the AUTO test, the display test and the program directory, taken from --home
 * or from the executable's own path.
 */
#include "shell/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "platform/platform.h"

namespace shell {

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult result;
  // The name and description head the --help text, which also serves as the man page.
  CLI::App app{"Quorix-Velmora interface service", "quorix-velmora"};
  app.set_version_flag("--version", std::string("quorix-velmora ") + QV_VERSION,
                       "print the version and exit");
  app.add_option("argument", result.line.argument,
                 "AUTO starts the scheduler as soon as the service is up");
  app.add_flag("--headless", result.line.headless, "run without a window");
  app.add_option("--home", result.line.home,
                 "program directory (INI, Log.txt, tmp/, bases/); default: the "
                 "executable's directory, or when installed in /usr/bin "
                 "/var/lib/quorix-velmora (the desktop: ~/.local/share/quorix-velmora)");
  app.add_flag("--monitor", result.line.monitor,
               "start with the monitoring trace on (SIGUSR1 toggles it)");
  // IsMember makes any value other than "export" or "orders" a parse error, so later code can
  // compare against these two texts alone.
  CLI::Option* once =
      app.add_option("--once", result.line.once,
                     "run one cycle (export or orders), print a summary and exit: 0 "
                     "without problems, 3 with")
          ->check(CLI::IsMember({"export", "orders"}));
  app.add_flag("--dry-run", result.line.dry_run,
               "with --once orders: run the whole order cycle and roll it back at the "
               "end, printing what it would have imported")
      ->needs(once);
  CLI::Option* configure = app.add_flag("--configure", result.line.configure,
                                        "edit and save the configuration at the terminal");
  app.add_option("--credentials", result.line.credentials,
                 "with --configure: write the passwords as credential files (mode 0600) "
                 "origen-clave and destino-clave in DIR, for systemd-creds, instead of into "
                 "the INI file")
      ->type_name("DIR")
      ->needs(configure);
  CLI::Option* check = app.add_flag(
      "--check", result.line.check,
      "check the configuration, both connections, the active company and every table "
      "and column the service reads or writes, one line per check; writes nothing; exit "
      "0 when all pass, 2 otherwise");
  // An excluded pairing, such as --check with --once, becomes a CLI11 parse error and so ends with
  // kExitRefused.
  check->excludes(once)->excludes(configure);
  CLI::Option* test_mail = app.add_flag(
      "--test-mail", result.line.test_mail,
      "send a test message to Destinatario through the mail transport the configuration "
      "chooses, print the outcome and exit: 0 when it was sent, 2 otherwise");
  test_mail->excludes(once)->excludes(configure)->excludes(check);
  // Without TEXT the value is read from standard input (without echo at a
  // terminal), so that a password is neither in the process list nor in the
  // shell's history.
  std::vector<std::string> encipher;
  CLI::Option* encipher_option =
      app.add_option("--encipher", encipher,
                     "print the stored (hexadecimal) form of TEXT and exit; without TEXT, "
                     "it is read from standard input (typed without echo)")
          ->expected(0, 1)
          ->type_name("[TEXT]");
  app.add_option("--decipher", result.line.decipher,
                 "print the clear form of a stored HEX value and exit");

  std::vector<std::string> explain;
  app.add_option("--explain-price", explain,
                 "CUSTOMER PRODUCT [BRANCH]: start up, show how the order import prices "
                 "PRODUCT for CUSTOMER at BRANCH (blank or absent: the main branch) and "
                 "exit: 0, 2 without a settings row, 3 when a look-up failed")
      ->expected(2, 3)
      ->type_name("TEXT")
      ->excludes(once)
      ->excludes(configure)
      ->excludes(check);

  app.add_option("--retry-order", result.line.retry_order,
                 "ID: try the held (refused) order ID again at the next order cycle, also "
                 "of a service already running, and exit: 0, 2 when no such order is held")
      ->type_name("ID")
      ->excludes(once)
      ->excludes(configure)
      ->excludes(check);
  app.add_option("--instance", result.line.instance,
                 "NAME of this instance of the template unit quorix-velmora@NAME, told in "
                 "status.json (\"instance\") and in the metrics (label service_instance of "
                 "quorix_velmora_build_info); letters, digits, \".\", \"_\" and \"-\"")
      ->type_name("NAME");
  // CLI11's vector overload of parse takes the arguments in reverse order, so the program name
  // ends up last and pop_back drops it: {"quorix-velmora", "--check"} becomes {"--check"}.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();  // the program name
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    // app.exit writes help and version text to `out` and errors to `err`; help and --version
    // return 0 and keep it, while every other CLI11 code is replaced by kExitRefused. Both cases
    // set exit.
    result.status = app.exit(e, out, err);
    result.output = out.str() + err.str();
    if (result.status != 0) result.status = ui::kExitRefused;
    result.exit = true;
    return result;
  }
  // needs(once) only demands that --once is present, so "--once export --dry-run" gets past CLI11
  // and is refused here.
  if (result.line.dry_run && result.line.once != "orders") {
    result.output = "--dry-run goes with --once orders: only the order cycle can be rolled back\n";
    result.status = ui::kExitRefused;
    result.exit = true;
    return result;
  }
  // count() tells whether --encipher was given at all, since the vector alone is empty both when
  // it is absent and when it has no TEXT.
  if (encipher_option->count() > 0) {
    // Given without TEXT, the option holds nothing or one empty text.
    if (encipher.empty() || (encipher.size() == 1 && encipher.front().empty())) {
      result.line.encipher_from_input = true;
    } else {
      result.line.encipher = encipher.front();
    }
  }
  // Without --instance the name is empty, which InstanceNameProblem accepts.
  if (const std::string problem = InstanceNameProblem(result.line.instance); !problem.empty()) {
    result.output = "--instance: " + problem + "\n";
    result.status = ui::kExitRefused;
    result.exit = true;
    return result;
  }
  // expected(2, 3) guarantees at least two values whenever the vector is non-empty, so indexes 0
  // and 1 are in range.
  if (!explain.empty()) {
    ExplainPriceArguments& e = result.line.explain_price.emplace();
    e.customer = explain[0];
    e.product = explain[1];
    if (explain.size() > 2) e.branch = explain[2];
  }
  return result;
}

// The length is checked before the characters: 64 characters pass and 65 are refused. Each byte is
// tested on its own, so any byte of a multi-byte UTF-8 character is refused.
std::string InstanceNameProblem(const std::string& name) {
  if (name.size() > 64) return "the name \"" + name + "\" is longer than 64 characters";
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) {
      return "the name \"" + name +
             "\" holds a character other than letters, digits, \".\", \"_\" and \"-\"";
    }
  }
  return {};
}

// Only spaces are trimmed, not tabs: " AUTO " gives first 1 and last 4, so the four characters
// from index 1 are compared with "AUTO". An empty or all-blank argument, and "auto", are false.
bool IsAutoArgument(const std::string& argument) {
  const auto first = argument.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const auto last = argument.find_last_not_of(' ');
  return argument.compare(first, last - first + 1, "AUTO") == 0;
}

bool DisplayAvailable() {
  // A variable that is set but empty counts as absent.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// A relative --home is made absolute against the current directory. Without --home, the directory
// of the executable named by /proc/self/exe is used, and the current directory when that link
// cannot be read.
std::filesystem::path ProgramDirectory(const CommandLine& line) {
  std::error_code error;
  if (line.home) return std::filesystem::absolute(*line.home, error);
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return exe.parent_path();
}

}  // namespace shell
