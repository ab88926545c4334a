/*
 * Runs tcpdump as a child process that writes a loopback capture of one TCP port into a file, with
 * its console output in a sibling ".log" file, and offers byte searches for a text in the forms
 * TDS carries it. Start must succeed before Stop can return a capture. The process id is the only
 * state shared between Start, Stop and the destructor, and -1 means no child is left to signal or
 * reap.
 */
#include "wire/packet_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/files.h"

namespace wiretest {

PacketCapture::PacketCapture(std::filesystem::path file, int port)
    : file_(std::move(file)), log_(file_.string() + ".log"), port_(port) {}

PacketCapture::~PacketCapture() {
  if (pid_ > 0) Stop();
}

bool PacketCapture::Start(std::string* error) {
  // An earlier run's file is removed first, so Stop never returns bytes that were captured before
  // this start.
  std::filesystem::remove(file_);
  const std::string filter = "tcp port " + std::to_string(port_);
  pid_ = fork();
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    // -U writes each packet as it comes, so nothing waits in a buffer at the
    // end; -s 0 keeps whole packets.
    execlp("tcpdump", "tcpdump", "-i", "lo", "-U", "-s", "0", "-w", file_.c_str(),
           filter.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent by fork, and the parent's waitpid below then sees the child gone.
    _exit(127);
  }
  // tcpdump says "listening on lo" once the capture is open; until then the
  // first packets could be missed.
  for (int i = 0; i < 300; ++i) {
    // Polls up to 300 times, 50 ms apart, which is about 15 seconds, reading the whole log each
    // time.
    const std::string said = testsupport::ReadFile(log_);
    if (said.find("listening on") != std::string::npos) return true;
    int status = 0;
    // WNOHANG keeps the poll from blocking. A child that ended before listening is reaped here,
    // and pid_ is reset so the destructor sends no signal.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = said.empty() ? "tcpdump could not run" : said;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *error = "tcpdump did not start capturing: " + testsupport::ReadFile(log_);
  // Stop also reaps the child that never said it listens.
  Stop();
  return false;
}

std::string PacketCapture::Stop() {
  if (pid_ > 0) {
    // SIGINT lets tcpdump close the file properly, and the blocking waitpid makes sure it has
    // ended before the file is read.
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  return testsupport::ReadFile(file_);
}

std::string Utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string ScrambledPassword(const std::string& ascii) {
  std::string out;
  for (char c : Utf16le(ascii)) {
    const auto byte = static_cast<unsigned char>(c);
    // Example: 'a' is 0x61, swapped to 0x16, then XOR 0xA5 gives 0xB3; each zero high byte from
    // Utf16le becomes 0xA5.
    out += static_cast<char>((((byte << 4) | (byte >> 4)) & 0xFF) ^ 0xA5);
  }
  return out;
}

bool Carries(const std::string& bytes, const std::string& text) {
  return bytes.find(text) != std::string::npos || bytes.find(Utf16le(text)) != std::string::npos;
}

bool CarriesPassword(const std::string& bytes, const std::string& password) {
  return Carries(bytes, password) || bytes.find(ScrambledPassword(password)) != std::string::npos;
}

}  // namespace wiretest
