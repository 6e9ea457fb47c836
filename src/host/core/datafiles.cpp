#include "core/datafiles.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/report.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataFiles[] = {"qorvan.spr", "qorvan.scn"};

fs::path program_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// $XDG_DATA_HOME/quorvane, else ~/.local/share/quorvane; empty with neither.
fs::path player_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && *xdg == '/') return fs::path(xdg) / "quorvane";
  if (home && *home == '/') return fs::path(home) / ".local/share/quorvane";
  return {};
}

// Makes `dir` a folder that reaches the data files of `data`; empty when it
// does, else why not.
std::string prepare(const fs::path& dir, const fs::path& data) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(dir, ec);
  if (fs::is_symlink(st) && !fs::is_directory(fs::status(dir, ec)))
    return "it is a link that leads to no folder";
  if (fs::exists(st) && !fs::is_symlink(st) && !fs::is_directory(st)) return "it is not a folder";
  if (!fs::exists(st) && !fs::create_directories(dir, ec) && ec) return ec.message();
  for (const char* name : kDataFiles) {
    const fs::path link = dir / name, target = data / name;
    const fs::file_status ls = fs::symlink_status(link, ec);
    if (fs::exists(ls) && !fs::is_symlink(ls)) continue;  // the player's own
    if (fs::is_symlink(ls) && fs::read_symlink(link, ec) == target) continue;
    // A new link under a name of its own, renamed over the old one: the
    // folder never lacks the file, nor does another copy starting see half.
    const fs::path tmp = dir / (std::string(name) + ".link." + std::to_string(::getpid()));
    fs::remove(tmp, ec);
    fs::create_symlink(target, tmp, ec);
    if (!ec) fs::rename(tmp, link, ec);
    if (ec) {
      const std::string why = ec.message();
      fs::remove(tmp, ec);
      // An older installation's link that still leads to a file will do.
      if (fs::is_regular_file(link, ec)) continue;
      return "cannot link " + link.string() + ": " + why;
    }
  }
  return "";
}

// A folder of the player's own to play in for this session when theirs
// cannot be used: under $XDG_RUNTIME_DIR, else a fresh one in the temp
// folder. Empty when there is none.
fs::path session_folder(const fs::path& data) {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run == '/') {
    const fs::path dir = fs::path(run) / "quorvane";
    if (prepare(dir, data).empty()) return dir;
  }
  std::error_code ec;
  std::string name = (fs::temp_directory_path(ec) / "quorvane-XXXXXX").string();
  if (ec || !::mkdtemp(name.data())) return {};
  return prepare(name, data).empty() ? fs::path(name) : fs::path();
}

void make_absolute(std::string& path) {
  std::error_code ec;
  if (path.empty()) return;
  const fs::path whole = fs::absolute(path, ec);
  if (!ec) path = whole.string();
}

}  // namespace

fs::path installed_data() {
#ifdef QV_DATA_FROM_BIN
  const fs::path here = program_folder();
  std::error_code ec;
  if (here.empty() || fs::exists(here / "CMakeCache.txt", ec)) return {};
  return (here / QV_DATA_FROM_BIN).lexically_normal();
#else
  return {};
#endif
}

void enter_game_folder(Options& options) {
  const fs::path data = installed_data();
  if (data.empty()) return;
  for (std::string* path :
       {&options.script, &options.wav, &options.opl_log, &options.record, &options.replay})
    make_absolute(*path);
  for (auto& shot : options.shots) make_absolute(shot.second);

  fs::path dir = player_folder();
  const std::string why =
      dir.empty() ? "neither HOME nor XDG_DATA_HOME is set" : prepare(dir, data);
  if (!why.empty()) {
    const fs::path session = session_folder(data);
    if (dir.empty())
      report("no data folder of yours to play in: %s", why.c_str());
    else
      report("cannot play in %s: %s", dir.c_str(), why.c_str());
    if (session.empty()) {
      report("no folder to play in either: playing in the current folder");
      return;
    }
    report("playing in %s instead: its high scores last only this session", session.c_str());
    dir = session;
  }
  std::error_code ec;
  fs::current_path(dir, ec);
  if (ec) report("cannot play in %s: %s", dir.c_str(), ec.message().c_str());
}

std::string missing_data_hint(int status) {
  // Exit status 2: the sprite file did not open; 3: the screen file.
  const char* file = status == 2 ? "qorvan.spr" : status == 3 ? "qorvan.scn" : nullptr;
  if (!file) return "";
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (!installed_data().empty()) {
    // Installed: the player's folder links to the package's file.
    const fs::path looked = here / file;
    if (fs::exists(fs::symlink_status(looked, ec)) &&
        !fs::is_symlink(fs::symlink_status(looked, ec)))
      return "quorvane: " + looked.string() +
             " is your own copy of a data file and the game could not read it: remove it to "
             "play with the installed one.\n";
    const fs::path target = fs::is_symlink(fs::symlink_status(looked, ec))
                                ? fs::read_symlink(looked, ec)
                                : installed_data() / file;
    return "quorvane: the game could not read " + target.string() +
           (fs::exists(target, ec) ? "" : ", which is missing") +
           ": reinstall the package quorvane (apt install --reinstall quorvane).\n";
  }
  if (fs::exists(file, ec)) return "";
  std::string text = "quorvane: " + std::string(file) + " is not in " + here.string() +
                     ", the folder the game reads its data files from.\n";
  const fs::path beside = program_folder();
  if (!beside.empty() && fs::exists(beside / file, ec) && beside != here)
    text += "quorvane: the data files are in " + beside.string() + ": start it there (cd " +
            beside.string() + " && ./quorvane), or install it (cmake --install).\n";
  else
    text +=
        "quorvane: install it (cmake --install), and it plays in your own data folder, or "
        "start it from the folder that holds qorvan.spr and qorvan.scn.\n";
  return text;
}

}  // namespace host
