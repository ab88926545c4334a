// Whether a metrics address can be listened on, for --check: two instances on
// one host must not name the same "Metricas" address, and the second one's
// endpoint would otherwise only say so in its journal once it runs.
#pragma once

#include <filesystem>
#include <string>

namespace shell {

// Why nothing could listen on `address` ("HOST:PORT", already found well
// formed) now; empty when it could, or when the listener there is the process
// `own_pid` (the running service of the same program directory: checking a
// running service is no conflict). 0: no process is our own.
std::string ListenAddressProblem(const std::string& address, long own_pid);

// The pid status.json in `program_dir` names; 0 when there is none or it
// cannot be read. The process may have ended since.
long StatusFilePid(const std::filesystem::path& program_dir);

}  // namespace shell
