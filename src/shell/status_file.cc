#include "shell/status_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <nlohmann/json.hpp>

namespace shell {

namespace {

using nlohmann::json;

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

double Seconds(StatusClock::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) /
         1000.0;
}

// The fields every run has.
json RunJson(const RunRecord& run) {
  return {{"started", FormatStatusTime(run.started)},
          {"ended", FormatStatusTime(run.ended)},
          {"duration_seconds", Seconds(run.ended - run.started)},
          {"problems", run.problems},
          {"first_problem", TextOrNull(run.first_problem)}};
}

json ExportJson(const std::optional<ExportRunRecord>& run) {
  if (!run) return nullptr;
  json out = RunJson(*run);
  if (run->summary) {
    const exporter::ExportSummary& summary = *run->summary;
    json tables = json::object();
    for (const auto& [table, counts] : summary.tables) {
      tables[table] = {{"inserted", counts.inserted}, {"updated", counts.updated}};
    }
    out["batches"] = summary.batches;
    out["inserted"] = summary.inserted();
    out["updated"] = summary.updated();
    out["tables"] = std::move(tables);
  } else {
    for (const char* key : {"batches", "inserted", "updated", "tables"}) out[key] = nullptr;
  }
  return out;
}

json OrdersJson(const std::optional<OrdersRunRecord>& run) {
  if (!run) return nullptr;
  json out = RunJson(*run);
  if (run->summary) {
    out["committed"] = run->summary->committed;
    out["orders"] = run->summary->orders;
    out["lines"] = run->summary->lines;
  } else {
    for (const char* key : {"committed", "orders", "lines"}) out[key] = nullptr;
  }
  return out;
}

// Closes a descriptor once, on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // close(2) reports write-back errors some file systems keep until then.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string FormatStatusTime(StatusClock::time_point when) {
  const std::time_t t = StatusClock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  // %z gives "+0200"; ISO 8601's extended form wants "+02:00".
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string out(text, n);
  if (out.size() >= 5) out.insert(out.size() - 2, ":");
  return out;
}

std::string SerializeStatus(const ServiceStatus& status) {
  const json document = {
      {"version", status.version},
      {"pid", status.pid},
      {"started", FormatStatusTime(status.started)},
      {"written", FormatStatusTime(status.written)},
      {"face", status.face},
      {"company", status.company},
      {"modality", status.modality},
      {"monitoring", status.monitoring},
      {"scheduler", {{"activated", status.scheduler_activated},
                     {"interval_ticks", status.interval}}},
      {"last_export", ExportJson(status.last_export)},
      {"last_orders", OrdersJson(status.last_orders)},
  };
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool ReplaceFileAtomically(const std::filesystem::path& path, const std::string& content,
                           std::string& error) {
  const std::filesystem::path directory = path.parent_path();
  std::string temp = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  Descriptor file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) {
    error = SystemError("cannot create a temporary file in " + directory.string(), errno);
    return false;
  }
  auto fail = [&](const char* what, const std::string& suffix = {}) {
    const int cause = errno;
    ::unlink(temp.c_str());
    error = SystemError(what + temp + suffix, cause);
    return false;
  };
  // mkostemp makes the file 0600; monitoring agents often run as another user.
  if (::fchmod(file.get(), 0644) != 0) return fail("cannot set the mode of ");
  if (!WriteAll(file.get(), content)) return fail("cannot write ");
  if (::fsync(file.get()) != 0) return fail("cannot flush ");
  if (!file.Close()) return fail("cannot close ");
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return fail("cannot rename ", " to " + path.string());
  }
  // The rename itself lasts across a crash once the directory is flushed;
  // the file is in place either way, so a failure here is not reported.
  Descriptor dir(::open(directory.empty() ? "." : directory.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

StatusFile::StatusFile(std::filesystem::path path, std::ostream& errors)
    : path_(std::move(path)), errors_(errors) {}

bool StatusFile::Write(const ServiceStatus& status) {
  std::string error;
  const bool written = ReplaceFileAtomically(path_, SerializeStatus(status), error);
  if (!written && !failing_) {
    errors_ << "quorix-velmora: status file " << path_.string()
            << " not written (said once until it works again): " << error << std::endl;
  } else if (written && failing_) {
    errors_ << "quorix-velmora: status file " << path_.string() << " written again"
            << std::endl;
  }
  failing_ = !written;
  return written;
}

}  // namespace shell
