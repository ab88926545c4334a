/*
 * Runs the --configure dialog over a Terminal's streams. Each Ask helper prints the label and the
 * value that Enter keeps, reads a line and loops until the input is accepted or the stream ends;
 * an ended stream is reported as false. TerminalConfigure edits copies only (text buffers and
 * local numbers), so ending or declining at any question leaves the configuration object
 * untouched. Only after an "s" does it copy the trimmed values in and call Actualizar.
 * StdinEchoControl provides the echo switch used for the password fields.
 */
#include "shell/terminal_config.h"

#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "config/collation.h"
#include "config/text.h"

namespace shell {
namespace {

using config::Trim;

constexpr size_t kMaxText = 200;

// Number of characters of a UTF-8 text.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "año" is four bytes and
  // three characters.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

bool ReadLine(Terminal& terminal, std::string& line) {
  if (!std::getline(terminal.in, line)) return false;
  // A line ended by CR LF loses its CR, so such input compares as typed.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Asks for one text field; Enter keeps `value`. False at end of input.
bool AskText(Terminal& terminal, const std::string& label, std::string& value,
             bool secret, const char* collation = nullptr) {
  for (;;) {
    // The brackets show the kept value trimmed; a secret one is masked only when it is not blank,
    // so an empty password shows as [].
    terminal.out << label << " [" << (secret && !Trim(value).empty() ? "****" : Trim(value))
                 << "]: " << std::flush;
    std::string line;
    if (secret) terminal.set_echo(false);
    const bool read = ReadLine(terminal, line);
    // Echo is turned back on before the read result is checked, so end of input does not leave the
    // terminal silent; the newline stands in for the unechoed Enter.
    if (secret) {
      terminal.set_echo(true);
      terminal.out << "\n";
    }
    if (!read) return false;
    // Only a truly empty line keeps the value; a line of spaces is stored here and becomes empty
    // when it is trimmed at save.
    if (line.empty()) return true;
    // The limit counts characters, not bytes; a longer line is refused and the question is
    // repeated.
    if (CharacterCount(line) > kMaxText) {
      terminal.out << "  at most " << kMaxText << " characters\n";
      continue;
    }
    // A collation goes after COLLATE in every statement: a name only.
    if (collation != nullptr && !config::IsCollationName(line)) {
      terminal.out << "  " << config::CollationProblem(collation, line) << "\n";
      continue;
    }
    value = line;
    return true;
  }
}

bool AskInterval(Terminal& terminal, int& value) {
  for (;;) {
    terminal.out << "Intervalo de actualización (default=250 ciclos - aprox:10 "
                    "segundos) ["
                 << value << "]: " << std::flush;
    std::string line;
    if (!ReadLine(terminal, line)) return false;
    line = Trim(line);
    if (line.empty()) return true;
    // At most four digits, so std::stoi cannot overflow and signs are refused: "250" is taken,
    // while "10000" and "-5" are asked again.
    if (line.size() <= 4 && line.find_first_not_of("0123456789") == std::string::npos) {
      value = std::stoi(line);
      return true;
    }
    terminal.out << "  a whole number of at most four digits (0 to 9999)\n";
  }
}

// Asks for a time limit in seconds; Enter keeps `value`, anything but a
// number of seconds is refused with the reason and asked again.
bool AskSeconds(Terminal& terminal, const char* label, int default_seconds, int& value) {
  for (;;) {
    terminal.out << label << " en segundos (0 = sin límite, default=" << default_seconds
                 << ") [" << value << "]: " << std::flush;
    std::string line;
    if (!ReadLine(terminal, line)) return false;
    // A blank or whitespace-only answer keeps the value, unlike AskText, which keeps it only on an
    // empty line.
    if (Trim(line).empty()) return true;
    if (const std::optional<int> seconds = config::ParseSeconds(line)) {
      value = *seconds;
      return true;
    }
    terminal.out << "  a whole number of seconds, 0 to " << config::kMaxTiempo
                 << " (0: no limit)\n";
  }
}

// Asks for "Repetir correo" in whole minutes; Enter keeps `value`.
bool AskRepeatMinutes(Terminal& terminal, int& value) {
  for (;;) {
    terminal.out << "Correo - Repetir el mismo aviso tras minutos (0 = en cada ejecución, "
                    "default="
                 << config::kDefaultRepetirCorreo << ") [" << value << "]: " << std::flush;
    std::string line;
    if (!ReadLine(terminal, line)) return false;
    if (Trim(line).empty()) return true;
    if (const std::optional<int> minutes = config::ParseSeconds(line)) {
      value = *minutes;
      return true;
    }
    terminal.out << "  a whole number of minutes, 0 to 99999 (0: every run)\n";
  }
}

// Asks for a connection's "Cifrado" and, under estricto, its "CA" file;
// Enter keeps the value shown, anything but no, si or estricto is asked again.
bool AskEncryption(Terminal& terminal, const char* side, config::ConnectionSecurity& security) {
  for (;;) {
    terminal.out << side << " - Cifrado (no, si, estricto) ["
                 << config::EncryptionText(security.encryption) << "]: " << std::flush;
    std::string line;
    if (!ReadLine(terminal, line)) return false;
    // break leaves the loop with the mode kept or chosen; the CA question then follows only for
    // estricto.
    if (Trim(line).empty()) break;
    const std::optional<config::Encryption> mode = config::ParseEncryption(line);
    if (mode) {
      security.encryption = *mode;
      break;
    }
    terminal.out << "  no, si or estricto\n";
  }
  // The CA is asked whenever the mode is estricto, including when that mode was kept unchanged.
  if (security.encryption != config::Encryption::kStrict) return true;
  const std::string label = std::string(side) + " - CA (vacío: las del sistema)";
  return AskText(terminal, label, security.ca_file, false);
}

}  // namespace

std::function<void(bool)> StdinEchoControl() {
  return [](bool on) {
    // When the input is not a terminal, or its settings cannot be read, nothing changes, so piped
    // input works without echo control.
    if (!isatty(STDIN_FILENO)) return;
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
    if (on) {
      settings.c_lflag |= ECHO;
    } else {
      settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    // TCSANOW applies the change at once, before the next read.
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  };
}

ConfigureOutcome TerminalConfigure(config::TInicio& ini, ui::Platform& platform,
                       config::ConnectionChecker& checker, Terminal& terminal) {
  // Edit buffers, filled from the configuration object.
  struct Field {
    const char* label;
    std::string* target;
    bool secret;
    std::string buffer;
  };
  // Each entry points at the configuration member it will replace; buffer is the only thing edited
  // before confirmation.
  std::vector<Field> fields = {
      {"Origen - DNS", &ini.cDSN, false, {}},
      {"Origen - Usuario", &ini.cUser, false, {}},
      {"Origen - Password", &ini.cPassword, true, {}},
      {"Origen - Intercalación", &ini.cCollationOrigen, false, {}},
      {"Destino - DNS", &ini.cDSNDestino, false, {}},
      {"Destino - Usuario", &ini.cUserDestino, false, {}},
      {"Destino - Password", &ini.cPasswordDestino, true, {}},
      {"Destino - Nombre BD", &ini.BaseDestino, false, {}},
      {"Destino - Intercalación", &ini.cCollation, false, {}},
      {"Destinatario de correos (varios: separados por ; o ,)", &ini.cDestinatario, false, {}},
  };
  terminal.out << "Conexiones (Enter keeps the value shown; the connection values are "
                  "enciphered when saved)\n";
  for (auto& field : fields) {
    field.buffer = *field.target;
    // The collation prompts are found by the target's address, so only these two fields get the
    // COLLATE-name check.
    const char* collation = field.target == &ini.cCollation         ? "de destino"
                            : field.target == &ini.cCollationOrigen ? "de origen"
                                                                    : nullptr;
    // End of input at any field returns kDeclined before anything reaches ini.
    if (!AskText(terminal, field.label, field.buffer, field.secret, collation)) return ConfigureOutcome::kDeclined;
  }
  // Encryption and the numbers are edited in local copies, for the same reason as the text
  // buffers.
  config::ConnectionSecurity origin_security = ini.oCifradoOrigen;
  if (!AskEncryption(terminal, "Origen", origin_security)) return ConfigureOutcome::kDeclined;
  config::ConnectionSecurity destination_security = ini.oCifradoDestino;
  if (!AskEncryption(terminal, "Destino", destination_security)) return ConfigureOutcome::kDeclined;
  int interval = ini.nLapso;
  if (!AskInterval(terminal, interval)) return ConfigureOutcome::kDeclined;
  int login_seconds = ini.nTiempoConexion;
  if (!AskSeconds(terminal, "Tiempo de conexion", config::kDefaultTiempoConexion,
                  login_seconds)) {
    return ConfigureOutcome::kDeclined;
  }
  int query_seconds = ini.nTiempoConsulta;
  if (!AskSeconds(terminal, "Tiempo de consulta", config::kDefaultTiempoConsulta,
                  query_seconds)) {
    return ConfigureOutcome::kDeclined;
  }
  // The problem mail: its SMTP server and login (the password typed without
  // echo, shown as ****), its sender and CA, and how long a repeated mail
  // waits. "Comando correo" stays as written in the file.
  std::vector<Field> mail_fields = {
      {"Correo - Servidor (smtp://host:587 o smtps://host:465; vacío: sin SMTP)",
       &ini.cServidorCorreo, false, {}},
      {"Correo - Usuario", &ini.cUsuarioCorreo, false, {}},
      {"Correo - Clave", &ini.cClaveCorreo, true, {}},
      {"Correo - Remitente (vacío: quorix-velmora@<host>)", &ini.cRemitente, false, {}},
      {"Correo - CA (vacío: las del sistema)", &ini.cCACorreo, false, {}},
  };
  for (auto& field : mail_fields) {
    field.buffer = *field.target;
    if (!AskText(terminal, field.label, field.buffer, field.secret)) {
      return ConfigureOutcome::kDeclined;
    }
  }
  int repeat_minutes = ini.nRepetirCorreo;
  if (!AskRepeatMinutes(terminal, repeat_minutes)) return ConfigureOutcome::kDeclined;

  terminal.out << "Grabar? (s/N): " << std::flush;
  std::string answer;
  if (!ReadLine(terminal, answer)) return ConfigureOutcome::kDeclined;
  answer = Trim(answer);
  // Only "s" or "S" confirms; an empty answer, "si" or anything else declines without writing.
  if (answer != "s" && answer != "S") return ConfigureOutcome::kDeclined;

  // Copied in only now, trimmed; the numbers and security settings follow, all before Actualizar
  // sees them.
  for (auto& field : fields) *field.target = Trim(field.buffer);
  for (auto& field : mail_fields) *field.target = Trim(field.buffer);
  ini.nRepetirCorreo = repeat_minutes;
  ini.oCifradoOrigen = origin_security;
  ini.oCifradoDestino = destination_security;
  ini.nLapso = interval;
  ini.nTiempoConexion = login_seconds;
  ini.nTiempoConsulta = query_seconds;
  // kRefused lets the caller tell a refused save from a declined one, even though ini already
  // holds the edits.
  if (!ini.Actualizar(platform, checker)) {
    platform.Stop("No se grabaron los datos", "ATENCION");
    return ConfigureOutcome::kRefused;
  }
  platform.Information("Datos fueron actualizados", "ATENCION");
  return ConfigureOutcome::kSaved;
}

}  // namespace shell
