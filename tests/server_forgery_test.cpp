// Forged, mutated and cheating runs each refused, odd honest runs each
// accepted, by one server that lives through them all.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <random>

#include "server_fixture.h"

namespace {

using qvworld::Answer;
using qvworld::record;
using qvworld::Server;

// Only the first occurrence changes. A missing `from` is recorded as a failure and the text comes
// back unedited, so a change in the recorded format shows up under the pattern that no longer
// matches, not just as a forgery the server wrongly seems to accept.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The honest campaign with every time moved `by` seconds later.
std::string later(double by) {
  // Only absolute times are rewritten. With `by` 0.5, "5 press 1" becomes "5.500 press 1" and "7.7
  // press lctrl" becomes "8.200 press lctrl", which leaves room at 5 s for the keys a test puts in
  // front.
  std::string out;
  std::istringstream in(qvworld::honest_script());
  for (std::string line; std::getline(in, line);) {
    // A "+" time counts from the line before it, so it moves along with the last absolute one;
    // adding `by` here too would shift it twice.
    if (line[0] == '+') {
      out += line + "\n";
      continue;
    }
    const auto sp = line.find(' ');
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", std::stod(line.substr(0, sp)) + by);
    out += t + line.substr(sp) + "\n";
  }
  return out;
}

// A campaign played out: lost, the name entered, back on the title; then
// quit.
const char* kEnd = "+20 press rctrl\n+1 type Zed\n+1 press enter\n+1.5 press space\n";
// Kept apart from kEnd because a script may play on from the title: the two-campaign run uses kEnd
// twice and quits once.
const char* kQuit = "+1.5 press 3\n";

struct Case {
  const char* what;
  std::string replay;
  int status;
  const char* says;  // part of the error
};

// GoogleTest builds a new fixture for each test, so each has its own server and database, and the
// checks for an empty table or an exact number of entries depend on that.
class ServerForgery : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start(dir_.file("world.sqlite"), dir_.file("log"))); }
  // Signal 0 also succeeds for a child that has exited but was not yet waited for, so the request
  // is what shows that the server still serves. The ASSERT leaves only this helper; the calling
  // test goes on.
  void expect_alive() {
    ASSERT_TRUE(server_.alive());
    EXPECT_EQ(server_.get("/api/table").status, 200);
  }
  qvtest::Scratch dir_{false};
  // Declared after dir_ so that it is destroyed first: the process is killed and reaped before the
  // folder object holding its database and log goes.
  Server server_;
};

