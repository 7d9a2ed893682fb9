// The store: a kill in the middle of acknowledged writes loses none of them, concurrent
// writers never lose an update, and migrations bring an old store up to date.

#include <atomic>
#include <csignal>
#include <thread>

#include "cloud_dev/accounts.hpp"
#include "cloud_dev/store.hpp"
#include "cloud_dev_fixture.hpp"

namespace cloud_dev {
namespace {

using nlohmann::json;
using support::testing::CloudDevService;

json glyph_with_width(int width) {
  return {{"width", width},
          {"unicodes", json::array()},
          {"contours",
           {{{"points",
              {{{"x", 0}, {"y", 0}, {"type", "line"}},
               {{"x", width}, {"y", 0}, {"type", "line"}},
               {{"x", 0}, {"y", width}, {"type", "line"}}}}}}}};
}

TEST(CloudDevStorageTest, AKillDuringWritesLosesNoAcknowledgedChange) {
  auto data = make_data();
  ASSERT_TRUE(CloudDevService::add_user(data.path(), "designer", kDesignerPassword));
  ASSERT_TRUE(CloudDevService::add_user(data.path(), "colleague", kColleaguePassword));
  CloudDevService service;
  ASSERT_TRUE(service.start(data.path()));
  auto designer = service.access_token_for("designer", kDesignerPassword);
  auto colleague = service.access_token_for("colleague", kColleaguePassword);
  ASSERT_TRUE(designer && colleague);
  std::string uid;
  nlohmann::json listed = json_of(*service.call("GET", "/desktop/client/fonts", *designer));
  for (const auto& project : listed["projects"]) {
    if (project["name"] == "Specimen Sans") uid = project["uid"];
  }
  ASSERT_FALSE(uid.empty());

  // Each writer puts revision n of its own glyph with width n, and notes each acknowledged n.
  struct Writer {
    std::string token;
    std::string glyph;
    std::atomic<int> acknowledged{0};
  };
  Writer writers[2] = {{*designer, "kill-test-1", {}}, {*colleague, "kill-test-2", {}}};
  std::atomic<bool> killed{false};
  std::vector<std::thread> threads;
  for (Writer& writer : writers) {
    threads.emplace_back([&service, &writer, &killed, &uid] {
      auto client = support::HttpClient::create(support::Proxy::kNone);
      if (!client) return;
      for (int revision = 0; !killed; ++revision) {
        auto answer = (*client)->send({"PUT",
                                       service.url("/fonts/" + uid + "/glyphs/" + writer.glyph),
                                       {{"Authorization", "Bearer kavlo_cloud_" + writer.token},
                                        {"If-Match", std::to_string(revision)}},
                                       glyph_with_width(revision + 1).dump()});
        if (!answer || answer->status != 200) return;
        writer.acknowledged = revision + 1;
      }
    });
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((writers[0].acknowledged < 25 || writers[1].acknowledged < 25) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(service.pid(), SIGKILL);
  killed = true;
  for (auto& thread : threads) thread.join();
  service.kill();
  ASSERT_GE(writers[0].acknowledged, 25);
  ASSERT_GE(writers[1].acknowledged, 25);

  ASSERT_TRUE(service.start(data.path()));
  auto token = service.access_token_for("designer", kDesignerPassword);
  ASSERT_TRUE(token);
  for (const Writer& writer : writers) {
    auto answer = service.call("GET", "/fonts/" + uid + "/glyphs/" + writer.glyph, *token);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    json glyph = json_of(*answer);
    int revision = glyph["revision"];
    // The write in flight at the kill may have been committed without its answer arriving.
    EXPECT_GE(revision, writer.acknowledged.load()) << writer.glyph;
    EXPECT_LE(revision, writer.acknowledged.load() + 1) << writer.glyph;
    EXPECT_EQ(glyph["width"], revision) << writer.glyph;
  }
}

TEST(CloudDevStorageTest, RacingWritersOfOneGlyphNeverLoseAnUpdate) {
  auto data = make_data();
  ASSERT_TRUE(CloudDevService::add_user(data.path(), "designer", kDesignerPassword));
  CloudDevService service;
  ASSERT_TRUE(service.start(data.path()));
  auto token = service.access_token_for("designer", kDesignerPassword);
  ASSERT_TRUE(token);
  std::string uid;
  nlohmann::json listed = json_of(*service.call("GET", "/desktop/client/fonts", *token));
  for (const auto& project : listed["projects"]) {
    if (project["name"] == "Draft Serif") uid = project["uid"];
  }
  std::string path = "/fonts/" + uid + "/glyphs/I";

  constexpr int kWriters = 4, kAttempts = 15;
  std::atomic<int> saved{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      auto client = support::HttpClient::create(support::Proxy::kNone);
      if (!client) return;
      support::Headers auth = {{"Authorization", "Bearer kavlo_cloud_" + *token}};
      for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto current = (*client)->send({"GET", service.url(path), auth, ""});
        if (!current) return;
        int revision = json_of(*current)["revision"];
        support::Headers headers = auth;
        headers.push_back({"If-Match", std::to_string(revision)});
        auto answer =
            (*client)->send({"PUT", service.url(path), headers, glyph_with_width(100 + i).dump()});
        if (!answer) return;
        if (answer->status == 200) ++saved;
        if (answer->status == 412) ++refused;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(saved + refused, kWriters * kAttempts);
  auto final_glyph = service.call("GET", path, *token);
  ASSERT_TRUE(final_glyph);
  // Revision 1 came with the sample; every save added exactly one.
  EXPECT_EQ(json_of(*final_glyph)["revision"], 1 + saved.load());
}

TEST(CloudDevStorageTest, MigrationsBringAnOlderStoreUpAndANewerOneIsRefused) {
  namespace store = cloud_dev::store;
  auto data = make_data();
  auto file = data.path() / "store.sqlite3";
  {
    auto db = store::Connection::open(file);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(store::migrate_to(*db, 1));
    EXPECT_EQ(*store::schema_version(*db), 1);
    ASSERT_TRUE(db->write([](store::Connection& db) {
      return cloud_dev::accounts::set_password(db, "early", "hash").id;
    }));
  }
  {
    auto db = store::Connection::open(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(store::migrate(*db));
    EXPECT_EQ(*store::schema_version(*db), store::newest_schema_version());
    auto early = db->read(
        [](store::Connection& db) { return cloud_dev::accounts::find(db, "early").has_value(); });
    ASSERT_TRUE(early);
    EXPECT_TRUE(*early);
    // Migrating again changes nothing.
    ASSERT_TRUE(store::migrate(*db));
    ASSERT_TRUE(db->write([](store::Connection& db) {
      db.prepare("INSERT INTO schema_version (version, applied_at) VALUES (?, 0)")
          .bind(store::newest_schema_version() + 1)
          .run();
      return true;
    }));
  }
  auto db = store::Connection::open(file);
  ASSERT_TRUE(db);
  auto refused = store::migrate(*db);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("newer kavlo-cloud-dev"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace cloud_dev
