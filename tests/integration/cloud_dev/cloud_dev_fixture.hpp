#pragma once

// A kavlo-cloud-dev with the sample projects and two users whose passwords the tests know:
// "designer" (owner of Specimen Sans and Draft Serif, viewer of Shared Grotesk) and "colleague"
// (editor of Specimen Sans, owner of Shared Grotesk).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cloud_dev_service.hpp"
#include "support/temp_dir.hpp"

namespace cloud_dev {

inline const std::string kDesignerPassword = "designer password";
inline const std::string kColleaguePassword = "colleague password";

inline nlohmann::json json_of(const support::HttpResponse& response) {
  return nlohmann::json::parse(response.body, nullptr, false);
}

inline std::string content_type(const support::HttpResponse& response) {
  return support::find_header(response.headers, "content-type").value_or("");
}

// A data folder that lives as long as the test suite.
inline support::TempDir make_data() {
  auto made = support::TempDir::create("cloud-dev-test-");
  if (!made) throw std::runtime_error(made.error());
  return std::move(*made);
}

// One service for all tests of a suite: they sign in on their own and change only what they
// check afterwards.
class CloudDevSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_data = std::make_unique<support::TempDir>(make_data());
    ASSERT_TRUE(
        support::testing::CloudDevService::add_user(s_data->path(), "designer", kDesignerPassword));
    ASSERT_TRUE(support::testing::CloudDevService::add_user(s_data->path(), "colleague",
                                                            kColleaguePassword));
    s_service = std::make_unique<support::testing::CloudDevService>();
    auto started = s_service->start(s_data->path());
    ASSERT_TRUE(started) << started.error();
  }
  static void TearDownTestSuite() {
    s_service.reset();
    s_data.reset();
  }
  void SetUp() override { ASSERT_TRUE(s_service) << "the service did not start"; }

  support::testing::CloudDevService& service() { return *s_service; }

  std::string token(const std::string& user) {
    auto token = service().access_token_for(
        user, user == "designer" ? kDesignerPassword : kColleaguePassword);
    EXPECT_TRUE(token) << token.error();
    return token ? *token : std::string();
  }

  // The uid of the project with that name in the user's list.
  std::string uid_of(const std::string& token, const std::string& name) {
    auto list = service().call("GET", "/desktop/client/fonts", token);
    if (!list) return {};
    nlohmann::json listed = json_of(*list);
    for (const auto& project : listed["projects"]) {
      if (project["name"] == name) return project["uid"];
    }
    return {};
  }

  static inline std::unique_ptr<support::TempDir> s_data;
  static inline std::unique_ptr<support::testing::CloudDevService> s_service;
};

}  // namespace cloud_dev
