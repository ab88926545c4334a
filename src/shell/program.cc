#include "shell/program.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "config/cipher.h"
#include "config/error_handler.h"
#include "config/tinicio.h"
#include "shell/connection_checker.h"
#include "shell/explain_price.h"
#include "shell/preflight.h"
#include "shell/retry_order.h"
#include "shell/terminal_config.h"
#include "platform/event_loop.h"
#include "platform/headless_platform.h"

namespace shell {
namespace {

// --encipher / --decipher: the stored form of a value and back, for
// administrators who write the INI file by hand.
int RunCipherTool(const CommandLine& line) {
  if (line.encipher) {
    auto stored = config::EncipherValue(*line.encipher);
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
  const DesktopFace& desktop = faces.desktop;
  // Before anything else: the stop signals are read by the event loop, and
  // unhandled errors leave Error.log.
  ui::EventLoop::BlockSignals();
  config::ERRORSYS();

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
  config::SetErrorReportDirectory(ProgramDirectory(line));
  if (line.encipher || line.decipher) return RunCipherTool(line);
  if (line.retry_order) {
    return RunRetryOrder(ProgramDirectory(line), *line.retry_order, std::cout, std::cerr);
  }

  ui::HeadlessPlatform platform(std::cerr);
  if (line.configure) return RunTerminalConfiguration(line, platform);
  if (line.check) return RunCheck(ProgramDirectory(line), std::cout);
  if (desktop && !line.headless && !line.once && !line.explain_price && DisplayAvailable()) {
    return desktop(argc, argv, line);
  }
  config::MonitorTrace trace(".");
  ProcessContext ctx(platform, trace);
  ctx.instance = line.instance;
  platform.SetShutdown([&ctx] { Shutdown(ctx); });
  // --explain-price prints its report on standard output; no window is needed.
  if (line.explain_price) return RunExplainPrice(ctx, line, {}, std::cout, std::cerr);
  return faces.headless(ctx, line);
}

}  // namespace shell
