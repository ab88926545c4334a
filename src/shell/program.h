// The program both executables run: the command line, the cipher tools,
// --retry-order, --configure, --check, --test-mail and --explain-price, then
// the face. Each executable brings its faces: the headless one (quorix-velmora, the systemd service)
// only the headless face and no window toolkit; the desktop one both, and it
// runs headless when there is no display or a headless mode was asked.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "shell/command_line.h"
#include "shell/process_context.h"

namespace shell {

// Opens the desktop face for `line` (a display is there and no headless mode
// was asked) and returns the exit status. It builds its own platform and
// process context.
using DesktopFace = std::function<int(int& argc, char** argv, const CommandLine& line)>;

// Runs the headless face on the context the program built for it and returns
// the exit status.
using HeadlessFace = std::function<int(ProcessContext& ctx, const CommandLine& line)>;

struct Faces {
  HeadlessFace headless;
  // Empty in the headless executable, which then runs headless whether there
  // is a display or not.
  DesktopFace desktop;
};

// main of both executables.
int RunProgram(int argc, char** argv, const Faces& faces);

// The program directory when --home is not given and the executable lies in
// `executable_dir`: installed from the packages (/usr/bin, not writable), the
// service's directory /var/lib/quorix-velmora for the headless executable, and
// $XDG_DATA_HOME/quorix-velmora (~/.local/share/quorix-velmora) for the
// desktop; anywhere else nothing, and the executable's directory stays the
// default. `xdg_data_home` and `home` are the environment's values (null when
// unset).
std::optional<std::filesystem::path> InstalledProgramDirectory(
    const std::filesystem::path& executable_dir, bool desktop, const char* xdg_data_home,
    const char* home);

}  // namespace shell
