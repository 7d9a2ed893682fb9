/*
 * Wraps SQLite's C API in two owners that can be moved but not copied: one for a prepared
 * statement, one for a connection. Statement methods and execute() throw Failure, which the
 * transaction template in the header catches to roll back and return an error, while open() and
 * exec_status() return their errors directly. A statement only borrows its connection's handle,
 * and reads the error text from it right after the call that failed.
 */
#include "cloud_dev/store.hpp"

#include <sys/stat.h>

#include <chrono>

namespace cloud_dev::store {

namespace {

// Writers queue behind one another; a change takes milliseconds, so a wait this long means
// something is stuck rather than busy.
constexpr int kBusyTimeoutMs = 10'000;

std::string error_text(sqlite3* db) { return sqlite3_errmsg(db); }

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : m_db(db) {
  // Only the first statement in `sql` is compiled, as the tail pointer is not asked for. On an
  // error SQLite leaves m_statement null, so throwing from the constructor, which skips the
  // destructor, leaks nothing.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr) !=
      SQLITE_OK) {
    fail();
  }
}

// The source is left with null, which sqlite3_finalize ignores, so the statement is finalized
// once.
Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_statement(std::exchange(other.m_statement, nullptr)) {}

Statement::~Statement() { sqlite3_finalize(m_statement); }

void Statement::fail() const { throw Failure{error_text(m_db)}; }

bool Statement::next() {
  int status = sqlite3_step(m_statement);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  // Every other status lands here, a broken constraint or a lock timeout included, so false always
  // means a normal end.
  fail();
}

void Statement::run() {
  while (next()) {
  }
}

// Columns count from 0, while bound parameters count from 1.
bool Statement::is_null(int column) const {
  return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(m_statement, column);
}

double Statement::real(int column) const { return sqlite3_column_double(m_statement, column); }

std::string Statement::text(int column) const {
  // The pointer must be taken before the size, which it may convert.
  const void* bytes = sqlite3_column_blob(m_statement, column);
  int size = sqlite3_column_bytes(m_statement, column);
  // SQL NULL and an empty value both come back as an empty string; is_null() tells them apart.
  if (!bytes) return {};
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

void Statement::bind_one(int index, std::int64_t value) {
  if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK) fail();
}

void Statement::bind_one(int index, double value) {
  if (sqlite3_bind_double(m_statement, index, value) != SQLITE_OK) fail();
}

void Statement::bind_one(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before the
  // statement is stepped.
  if (sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    fail();
  }
}

void Statement::bind_one(int index, Blob value) {
  if (sqlite3_bind_blob64(m_statement, index, value.bytes.data(), value.bytes.size(),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
    fail();
  }
}

void Statement::bind_one(int index, std::nullptr_t) {
  if (sqlite3_bind_null(m_statement, index) != SQLITE_OK) fail();
}

support::Result<Connection> Connection::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // NOMUTEX drops SQLite's own lock on the connection, so two threads must not use one at the same
  // time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int status = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // Owned before the status is checked, because a failed open usually still yields a handle that
  // has to be closed.
  Connection db(raw);
  if (status != SQLITE_OK) {
    std::string text = raw ? error_text(raw) : sqlite3_errstr(status);
    return support::fail(file.string() + ": " + text);
  }
  // The file holds password hashes; the journal files SQLite makes take its mode.
  ::chmod(file.c_str(), 0600);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_extended_result_codes(raw, 1);
  // Both settings belong to the connection and not to the file, so each open has to repeat them.
  for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = FULL"}) {
    if (auto set = db.exec_status(pragma); !set) return set.failure();
  }
  // The journal mode is answered as a row, and stays "delete" on file systems that cannot
  // share memory between connections.
  try {
    Statement mode(raw, "PRAGMA journal_mode = WAL");
    if (!mode.next() || mode.text(0) != "wal") {
      return support::fail(file.string() + ": the database cannot use a write-ahead log here");
    }
  } catch (const Failure& failure) {
    return support::fail(file.string() + ": " + failure.text);
  }
  return db;
}

Connection::Connection(Connection&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old handle is closed before it is overwritten. The self-check above keeps a self-move
    // from closing the handle it should keep.
    sqlite3_close_v2(m_db);
    m_db = std::exchange(other.m_db, nullptr);
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(m_db); }

void Connection::execute(const char* sql) {
  // Throws instead of returning a status, so it belongs inside a read() or write() body, where the
  // failure causes a rollback.
  if (auto done = exec_status(sql); !done) throw Failure{done.error()};
}

std::int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(m_db); }

int Connection::changes() const { return sqlite3_changes(m_db); }

support::Status Connection::exec_status(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string text = message ? message : error_text(m_db);
  // SQLite allocated the message, so it is freed with SQLite's own function once copied; a null
  // message is fine here.
  sqlite3_free(message);
  return support::fail(text);
}

// Also runs after a failed COMMIT, which can leave the transaction open; the next BEGIN on this
// connection would then be refused.
void Connection::rollback() {
  // Some failures (a full disk, an interrupt) have rolled back already; then this is a no-op.
  if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace cloud_dev::store
