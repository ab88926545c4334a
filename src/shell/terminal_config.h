// --configure: the configuration dialog for a terminal. The same fields and
// limits as the desktop dialog (texts of at most 200 characters, an interval of
// at most four digits, the two time limits in seconds of at most five digits,
// a wrong one asked again with the reason), then the problem mail's keys (SMTP
// server, user, password, sender, CA, minutes before a repeated mail), filled
// from the configuration object; Enter keeps the shown value. Passwords are
// typed without echo and shown as ****. On confirmation the values are
// stored trimmed and saved with Actualizar, then "Datos fueron actualizados",
// or, when the save is refused, "No se grabaron los datos".
#pragma once

#include <functional>
#include <istream>
#include <ostream>

#include "config/tinicio.h"
#include "platform/platform.h"

namespace shell {

struct Terminal {
  std::istream& in;
  std::ostream& out;
  // Turns echo of typed characters off (false) or on again (true); a no-op
  // when the input is not a terminal.
  std::function<void(bool)> set_echo = [](bool) {};
};

// Echo control of standard input when it is a terminal.
std::function<void(bool)> StdinEchoControl();

enum class ConfigureOutcome {
  kSaved,     // confirmed, and Actualizar wrote the file
  kDeclined,  // not confirmed (or the input ended): nothing was asked of the file
  kRefused,   // confirmed, but the save was refused: nothing was written
};

// Runs the dialog. On confirmation ("Grabar") the values are in `ini`
// whatever Actualizar answered; a refused save is told as such ("No se
// grabaron los datos"), after Actualizar's own reason, never as saved.
ConfigureOutcome TerminalConfigure(config::TInicio& ini, ui::Platform& platform,
                       config::ConnectionChecker& checker, Terminal& terminal);

}  // namespace shell
