// The schema, as the ordered list of changes that build it. A released migration is never
// edited: a later change is a new entry at the end.

#include <vector>

#include "cloud_dev/store.hpp"

namespace cloud_dev::store {

namespace {

// The sql may hold several statements. The version is what schema_version records once they have
// run.
struct Migration {
  int version;
  const char* sql;
};

const std::vector<Migration> kMigrations = {
    {1, R"sql(
      CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
      CREATE TABLE users (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL,
        created_at INTEGER NOT NULL);
      CREATE TABLE projects (
        id INTEGER PRIMARY KEY,
        uid TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        family_name TEXT NOT NULL,
        style_name TEXT NOT NULL,
        units_per_em INTEGER NOT NULL,
        ascender REAL NOT NULL,
        descender REAL NOT NULL,
        cap_height REAL NOT NULL,
        x_height REAL NOT NULL,
        revision INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL);
      CREATE TABLE members (
        project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        access TEXT NOT NULL CHECK (access IN ('owner', 'edit', 'view')),
        PRIMARY KEY (project_id, user_id)) WITHOUT ROWID;
      CREATE INDEX members_by_user ON members(user_id);
      -- unicodes and contours are JSON arrays, as the API carries them.
      CREATE TABLE glyphs (
        id INTEGER PRIMARY KEY,
        project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        position INTEGER NOT NULL,
        unicodes TEXT NOT NULL,
        width REAL NOT NULL,
        contours TEXT NOT NULL,
        revision INTEGER NOT NULL,
        UNIQUE (project_id, name));
      CREATE TABLE images (
        id INTEGER PRIMARY KEY,
        project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
        signed_id TEXT NOT NULL UNIQUE,
        filename TEXT NOT NULL,
        content_type TEXT NOT NULL,
        bytes BLOB NOT NULL);
    )sql"},
    // Sign-in. Codes and tokens are kept only as hashes, and deleted once used or replaced; a
    // grant is one sign-in of one client, and revoking it ends every token issued under it.
    {2, R"sql(
      CREATE TABLE grants (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        client_id TEXT NOT NULL,
        created_at INTEGER NOT NULL,
        revoked INTEGER NOT NULL DEFAULT 0);
      CREATE TABLE authorization_codes (
        hash TEXT PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        client_id TEXT NOT NULL,
        redirect_uri TEXT NOT NULL,
        code_challenge TEXT NOT NULL,
        expires_at INTEGER NOT NULL) WITHOUT ROWID;
      CREATE TABLE access_tokens (
        hash TEXT PRIMARY KEY,
        grant_id INTEGER NOT NULL REFERENCES grants(id) ON DELETE CASCADE,
        expires_at INTEGER NOT NULL) WITHOUT ROWID;
      CREATE TABLE refresh_tokens (
        hash TEXT PRIMARY KEY,
        grant_id INTEGER NOT NULL REFERENCES grants(id) ON DELETE CASCADE,
        expires_at INTEGER NOT NULL) WITHOUT ROWID;
    )sql"},
    // Single-use tickets for an export download and for opening the cable, deleted when used.
    {3, R"sql(
      CREATE TABLE tickets (
        hash TEXT PRIMARY KEY,
        kind TEXT NOT NULL CHECK (kind IN ('export', 'cable')),
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
        format TEXT,
        expires_at INTEGER NOT NULL) WITHOUT ROWID;
    )sql"},
    // The font API's model (docs/editor-api.md): a glyph keeps all it holds beyond its name,
    // unicodes and width as one JSON object ({"contours": [{"points": […]}], "components",
    // "anchors", …}); a project keeps its whole font info, its groups and its kerning as JSON,
    // each with a revision, and the font info replaces the columns of names and metrics.
    {4, R"sql(
      ALTER TABLE glyphs RENAME COLUMN contours TO outline;
      UPDATE glyphs SET outline = json_object('contours',
        (SELECT json_group_array(json_object('points', json(value))) FROM json_each(glyphs.outline)));
      ALTER TABLE projects ADD COLUMN info TEXT NOT NULL DEFAULT '{}';
      ALTER TABLE projects ADD COLUMN info_revision INTEGER NOT NULL DEFAULT 1;
      ALTER TABLE projects ADD COLUMN groups TEXT NOT NULL DEFAULT '{}';
      ALTER TABLE projects ADD COLUMN kerning TEXT NOT NULL DEFAULT '{}';
      ALTER TABLE projects ADD COLUMN kerning_revision INTEGER NOT NULL DEFAULT 1;
      UPDATE projects SET info = json_object('familyName', family_name, 'styleName', style_name,
        'unitsPerEm', units_per_em, 'ascender', ascender, 'descender', descender,
        'capHeight', cap_height, 'xHeight', x_height);
      ALTER TABLE projects DROP COLUMN family_name;
      ALTER TABLE projects DROP COLUMN style_name;
      ALTER TABLE projects DROP COLUMN units_per_em;
      ALTER TABLE projects DROP COLUMN ascender;
      ALTER TABLE projects DROP COLUMN descender;
      ALTER TABLE projects DROP COLUMN cap_height;
      ALTER TABLE projects DROP COLUMN x_height;
    )sql"},
    // A rotated refresh token is kept as used until it expires: presented again, it tells
    // that it was stolen, and its grant ends (OAuth 2.0 security best practice, 4.14).
    {5, R"sql(
      ALTER TABLE refresh_tokens ADD COLUMN used INTEGER NOT NULL DEFAULT 0;
    )sql"},
};

// Kept outside the list because the list's progress is recorded in it. IF NOT EXISTS lets
// migrate_to run this on every start.
constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version ("
    "version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)";

// Needs the schema_version table to exist. An aggregate without GROUP BY gives exactly one row
// even for an empty table, so next() needs no test, and coalesce turns the NULL maximum of no rows
// into 0.
int current_version(Connection& db) {
  auto query = db.prepare("SELECT coalesce(max(version), 0) FROM schema_version");
  query.next();
  return static_cast<int>(query.integer(0));
}

}  // namespace

int newest_schema_version() { return kMigrations.back().version; }

// Only reads: a database without the version table counts as version 0 and does not get the table.
// The table is looked up first because preparing a query on a missing one is an error in SQLite.
support::Result<int> schema_version(Connection& db) {
  return db.read([](Connection& db) {
    auto table = db.prepare(
        "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'schema_version'");
    table.next();
    return table.integer(0) == 0 ? 0 : current_version(db);
  });
}

support::Status migrate_to(Connection& db, int version) {
  if (auto made = db.write([](Connection& db) {
        db.execute(kVersionTable);
        return current_version(db);
      });
      !made) {
    return made.failure();
  } else if (*made > newest_schema_version()) {
    return support::fail("The data folder was written by a newer kavlo-cloud-dev (schema " +
                         std::to_string(*made) + "; this one knows up to " +
                         std::to_string(newest_schema_version()) + ").");
  }
  for (const Migration& migration : kMigrations) {
    if (migration.version > version) break;
    // Each step checks the version again inside its own transaction, so two processes that
    // start on the same folder at once apply every migration exactly once.
    auto applied = db.write([&migration](Connection& db) {
      if (current_version(db) >= migration.version) return false;
      db.execute(migration.sql);
      db.prepare("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)")
          .bind(migration.version, now_ms())
          .run();
      return true;
    });
    if (!applied) {
      return support::fail("Could not update the database to schema " +
                           std::to_string(migration.version) + ": " + applied.error());
    }
  }
  return {};
}

support::Status migrate(Connection& db) { return migrate_to(db, newest_schema_version()); }

}  // namespace cloud_dev::store