TEST_F(ServerForgery, ForgedAndCheatingRunsAreRefused) {
  const std::string honest = record(qvworld::honest_script());
  // The edits below look for this exact claim, so without it the cases would prove nothing and the
  // test stops here.
  ASSERT_NE(honest.find("# score 3\n"), std::string::npos);
  // The fixed seed gives the same junk on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string junk(4096, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  std::string cut = honest.substr(0, honest.size() / 2);
  // Cut back to the last whole line, so that the run is refused for its missing claim and not for
  // a broken line.
  cut = cut.substr(0, cut.rfind('\n') + 1);

  // Most forgeries edit the one honest recording; the cheats are played and recorded by the real
  // game. 65539 is 65536 + 3, so a claim cut to 16 bits would read as the true 3. The
  // 900000-character line is meant to fit the 1 MiB (1048576 bytes) body limit and fail as a line,
  // while 1100000 characters exceed that limit and get 413. Three g's leave god mode on, where the
  // two in the accepted runs leave it off.
  const std::vector<Case> cases = {
      {"a claim raised", replaced(honest, "# score 3", "# score 4"), 422, "claims 4"},
      {"a claim lowered", replaced(honest, "# score 3", "# score 2"), 422, "claims 2"},
      {"no claim", replaced(honest, "# score 3\n", ""), 422, "claims none"},
      {"a claim added", honest + "# score 0\n", 422, "claims 3, 0"},
      {"a claim not of digits", replaced(honest, "# score 3", "# score +3"), 422, "a claim"},
      {"a claim with two spaces", replaced(honest, "# score 3", "# score  3"), 422, "a claim"},
      {"a claim past 16 bits", replaced(honest, "# score 3", "# score 65539"), 422, "a claim"},
      {"the winning shot dropped", replaced(honest, "7.700000 scan 1D\n7.720000 scan 9D\n", ""),
       422, "scored"},
      {"the winning shot moved late",
       replaced(honest, "7.700000 scan 1D\n7.720000 scan 9D\n",
                "12.700000 scan 1D\n12.720000 scan 9D\n"),
       422, "scored"},
      {"a key added: the story before the campaign",
       replaced(honest, "5.000000 scan 02\n",
                "4.900000 scan 03\n4.920000 scan 83\n5.000000 scan 02\n"),
       422, "before any campaign"},
      {"the table it started from swapped",
       [] {
         // Starting from the low table, this run enters a name, so G, g, W and w are letters of
         // it. The same recording is accepted below with its own table.
         const std::string named = record(
             replaced(qvworld::honest_script(), "type Ann", "type GgWw"), qvworld::low_table());
         const auto at = named.find("# table ");
         // Only the rest of the table line is replaced. With no table the same keys no longer land
         // in a name, and the replay is refused for god mode.
         return named.substr(0, at) + "# table none" + named.substr(named.find('\n', at));
       }(),
       422, "god mode"},
      {"memory option", replaced(honest, "# options", "# options --memory 200"), 422, "option"},
      {"no VGA", replaced(honest, "# options", "# options --no-vga"), 422, "option"},
      {"an unknown option", replaced(honest, "# options", "# options --god"), 422, "option"},
      {"a game argument", replaced(honest, "# game", "# game /x"), 422, "argument"},
      {"god mode by g", record("5 type g\n" + later(0.5)), 422, "god mode"},
      {"god mode by G", record("5 type G\n" + later(0.5)), 422, "god mode"},
      {"god mode by Home", record("5 scan E0 47\n+0.02 scan E0 C7\n" + later(0.5)), 422,
       "god mode"},
      {"god mode on, off, on", record("5 type ggg\n" + later(1)), 422, "god mode"},
      {"the warp by w", record(std::string("5 type w\n+1.8 press enter\n") + kEnd + kQuit), 422,
       "warp"},
      {"the warp by W", record(std::string("5 type W\n+1.8 press enter\n") + kEnd + kQuit), 422,
       "warp"},
      {"the warp by Shift+F4",
       record(std::string("5 down lshift\n+0.05 press f4\n+0.05 up lshift\n+1.8 press enter\n") +
              kEnd + kQuit),
       422, "warp"},
      {"the warp to level 36",
       record(std::string("5 type w\n+1.8 down right\n+4 up right\n+0.5 press enter\n") + kEnd),
       422, "warp"},
      {"the story only", record("5 press 2\n+10 press esc\n+3 press 3\n"), 422,
       "before any campaign"},
      {"the story, then a key a lifetime later",
       record("5 press 2\n+10 press esc\n+3 press 3\n") + "999999999 press esc\n", 422,
       "machine time"},
      {"truncated", cut, 422, "claims none"},
      {"truncated in the header", honest.substr(0, 30), 422, "header"},
      {"not a replay", qvworld::honest_script(), 422, "not a replay"},
      {"empty", "", 422, "not a replay"},
      {"binary junk", junk, 422, "binary"},
      {"a huge line", honest + std::string(900000, 'x') + "\n", 422, "line"},
      {"too big", honest + std::string(1100000, '#'), 413, "1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = server_.post("Mallory", c.replay);
    EXPECT_EQ(a.status, c.status) << a.text;
    // Must stop the test: the body is const, and operator[] on a const json without that key is
    // undefined.
    ASSERT_TRUE(a.body.contains("error")) << a.text;
    EXPECT_NE(a.body["error"].get<std::string>().find(c.says), std::string::npos) << a.text;
    expect_alive();
  }
  EXPECT_EQ(server_.get("/api/table").body["entries"].size(), 0u);
}

TEST_F(ServerForgery, BadRequestsAreRefusedAndNothingIsStored) {
  const std::string honest = record(qvworld::honest_script());
  // The replay is honest, so only the name can be at fault. The explicit length 5 keeps the NUL
  // and the x after it, and C0 AF is an overlong form of "/", which UTF-8 forbids.
  for (const std::string& name :
       {std::string(""), std::string(21, 'a'), std::string("tab\there"), std::string("\xff\xfe"),
        std::string("nul\0x", 5), std::string("\xc0\xaf")}) {
    const Answer a = server_.post(name, honest);
    EXPECT_EQ(a.status, 400) << name;
    expect_alive();
  }
  EXPECT_EQ(server_.post("Ann", honest, "application/x-www-form-urlencoded").status, 400);
  // A client of its own, since Server::post puts a name in each request.
  httplib::Client c("127.0.0.1", server_.port);
  EXPECT_EQ(c.Post("/api/runs", honest, "text/plain")->status, 400);  // no name
  EXPECT_EQ(server_.get("/api/table").body["entries"].size(), 0u);
  // Twenty characters, of any script, stored as given.
  const std::string wide = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x88<script>&amp;'\" o";
  // These 20 characters take 26 bytes, so a limit counted in bytes would refuse them, while the 21
  // letters above are one character too many.
  const Answer a = server_.post(wide, honest);
  ASSERT_EQ(a.status, 201) << a.text;
  EXPECT_EQ(a.body["name"], wide);
  // SQL in a name is a name.
  const std::string sql = "');DROP TABLE runs--";
  // The extra key press makes this a different replay from the one just stored, so it can be
  // expected to get 201 and an entry of its own.
  const Answer b = server_.post(sql, record("1 press space\n" + qvworld::honest_script()));
  ASSERT_EQ(b.status, 201) << b.text;
  const auto table = server_.get("/api/table").body["entries"];
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1]["name"], sql);
}

