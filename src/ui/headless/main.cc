// Entry point of quorix-velmora, the headless executable: the service that
// systemd runs. It links no window toolkit.
#include "shell/program.h"
#include "ui/headless/headless_service.h"

int main(int argc, char** argv) {
  return shell::RunProgram(argc, argv, {headless::RunFace, {}});
}
