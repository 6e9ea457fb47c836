/*
 * Builds the advice for a missing data file by comparing the current folder with the one that
 * holds the executable. The error_code overloads keep a failed lookup from throwing.
 */
#include "core/datafiles.h"

#include <filesystem>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

std::string missing_data_hint(int status) {
  // Exit status 2: the sprite file did not open; 3: the screen file.
  const char* file = status == 2 ? "qorvan.spr" : status == 3 ? "qorvan.scn" : nullptr;
  std::error_code ec;
  if (!file || fs::exists(file, ec)) return "";
  const fs::path here = fs::current_path(ec);
  std::string text = "quorvane: " + std::string(file) + " is not in " + here.string() +
                     ", the folder the game reads its data files from.\n";
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path beside = exe.parent_path();
  // ec still holds the result of read_symlink and must be tested first, because exists overwrites
  // it. Where the link cannot be read, the general advice is given instead.
  if (!ec && fs::exists(beside / file, ec) && beside != here)
    text += "quorvane: the data files are in " + beside.string() + ": start it there (cd " +
            beside.string() + " && ./quorvane), or with quorvane-launch once installed.\n";
  else
    text +=
        "quorvane: start it with quorvane-launch (installed by cmake --install), which plays "
        "in your own data folder, or from the folder that holds qorvan.spr and qorvan.scn.\n";
  return text;
}

}  // namespace host
