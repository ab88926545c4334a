/*
 * Renders an ErrorRecord and the SystemFacts gathered with it into the text of Error.log, and
 * writes that file. BuildErrorReport lays out fixed sections in order through the Lines helper,
 * each line ended with CR LF, using ERRORMESSAGE for the description line and CallLines for every
 * list of calls. WriteErrorLog converts the text with ToCp1252Lossy, appends a 0x1A byte and
 * writes it to kErrorLogName in the given directory, owner-only.
 */
#include "config/error_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/codepage.h"

#ifndef QV_VERSION
// Used when the build defines no version; VersionText then gives "( 0.0.0 [DTE] )".
#define QV_VERSION "0.0.0"
#endif

namespace config {

namespace {

constexpr const char* kEol = "\r\n";
// Cap on the call lines of each list, the main stack and each thread's alike; deeper frames are
// left out.
constexpr size_t kMaxCalls = 72;

// Pads on the left up to width; longer text is kept whole, so a column widens rather than being
// cut.
std::string RightAlign(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string LeftAlign(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

template <typename T>
std::string NumberOrUnknown(const std::optional<T>& n) {
  return n ? std::to_string(*n) : "?";
}

std::string OrUnknown(const std::string& text) { return text.empty() ? "?" : text; }

// A comma goes before each digit that has a multiple of three digits after it: 1234567 has seven
// digits, so commas land before indexes 1 and 4, giving "1,234,567".
std::string WithThousands(std::uintmax_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Flag(bool b) { return b ? ".T." : ".F."; }

// "dd/mm/yyyy, hh:mm:ss" in local time.
std::string DateAndTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d/%m/%Y, %H:%M:%S", &local);
  return text;
}

// Negative uptime counts as zero; 3725 seconds gives "1 hours 2 mins 5 secs ", trailing blank
// kept.
std::string Uptime(const std::optional<long>& seconds) {
  if (!seconds) return "? hours ? mins ? secs ";
  long s = *seconds < 0 ? 0 : *seconds;
  return std::to_string(s / 3600) + " hours " + std::to_string(s / 60 % 60) + " mins " +
         std::to_string(s % 60) + " secs ";
}

// The description line is one line whatever the error's text holds.
std::string OneLine(std::string text) {
  for (char& c : text) {
    // Each CR and LF becomes one blank, so "a\r\nb" becomes "a  b".
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

class Lines {
 public:
  void Add(const std::string& line) { text_ += line + kEol; }
  void Heading(const char* title, const char* underline) {
    Add("");
    Add(title);
    Add(underline);
  }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

void AddOpenTable(Lines& out, const OpenLocalTable& t) {
  out.Add("");
  out.Add(RightAlign(std::to_string(t.area), 3) + ": " + (t.current ? "=> " : "   ") +
          LeftAlign(t.alias, 15) + std::string(20, ' ') + "RddName: " + t.driver);
  out.Add("     ==============================");
  out.Add("     RecNo    RecCount    BOF   EOF");
  out.Add("    " + RightAlign(std::to_string(t.recno), 5) + "      " +
          RightAlign(std::to_string(t.reccount), 5) + "      " + Flag(t.bof) + "   " +
          Flag(t.eof));
  out.Add("");
  out.Add("     Indexes in use " + std::string(23, ' ') + "TagName");
  // Indexes with an empty key are skipped without being counted; the sixteenth shown one stops the
  // loop, so at most 15 appear.
  size_t shown = 0;
  for (const LocalTableIndex& index : t.indexes) {
    if (index.key.empty()) continue;
    if (++shown > 15) break;
    out.Add(std::string(8, ' ') + (index.controlling ? "=> " : "   ") +
            LeftAlign(index.key, 35) + index.name);
  }
  out.Add("");
  // The heading is written with no relations listed under it.
  out.Add("     Relations in use");
}

}  // namespace

std::string ERRORMESSAGE(const ErrorRecord& error) {
  std::string text;
  // osCode decides first: nonzero gives "(DOS Error 2) " whatever the severity; otherwise a
  // severity above 1 gives "Error " and 0 or 1 gives "Warning ".
  if (error.osCode == 0) {
    text = error.severity > 1 ? "Error " : "Warning ";
  } else {
    text = "(DOS Error " + std::to_string(error.osCode) + ") ";
  }
  text += error.subSystem.empty() ? "???" : error.subSystem;
  text += '/';
  text += error.subCode ? std::to_string(*error.subCode) : std::string("???");
  if (!error.description.empty()) text += "  " + error.description;
  // A file name wins over the operation. For example severity 3, subSystem "BASE", subCode 1003,
  // description "no such field" and operation "NAME" yield "Error BASE/1003  no such field: NAME".
  if (!error.filename.empty()) {
    text += ": " + error.filename;
  } else if (!error.operation.empty()) {
    text += ": " + error.operation;
  }
  return text;
}

std::string ErrorDescriptionLine(const ErrorRecord& error) {
  return OneLine(ERRORMESSAGE(error));
}

std::string CallLine(const StackFrame& frame) {
  return "   Called from: " + OrUnknown(frame.module) + " => " + OrUnknown(frame.function) +
         "(" + std::to_string(frame.line) + ")";
}

std::vector<std::string> CallLines(const std::vector<StackFrame>& frames) {
  std::vector<std::string> lines;
  const size_t calls = frames.size() < kMaxCalls ? frames.size() : kMaxCalls;
  for (size_t i = 0; i < calls; ++i) lines.push_back(CallLine(frames[i]));
  return lines;
}

std::string VersionText() { return std::string("( ") + QV_VERSION + " [DTE]" + " )"; }

std::string BuildErrorReport(const ErrorRecord& error, const SystemFacts& facts) {
  Lines out;
  out.Add("Aplicacion (32bits) : " + facts.executable);
  out.Add("     Version Quorix : " + VersionText());
  out.Add("             Tamaño : " +
          RightAlign(facts.executable_size ? WithThousands(*facts.executable_size) : "?", 10) +
          " bytes");
  out.Add("    Fecha del error : " + DateAndTime(facts.when));
  out.Add("      Tiempo de uso : " + Uptime(facts.seconds_running));
  out.Add("   Error description: " + ErrorDescriptionLine(error));
  if (error.args) {
    out.Add("   Args:");
    for (size_t i = 0; i < error.args->size(); ++i) {
      const ErrorArgument& arg = (*error.args)[i];
      out.Add("     [" + RightAlign(std::to_string(i + 1), 4) + "] = " + arg.type + "   " +
              arg.value);
    }
  }

  const std::vector<std::string> call_lines = CallLines(facts.frames);
  // calls never exceeds facts.frames.size(), so the Variables loop below indexes frames within
  // range.
  const size_t calls = call_lines.size();
  out.Heading("Stack Calls", "===========");
  for (const std::string& line : call_lines) out.Add(line);

  // Parameters and local variables of a call are not observable in a
  // compiled program; each call is listed by name.
  out.Heading("Variables en uso", "================");
  out.Add("   Procedure     Type   Value");
  out.Add("   ==========================");
  for (size_t i = 0; i < calls; ++i) out.Add("   " + OrUnknown(facts.frames[i].function));

  out.Heading("Linked RDDs", "===========");
  for (const std::string& driver : facts.local_table_drivers) out.Add("   " + driver);

  out.Heading("DBF's en uso", "================");
  for (const OpenLocalTable& table : facts.open_tables) AddOpenTable(out, table);

  out.Heading("Classes in use:", "===============");
  for (size_t i = 0; i < facts.classes.size(); ++i) {
    out.Add("   " + RightAlign(std::to_string(i + 1), 3) + " " + facts.classes[i]);
  }

  out.Heading("Memory Analysis", "===============");
  out.Add("      " + NumberOrUnknown(facts.static_variables) + " Static variables");
  out.Add("");
  out.Add("   Dynamic memory consume:");
  out.Add("      Actual  Value: " + RightAlign(NumberOrUnknown(facts.memory_in_use), 10) +
          " bytes");
  out.Add("      Highest Value: " + RightAlign(NumberOrUnknown(facts.memory_peak), 10) +
          " bytes");

  out.Heading("System", "======");
  out.Add("   CPU type: " + OrUnknown(facts.cpu_model) + " " + OrUnknown(facts.cpu_mhz) +
          " Mhz");
  // The quotient by 1024*1024 always gets one added: 2147483648 gives 2048 + 1, shown as "2049
  // megs".
  out.Add("   Hardware memory: " +
          (facts.memory_total ? std::to_string(*facts.memory_total / (1024 * 1024) + 1)
                              : std::string("?")) +
          " megs");
  out.Add("");
  // Linux has no GDI or User resource pools; free memory stands for the
  // system's resources.
  out.Add("   Free System resources: " + NumberOrUnknown(facts.memory_free_percent) + " %");
  out.Add("        GDI    resources: ? %");
  out.Add("        User   resources: ? %");
  out.Add("");
  out.Add("   Compiler version: " + OrUnknown(facts.compiler));
  out.Add("   Linux version: " + OrUnknown(facts.kernel_release) + ", Build " +
          OrUnknown(facts.kernel_build));
  out.Add("");
  out.Add("   Linux total applications running: " + std::to_string(facts.processes.size()));
  for (size_t i = 0; i < facts.processes.size(); ++i) {
    out.Add("    " + RightAlign(std::to_string(i + 1), 3) + " " + facts.processes[i]);
  }

  // After the sections above, so that they keep their places: every thread
  // at a crash, with the statement it waits on (a watchdog abort of a wedged
  // cycle is usually received by the idle main thread).
  if (!facts.threads.empty()) {
    out.Heading("Threads", "=======");
    for (const ThreadCalls& thread : facts.threads) {
      out.Add("   Thread " + std::to_string(thread.id) + " " + OrUnknown(thread.name) +
              (thread.faulted ? " (received the signal)" : ""));
      // The statement goes through OneLine, so SQL spanning lines stays on its one report line.
      if (!thread.statement.empty()) {
        out.Add("      Statement: " + OneLine(thread.statement));
      }
      if (!thread.answered) out.Add("      (did not answer)");
      for (const std::string& line : CallLines(thread.frames)) out.Add("   " + line);
    }
  }
  return std::move(out.text());
}

bool WriteErrorLog(const std::filesystem::path& directory, const std::string& report) {
  std::string bytes = ToCp1252Lossy(report);
  bytes += '\x1A';
  std::string path = (directory / kErrorLogName).string();
  // The report holds statement text and customer data: the owner's only, and
  // never written through a link someone else planted. It is truncated only
  // once it is known to be a plain file of its own.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  const char* refusal = nullptr;
  if (fd < 0) {
    refusal = errno == ELOOP ? "it is a symbolic link, which is not followed"
                             : std::strerror(errno);
  } else {
    struct stat st {};
    // A link count other than one means the same data is reachable under another name, so the file
    // is refused rather than overwritten.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
      refusal = "it is not a plain file of its own";
    } else if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0) {
      refusal = std::strerror(errno);
    }
    // The descriptor is closed on every refusal after a successful open; otherwise it stays open
    // for the write loop.
    if (refusal != nullptr) ::close(fd);
  }
  if (refusal != nullptr) {
    std::fprintf(stderr, "quorix-velmora: %s not written: %s\n", path.c_str(), refusal);
    return false;
  }
  size_t done = 0;
  // Writes until every byte is out, retrying on EINTR and continuing after partial writes; any
  // other error or a zero-byte write stops the loop, and the shortfall makes the result false.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The result of close is checked too, since a write error may surface only there; a failure can
  // leave the file partly written.
  bool ok = ::close(fd) == 0 && done == bytes.size();
  return ok;
}

}  // namespace config
