// Where nexaverse finds NEXADIAL.COM, the DOS program that dials DOSBox's emulated modem
// before the game: beside the running program, as in the build tree, or in the share
// folder of the prefix it is installed in.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nexaverse {

// The folders to look in, in turn, for a program in `program_folder`: that folder, then
// <prefix>/share/nexaverse for a program in <prefix>/bin.
std::vector<std::string> DialProgramFolders(const std::string& program_folder);

// The dial program in the first of `folders` that holds it, as a host path; nullopt when
// none does.
std::optional<std::string> FindDialProgram(const std::vector<std::string>& folders);

// The dial program of the running nexaverse.
std::optional<std::string> FindDialProgram();

}  // namespace nexaverse
