/*
 * Tests how read_manifest turns the JSON text of an update manifest into the release for
 * linux-x86_64, and which error it gives for a malformed one. Each test starts from the valid
 * document that good() builds, changes a field or two, dumps it to text and reads it back. The
 * refusals are compared with their full messages, so a change of wording in the reader has to be
 * made here too.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "minisign_tool.hpp"

namespace kavlo::update {
namespace {

using nlohmann::json;

// A signature file as the minisign tool writes it; only its form matters to the manifest.
const std::string kSignature = base64(
    "untrusted comment: signature from minisign secret key\n"
    "RUQj4ucOJ+mVNzi+HXbuAr4zkIFVcJr4i8JMKXZEiwU/px9vjuSABMc7yen1yl897K0Aj1Q85xISk/"
    "iWwJMT4SKqm85lZyorUgM=\n"
    "trusted comment: version:1.2.3\n"
    "H4hY/zn8NA64m4ZwZw2gkhN4/x0uen8DMh8Y/vIZ6J87HO7kSWLAiR2mu7GNF87BZpfhV2nNhhRjKnkGtt85Bg==\n");

// Returns a new document on each call, so a test can edit its copy freely. Two parts are there to
// be ignored: the darwin entry has an http address and no signature, both of which would be
// refused in the linux entry, and "extra" is a key the manifest does not define.
json good() {
  return {{"version", "0.2.0"},
          {"notes", "Faster export"},
          {"pub_date", "2026-12-14T15:52:17Z"},
          {"platforms",
           {{"darwin-x86_64", {{"url", "http://example.com/old"}}},
            {"linux-x86_64",
             {{"url", "https://updates.example.com/kavlo-0.2.0-linux-x86_64.tar.gz"},
              {"signature", kSignature}}}}},
          {"extra", 1}};
}

TEST(Manifest, ReadsTheLinuxRelease) {
  auto manifest = read_manifest(good().dump());
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "0.2.0");
  EXPECT_EQ(manifest->notes, "Faster export");
  EXPECT_EQ(manifest->pub_date, "2026-12-14T15:52:17Z");
  EXPECT_EQ(manifest->url, "https://updates.example.com/kavlo-0.2.0-linux-x86_64.tar.gz");
  EXPECT_EQ(manifest->signature, kSignature);

  // Notes may be left out or be null, and both read as no notes. A value of another type is an
  // error, as the "numeric notes" case below shows.
  json no_notes = good();
  no_notes.erase("notes");
  auto without = read_manifest(no_notes.dump());
  ASSERT_TRUE(without) << without.error();
  EXPECT_FALSE(without->notes);
  json null_notes = good();
  null_notes["notes"] = nullptr;
  auto with_null = read_manifest(null_notes.dump());
  ASSERT_TRUE(with_null) << with_null.error();
  EXPECT_FALSE(with_null->notes);

  // The date may carry a fraction of a second and a numeric offset in place of Z. The zone itself
  // may not be missing, which the "date without zone" case checks.
  json offset = good();
  offset["pub_date"] = "2026-12-14T15:52:17.123+01:00";
  EXPECT_TRUE(read_manifest(offset.dump()));
}

TEST(Manifest, RefusesMalformedManifests) {
  // One way to spoil the document: `edit` changes a good one in place, `error` is the whole
  // message expected for it, and `what` names the case when a check fails.
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    const char* error;
  };
  // The return type has to be spelled out as a reference. Without it the lambda would return a
  // copy of the entry, and the edits below would leave the document unchanged.
  auto linux = [](json& doc) -> json& { return doc["platforms"]["linux-x86_64"]; };
  const std::vector<Case> cases = {
      {"no version", [](json& d) { d.erase("version"); }, "The update manifest has no \"version\""},
      {"numeric version", [](json& d) { d["version"] = 2; },
       "The update manifest \"version\" is not a string"},
      {"bad version", [](json& d) { d["version"] = "v0.2.0"; },
       "The update manifest version \"v0.2.0\" is not a semantic version"},
      {"numeric notes", [](json& d) { d["notes"] = 1; },
       "The update manifest \"notes\" is not a string"},
      {"no date", [](json& d) { d.erase("pub_date"); }, "The update manifest has no \"pub_date\""},
      {"bad date", [](json& d) { d["pub_date"] = "14 Dec 2026"; },
       "The update manifest \"pub_date\" is not an RFC 3339 date"},
      {"date without zone", [](json& d) { d["pub_date"] = "2026-12-14T15:52:17"; },
       "The update manifest \"pub_date\" is not an RFC 3339 date"},
      {"no platforms", [](json& d) { d.erase("platforms"); },
       "The update manifest has no \"platforms\""},
      {"platforms list", [](json& d) { d["platforms"] = json::array(); },
       "The update manifest \"platforms\" is not an object"},
      {"no linux entry", [](json& d) { d["platforms"].erase("linux-x86_64"); },
       "The update manifest has no release for linux-x86_64"},
      {"linux entry text", [&](json& d) { linux(d) = "x"; },
       "The update manifest entry for linux-x86_64 is not an object"},
      {"no url", [&](json& d) { linux(d).erase("url"); },
       "The update manifest has no \"url\" for linux-x86_64"},
      {"http url", [&](json& d) { linux(d)["url"] = "http://updates.example.com/k.tar.gz"; },
       "The update manifest \"url\" for linux-x86_64 must use https"},
      {"file url", [&](json& d) { linux(d)["url"] = "file:///tmp/k.tar.gz"; },
       "The update manifest \"url\" for linux-x86_64 must use https"},
      {"no signature", [&](json& d) { linux(d).erase("signature"); },
       "The update manifest has no \"signature\" for linux-x86_64"},
      {"unreadable signature", [&](json& d) { linux(d)["signature"] = "c2lnbmF0dXJl"; },
       "The update manifest \"signature\" for linux-x86_64: The signature must have 4 lines"},
  };
  // The document is built anew for each case, so one edit never adds to another and the message
  // can only come from the case at hand.
  for (const auto& c : cases) {
    json doc = good();
    c.edit(doc);
    auto manifest = read_manifest(doc.dump());
    ASSERT_FALSE(manifest) << c.what;
    EXPECT_EQ(manifest.error(), c.error) << c.what;
  }
  // "[]" and "\"x\"" are valid JSON but not objects; the other texts do not parse, the last
  // because something follows the closing brace.
  for (const char* text : {"", "[]", "\"x\"", "{", "{\"version\": \"0.2.0\"} trailing"}) {
    EXPECT_FALSE(read_manifest(text)) << text;
  }
  auto not_json = read_manifest("{");
  // Searching backwards from position 0 can only match at the start, so this checks a prefix. What
  // follows the colon is left open.
  EXPECT_EQ(not_json.error().rfind("The update manifest is not JSON: ", 0), 0u);
}

}  // namespace
}  // namespace kavlo::update
