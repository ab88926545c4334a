#include "shell/program.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "config/cipher.h"
#include "config/crash_report.h"
#include "config/error_handler.h"
#include "config/tinicio.h"
#include "shell/connection_checker.h"
#include "shell/explain_price.h"
#include "shell/mail_trial.h"
#include "shell/preflight.h"
#include "shell/process_guard.h"
#include "shell/retry_order.h"
#include "shell/terminal_config.h"
#include "platform/event_loop.h"
#include "platform/headless_platform.h"

namespace shell {
namespace {

// --encipher / --decipher: the stored form of a value and back, for
// administrators who write the INI file by hand.
int RunCipherTool(const CommandLine& line) {
  if (line.encipher || line.encipher_from_input) {
    std::string clear;
    if (line.encipher) {
      clear = *line.encipher;
    } else {
      // Read without echo at a terminal; one line from a pipe.
      const bool terminal = ::isatty(STDIN_FILENO) != 0;
      if (terminal) std::cerr << "Valor: " << std::flush;
      const auto set_echo = StdinEchoControl();
      set_echo(false);
      const bool read = static_cast<bool>(std::getline(std::cin, clear));
      set_echo(true);
      if (terminal) std::cerr << "\n";
      if (!read) {
        std::cerr << "quorix-velmora: --encipher read no value from standard input\n";
        return ui::kExitRefused;
      }
      if (!clear.empty() && clear.back() == '\r') clear.pop_back();
    }
    auto stored = config::EncipherValue(clear);
    if (!stored) {
      std::cerr << "quorix-velmora: the text holds a character that the INI file "
                   "cannot store (Windows-1252)\n";
      return ui::kExitRefused;
    }
    std::cout << *stored << "\n";
  } else {
    std::cout << config::Encriptar(*line.decipher, 2) << "\n";
  }
  return ui::kExitOk;
}

// --configure: the configuration dialog at the terminal.
int RunTerminalConfiguration(const CommandLine& line, ui::Platform& platform) {
  bool ok = false;
  // With --credentials, the passwords already there are the ones shown and
  // kept, and the save writes them there instead of into the file.
  config::TInicio ini =
      line.credentials
          ? config::TInicio::New(ProgramDirectory(line), *line.credentials, platform, ok)
          : config::TInicio::New(ProgramDirectory(line), platform, ok);
  if (line.credentials) ini.cGrabarCredenciales = *line.credentials;
  const auto checker = MakeConnectionChecker(platform, &ini);
  Terminal terminal{std::cin, std::cout, StdinEchoControl()};
  // A refused save wrote nothing: the run says so and fails.
  return TerminalConfigure(ini, platform, *checker, terminal) == ConfigureOutcome::kRefused
             ? ui::kExitRefused
             : ui::kExitOk;
}

}  // namespace

std::optional<std::filesystem::path> InstalledProgramDirectory(
    const std::filesystem::path& executable_dir, bool desktop, const char* xdg_data_home,
    const char* home) {
  if (executable_dir != "/usr/bin") return std::nullopt;
  if (!desktop) return std::filesystem::path("/var/lib/quorix-velmora");
  if (xdg_data_home != nullptr && *xdg_data_home == '/') {
    return std::filesystem::path(xdg_data_home) / "quorix-velmora";
  }
  if (home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local/share/quorix-velmora";
  }
  return std::nullopt;
}

int RunProgram(int argc, char** argv, const Faces& faces) {
  // The helper a crash starts to write Error.log: nothing else runs in it.
  if (auto status = config::RunCrashSymbolizer(argc, argv)) return *status;
  const DesktopFace& desktop = faces.desktop;
  // Before anything else: the stop signals are read by the event loop, and
  // unhandled errors leave Error.log.
  ui::EventLoop::BlockSignals();
  config::ERRORSYS();
  // Files made from here on are the owner's only, and no other process (nor
  // a core) can read the passwords this one holds.
  HardenProcess();
  // Text inside the program is UTF-8, and the driver manager hands the
  // drivers' messages over in the character set of the locale: in the C
  // locale a server's message loses its accents (cut at the first one, or
  // turned into Latin-1). Only the character type is set; numbers, dates and
  // messages keep the C locale's forms.
  std::setlocale(LC_CTYPE, "C.UTF-8");

  auto parsed = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  if (parsed.exit) {
    (parsed.status == 0 ? std::cout : std::cerr) << parsed.output;
    return parsed.status;
  }
  CommandLine& line = parsed.line;
  if (!line.home) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      line.home = InstalledProgramDirectory(exe.parent_path(), static_cast<bool>(desktop),
                                            std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
      // The desktop user's own directory is made on first use.
      if (line.home && desktop) std::filesystem::create_directories(*line.home, error);
    }
  }
  if (line.encipher || line.encipher_from_input || line.decipher) return RunCipherTool(line);
  // Root trusts nothing another account can write: it does not run on that
  // account's directory (the cipher tools above touch no file).
  if (const auto refusal = RootRunRefusalHere(
          ProgramDirectory(line), std::vector<std::string>(argv + 1, argv + argc))) {
    std::cerr << *refusal;
    return ui::kExitRefused;
  }
  config::SetErrorReportDirectory(ProgramDirectory(line));
  // A crash whose helper could not write Error.log left its dump.
  config::RecoverCrashReport(ProgramDirectory(line));
  if (line.retry_order) {
    return RunRetryOrder(ProgramDirectory(line), *line.retry_order, std::cout, std::cerr);
  }

  ui::HeadlessPlatform platform(std::cerr);
  if (line.configure) return RunTerminalConfiguration(line, platform);
  if (line.check) return RunCheck(ProgramDirectory(line), std::cout);
  if (line.test_mail) return RunTestMail(ProgramDirectory(line), platform, std::cout, std::cerr);
  if (desktop && !line.headless && !line.once && !line.explain_price && DisplayAvailable()) {
    return desktop(argc, argv, line);
  }
  // The trace holds SQL text and customer data: it goes to the program
  // directory, never to the directory the process was started from.
  config::MonitorTrace trace(ProgramDirectory(line));
  ProcessContext ctx(platform, trace);
  ctx.instance = line.instance;
  platform.SetShutdown([&ctx] { Shutdown(ctx); });
  // --explain-price prints its report on standard output; no window is needed.
  if (line.explain_price) return RunExplainPrice(ctx, line, {}, std::cout, std::cerr);
  return faces.headless(ctx, line);
}

}  // namespace shell
