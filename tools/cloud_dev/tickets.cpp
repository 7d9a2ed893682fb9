/*
 * Issues random tickets and redeems them against a table that holds their digests. Both issuing
 * functions go through issue(), and both redeeming ones look up the digest, check the expiry and
 * the user's membership, then delete the row. Lookup and deletion share one write transaction,
 * which holds the write lock from its start, so of two callers with the same ticket the second
 * finds no row.
 */
#include "cloud_dev/tickets.hpp"

#include "cloud_dev/secrets.hpp"

namespace cloud_dev::tickets {

namespace {

constexpr std::size_t kTicketBytes = 32;

support::Result<std::string> issue(store::Connection& db, std::string_view kind,
                                   std::int64_t user_id, std::int64_t project_id,
                                   std::optional<std::string_view> format, std::int64_t lifetime) {
  std::string ticket = secrets::random_url_safe(kTicketBytes);
  auto stored = db.write([&](store::Connection& db) {
    // Read once the write lock is held, so time spent waiting for another writer does not shorten
    // the ticket's life.
    std::int64_t now = store::now_ms();
    // Clears expired tickets of both kinds. A cable ticket issued at 1,000,000 expires at
    // 1,000,000 + 60 * 1000 = 1,060,000: it is accepted at 1,059,999, and from 1,060,000 on it is
    // refused and may be deleted.
    db.prepare("DELETE FROM tickets WHERE expires_at <= ?").bind(now).run();
    db.prepare(
          "INSERT INTO tickets (hash, kind, user_id, project_id, format, expires_at) "
          "VALUES (?, ?, ?, ?, ?, ?)")
        .bind(secrets::digest(ticket), kind, user_id, project_id, format, now + lifetime * 1000)
        .run();
    // write() stores the body's result in a variable, so the body has to return something.
    return true;
  });
  if (!stored) return stored.failure();
  // The plain ticket leaves only after the commit, and this is the one time it is available.
  return ticket;
}

}  // namespace

support::Result<std::string> issue_export(store::Connection& db, std::int64_t user_id,
                                          std::int64_t project_id, std::string_view format) {
  return issue(db, "export", user_id, project_id, format, kExportLifetime);
}

support::Result<std::string> issue_cable(store::Connection& db, std::int64_t user_id,
                                         std::int64_t project_id) {
  // A cable ticket has no format, so the column is bound as NULL.
  return issue(db, "cable", user_id, project_id, std::nullopt, kCableLifetime);
}

support::Result<std::optional<Export>> take_export(store::Connection& db, std::int64_t user_id,
                                                   std::string_view uid, std::string_view ticket) {
  return db.write([&](store::Connection& db) -> std::optional<Export> {
    std::string hash = secrets::digest(ticket);
    auto found = db.prepare(
        "SELECT tickets.project_id, tickets.format FROM tickets "
        "JOIN projects ON projects.id = tickets.project_id "
        "JOIN members ON members.project_id = tickets.project_id "
        "AND members.user_id = tickets.user_id "
        "WHERE tickets.hash = ? AND tickets.kind = 'export' AND tickets.user_id = ? "
        "AND projects.uid = ? AND tickets.expires_at > ?");
    found.bind(hash, user_id, uid, store::now_ms());
    // An empty optional is a successful answer meaning no match, while a database error is the
    // outer Result's failure. Nothing is deleted here, so a try with the wrong user or project
    // does not use up the ticket.
    if (!found.next()) return std::nullopt;
    Export taken{found.integer(0), found.text(1)};
    db.prepare("DELETE FROM tickets WHERE hash = ?").bind(hash).run();
    return taken;
  });
}

support::Result<std::optional<std::string>> take_cable(store::Connection& db,
                                                       std::string_view ticket) {
  // Takes no user: holding the ticket is enough, though the user it was issued to must still be a
  // member of the project.
  return db.write([&](store::Connection& db) -> std::optional<std::string> {
    std::string hash = secrets::digest(ticket);
    auto found = db.prepare(
        "SELECT projects.uid FROM tickets "
        "JOIN projects ON projects.id = tickets.project_id "
        "JOIN members ON members.project_id = tickets.project_id "
        "AND members.user_id = tickets.user_id "
        "WHERE tickets.hash = ? AND tickets.kind = 'cable' AND tickets.expires_at > ?");
    found.bind(hash, store::now_ms());
    if (!found.next()) return std::nullopt;
    std::string uid = found.text(0);
    // If this deletion or the commit fails, the rollback keeps the ticket and the caller gets an
    // error instead of the uid.
    db.prepare("DELETE FROM tickets WHERE hash = ?").bind(hash).run();
    return uid;
  });
}

}  // namespace cloud_dev::tickets
