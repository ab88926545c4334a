#include "support/debug_info.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

bool ExecutableHasDebugInfo() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof(header))) return false;
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shstrndx == SHN_UNDEF) return false;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  in.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!in.read(reinterpret_cast<char*>(sections.data()),
               static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)))) {
    return false;
  }
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  std::string table(names.sh_size, '\0');
  in.seekg(static_cast<std::streamoff>(names.sh_offset));
  if (!in.read(table.data(), static_cast<std::streamsize>(table.size()))) return false;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name < table.size() &&
        std::strcmp(table.c_str() + section.sh_name, ".debug_line") == 0) {
      return section.sh_type != SHT_NOBITS;
    }
  }
  return false;
}

}  // namespace testsupport
