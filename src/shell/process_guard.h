// What a run does to be safe on its machine before it touches its program
// directory: files it creates are its own (umask 077), its memory cannot be
// read by another process of the same user nor left in a core (non-dumpable),
// and root does not run on a directory another account can write.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// umask(077) and prctl(PR_SET_DUMPABLE, 0). Every later file and folder is
// made for the owner only unless it is given a mode (status.json: 0640).
void HardenProcess();

// The refusal of a run as `euid` (0: root) on the program directory `dir`,
// which belongs to `owner` (named `owner_name`, empty when unknown); nothing
// when the run may go on: not root, or root on a directory root owns. `args`
// are the run's arguments (without the program name), repeated in the
// runuser command the message offers.
std::optional<std::string> RootRunRefusal(uid_t euid, uid_t owner, const std::string& owner_name,
                                          const std::filesystem::path& dir,
                                          const std::vector<std::string>& args);

// RootRunRefusal for this process on `dir` as it is on disk; nothing when
// `dir` does not exist yet.
std::optional<std::string> RootRunRefusalHere(const std::filesystem::path& dir,
                                              const std::vector<std::string>& args);

// Takes group and other permissions away from what the service keeps in
// `dir` and that this user owns: the INI file, Log.txt, Error.log, odbc.ini,
// the traces (monitoreo_*.TXT), the problem pages (BodyHTML_*.html), and the
// folders tmp/ and bases/ with what they hold; status.json keeps its group's
// read permission (0640). Files of an older version were made 0644. Other
// files (the executable's own directory may be the program directory) and
// symbolic links are left alone.
void NarrowProgramDirectory(const std::filesystem::path& dir);

}  // namespace shell
