/*
 * Delivers mail, or test-connects, over SMTP with libcurl. The constructor runs ParseSmtpServer
 * once to turn the configured server text into a URL with an explicit port, and Describe and Run
 * both read that endpoint. Send and Probe share Run, where a null message means a probe that ends
 * with NOOP. Run validates the addresses and the sender, fills an Easy with every option through
 * Set, and performs the transfer, streaming the message with ReadBody. On failure it builds the
 * error text from libcurl's error buffer and the last server line that KeepServerReply caught.
 */
#include "mail/smtp_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <utility>

#include "config/text.h"
#include "mail/printable.h"
#include "mail/recipients.h"

namespace mail {

namespace {

// curl_global_init must run before any handle exists and not concurrently with other threads;
// call_once runs it once per process, however many threads send.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle and what it needs to outlive the transfer. Every option is
// set through Set, which keeps the first refusal: a transfer never starts
// with an option silently missing.
class Easy {
 public:
  // curl_easy_init may return null; ok() and Set then treat the handle as failed. error_ starts
  // empty, so a buffer libcurl never wrote to reads as no message.
  Easy() : handle_(curl_easy_init()) { error_[0] = '\0'; }
  ~Easy() {
    if (recipients_ != nullptr) curl_slist_free_all(recipients_);
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  bool ok() const { return handle_ != nullptr && first_failure_ == CURLE_OK; }
  CURL* get() const { return handle_; }
  const char* error_buffer() const { return error_; }
  CURLcode first_failure() const { return first_failure_; }

  template <typename T>
  void Set(CURLoption option, T value) {
    // After the first refusal nothing more is set, so first_failure() names the option that failed
    // first.
    if (handle_ == nullptr || first_failure_ != CURLE_OK) return;
    const CURLcode rc = curl_easy_setopt(handle_, option, value);
    if (rc != CURLE_OK) first_failure_ = rc;
  }

  // The list stays owned here and is freed in the destructor, so it lives as long as the handle
  // that uses it.
  void AddRecipient(const std::string& address) {
    curl_slist* next = curl_slist_append(recipients_, ("<" + address + ">").c_str());
    if (next == nullptr) {
      first_failure_ = CURLE_OUT_OF_MEMORY;
      return;
    }
    recipients_ = next;
  }
  curl_slist* recipients() const { return recipients_; }

  // Run calls this before any other option, so a later option's refusal can already leave its text
  // in error_.
  void Start() { Set(CURLOPT_ERRORBUFFER, error_); }

 private:
  CURL* handle_;
  curl_slist* recipients_ = nullptr;
  CURLcode first_failure_ = CURLE_OK;
  char error_[CURL_ERROR_SIZE];
};

// Read position in the message; the text must stay alive until the transfer ends.
struct Upload {
  const std::string* text;
  size_t offset = 0;
};

// libcurl calls this until it returns 0. A 10000-byte message with 4096 bytes of room goes out as
// 4096, 4096 and 1808, and then 0 ends the upload.
size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  Upload* upload = static_cast<Upload*>(user);
  const size_t room = size * count;
  const size_t left = upload->text->size() - upload->offset;
  const size_t n = std::min(room, left);
  std::copy_n(upload->text->data() + upload->offset, n, buffer);
  upload->offset += n;
  return n;
}

// Claims every byte as taken, since returning less would make libcurl abort the transfer; nothing
// from the server is written out.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// One line of server or configuration text, safe to show (printable.h).
std::string Printable(const std::string& text) { return config::Trim(OneLine(text, 200)); }

// Keeps the server's last reply line. Only what the server sent is looked
// at: what the client sent (AUTH with the password) is never kept.
int KeepServerReply(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  // Always returns 0, as libcurl requires of this callback; for SMTP, incoming header data carries
  // the server's reply lines.
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string* last = static_cast<std::string*>(user);
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A blank line does not replace the reply already kept.
  if (!line.empty()) *last = Printable(line);
  return 0;
}

// Bracketed text allows hex digits, ':' and '.', so "[::1]" passes and "[]" does not. Otherwise
// only letters, digits, '-', '.' and '_' are allowed, and the first character may not be '-' or
// '.'. A ':' outside brackets fails here.
bool IsHostText(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return false;
    return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
  }
  if (host.front() == '-' || host.front() == '.') return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool ParseSmtpServer(const std::string& text, SmtpEndpoint& endpoint, std::string& error) {
  std::string rest = config::Trim(text);
  endpoint = SmtpEndpoint{};
  if (rest.empty()) {
    error = "Servidor correo está vacío";
    return false;
  }
  // A user or password inside the address would be shown wherever the
  // address is: refused without repeating it.
  if (rest.find('@') != std::string::npos) {
    error = "Servidor correo no puede llevar usuario ni clave: use Usuario correo y Clave correo";
    return false;
  }
  std::string scheme = "smtp";
  const size_t sep = rest.find("://");
  if (sep != std::string::npos) {
    scheme = Lower(rest.substr(0, sep));
    rest = rest.substr(sep + 3);
    if (scheme != "smtp" && scheme != "smtps") {
      error = "Servidor correo \"" + Printable(text) + "\": use smtp:// o smtps://";
      return false;
    }
    // Only one trailing '/' is dropped; any other path stays in the host and fails IsHostText,
    // since '/' is not a host character.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
  }
  std::string host = rest;
  std::string port = scheme == "smtps" ? "465" : "587";
  const size_t close = rest.rfind(']');
  const size_t colon = rest.rfind(':');
  // The port comes after the last ':' only when that ':' is past any ']'. So "[::1]:2525" gives
  // host "[::1]" and port 2525, while "[::1]" keeps the default port.
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  // The length check comes before stol, so the number always fits. "99999" passes the digit test
  // but fails the range, and "0" fails as well.
  const bool port_ok = !port.empty() && port.size() <= 5 &&
                       std::all_of(port.begin(), port.end(),
                                   [](char c) { return c >= '0' && c <= '9'; }) &&
                       std::stol(port) >= 1 && std::stol(port) <= 65535;
  if (!IsHostText(host) || !port_ok) {
    error = "Servidor correo \"" + Printable(text) +
            "\" no es válido: use servidor, servidor:puerto, smtp://servidor[:puerto] "
            "o smtps://servidor[:puerto]";
    return false;
  }
  endpoint.url = scheme + "://" + host + ":" + port;
  endpoint.implicit_tls = scheme == "smtps";
  return true;
}

SmtpTransport::SmtpTransport(MailSettings settings) : settings_(std::move(settings)) {
  // Parsed once. On failure the URL is left empty and the error is kept, and Describe and Run
  // report that text instead of connecting.
  if (!ParseSmtpServer(settings_.server, endpoint_, endpoint_error_)) endpoint_.url.clear();
}

// The wording follows the choice of CURLOPT_USE_SSL in Run; the password is shown only as
// asterisks.
std::string SmtpTransport::Describe() const {
  if (endpoint_.url.empty()) return "SMTP: " + endpoint_error_;
  std::string text = "SMTP " + endpoint_.url;
  if (endpoint_.implicit_tls) {
    text += " con TLS";
  } else if (!settings_.user.empty()) {
    text += " con STARTTLS obligatorio";
  } else {
    text += " con STARTTLS si el servidor lo ofrece";
  }
  if (!settings_.user.empty()) {
    text += ", usuario " + Printable(settings_.user) + ", clave ****";
  } else {
    text += ", sin usuario";
  }
  text += settings_.ca_file.empty() ? ", certificados verificados con las autoridades del sistema"
                                    : ", certificados verificados con " + settings_.ca_file;
  const std::string from = settings_.from.empty() ? DefaultSender() : settings_.from;
  text += ", remitente " + Printable(from);
  return text;
}

Delivery SmtpTransport::Send(const Outgoing& mail) { return Run(&mail); }

Delivery SmtpTransport::Probe() { return Run(nullptr); }

Delivery SmtpTransport::Run(const Outgoing* mail) {
  Delivery delivery;
  std::string whom;
  // These checks run before libcurl is touched, so a bad recipient costs no connection.
  if (mail != nullptr) {
    whom = config::Join(mail->recipients, ", ");
    if (mail->recipients.empty()) {
      delivery.error = "correo sin destinatario";
      return delivery;
    }
    for (const std::string& address : mail->recipients) {
      if (!IsAddress(address)) {
        delivery.error = "\"" + Printable(address) + "\" no es una dirección de correo";
        return delivery;
      }
    }
  }
  // Common prefix of every later error, telling a send from a probe.
  const std::string failed = mail != nullptr
      ? "correo a " + whom + " no enviado por " + endpoint_.url
      : "prueba de " + endpoint_.url + " fallida";
  if (endpoint_.url.empty()) {
    delivery.error = (mail != nullptr ? "correo a " + whom + " no enviado: " : "") + endpoint_error_;
    return delivery;
  }
  const std::string from = settings_.from.empty() ? DefaultSender() : settings_.from;
  if (!IsAddress(from)) {
    delivery.error = failed + ": Remitente \"" + Printable(from) + "\" no es una dirección de correo";
    return delivery;
  }

  InitCurlOnce();
  Easy easy;
  std::string last_reply;
  // A probe has no text, and ReadBody is then never installed.
  Upload upload{mail != nullptr ? &mail->mime : nullptr, 0};
  easy.Start();
  easy.Set(CURLOPT_URL, endpoint_.url.c_str());
  easy.Set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Stops libcurl from using signals for its timeouts, which a worker thread needs.
  easy.Set(CURLOPT_NOSIGNAL, 1L);
  // libcurl takes 0 for "no limit": a limit is at least one second.
  const auto limit = std::max<std::chrono::milliseconds>(settings_.time_limit,
                                                          std::chrono::seconds(1));
  easy.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // With a user nothing goes in clear; without one, TLS when offered.
  easy.Set(CURLOPT_USE_SSL, settings_.user.empty() && !endpoint_.implicit_tls
                                ? static_cast<long>(CURLUSESSL_TRY)
                                : static_cast<long>(CURLUSESSL_ALL));
  // The value 2 makes the certificate's name match the host. Both options are set on every run, so
  // no setting turns verification off.
  easy.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  easy.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.ca_file.empty()) easy.Set(CURLOPT_CAINFO, settings_.ca_file.c_str());
  if (!settings_.user.empty()) {
    easy.Set(CURLOPT_USERNAME, settings_.user.c_str());
    easy.Set(CURLOPT_PASSWORD, settings_.password.c_str());
  }
  easy.Set(CURLOPT_VERBOSE, 1L);  // feeds KeepServerReply; nothing is printed
  easy.Set(CURLOPT_DEBUGFUNCTION, KeepServerReply);
  easy.Set(CURLOPT_DEBUGDATA, &last_reply);
  // Without this, reply data that libcurl passes on as body, such as the answer to a probe's NOOP,
  // would go to standard output.
  easy.Set(CURLOPT_WRITEFUNCTION, DiscardBody);
  if (mail != nullptr) {
    const std::string mail_from = "<" + from + ">";
    easy.Set(CURLOPT_MAIL_FROM, mail_from.c_str());  // libcurl copies strings
    for (const std::string& address : mail->recipients) easy.AddRecipient(address);
    // libcurl does not copy the list; Easy keeps it alive until perform returns.
    easy.Set(CURLOPT_MAIL_RCPT, easy.recipients());
    easy.Set(CURLOPT_READFUNCTION, ReadBody);
    easy.Set(CURLOPT_READDATA, &upload);
    easy.Set(CURLOPT_UPLOAD, 1L);
  } else {
    // Greeting, EHLO, STARTTLS and AUTH as for a mail, then NOOP instead
    // of a message.
    easy.Set(CURLOPT_CUSTOMREQUEST, "NOOP");
  }
  // A refused option stops the run here, before any connection, rather than sending with a setting
  // missing.
  if (!easy.ok()) {
    delivery.error = failed + ": " +
        (easy.get() == nullptr ? std::string("libcurl no inicia")
                               : curl_easy_strerror(easy.first_failure()));
    return delivery;
  }
  const CURLcode rc = curl_easy_perform(easy.get());
  if (rc == CURLE_OK) {
    delivery.ok = true;
    return delivery;
  }
  // The error buffer holds libcurl's detailed message; the generic text for the code is the
  // fallback.
  std::string reason = easy.error_buffer()[0] != '\0' ? Printable(easy.error_buffer())
                                                     : curl_easy_strerror(rc);
  long code = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
  // The server's own last line is preferred; the bare response code is used only when no line was
  // caught.
  if (!last_reply.empty()) {
    reason += " (última respuesta del servidor: " + last_reply + ")";
  } else if (code != 0) {
    reason += " (última respuesta del servidor: " + std::to_string(code) + ")";
  }
  delivery.error = failed + ": " + reason;
  return delivery;
}

}  // namespace mail
