// The table of proven runs, on SQLite or PostgreSQL with the same schema.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

struct Row {
  std::int64_t id = 0;
  std::string name;
  unsigned score = 0;
  std::int64_t at_ms = 0;  // when it was stored, ms since 1970 UTC
};

// A database that cannot answer now (gone, locked too long).
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Db {
 public:
  virtual ~Db() = default;
  // Stores a proven run unless a run of the same canonical hash is there;
  // the stored row either way, `inserted` telling which.
  virtual Row put(const std::string& hash, const std::string& name, unsigned score,
                  std::int64_t at_ms, const std::string& replay, bool& inserted) = 0;
  // 1 for the best run: score first, then the earlier, then the lower id.
  virtual std::int64_t rank(const Row& row) = 0;
  // The best `limit` runs, best first.
  virtual std::vector<Row> table(int limit) = 0;
  // A stored run's canonical replay.
  virtual std::optional<std::string> replay(std::int64_t id) = 0;
};

// The schema's versions, each step from the one before; the last is the
// version a database is brought to when opened.
extern const std::vector<std::vector<std::string>> kMigrations;

// SQLite at `path` (WAL, full sync) or PostgreSQL at a postgresql:// URL,
// migrated to the latest schema; nullptr with `error`.
std::unique_ptr<Db> open_db(const std::string& where, std::string& error);
std::unique_ptr<Db> open_sqlite(const std::string& path, std::string& error);
std::unique_ptr<Db> open_postgres(const std::string& url, std::string& error);

// True when `where` names a PostgreSQL database.
bool is_postgres_url(const std::string& where);

}  // namespace server
