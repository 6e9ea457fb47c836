#include "db.h"

namespace server {

// Written in the SQL both databases speak; BIGSERIAL and INTEGER PRIMARY KEY
// differ, so the first step names its key as {KEY}.
const std::vector<std::vector<std::string>> kMigrations = {
    {
        "CREATE TABLE runs (id {KEY}, hash TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
        " score INTEGER NOT NULL, at BIGINT NOT NULL, replay TEXT NOT NULL)",
        "CREATE INDEX runs_rank ON runs (score DESC, at, id)",
    },
};

bool is_postgres_url(const std::string& where) {
  return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Db> open_db(const std::string& where, std::string& error) {
  return is_postgres_url(where) ? open_postgres(where, error) : open_sqlite(where, error);
}

}  // namespace server
