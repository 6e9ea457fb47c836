// The world table's server: the options, then the server, which starts
// quorvane-verify (beside it, or where it was installed) for each run.
#include <httplib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <pqxx/version>
#include <string>
#include <vector>

#include "core/replay.h"
#include "options.h"
#include "serve.h"

namespace {

// The path of the running program, or empty when the link cannot be read. readlink writes no
// terminating zero, so the string is built from the count it returns.
std::string self_path() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  return std::string(path, static_cast<std::size_t>(n));
}

// "a, b or c".
std::string listed(const std::vector<std::string>& dirs) {
  std::string out;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    // The last item takes " or ", the earlier ones a comma: three give "a, b or c", two give "a or
    // b", and one stands alone.
    if (i > 0) out += i + 1 == dirs.size() ? " or " : ", ";
    out += dirs[i];
  }
  return out;
}

}  // namespace

// Exit status 2 means bad options, 1 a missing data folder or verifier; after that the status is
// the server's own. Help and version are answered before the files are looked for, so they work on
// an incomplete installation.
int main(int argc, char** argv) {
  std::string error;
  const auto options = server::parse_options(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "quorvane-server: %s\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(server::usage(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("quorvane-server %s\nSQLite %s\nlibpqxx %s\ncpp-httplib %s\n",
                host::program_version(), sqlite3_libversion(), PQXX_VERSION, CPPHTTPLIB_VERSION);
    return 0;
  }
  const std::string exe = self_path();
  const std::string data = server::find_data_dir(exe);
  // Both are tested together because the searches start from the program's own path.
  if (exe.empty() || data.empty()) {
    std::fprintf(stderr, "quorvane-server: cannot find qorvan.spr and qorvan.scn in %s\n",
                 listed(server::data_dirs(exe)).c_str());
    return 1;
  }
  const std::string verifier = server::find_verifier(exe);
  if (verifier.empty()) {
    std::fprintf(stderr,
                 "quorvane-server: cannot find quorvane-verify, which proves the runs, in %s\n",
                 listed(server::verifier_dirs(exe)).c_str());
    return 1;
  }
  return server::serve(*options, verifier, data);
}
