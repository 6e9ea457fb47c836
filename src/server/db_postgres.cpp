// The table on PostgreSQL (libpqxx): a small pool of connections, each with
// the statements prepared; any number of servers may share the database.
#include <condition_variable>
#include <mutex>
#include <pqxx/pqxx>

#include "db.h"

namespace server {

namespace {

// The ceiling on this process's open connections, idle and lent together; a ninth call at the same
// moment waits in with().
constexpr std::size_t kConnections = 8;
// Taken by whichever server migrates the schema, so that two do not.
constexpr long long kMigrationLock = 0x71766d6967;  // "qvmig"

// Turns "id {KEY}" into "id BIGSERIAL PRIMARY KEY". Only the first {KEY} is replaced, and a
// statement without one passes through unchanged.
std::string keyed(std::string sql) {
  const std::string key = "{KEY}";
  if (const auto at = sql.find(key); at != std::string::npos)
    sql.replace(at, key.size(), "BIGSERIAL PRIMARY KEY");
  return sql;
}

// Reads the columns by position: a query whose rows come here has to select id, name, score, at in
// that order, as "by_hash" and "table" do.
Row row_of(const pqxx::row& r) {
  return {r[0].as<std::int64_t>(), r[1].as<std::string>(), r[2].as<unsigned>(),
          r[3].as<std::int64_t>()};
}

class PostgresDb : public Db {
 public:
  explicit PostgresDb(std::string url) : url_(std::move(url)) {
    auto c = connect();
    migrate(*c);
    prepare(*c);
    free_.push_back(std::move(c));
  }

  Row put(const std::string& hash, const std::string& name, unsigned score, std::int64_t at_ms,
          const std::string& replay, bool& inserted) override {
    return with([&](pqxx::work& w) {
      // A hash already stored makes the insert touch no row, so affected_rows() is 0 and the
      // select returns the older row with its own name and time.
      const pqxx::result ins = w.exec_prepared("insert", hash, name, score, at_ms, replay);
      inserted = ins.affected_rows() > 0;
      return row_of(w.exec_prepared1("by_hash", hash));
    });
  }

  std::int64_t rank(const Row& row) override {
    return with([&](pqxx::work& w) {
      // The query counts the rows strictly ahead. With scores 900, 700 and 700, the later 700 has
      // two ahead of it and ranks 3.
      return w.exec_prepared1("rank", row.score, row.at_ms, row.id)[0].as<std::int64_t>() + 1;
    });
  }

  std::vector<Row> table(int limit) override {
    return with([&](pqxx::work& w) {
      std::vector<Row> rows;
      for (const auto& r : w.exec_prepared("table", limit)) rows.push_back(row_of(r));
      return rows;
    });
  }

  std::optional<std::string> replay(std::int64_t id) override {
    // The return type is spelled out because the two returns, nullopt and a string, would not
    // deduce to one type.
    return with([&](pqxx::work& w) -> std::optional<std::string> {
      const pqxx::result r = w.exec_prepared("replay", id);
      if (r.empty()) return std::nullopt;
      return r[0][0].as<std::string>();
    });
  }

 private:
  std::unique_ptr<pqxx::connection> connect() { return std::make_unique<pqxx::connection>(url_); }

  // A prepared statement belongs to its connection, so each new connection needs this before
  // with() lends it to a query.
  static void prepare(pqxx::connection& c) {
    c.prepare("insert",
              "INSERT INTO runs (hash, name, score, at, replay) VALUES ($1, $2, $3, $4, $5)"
              " ON CONFLICT (hash) DO NOTHING");
    c.prepare("by_hash", "SELECT id, name, score, at FROM runs WHERE hash = $1");
    c.prepare("rank",
              "SELECT COUNT(*) FROM runs WHERE score > $1 OR (score = $1 AND (at < $2 OR"
              " (at = $2 AND id < $3)))");
    // The same order that "rank" counts by; change one and a run's rank no longer matches its
    // place in the table.
    c.prepare("table", "SELECT id, name, score, at FROM runs ORDER BY score DESC, at, id LIMIT $1");
    c.prepare("replay", "SELECT replay FROM runs WHERE id = $1");
  }

  static void migrate(pqxx::connection& c) {
    pqxx::work w(c);
    // Held until the transaction ends. A second server waits here, then reads the version the
    // first one committed.
    w.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")");
    w.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const pqxx::result got = w.exec("SELECT version FROM schema_version");
    // -1 means no version row yet, which is distinct from a stored 0.
    const long have = got.empty() ? -1 : got[0][0].as<long>();
    if (have < 0) w.exec("INSERT INTO schema_version (version) VALUES (0)");
    const auto version = static_cast<long>(kMigrations.size());
    if (have > version) throw DbError("the database's schema is newer than this server's");
    // Version v means steps 0 to v-1 are done, so the stored number is also the index of the next
    // step: at 0 step 0 runs, at 1 it is skipped.
    for (long v = std::max(have, 0L); v < version; ++v) {
      for (const std::string& sql : kMigrations[static_cast<std::size_t>(v)]) w.exec(keyed(sql));
    }
    w.exec("UPDATE schema_version SET version = " + std::to_string(version));
    w.commit();
  }

  // Runs `fn` in a transaction on a pooled connection; a broken connection
  // is dropped and the call fails with DbError.
  template <typename Fn>
  auto with(Fn fn) -> decltype(fn(std::declval<pqxx::work&>())) {
    // Stays null when a place was reserved for a connection that is still to be made.
    std::unique_ptr<pqxx::connection> c;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return !free_.empty() || open_ < kConnections; });
      if (!free_.empty()) {
        c = std::move(free_.back());
        free_.pop_back();
      } else {
        // The place is counted under the lock but the connecting happens outside it, so a slow
        // connect blocks no other caller and the ceiling still holds.
        ++open_;
      }
    }
    // Gives the connection or its place back on every way out. It is destroyed after the
    // transaction in the try block, so no other thread gets a connection with work still open on
    // it.
    struct Back {
      PostgresDb& db;
      std::unique_ptr<pqxx::connection>& c;
      ~Back() {
        std::lock_guard lk(db.mu_);
        if (c && c->is_open()) {
          db.free_.push_back(std::move(c));
        } else if (db.open_ > 0) {
          --db.open_;
        }
        db.cv_.notify_one();
      }
    } back{*this, c};
    try {
      if (!c) {
        c = connect();
        prepare(*c);
      }
      pqxx::work w(*c);
      auto result = fn(w);
      // The result leaves only after the commit; if that throws, the caller sees an error and not
      // a row that was never kept.
      w.commit();
      return result;
    } catch (const pqxx::broken_connection& e) {
      // With c null, Back lowers open_ instead of pooling the connection, and a later call may
      // open a fresh one. This handler stands first because broken_connection derives from
      // failure.
      c.reset();
      throw DbError(e.what());
    } catch (const pqxx::failure& e) {
      throw DbError(e.what());
    }
  }

  std::string url_;
  // Guards free_ and open_, and is not held while a query runs.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<pqxx::connection>> free_;
  std::size_t open_ = 1;  // the first, made by the constructor
};

}  // namespace

// The constructor connects and migrates at once, so an unreachable server or a newer schema shows
// up here and not at the first request.
std::unique_ptr<Db> open_postgres(const std::string& url, std::string& error) {
  try {
    return std::make_unique<PostgresDb>(url);
  } catch (const std::exception& e) {
    // The URL may hold a password: never repeat it.
    error = std::string("PostgreSQL: ") + e.what();
    return nullptr;
  }
}

}  // namespace server
