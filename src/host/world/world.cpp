/*
 * Posts a replay to the world table over HTTP and turns the answer, or the failure, into a Sent.
 * Callers go by its status: 0 when no usable answer came, a success with the verified fields
 * filled in, or another HTTP status with a reason in error. send_run blocks until the transfer
 * ends, and libcurl calls collect and progress from inside it. submit_command checks the URL, file
 * and name before it sends anything, then turns the Sent into an exit status.
 */
#include "world/world.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/report.h"
#include "core/settings.h"
#include "core/store.h"

namespace host::world {

namespace {

using nlohmann::json;

// The most a replay may be, and a little more of an answer.
constexpr std::size_t kMaxReplay = 1u << 20;
constexpr std::size_t kMaxAnswer = 1u << 16;

std::size_t collect(char* data, std::size_t size, std::size_t n, void* to) {
  auto* body = static_cast<std::string*>(to);
  // Returning less than was offered makes libcurl fail the transfer. With 65000 bytes held, a
  // chunk of 1000 would pass 65536, so the run counts as not sent.
  if (body->size() + size * n > kMaxAnswer) return 0;  // ends the transfer
  body->append(data, size * n);
  return size * n;
}

// libcurl's progress callback: non-zero ends the transfer.
int progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A null cancel means the caller cannot give the send up, so only the timeouts end it.
  return cancel && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// Sends may start on several threads, and libcurl's global setup must run once before any handle
// is made.
void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Sent send_run(const std::string& url, const std::string& name, const std::string& replay,
              long timeout_s, const std::atomic<bool>* cancel) {
  init_once();
  Sent s;
  CURL* c = curl_easy_init();
  if (!c) {
    s.error = "cannot start a transfer";
    return s;
  }
  // Escaping keeps a space or an ampersand in the name from breaking the query: "A B" goes as
  // "A%20B".
  char* escaped = curl_easy_escape(c, name.data(), static_cast<int>(name.size()));
  std::string target = url;
  while (!target.empty() && target.back() == '/') target.pop_back();
  target += "/api/runs?name=" + std::string(escaped ? escaped : "");
  curl_free(escaped);
  std::string body;
  char why[CURL_ERROR_SIZE] = "";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain");
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps this pointer and does not copy the bytes, so replay must stay unchanged until
  // the transfer ends. The size set next lets it hold zero bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, replay.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(replay.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, why);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_s);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe with other threads
  // running.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quorvane");
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  // libcurl calls the progress callback only with this off; without it, cancel would have no
  // effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  const CURLcode done = curl_easy_perform(c);
  long status = 0;
  if (done == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  if (done != CURLE_OK) {
    // libcurl does not fill the buffer for every failure, so an empty one falls back to the code's
    // general text.
    s.error = "cannot reach " + url + ": " + (why[0] ? why : curl_easy_strerror(done));
    return s;
  }
  s.status = static_cast<int>(status);
  // With exceptions off, text that is not JSON gives a discarded value, which the object test
  // below turns away too.
  const json j = json::parse(body, nullptr, false);
  if (!j.is_object()) {
    s.error = "the server answered " + std::to_string(status) + " without a verdict";
    // A 200 without a JSON object proves nothing, so it becomes 0, not sent; a 502 with an HTML
    // page stays 502, a refusal.
    s.status = s.ok() ? 0 : s.status;
    return s;
  }
  if (s.ok()) {
    // A missing field or one of the wrong type throws. Fields read before it keep their values, so
    // callers must test ok() first.
    try {
      s.id = j.at("id").get<std::int64_t>();
      s.name = j.at("name").get<std::string>();
      s.score = j.at("score").get<unsigned>();
      s.rank = j.at("rank").get<std::int64_t>();
    } catch (const json::exception&) {
      s.error = "the server's verdict is not one this program reads";
      s.status = 0;
    }
  } else {
    s.error = j.contains("error") && j["error"].is_string()
                  ? j["error"].get<std::string>()
                  : "the server answered " + std::to_string(status);
  }
  return s;
}

const char* submit_usage() {
  return "usage: quorvane --submit URL FILE.replay [--name NAME]\n"
         "Sends a recorded run to the world table at URL (http://HOST:PORT), which plays it\n"
         "to prove its score, and prints the verified score and rank, or why it was refused.\n"
         "NAME (1 to 20 characters) is shown beside the score; without --name, the name\n"
         "under [world] in the settings file.\n";
}

int submit_command(const std::vector<std::string>& args) {
  std::string url, file, name;
  bool named = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A --name with nothing after it fails this test and ends as an unexpected argument.
    if (args[i] == "--name" && i + 1 < args.size()) {
      name = args[++i];
      named = true;
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(submit_usage(), stdout);
      return 0;
    } else if (url.empty() && args[i].rfind("--", 0) != 0) {
      url = args[i];
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      report("--submit: unexpected '%s'", args[i].c_str());
      std::fputs(submit_usage(), stderr);
      return 2;
    }
  }
  // No --name: the settings file's [world] name, read and never written.
  if (!named) {
    Settings settings;
    std::vector<std::string> messages;
    if (const std::string path = settings_path(); !path.empty())
      named = load_settings(path, settings, messages) && !settings.world_name.empty();
    name = settings.world_name;
  }
  if (url.empty() || file.empty() || !named) {
    std::fputs(submit_usage(), stderr);
    return 2;
  }
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    report("--submit: the world table's URL begins with http:// or https://, not '%s'",
           url.c_str());
    return 2;
  }
  std::string replay, error;
  // The size limit is applied while reading, so an oversized file is refused here and not sent.
  if (store::read_file(file, replay, error, kMaxReplay) != store::Read::ok) {
    report("%s", error.c_str());
    return 2;
  }
  const Sent s = send_run(url, name, replay);
  if (s.ok()) {
    // The stored name comes from the server, so it passes through printable before it reaches the
    // terminal.
    const std::string before =
        s.status == 200 ? ", sent before as " + printable(s.name) : std::string();
    std::printf("verified: score %u, rank %lld on the world table%s (run %lld)\n", s.score,
                static_cast<long long>(s.rank), before.c_str(), static_cast<long long>(s.id));
    return 0;
  }
  // Also reached when the server answered but its verdict could not be read, as send_run sets
  // status to 0 then.
  if (s.status == 0) {
    report("%s", s.error.c_str());
    return 2;
  }
  report("refused (%d): %s", s.status, s.error.c_str());
  return 1;
}

}  // namespace host::world
