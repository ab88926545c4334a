// The mail settings of the configuration ("OTROS"), in clear, and the choice
// of transport they make:
//   1. "Comando correo": that command (program, then recipient and page file);
//   2. "Servidor correo": SMTP through libcurl (smtp://host:587 with STARTTLS,
//      or smtps://host:465);
//   3. sendmail.jar in the program directory: "java -jar <dir>/sendmail.jar";
//   4. /usr/sbin/sendmail: "sendmail -t -oi" with the message on its input;
//   5. none: no mail leaves, and the reason is said.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "mail/transport.h"

namespace mail {

// The keys that hold these settings are named in config/tinicio.h.

struct MailSettings {
  std::string command;        // "Comando correo"
  std::string server;         // "Servidor correo": URL or host[:port]
  std::string user;           // "Usuario correo"
  std::string password;       // "Clave correo", or the credential correo-clave
  std::string from;           // "Remitente"; empty: quorix-velmora@<host name>
  std::string ca_file;        // "CA correo"
  std::string recipients;     // "Destinatario" as stored
  std::filesystem::path home;                        // program directory
  std::filesystem::path sendmail = "/usr/sbin/sendmail";
  std::chrono::seconds time_limit{60};               // per delivery
};

enum class TransportKind { kCommand, kSmtp, kJar, kSendmail, kNone };

struct TransportChoice {
  TransportKind kind = TransportKind::kNone;
  std::string why_none;  // for kNone: what is missing, for a person
};

TransportChoice ChooseTransport(const MailSettings& settings);
// The chosen transport; null for kNone.
std::unique_ptr<Transport> MakeTransport(const MailSettings& settings);
// "quorix-velmora@" + the host name.
std::string DefaultSender();

}  // namespace mail
