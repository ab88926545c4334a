// A loopback capture by tcpdump, for the tests that look at what crosses the
// network: started before the traffic, stopped after it, its raw bytes read
// whole. The capture file is kept for a failing test to be looked at.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace wiretest {

class PacketCapture {
 public:
  // Captures TCP on the loopback interface to or from `port` into `file`.
  PacketCapture(std::filesystem::path file, int port);
  ~PacketCapture();
  PacketCapture(const PacketCapture&) = delete;
  PacketCapture& operator=(const PacketCapture&) = delete;

  // Starts tcpdump and waits until it says it listens; false with tcpdump's
  // own words in `error` when it cannot capture (not installed, no right).
  bool Start(std::string* error);
  // Ends the capture (tcpdump writes what it holds) and returns its bytes.
  std::string Stop();

 private:
  std::filesystem::path file_;
  std::filesystem::path log_;
  int port_;
  pid_t pid_ = -1;
};

// The forms a text can take inside TDS packets: as the client's UTF-8 and as
// the UTF-16LE that TDS 7 carries.
std::string Utf16le(const std::string& ascii);
// A login password as TDS 7 sends it: UTF-16LE, each byte's nibbles swapped
// and XOR 0xA5. Not encryption: anyone who reads it can undo it.
std::string ScrambledPassword(const std::string& ascii);

// True when any form of `text` above occurs in `bytes`.
bool Carries(const std::string& bytes, const std::string& text);
bool CarriesPassword(const std::string& bytes, const std::string& password);

}  // namespace wiretest
