// The browser build's source list: the machine's own apt archives of its
// release, from one-line and deb822 files alike, and a word when there is
// none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/harness.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

// Runs the script's --list over the apt folder `etc`; its output, status.
std::string listed(const fs::path& etc, int& status) {
  // The two variables are set for this one bash process only; fixing the release keeps the result
  // independent of the machine running the test. Merging stderr into stdout lets a test check
  // error messages, and makes any stray warning break an exact comparison.
  const std::string cmd = "QV_APT_ETC='" + etc.string() + "' QV_RELEASE=bookworm bash '" +
                          qvtest::source("tools/web_sources.sh") + "' --list 2>&1";
  return qvproc::output(cmd, &status);
}

TEST(WebSources, TheMachinesOwnArchivesOfItsRelease) {
  qvtest::Scratch dir(false);
  const fs::path etc = fs::path(dir.path) / "apt";
  fs::create_directories(etc / "sources.list.d");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // script reads it.
  std::ofstream(etc / "sources.list")
      << "# a comment\n"
         "deb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian bookworm main contrib\n"
         "deb-src http://mirror.example/debian bookworm main\n"
         "deb http://mirror.example/debian bookworm-updates main\n";
  std::ofstream(etc / "sources.list.d/more.list")
      << "deb http://proxy.example:3142/debian bookworm main # cached\n";
  // The first stanza pairs two URIs, the second on a continuation line, with two suites; only
  // bookworm is kept, so it yields two lines. The comment inside it must not end the stanza, as a
  // blank line does. The others drop out: one is disabled, one has another suite.
  std::ofstream(etc / "sources.list.d/debian.sources")
      << "Types: deb\n"
         "# a comment\n"
         "URIs: http://a.example/debian\n"
         "  http://b.example/debian\n"
         "Suites: bookworm bookworm-security\n"
         "Components: main\n"
         "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
         "\n"
         "Types: deb\n"
         "URIs: http://off.example/debian\n"
         "Suites: bookworm\n"
         "Components: main\n"
         "Enabled: no\n"
         "\n"
         "Types: deb\n"
         "URIs: https://other.example/node\n"
         "Suites: nodistro\n"
         "Components: main\n";
  // Names apt does not read are not read either.
  std::ofstream(etc / "sources.list.d/old.list.disabled")
      << "deb http://x.example/ bookworm main\n";
  int status = -1;
  const std::string out = listed(etc, status);
  EXPECT_EQ(status, 0) << out;
  // The whole text is compared, so order counts: sources.list, then more.list, then
  // debian.sources, which is not alphabetical. Binary entries come out as deb-src with their
  // options kept, and Signed-By turns into a bracketed option.
  EXPECT_EQ(out,
            "deb-src [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian bookworm main "
            "contrib\n"
            "deb-src http://proxy.example:3142/debian bookworm main\n"
            "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
            "http://a.example/debian bookworm main\n"
            "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
            "http://b.example/debian bookworm main\n");
}

TEST(WebSources, NoArchiveOfTheReleaseIsSaid) {
  qvtest::Scratch dir(false);
  const fs::path etc = fs::path(dir.path) / "apt";
  fs::create_directories(etc / "sources.list.d");
  // There is no sources.list here, so the script must also cope without the main file.
  std::ofstream(etc / "sources.list.d/other.list") << "deb http://x.example/ trixie main\n";
  int status = -1;
  const std::string out = listed(etc, status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("no apt source of release bookworm in " + etc.string()), std::string::npos)
      << out;
}

}  // namespace
