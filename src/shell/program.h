// The program both executables run: the command line, the cipher tools,
// --configure, --explain-price and the headless face. The desktop executable
// adds its face; the headless one (quorix-velmora, the systemd service) has
// none and links no window toolkit.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "shell/command_line.h"

namespace shell {

// Opens the desktop face for `line` (a display is there and no headless mode
// was asked) and returns the exit status. It builds its own platform and
// process context.
using DesktopFace = std::function<int(int& argc, char** argv, const CommandLine& line)>;

// main of both executables. `desktop` is empty in the headless executable,
// which then runs headless whether there is a display or not.
int RunProgram(int argc, char** argv, const DesktopFace& desktop);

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