// Sends `bytes` on a connection of its own and reads what comes back until
// the server closes it or two seconds pass; the answer's first line, or ""
// for none.
std::string raw(int port, const std::string& bytes) {
  // A bare socket, because an HTTP client library would not send requests this malformed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The limit holds for each recv, not for the whole exchange. On timeout recv returns -1, which
  // ends the loop just as the 0 of a closed connection does.
  const timeval two{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &two, sizeof two);
  std::string got;
  // MSG_NOSIGNAL matters when the server hangs up before all bytes are sent: the send then fails
  // instead of ending the test program with SIGPIPE.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char block[4096];
    for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;)
      got.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return got.substr(0, got.find("\r\n"));
}

TEST_F(ServerForgery, BrokenHttpIsAnsweredOrDroppedAndTheServerServesOn) {
  std::mt19937 random(3);
  std::string junk(65536, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  // Where the answer is "", only the server's survival counts. The first id overflows 64 bits and
  // the second fits, so both the parsing and the lookup must end in 404. "Connection: close"
  // spares raw() its two-second wait.
  const struct {
    const char* what;
    std::string bytes;
    const char* answer;  // the start of the status line; "" for any
  } cases[] = {
      {"binary junk", junk, ""},
      {"a body cut short",
       "POST /api/runs?name=A HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n"
       "# quorvane replay\n",
       ""},
      {"a header line of 100 KB",
       "GET /api/table HTTP/1.1\r\nX: " + std::string(100000, 'x') + "\r\n\r\n", ""},
      {"a body claimed past 1 MiB",
       "POST /api/runs?name=A HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: "
       "99999999\r\n\r\n",
       ""},
      {"a run's id past 64 bits",
       "GET /api/runs/99999999999999999999 HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404"},
      {"the largest id there is",
       "GET /api/runs/999999999999999999 HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404"},
      {"a name escaped past UTF-8",
       "POST /api/runs?name=%FF%00 HTTP/1.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 400"},
      {"not HTTP", "HELLO\r\n\r\n", "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = raw(server_.port, c.bytes);
    // A starts-with test: rfind from position 0 can match only there, and "" matches even when
    // nothing came back.
    EXPECT_EQ(got.rfind(c.answer, 0), 0u) << got;
    expect_alive();
  }
  EXPECT_EQ(server_.get("/api/table").body["entries"].size(), 0u);
}

TEST_F(ServerForgery, OddHonestRunsAreAccepted) {
  // The first kEnd returns to the title, where "press 1" starts the second campaign; kQuit comes
  // once, at the very end.
  const std::string twice = "5 press 1\n7.7 press lctrl\n+0.6 press lctrl\n" + std::string(kEnd) +
                            "+0.1 press 1\n+5 press lctrl\n" + kEnd + kQuit;
  const std::vector<std::pair<const char*, std::string>> runs = {
      {"a key moved a few ms that changes nothing",
       replaced(record(qvworld::honest_script()), "43.500000 scan 39", "43.503000 scan 39")},
      {"a G that dismisses the high-score table",
       record(replaced(qvworld::honest_script(), "type Ann", "type G"))},
      {"a name with G and W in it",
       record(replaced(qvworld::honest_script(), "type Ann", "type GgWw"), qvworld::low_table())},
      {"g and w pressed in a wave", record(replaced(qvworld::honest_script(), "40 press rctrl",
                                                    "30 type gGwW\n40 press rctrl"))},
      {"god mode toggled on and off again", record("5 type gg\n" + later(0.8))},
      {"two campaigns in one run", record(twice)},
      {"no sound card",
       [] {
         // record() has no way to pass --no-sound or a game argument, so the game is run directly
         // here. The "/v" after "--" is accepted, unlike the "/x" forged above.
         qvtest::Scratch dir;
         qvworld::spit(dir.file("s"), qvworld::honest_script());
         qvworld::run({qvtest::built("quorvane"), "--headless", "--no-sound", "--script",
                       dir.file("s"), "--record", dir.file("r"), "--", "/v"});
         return qvworld::slurp(dir.file("r"));
       }()},
  };
  for (const auto& [what, replay] : runs) {
    SCOPED_TRACE(what);
    const Answer a = server_.post("Honest", replay);
    // 201 and not 200, as each run must be new to the table; the replay is printed so that a
    // refused one can be tried again.
    EXPECT_EQ(a.status, 201) << a.text << "\n" << replay;
    expect_alive();
  }
  const Answer two = server_.get("/api/table");
  EXPECT_EQ(two.body["entries"].size(), runs.size());
}

}  // namespace
