/*
 * Collects what the error report needs to know about the running process and turns raw call
 * addresses into named stack frames. CaptureCallAddresses records return addresses with
 * backtrace(), dropping its own frames or starting at a faulting address. DescribeCalls then names
 * each address through one Symbolizer, a libdw session over this process's mappings or over
 * another process's maps text; for its own process it falls back to dladdr(). GatherSystemFacts
 * fills SystemFacts from /proc, uname() and the compiler's macros, leaving a number absent when it
 * cannot be read.
 */
#include "config/system_facts.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace config {

namespace {

// Deeper stacks lose their outermost calls beyond this many addresses.
constexpr int kMaxCaptured = 128;

// "/usr/lib/libc.so.6" gives "libc.so.6"; a path without a slash is returned whole.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "ns::Class::method(int) const" -> "ns::Class::method": the report puts the
// line number in parentheses after the name.
std::string WithoutParameters(std::string name) {
  // Demangled names of compiler-split functions end in " [clone ...]"; that suffix is dropped
  // first, so the search below finds the parameter list's ')'.
  size_t clone = name.find(" [clone ");
  if (clone != std::string::npos) name.erase(clone);
  size_t close = name.find_last_of(')');
  if (close == std::string::npos) return name;
  // Only blanks, '&' and lowercase letters ("const", "&&") may follow the list; anything else
  // means the last ')' is not a parameter list, and the name stays as it is.
  for (size_t i = close + 1; i < name.size(); ++i) {
    char c = name[i];
    if (!(c == ' ' || c == '&' || (c >= 'a' && c <= 'z'))) return name;  // not qualifiers
  }
  int depth = 0;
  // Walks back from that ')' and counts parentheses to find its matching '(':
  // "f(std::function<void (int)>)" gives "f", not "f(std::function<void ".
  for (size_t i = close + 1; i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) return i > 0 ? name.substr(0, i) : name;
  }
  return name;
}

std::string Demangle(const char* symbol) {
  std::string raw = symbol;
  // std::min keeps the whole name when there is no '@' (find gives npos).
  raw.erase(std::min(raw.find('@'), raw.size()));  // "name@@GLIBC_2.34": no version
  int status = 0;
  char* plain = abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status);
  // A C name or a failed demangling keeps the raw symbol; free() of a null result does nothing.
  std::string name = status == 0 && plain ? plain : raw;
  std::free(plain);
  return WithoutParameters(name);
}

// A libdw session over the process's own mappings, or over those of another
// process given as the text of its maps file.
class Symbolizer {
 public:
  explicit Symbolizer(const std::string* maps) : own_(maps == nullptr) {
    callbacks_.find_elf = dwfl_linux_proc_find_elf;
    callbacks_.find_debuginfo = dwfl_standard_find_debuginfo;
    // A null search path makes libdw use its default debug-info directories.
    callbacks_.debuginfo_path = &debuginfo_path_;
    dwfl_ = dwfl_begin(&callbacks_);
    if (dwfl_ == nullptr) return;
    dwfl_report_begin(dwfl_);
    int reported = -1;
    if (own_) {
      reported = dwfl_linux_proc_report(dwfl_, getpid());
    } else if (FILE* text = fmemopen(const_cast<char*>(maps->data()), maps->size(), "r")) {
      // Empty maps text counts as a failed report.
      reported = maps->empty() ? -1 : dwfl_linux_proc_maps_report(dwfl_, text);
      std::fclose(text);
    }
    // On any failure the session is ended and dwfl_ stays null: Describe then gives an empty
    // frame, or only what dladdr() finds for this process.
    if (reported != 0 || dwfl_report_end(dwfl_, nullptr, nullptr) != 0) {
      dwfl_end(dwfl_);
      dwfl_ = nullptr;
    }
  }
  ~Symbolizer() {
    if (dwfl_ != nullptr) dwfl_end(dwfl_);
  }
  Symbolizer(const Symbolizer&) = delete;
  Symbolizer& operator=(const Symbolizer&) = delete;

  StackFrame Describe(std::uintptr_t pc) {
    StackFrame frame;
    if (dwfl_ != nullptr) {
      Dwfl_Module* module = dwfl_addrmodule(dwfl_, pc);
      if (module != nullptr) {
        const char* binary = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
        // The binary's name is kept only when no source line is found below.
        if (binary != nullptr) frame.module = BaseName(binary);
        if (const char* symbol = dwfl_module_addrname(module, pc)) {
          frame.function = Demangle(symbol);
        }
        if (Dwfl_Line* line = dwfl_module_getsrc(module, pc)) {
          int number = 0;
          const char* source =
              dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
          if (source != nullptr) {
            // With line information, the source file replaces the binary as the module.
            frame.module = BaseName(source);
            frame.line = number;
          }
        }
      }
    }
    // The loader knows this process's own addresses only.
    if (own_ && (frame.function.empty() || frame.module.empty())) {
      Dl_info info{};
      if (dladdr(reinterpret_cast<void*>(pc), &info) != 0) {
        if (frame.function.empty() && info.dli_sname != nullptr) {
          frame.function = Demangle(info.dli_sname);
        }
        if (frame.module.empty() && info.dli_fname != nullptr) {
          frame.module = BaseName(info.dli_fname);
        }
      }
    }
    return frame;
  }

 private:
  bool own_;
  char* debuginfo_path_ = nullptr;
  Dwfl_Callbacks callbacks_{};
  Dwfl* dwfl_ = nullptr;
};

