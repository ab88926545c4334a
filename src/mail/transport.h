// A transport delivers one message and always says how it went: the SMTP
// server's replies, or the exit status of the program it ran. Sending blocks
// up to the transport's time limit; callers run it on a worker thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mail {

struct Outgoing {
  std::vector<std::string> recipients;   // addresses (recipients.h)
  std::string mime;                      // the composed message (message.h)
  std::filesystem::path page_file;       // the HTML page, for a command
};

struct Delivery {
  bool ok = false;
  std::string error;  // why not, for a person: the server's reply or the exit status
};

class Transport {
 public:
  virtual ~Transport() = default;
  // "smtp", "sendmail", "command" or "jar".
  virtual std::string Name() const = 0;
  // One line for --check: what is used, never a password.
  virtual std::string Describe() const = 0;
  virtual Delivery Send(const Outgoing& mail) = 0;
  // Connects and logs in without sending (--check); transports that run a
  // program answer ok without running it.
  virtual Delivery Probe() = 0;
};

}  // namespace mail
