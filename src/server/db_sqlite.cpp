// The table on SQLite: one connection behind a lock, WAL, every commit
// synced, statements prepared once.
#include <sqlite3.h>

#include <mutex>

#include "db.h"

namespace server {

namespace {

// Owns one prepared statement and finalizes it once, hence no copies. A use is bind(), step()
// until the rows wanted are read, then done() if a row may still be pending.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK)
      throw DbError(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the values from ?1 on, after a reset.
  template <typename... T>
  Statement& bind(const T&... values) {
    // SQLite refuses to bind a statement that is partway through its rows, so the reset comes
    // first; clearing then sets the old values to NULL.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    // The comma fold runs left to right, so the first value goes to ?1, the second to ?2 and so
    // on.
    int i = 0;
    (one(++i, values), ...);
    return *this;
  }
  // True while a row is there; throws when the database fails.
  bool step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is copied before the reset, since a later call on the connection may overwrite
    // SQLite's buffer.
    const std::string why = sqlite3_errmsg(sqlite3_db_handle(s_));
    sqlite3_reset(s_);
    throw DbError(why);
  }
  std::int64_t integer(int col) { return sqlite3_column_int64(s_, col); }
  std::string text(int col) {
    // The text is fetched before its length, because fetching may convert the value and change the
    // byte count. A NULL column reads as an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : "";
  }
  // Ends a read that stopped on a row; left pending, it would keep its read transaction open.
  // Column values are gone afterwards.
  void done() { sqlite3_reset(s_); }

 private:
  void one(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
  // SQLITE_TRANSIENT has SQLite copy the bytes, so the string need not outlive the call.
  void one(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  sqlite3_stmt* s_ = nullptr;
};

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied into a string first, because the buffer is freed before the throw.
    const std::string why = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw DbError(why);
  }
}

std::string keyed(std::string sql) {
  const std::string key = "{KEY}";
  if (const auto at = sql.find(key); at != std::string::npos)
    sql.replace(at, key.size(), "INTEGER PRIMARY KEY");
  return sql;
}

class SqliteDb : public Db {
 public:
  // Migration comes before the statements, which can only be prepared once the runs table exists.
  // If anything here throws, the destructor does not run and open_sqlite() closes the handle.
  explicit SqliteDb(sqlite3* db) : db_(db) {
    // Waits up to ten seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    exec(db_, "PRAGMA journal_mode=WAL");
    exec(db_, "PRAGMA synchronous=FULL");
    migrate();
    insert_ = std::make_unique<Statement>(
        db_,
        "INSERT INTO runs (hash, name, score, at, replay) VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT (hash) DO NOTHING");
    by_hash_ =
        std::make_unique<Statement>(db_, "SELECT id, name, score, at FROM runs WHERE hash = ?1");
    rank_ = std::make_unique<Statement>(
        db_,
        "SELECT COUNT(*) FROM runs WHERE score > ?1 OR (score = ?1 AND (at < ?2 OR"
        " (at = ?2 AND id < ?3)))");
    table_ = std::make_unique<Statement>(
        db_, "SELECT id, name, score, at FROM runs ORDER BY score DESC, at, id LIMIT ?1");
    replay_ = std::make_unique<Statement>(db_, "SELECT replay FROM runs WHERE id = ?1");
  }
  // The statements go first: sqlite3_close() refuses a connection that still has some, and the
  // members would otherwise outlive this body.
  ~SqliteDb() override {
    insert_.reset();
    by_hash_.reset();
    rank_.reset();
    table_.reset();
    replay_.reset();
    sqlite3_close(db_);
  }

  Row put(const std::string& hash, const std::string& name, unsigned score, std::int64_t at_ms,
          const std::string& replay, bool& inserted) override {
    std::lock_guard lk(mu_);
    insert_->bind(hash, name, std::int64_t{score}, at_ms, replay).step();
    // The count belongs to the connection and the latest write, so it is read under the lock right
    // after the insert; 0 means the hash was already there.
    inserted = sqlite3_changes(db_) > 0;
    insert_->done();
    Statement& s = by_hash_->bind(hash);
    if (!s.step()) throw DbError("the stored run is gone");
    Row r{s.integer(0), s.text(1), static_cast<unsigned>(s.integer(2)), s.integer(3)};
    s.done();
    return r;
  }

  std::int64_t rank(const Row& row) override {
    std::lock_guard lk(mu_);
    Statement& s = rank_->bind(std::int64_t{row.score}, row.at_ms, row.id);
    s.step();
    // COUNT(*) yields one row even for an empty table, so the best run gets 0 + 1.
    const std::int64_t above = s.integer(0);
    s.done();
    return above + 1;
  }

  std::vector<Row> table(int limit) override {
    std::lock_guard lk(mu_);
    std::vector<Row> rows;
    Statement& s = table_->bind(std::int64_t{limit});
    // The loop ends only when step() reports no more rows, which finishes the statement, so no
    // done() follows.
    while (s.step())
      rows.push_back({s.integer(0), s.text(1), static_cast<unsigned>(s.integer(2)), s.integer(3)});
    return rows;
  }

  std::optional<std::string> replay(std::int64_t id) override {
    std::lock_guard lk(mu_);
    Statement& s = replay_->bind(id);
    if (!s.step()) return std::nullopt;
    // Copied out before done() invalidates the column.
    std::string text = s.text(0);
    s.done();
    return text;
  }

 private:
  // Brings the schema to the latest version in one transaction; refuses a
  // database of a newer schema.
  void migrate() {
    // IMMEDIATE takes the write lock before the version is read, so a second process waits here
    // and then finds the steps already applied.
    exec(db_, "BEGIN IMMEDIATE");
    try {
      exec(db_, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      Statement get(db_, "SELECT version FROM schema_version");
      // An empty table gives -1, which adds the version row; the loop below then starts from step
      // 0, as it does for a stored 0.
      const std::int64_t have = get.step() ? get.integer(0) : -1;
      get.done();
      if (have < 0) exec(db_, "INSERT INTO schema_version (version) VALUES (0)");
      const auto version = static_cast<std::int64_t>(kMigrations.size());
      if (have > version) throw DbError("the database's schema is newer than this server's");
      for (auto v = std::max<std::int64_t>(have, 0); v < version; ++v) {
        for (const std::string& sql : kMigrations[static_cast<std::size_t>(v)])
          exec(db_, keyed(sql));
      }
      Statement set(db_, "UPDATE schema_version SET version = ?1");
      set.bind(version).step();
      exec(db_, "COMMIT");
    } catch (...) {
      // Unwinding has already finalized `get` and `set`. The rollback's own result is ignored so
      // that the first error is the one rethrown.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // One connection and its statements serve all threads, so each call holds this from bind to the
  // last column read; interleaved calls would overwrite each other's bindings.
  std::mutex mu_;
  sqlite3* db_;
  std::unique_ptr<Statement> insert_, by_hash_, rank_, table_, replay_;
};

}  // namespace

std::unique_ptr<Db> open_sqlite(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      path.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
      nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still hands back a handle, which carries the message and has to be
    // closed; closing a null one does nothing.
    error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  try {
    // From here the object owns the handle. If its constructor throws, ownership stays here and
    // the catch closes it.
    return std::make_unique<SqliteDb>(db);
  } catch (const DbError& e) {
    error = path + ": " + e.what();
    sqlite3_close(db);
    return nullptr;
  }
}

}  // namespace server