// The value after "key:" on the first line of `path` that starts with `key`.
std::string ProcField(const char* path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Only a line that starts with the key counts, and the first one wins: in /proc/cpuinfo that
    // is the first processor's value.
    if (line.compare(0, key.size(), key) != 0) continue;
    size_t colon = line.find(':', key.size());
    if (colon == std::string::npos) continue;
    size_t begin = line.find_first_not_of(" \t", colon + 1);
    return begin == std::string::npos ? std::string() : line.substr(begin);
  }
  return {};
}

// "1234 kB" -> bytes.
std::optional<std::uint64_t> Kilobytes(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long long kb = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return std::nullopt;
  // "1234 kB" gives 1263616 bytes.
  return static_cast<std::uint64_t>(kb) * 1024;
}

// Seconds since this process started: the system's uptime less the start
// time of the process (field 22 of /proc/self/stat, in clock ticks).
std::optional<long> SecondsRunning() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks or ')', so the fields are counted from the
  // last ')'; the text after ") " starts at field 3.
  size_t paren = text.rfind(')');
  std::ifstream uptime_file("/proc/uptime");
  double uptime = 0;
  if (paren == std::string::npos || !(uptime_file >> uptime)) return std::nullopt;
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) {
      long ticks = sysconf(_SC_CLK_TCK);
      if (ticks <= 0) return std::nullopt;
      // Example: a start at 500 ticks with 100 ticks a second is 5 s; an uptime of 65.3 s gives 60
      // seconds running.
      double started = std::strtod(field.c_str(), nullptr) / static_cast<double>(ticks);
      return static_cast<long>(uptime - started);
    }
  }
  return std::nullopt;
}

// Names of the running processes, by process id.
std::vector<std::string> RunningProcesses() {
  std::vector<std::pair<long, std::string>> found;
  std::error_code ec;
  // The error_code form turns an unreadable /proc into an empty list; a process that ends before
  // its comm is read is skipped because getline() fails.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (std::getline(comm, command)) found.emplace_back(std::strtol(name.c_str(), nullptr, 10), command);
  }
  // Pairs sort by numeric process id first, so "10" comes after "9".
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& p : found) names.push_back(std::move(p.second));
  return names;
}

const char* CompilerVersion() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "";
#endif
}

}  // namespace

// noinline keeps __builtin_return_address(0) its caller's return address, which marks the first
// frame to keep.
__attribute__((noinline)) std::vector<std::uintptr_t> CaptureCallAddresses(
    std::uintptr_t fault_pc) {
  void* buffer[kMaxCaptured];
  int n = backtrace(buffer, kMaxCaptured);
  // Start at the caller, found by its return address: the frames above it are
  // this function's and, under AddressSanitizer (whose backtrace() reports its
  // own frame first), one more.
  int start = n > 1 ? 1 : n;
  for (int i = 0; i < n; ++i) {
    if (buffer[i] == __builtin_return_address(0)) {
      start = i;
      break;
    }
  }
  // With a fault address, the list starts at the faulting frame instead, dropping the
  // signal-handling frames above it; if that address is not among those captured, the caller's
  // start stays.
  if (fault_pc != 0) {
    for (int i = 0; i < n; ++i) {
      if (reinterpret_cast<std::uintptr_t>(buffer[i]) == fault_pc) {
        start = i;
        break;
      }
    }
  }
  std::vector<std::uintptr_t> addresses;
  for (int i = start; i < n; ++i) addresses.push_back(reinterpret_cast<std::uintptr_t>(buffer[i]));
  return addresses;
}

std::vector<StackFrame> DescribeCalls(const std::vector<std::uintptr_t>& addresses,
                                      bool first_is_exact, const std::string* maps) {
  Symbolizer symbolizer(maps);
  std::vector<StackFrame> frames;
  frames.reserve(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    std::uintptr_t pc = addresses[i];
    // A return address points past its call instruction; one less lies inside the call, so the
    // line found is the calling line. The exact fault address is left as it is.
    if (!(i == 0 && first_is_exact) && pc > 0) --pc;
    frames.push_back(symbolizer.Describe(pc));
  }
  return frames;
}

SystemFacts GatherSystemFacts(std::time_t when) {
  SystemFacts facts;
  facts.when = when;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    facts.executable = exe.string();
    std::uintmax_t size = std::filesystem::file_size(exe, ec);
    if (!ec) facts.executable_size = size;
  }
  facts.seconds_running = SecondsRunning();
  facts.memory_in_use = Kilobytes(ProcField("/proc/self/status", "VmRSS"));
  facts.memory_peak = Kilobytes(ProcField("/proc/self/status", "VmHWM"));
  facts.cpu_model = ProcField("/proc/cpuinfo", "model name");
  std::string mhz = ProcField("/proc/cpuinfo", "cpu MHz");
  // "2399.998" is cut by strtol to "2399".
  if (!mhz.empty()) facts.cpu_mhz = std::to_string(std::strtol(mhz.c_str(), nullptr, 10));
  facts.memory_total = Kilobytes(ProcField("/proc/meminfo", "MemTotal"));
  auto available = Kilobytes(ProcField("/proc/meminfo", "MemAvailable"));
  // Example: 8000000 kB in total and 2000000 kB available give 25 percent; a zero total leaves the
  // percentage absent.
  if (facts.memory_total && available && *facts.memory_total > 0) {
    facts.memory_free_percent = static_cast<int>(*available * 100 / *facts.memory_total);
  }
  facts.compiler = CompilerVersion();
  utsname names{};
  if (uname(&names) == 0) {
    facts.kernel_release = names.release;
    facts.kernel_build = names.version;
  }
  facts.processes = RunningProcesses();
  return facts;
}

void PrepareCallCapture() {
  // backtrace() may do set-up work on its first call; calling it once ahead means that work is
  // already done when a crash needs it.
  void* buffer[2];
  backtrace(buffer, 2);
}

}  // namespace config
