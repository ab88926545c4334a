/*
 * Answers whether a "HOST:PORT" metrics address is free by binding a throwaway socket to it. When
 * the port is taken, it looks through /proc to see whether the listener is the service's own
 * process, whose pid StatusFilePid reads from status.json. ListeningInodes turns a port into the
 * inodes of its listening sockets from the kernel's TCP tables. ProcessHolds matches those inodes
 * against the socket links in a process's fd folder.
 */
#include "shell/listen_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "shell/status_file.h"

namespace shell {
namespace {

// The inodes of the sockets listening on TCP `port`, from /proc/net/tcp and
// tcp6 (whatever their local address: a wildcard listener takes the port too).
std::set<std::string> ListeningInodes(int port) {
  std::set<std::string> inodes;
  char wanted[8];
  // This is the port as the tables write it, four uppercase hex digits after a colon: 8080 gives
  // ":1F90". It is matched against the last five characters of a local address such as
  // "0100007F:1F90".
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      // Only rows in the listening state count; connections on the same port are ignored.
      const bool listening = state == "0A";
      if (listening && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) {
        inodes.insert(inode);
      }
    }
  }
  return inodes;
}

// Whether process `pid` holds one of the sockets `inodes`.
bool ProcessHolds(long pid, const std::set<std::string>& inodes) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  // A process whose fd folder cannot be read counts as not holding the socket.
  for (std::filesystem::directory_iterator it(fds, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(it->path(), ignored).string();
    // A socket link reads "socket:[12345]", and substr(8, size - 9) keeps "12345", the form the
    // inode takes in the tables.
    if (target.rfind("socket:[", 0) == 0 && target.back() == ']' &&
        inodes.count(target.substr(8, target.size() - 9))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ListenAddressProblem(const std::string& address, long own_pid) {
  // The split is at the last colon so that an IPv6 host keeps its own colons: "[::1]:9100" gives
  // host "[::1]" and port 9100, and the brackets are stripped below.
  const size_t colon = address.rfind(':');
  std::string host = address.substr(0, colon);
  const int port = std::stoi(address.substr(colon + 1));
  if (port == 0) return {};  // any free port: always one
  const bool v6 = host.size() > 2 && host.front() == '[';
  if (v6) host = host.substr(1, host.size() - 2);

  sockaddr_storage storage{};
  socklen_t length;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr);
    length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &in4->sin_addr);
    length = sizeof *in4;
  }
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("no socket could be made: ") + std::strerror(errno);
  // As the endpoint binds: a connection of a stopped service waiting out its
  // TIME_WAIT does not hold the port, a listener does.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0;
  // errno is saved here because close may change it.
  const int bind_error = errno;
  ::close(fd);
  if (bound) return {};
  if (bind_error != EADDRINUSE) {
    return std::string("it cannot be listened on: ") + std::strerror(bind_error);
  }
  // /proc is only searched when the port is in use; the own process holding the listener means a
  // --check of a running service.
  if (own_pid > 0 && ProcessHolds(own_pid, ListeningInodes(port))) return {};
  return "already in use by another process (another instance's Metricas, or "
         "another "
         "program): give each instance a port of its own";
}

long StatusFilePid(const std::filesystem::path& program_dir) {
  std::ifstream in(program_dir / kStatusFileName);
  if (!in) return 0;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exceptions are off, so text that is not JSON yields a discarded value. That value fails
  // is_object and gives 0, like a missing file.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object() || !document.contains("pid") || !document["pid"].is_number_integer()) {
    return 0;
  }
  return document["pid"].get<long>();
}

}  // namespace shell
