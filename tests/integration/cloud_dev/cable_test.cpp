// The cable: every glyph change reaches every websocket subscribed to its project, and only
// a valid ticket opens one.

#include "cable_client.hpp"
#include "cloud_dev_fixture.hpp"

namespace cloud_dev {
namespace {

using nlohmann::json;

class CloudDevCableTest : public CloudDevSuite {
 protected:
  std::string cable_ticket(const std::string& token, const std::string& uid) {
    auto answer = service().call("POST", "/fonts/" + uid + "/cable_ticket", token);
    EXPECT_TRUE(answer);
    if (!answer) return {};
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(content_type(*answer), "application/json");
    return json_of(*answer).value("ticket", "");
  }

  std::string cable_url(const std::string& ticket) {
    std::string address = service().address();  // http://127.0.0.1:<port>/
    // Taking off the first four characters turns http into ws and https into wss. The address
    // already ends in a slash, so "cable" has none.
    return "ws" + address.substr(4) + "cable?" + support::form_encode({{"ticket", ticket}});
  }

  int put_glyph(const std::string& token, const std::string& uid, const std::string& name) {
    std::string path = "/fonts/" + uid + "/glyphs/" + name;
    auto current = service().call("GET", path, token);
    int revision = current && current->status == 200 ? json_of(*current)["revision"].get<int>() : 0;
    json body = {{"width", 300}, {"unicodes", json::array()}};
    auto saved =
        service().call("PUT", path, token, body.dump(), {{"If-Match", std::to_string(revision)}});
    EXPECT_TRUE(saved && saved->status == 200);
    return revision + 1;
  }
};

TEST_F(CloudDevCableTest, AChangeReachesEverySubscriberOfTheProjectIncludingItsAuthor) {
  std::string designer = token("designer");
  std::string colleague = token("colleague");
  std::string sans = uid_of(designer, "Specimen Sans");
  std::string grotesk = uid_of(designer, "Shared Grotesk");

  CableClient author(cable_url(cable_ticket(designer, sans)));
  CableClient other(cable_url(cable_ticket(colleague, sans)));
  CableClient elsewhere(cable_url(cable_ticket(colleague, grotesk)));
  ASSERT_TRUE(author.connected());
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(elsewhere.connected());

  int revision = put_glyph(designer, sans, "H");
  json expected = {{"type", "glyph"}, {"uid", sans}, {"name", "H"}, {"revision", revision}};
  for (CableClient* client : {&author, &other}) {
    auto message = client->next();
    ASSERT_TRUE(message);
    EXPECT_EQ(json::parse(*message), expected);
  }
  // The socket of the other project hears of its own project's changes only.
  int grotesk_revision = put_glyph(colleague, grotesk, "o");
  auto message = elsewhere.next();
  ASSERT_TRUE(message);
  EXPECT_EQ(
      json::parse(*message),
      (json{{"type", "glyph"}, {"uid", grotesk}, {"name", "o"}, {"revision", grotesk_revision}}));

  // Font info, kerning and deletions are announced the same way.
  auto info = service().call("PUT", "/fonts/" + sans + "/info", designer,
                             R"({"info": {"familyName": "Specimen Sans"}})", {{"If-Match", "1"}});
  ASSERT_TRUE(info && info->status == 200);
  auto kerning = service().call("PUT", "/fonts/" + sans + "/kerning", designer,
                                R"({"groups": {}, "kerning": {"A": {"H": -10}}})",
                                {{"If-Match", "1"}});
  ASSERT_TRUE(kerning && kerning->status == 200);
  auto deleted = service().call("DELETE", "/fonts/" + sans + "/glyphs/H", designer, "",
                                {{"If-Match", std::to_string(revision)}});
  ASSERT_TRUE(deleted && deleted->status == 200);
  for (const json& announced :
       {json{{"type", "info"}, {"uid", sans}, {"revision", 2}},
        json{{"type", "kerning"}, {"uid", sans}, {"revision", 2}},
        json{{"type", "glyph"}, {"uid", sans}, {"name", "H"}, {"revision", 0}}}) {
    auto next = other.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(json::parse(*next), announced);
  }
}

TEST_F(CloudDevCableTest, OnlyAFreshTicketOpensTheCable) {
  std::string designer = token("designer");
  std::string sans = uid_of(designer, "Specimen Sans");
  std::string ticket = cable_ticket(designer, sans);
  {
    // The inner scope closes this socket before the ticket is tried again, so the refusal does not
    // depend on the first connection still being open.
    CableClient first(cable_url(ticket));
    EXPECT_TRUE(first.connected());
  }
  CableClient reused(cable_url(ticket));
  EXPECT_FALSE(reused.connected());
  EXPECT_EQ(reused.refusal_status(), 401u);

  CableClient made_up(cable_url("made-up"));
  EXPECT_FALSE(made_up.connected());
  EXPECT_EQ(made_up.refusal_status(), 401u);

  std::string address = service().address();
  CableClient without("ws" + address.substr(4) + "cable");
  EXPECT_FALSE(without.connected());
  EXPECT_EQ(without.refusal_status(), 401u);
}

}  // namespace
}  // namespace cloud_dev
