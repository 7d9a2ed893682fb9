#pragma once

// The service's SQLite database: one connection per thread, WAL journal, a busy timeout so that
// writers on other connections wait their turn, and every read or change inside one
// transaction. A change is on disk (synchronous=FULL) when its transaction returns, so an
// answer sent after it never names a change that a killed process loses.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/result.hpp"

namespace cloud_dev::store {

// A failed statement inside a transaction. Statements throw it; Connection::read and
// Connection::write catch it, roll back and return its text as their error.
struct Failure {
  std::string text;
};

// Bytes bound as a BLOB instead of TEXT.
struct Blob {
  std::string_view bytes;
};

// One prepared statement, finalized when it goes away.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Binds the arguments to the parameters 1, 2, … in order.
  template <typename... Args>
  Statement& bind(const Args&... args) {
    int index = 0;
    (bind_one(++index, args), ...);
    return *this;
  }

  // Steps once: true when a row is ready to read, false when the statement is done.
  bool next();
  // Steps to the end, for statements that return no rows.
  void run();

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;

 private:
  void bind_one(int index, std::int64_t value);
  void bind_one(int index, int value) { bind_one(index, static_cast<std::int64_t>(value)); }
  void bind_one(int index, double value);
  void bind_one(int index, std::string_view value);
  void bind_one(int index, const std::string& value) { bind_one(index, std::string_view(value)); }
  void bind_one(int index, const char* value) { bind_one(index, std::string_view(value)); }
  void bind_one(int index, Blob value);
  void bind_one(int index, std::nullptr_t);
  template <typename T>
  void bind_one(int index, const std::optional<T>& value) {
    if (value) {
      bind_one(index, *value);
    } else {
      bind_one(index, nullptr);
    }
  }
  [[noreturn]] void fail() const;

  sqlite3* m_db;
  sqlite3_stmt* m_statement = nullptr;
};

class Connection {
 public:
  // Opens (creating it when missing, mode 0600) the database file with the pragmas above.
  // Does not migrate: see migrate().
  static support::Result<Connection> open(const std::filesystem::path& file);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  ~Connection();

  // Runs `body(*this)` in a transaction that sees one snapshot of the database.
  template <typename F>
  auto read(F&& body) -> support::Result<std::invoke_result_t<F, Connection&>> {
    return transaction("BEGIN", std::forward<F>(body));
  }

  // Runs `body(*this)` in a transaction that holds the write lock from its start, so that two
  // writers never deadlock over upgrading their locks; it waits up to the busy timeout for
  // another writer to finish. The result is returned only once the commit is durable.
  template <typename F>
  auto write(F&& body) -> support::Result<std::invoke_result_t<F, Connection&>> {
    return transaction("BEGIN IMMEDIATE", std::forward<F>(body));
  }

  Statement prepare(std::string_view sql) { return Statement(m_db, sql); }
  // Runs one or more statements that take no parameters and return no rows.
  void execute(const char* sql);
  std::int64_t last_insert_id() const;
  int changes() const;

 private:
  explicit Connection(sqlite3* db) : m_db(db) {}

  template <typename F>
  auto transaction(const char* begin, F&& body)
      -> support::Result<std::invoke_result_t<F, Connection&>> {
    if (auto started = exec_status(begin); !started) return started.failure();
    try {
      auto value = body(*this);
      if (auto committed = exec_status("COMMIT"); !committed) {
        rollback();
        return committed.failure();
      }
      return value;
    } catch (const Failure& failure) {
      rollback();
      return support::fail(failure.text);
    }
  }

  support::Status exec_status(const char* sql);
  void rollback();

  sqlite3* m_db = nullptr;
};

// Brings the database's schema up to the newest version, one migration per transaction, in
// order. A database written by a newer program is refused.
support::Status migrate(Connection& db);

// The schema version the database has (0 for an empty one) and the newest this program knows.
support::Result<int> schema_version(Connection& db);
int newest_schema_version();

// Applies the migrations up to `version` only; for tests of the migrations themselves.
support::Status migrate_to(Connection& db, int version);

// Milliseconds since the Unix epoch: times are stored in it, so expiries hold across restarts.
std::int64_t now_ms();

}  // namespace cloud_dev::store
