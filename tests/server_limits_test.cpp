// The server's limits: a verifier held to its memory, CPU time and time on
// the clock, a bounded queue, a client that sends too fast slowed; each
// refusal answered, the server alive after it.
#include <atomic>
#include <barrier>

#include "server_fixture.h"
#include "verify.h"

namespace {

using qvworld::Answer;
using qvworld::Server;

// The story screen for most of the six hours a run may take, then the
// honest campaign: a run every limit would let through but the slowest to
// verify. (About two CPU seconds on the machines of today.)
std::string slow_honest() {
  std::string script = "5 press 2\n20000 press esc\n";
  std::istringstream in(qvworld::honest_script());
  for (std::string line; std::getline(in, line);) {
    if (line[0] == '+') {
      script += line + "\n";
    } else {
      const auto sp = line.find(' ');
      script += std::to_string(20005 + std::stod(line.substr(0, sp))) + line.substr(sp) + "\n";
    }
  }
  return qvworld::record(script);
}

class ServerLimits : public ::testing::Test {
 protected:
  // A server on a database of its own.
  bool start(Server& s, std::vector<std::string> extra) {
    const std::string n = std::to_string(++started_);
    return s.start(dir_.file("world" + n + ".sqlite"), dir_.file("log" + n), std::move(extra));
  }
  int started_ = 0;
  qvtest::Scratch dir_{false};
};

TEST_F(ServerLimits, AVerifierPastALimitIsARefusalAndTheServerLivesOn) {
  const std::string slow = slow_honest();
  ASSERT_NE(slow.find("# score 3\n"), std::string::npos) << slow;
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int status;
    const char* says;
    int next;  // what a quick honest run gets afterwards
    bool memory = false;
  };
  const std::vector<Case> cases = {
      // Room for a slow (sanitizer) build to play it.
      {"within its limits", {"--cpu-limit", "900", "--time-limit", "1800"}, 201, "", 201},
      {"too little memory to start",
       {"--memory-limit", "4"},
       422,
       "within the server's limits",
       422,
       true},
      {"past its CPU time", {"--cpu-limit", "1"}, 422, "within the server's limits", 201},
      {"past its time on the clock", {"--time-limit", "1"}, 422, "took longer", 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!server::kMemoryLimited && c.memory) continue;  // a sanitizer build
    Server s;
    ASSERT_TRUE(start(s, c.options));
    const Answer a = s.post("Slow", slow);
    EXPECT_EQ(a.status, c.status) << a.text;
    if (c.status != 201) {
      EXPECT_NE(a.body.value("error", "").find(c.says), std::string::npos) << a.text;
      EXPECT_EQ(s.get("/api/table").body["entries"].size(), 0u);
    }
    ASSERT_TRUE(s.alive());
    EXPECT_EQ(s.post("Quick", qvworld::record(qvworld::honest_script())).status, c.next);
  }
}

TEST_F(ServerLimits, BeyondTheQueueTheAnswerIs503WithRetryAfter) {
  const std::string slow = slow_honest();
  const std::string quick = qvworld::record(qvworld::honest_script());
  Server s;
  ASSERT_TRUE(
      start(s, {"--verifiers", "1", "--queue", "0", "--cpu-limit", "900", "--time-limit", "1800"}));
  std::atomic<bool> done{false};
  Answer first;
  std::thread busy([&] {
    do {
      first = s.post("Slow", slow);
    } while (first.status == 503);  // the quick run had the verifier
    done = true;
  });
  // While the one verifier plays the slow run, another run finds no place.
  Answer turned;
  while (!done) {
    turned = s.post("Quick", quick);
    if (turned.status == 503) break;
    EXPECT_TRUE(turned.status == 201 || turned.status == 200) << turned.text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  busy.join();
  EXPECT_EQ(first.status, 201) << first.text;
  ASSERT_EQ(turned.status, 503) << "the slow run ended before another was turned away";
  EXPECT_NE(turned.body.value("error", "").find("busy"), std::string::npos) << turned.text;
  EXPECT_GE(std::stoi(turned.retry_after), 1);
  // With the verifier free again the run is taken.
  const Answer again = s.post("Quick", quick);
  EXPECT_TRUE(again.status == 201 || again.status == 200) << again.text;
}

TEST_F(ServerLimits, AClientThatSendsTooFastIsSlowed) {
  const std::string quick = qvworld::record(qvworld::honest_script());
  Server s;
  ASSERT_TRUE(start(s, {"--rate-limit", "2"}));
  EXPECT_EQ(s.post("A", quick).status, 201);
  EXPECT_EQ(s.post("A", quick).status, 200);
  const Answer slowed = s.post("A", quick);
  EXPECT_EQ(slowed.status, 429) << slowed.text;
  EXPECT_GE(std::stoi(slowed.retry_after), 1);
  ASSERT_TRUE(slowed.body.contains("error"));
  // Reading the table is not a submission.
  EXPECT_EQ(s.get("/api/table").status, 200);
}

TEST_F(ServerLimits, ABurstOfClientsConnectingAtOnceIsAnsweredInFull) {
  const std::string quick = qvworld::record(qvworld::honest_script());
  Server s;
  ASSERT_TRUE(start(s, {"--queue", "400"}));
  constexpr int kClients = 200;
  std::vector<int> got(kClients, -1);
  std::barrier go(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      go.arrive_and_wait();
      got[static_cast<std::size_t>(c)] = s.post("C", quick).status;
    });
  }
  for (auto& t : clients) t.join();
  for (int c = 0; c < kClients; ++c)
    EXPECT_TRUE(got[static_cast<std::size_t>(c)] == 201 || got[static_cast<std::size_t>(c)] == 200)
        << "client " << c << ": " << got[static_cast<std::size_t>(c)];
}

}  // namespace
