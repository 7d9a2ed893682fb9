/*
 * Answers the HTTP calls about projects: it checks the request, runs the work from projects in a
 * store transaction and turns the result into a JSON or file reply. Handlers that take a uid look
 * up the user's membership before they read or change the project, while an export download relies
 * on the ticket issued earlier by font_ticket. Edits to glyphs, info and kerning share
 * conditional_write, which checks access and the If-Match revision and attaches a cable message to
 * a successful reply. Store results are often nested: the outer layer is a failed store call
 * (500), the inner one a missing or unshared thing (404).
 */
#include "cloud_dev/projects_api.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cloud_dev/export.hpp"
#include "cloud_dev/glyph_json.hpp"
#include "cloud_dev/projects.hpp"
#include "cloud_dev/tickets.hpp"
#include "project/plist.hpp"
#include "store/glyph_json.hpp"
#include "support/json.hpp"
#include "support/url.hpp"

namespace cloud_dev::projects_api {

namespace {

using http::Reply;
using nlohmann::json;

// One reply covers both a project that does not exist and one the user is not a member of, so the
// answer does not reveal which it is.
Reply not_found() {
  return http::error_reply(404, "not_found",
                           "There is no such project, or it is not shared with you.");
}

Reply store_error(const std::string& text) { return http::error_reply(500, "server_error", text); }

// Revision 7 becomes "7" with the quotes included, a form that expected_revision accepts back.
std::string etag(std::int64_t revision) { return "\"" + std::to_string(revision) + "\""; }

// If-Match carries the revision bare, or as an entity tag ("n" or W/"n").
std::optional<std::int64_t> expected_revision(std::string value) {
  if (value.rfind("W/", 0) == 0) value.erase(0, 2);
  // The size check keeps a lone quote mark from counting as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  std::int64_t revision = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), revision);
  // The whole text must be a number: W/"7", "7" and 7 all give 7, while 7x, -1, an empty value, an
  // unmatched quote and a number too large for 64 bits are refused.
  if (error != std::errc() || end != value.data() + value.size() || value.empty() || revision < 0) {
    return std::nullopt;
  }
  return revision;
}

}  // namespace

// Outside the unnamed namespace, so other code can build the same announcement. For a deleted
// glyph the revision is 0, as projects::delete_glyph reports it.
std::string glyph_message(const std::string& uid, const std::string& name, std::int64_t revision) {
  return support::to_json_text(
      {{"type", "glyph"}, {"uid", uid}, {"name", name}, {"revision", revision}});
}

Reply list(Context& context, std::int64_t user_id) {
  auto found =
      context.db.read([user_id](store::Connection& db) { return projects::list(db, user_id); });
  if (!found) return store_error(found.error());
  // Starts as an array so that a user without projects gets [] and not null.
  json items = json::array();
  for (const auto& project : *found) {
    items.push_back({{"uid", project.uid},
                     {"name", project.name},
                     {"access", projects::access_name(project.access)}});
  }
  return http::json_reply(200, {{"projects", items}});
}

Reply download_export(Context& context, std::int64_t user_id, const http::Request& request) {
  auto uid = http::field(request.query, "uid");
  auto ticket = http::field(request.query, "ticket");
  if (!uid || !ticket) return http::error_reply(404, "not_found", "Unknown export ticket.");
  // The outer result tells whether the store worked, the inner one whether the ticket was accepted
  // for this user and uid.
  auto taken = tickets::take_export(context.db, user_id, *uid, *ticket);
  if (!taken) return store_error(taken.error());
  if (!*taken) return http::error_reply(404, "not_found", "Unknown export ticket.");

  struct Source {
    projects::FontInfo font;
    std::vector<projects::Glyph> glyphs;
  };
  // Project and format come from the ticket, so the query cannot ask for a different format than
  // the one it was issued for.
  std::int64_t project_id = (*taken)->project_id;
  // Font info and glyphs are read in one transaction, so the export cannot mix two states of the
  // project.
  auto source = context.db.read([project_id](store::Connection& db) {
    return Source{projects::font_info(db, project_id), projects::glyphs(db, project_id)};
  });
  if (!source) return store_error(source.error());
  const std::string& format = (*taken)->format;
  // Built after the read has ended, on copies of the data, so a slow export does not hold the
  // transaction open.
  auto bytes = font_export::build(source->font, source->glyphs, format);
  if (!bytes) return http::error_reply(500, "export_failed", bytes.error());
  Reply reply{200, "application/octet-stream", std::move(*bytes), {}, {}};
  std::string name = font_export::file_name(source->font, format);
  // filename* carries the name percent-encoded as UTF-8, which lets family names outside ASCII
  // through a header.
  reply.headers = {{"Cache-Control", "no-store"},
                   {"Content-Disposition",
                    "attachment; filename*=UTF-8''" + support::percent_encode_component(name)}};
  return reply;
}

Reply image(Context& context, std::int64_t user_id, const http::Request& request) {
  auto uid = http::field(request.query, "uid");
  auto signed_id = http::field(request.query, "signed_id");
  if (!uid || !signed_id) return http::error_reply(404, "not_found", "No such image.");
  // An unshared project and an unknown image both end as an empty optional, and so as the same
  // 404.
  auto found = context.db.read([&](store::Connection& db) -> std::optional<projects::ImageBytes> {
    auto member = projects::membership(db, user_id, *uid);
    if (!member) return std::nullopt;
    return projects::image(db, member->project_id, *signed_id);
  });
  if (!found) return store_error(found.error());
  if (!*found) return http::error_reply(404, "not_found", "No such image.");
  Reply reply{200, (*found)->content_type, std::move((*found)->bytes), {}, {}};
  // Private keeps the image out of shared caches, since it was served to one member; that member's
  // browser may reuse it for an hour.
  reply.headers = {{"Cache-Control", "private, max-age=3600"}};
  return reply;
}

Reply font_ticket(Context& context, std::int64_t user_id, const http::Request& request) {
  // A body that is not JSON parses to a discarded value, which fails is_object() below, so the
  // parse needs no error handling of its own.
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("uid") || !body["uid"].is_string() ||
      !body.contains("format") || !body["format"].is_string()) {
    return http::error_reply(400, "invalid_request", "The body is {\"uid\": …, \"format\": …}.");
  }
  auto uid = body["uid"].get<std::string>();
  auto format = body["format"].get<std::string>();
  // Checked before the store is touched, so a ticket is not issued for a format that the export
  // does not know.
  if (!font_export::known_format(format)) {
    return http::error_reply(400, "invalid_request", "The format is woff2, woff, otf, ttf or zip.");
  }
  struct Found {
    std::int64_t project_id = 0;
    projects::FontInfo font;
  };
  auto found = context.db.read([&](store::Connection& db) -> std::optional<Found> {
    // Being a member is enough: users who may only view a project can export it too.
    auto member = projects::membership(db, user_id, uid);
    if (!member) return std::nullopt;
    return Found{member->project_id, projects::font_info(db, member->project_id)};
  });
  if (!found) return store_error(found.error());
  if (!*found) return not_found();
  auto ticket = tickets::issue_export(context.db, user_id, (*found)->project_id, format);
  if (!ticket) return store_error(ticket.error());
  // The name comes from the same function as in download_export, so both agree unless the font
  // info changes in between.
  return http::json_reply(
      200, {{"ticket", *ticket}, {"name", font_export::file_name((*found)->font, format)}});
}

// Sends the glyph list without outlines, which projects::project leaves empty; a client gets those
// from glyph() or outlines().
Reply project(Context& context, std::int64_t user_id, const std::string& uid) {
  auto found = context.db.read([&](store::Connection& db) -> std::optional<projects::Project> {
    auto member = projects::membership(db, user_id, uid);
    if (!member) return std::nullopt;
    return projects::project(db, *member);
  });
  if (!found) return store_error(found.error());
  if (!*found) return not_found();
  // The reference points into `found`, which lives to the end of the handler.
  const projects::Project& project = **found;
  json glyphs = json::array();
  for (const auto& glyph : project.glyphs) {
    glyphs.push_back({{"name", glyph.name},
                      {"unicodes", glyph.data.unicodes},
                      {"width", json(kavlo_local::glyph_json::number(glyph.data.width))}});
  }
  json images = json::array();
  for (const auto& image : project.images) {
    images.push_back({{"signed_id", image.signed_id},
                      {"filename", image.filename},
                      {"content_type", image.content_type}});
  }
  return http::json_reply(200, {{"uid", project.uid},
                                {"name", project.name},
                                {"access", projects::access_name(project.access)},
                                {"revision", project.revision},
                                {"glyphs", glyphs},
                                {"images", images}});
}

Reply glyph(Context& context, std::int64_t user_id, const std::string& uid,
            const std::string& name) {
  // Keeps two misses apart: `member` false means no such project for this user, while an empty
  // `glyph` means the project is there but lacks that name.
  struct Found {
    bool member = false;
    std::optional<projects::Glyph> glyph;
  };
  auto found = context.db.read([&](store::Connection& db) {
    auto member = projects::membership(db, user_id, uid);
    if (!member) return Found{};
    return Found{true, projects::glyph(db, member->project_id, name)};
  });
  if (!found) return store_error(found.error());
  if (!found->member) return not_found();
  if (!found->glyph) return http::error_reply(404, "not_found", "The project has no such glyph.");
  Reply reply = http::json_reply(200, glyph_json::to_json(*found->glyph));
  // This is the revision a client sends back in If-Match when it saves or deletes the glyph.
  reply.headers = {{"ETag", etag(found->glyph->revision)}};
  return reply;
}

Reply outlines(Context& context, std::int64_t user_id, const std::string& uid) {
  // The JSON is built inside the read, so all outlines belong to the same state of the project.
  auto found = context.db.read([&](store::Connection& db) -> std::optional<json> {
    auto member = projects::membership(db, user_id, uid);
    if (!member) return std::nullopt;
    json glyphs = json::array();
    for (const auto& glyph : projects::glyphs(db, member->project_id)) {
      glyphs.push_back(glyph_json::to_json(glyph));
    }
    return json{{"glyphs", glyphs}};
  });
  if (!found) return store_error(found.error());
  if (!*found) return not_found();
  return http::json_reply(200, **found);
}

Reply info(Context& context, std::int64_t user_id, const std::string& uid) {
  auto found = context.db.read([&](store::Connection& db) -> std::optional<projects::Info> {
    auto member = projects::membership(db, user_id, uid);
    if (!member) return std::nullopt;
    return projects::info(db, member->project_id);
  });
  if (!found) return store_error(found.error());
  if (!*found) return not_found();
  // The revision is both in the body and in the ETag, and either form can be used for If-Match in
  // put_info.
  Reply reply = http::json_reply(200, {{"info", (*found)->info}, {"revision", (*found)->revision}});
  reply.headers = {{"ETag", etag((*found)->revision)}};
  return reply;
}

Reply kerning(Context& context, std::int64_t user_id, const std::string& uid) {
  auto found = context.db.read([&](store::Connection& db) -> std::optional<projects::Kerning> {
    auto member = projects::membership(db, user_id, uid);
    if (!member) return std::nullopt;
    return projects::kerning(db, member->project_id);
  });
  if (!found) return store_error(found.error());
  if (!*found) return not_found();
  // Groups and kerning go out with their one shared revision, because put_kerning replaces both
  // together.
  const projects::Kerning& kerning = **found;
  Reply reply = http::json_reply(
      200, {{"groups", kerning.groups}, {"kerning", kerning.kerning}, {"revision", kerning.revision}});
  reply.headers = {{"ETag", etag(kerning.revision)}};
  return reply;
}

namespace {

using Outcome = std::variant<projects::Stale, projects::Used, projects::Saved>;

// A write that names the revision it started from: If-Match is required (428) and must be a
// revision (400); the project must be shared with the user (404) for editing (403). `change`
// runs in one transaction; `message` is the cable's announcement of the new revision.
template <typename Change, typename Message>
Reply conditional_write(Context& context, std::int64_t user_id, const std::string& uid,
                        const http::Request& request, Change change, Message message) {
  // The header is settled before the store is opened, so a request without a usable revision costs
  // no transaction.
  auto if_match = request.header("if-match");
  if (!if_match) {
    return http::error_reply(428, "precondition_required",
                             "Send the revision this change starts from in If-Match (0 for a new "
                             "glyph).");
  }
  auto expected = expected_revision(*if_match);
  if (!expected) return http::error_reply(400, "invalid_request", "If-Match is not a revision.");

  enum class Refusal { kNone, kNotFound, kForbidden };
  // A refusal is an ordinary value, which keeps it apart from a failure of the store. Its
  // `outcome` is then just the default Stale{0}, so `refusal` has to be looked at first.
  struct Result {
    Refusal refusal = Refusal::kNone;
    Outcome outcome;
  };
  // Membership, access, revision check and change share one write transaction, so none of them can
  // go out of date before the change is made.
  auto result = context.db.write([&](store::Connection& db) {
    auto member = projects::membership(db, user_id, uid);
    if (!member) return Result{Refusal::kNotFound, {}};
    if (member->access == projects::Access::kView) return Result{Refusal::kForbidden, {}};
    return Result{Refusal::kNone, change(db, member->project_id, *expected)};
  });
  if (!result) return store_error(result.error());
  if (result->refusal == Refusal::kNotFound) return not_found();
  if (result->refusal == Refusal::kForbidden) {
    return http::error_reply(403, "forbidden", "You may only view this project.");
  }
  // Carries the stored revision so the client knows what it missed: If-Match "3" against a glyph
  // at 5 gets 412 with revision 5.
  if (auto* stale = std::get_if<projects::Stale>(&result->outcome)) {
    return http::json_reply(
        412, {{"error", "stale"},
              {"message", "This changed since it was loaded. Reload it and try again."},
              {"revision", stale->current}});
  }
  if (auto* used = std::get_if<projects::Used>(&result->outcome)) {
    std::string names;
    // Quotes each name and puts a comma before all but the first, so users A and B read as "A",
    // "B".
    for (const auto& user : used->users) names += (names.empty() ? "\"" : ", \"") + user + "\"";
    return http::json_reply(409, {{"error", "in_use"},
                                  {"message", "The glyph is used as a component by " + names + "."},
                                  {"users", used->users}});
  }
  std::int64_t revision = std::get<projects::Saved>(result->outcome).revision;
  Reply reply = http::json_reply(200, {{"revision", revision}});
  reply.headers = {{"ETag", etag(revision)}};
  // Reached only after a save, so refused, stale and in-use writes announce nothing. Info or
  // kerning saved unchanged is still announced, with the revision it already had.
  reply.cable.push_back({uid, message(revision)});
  return reply;
}

std::string message(const char* type, const std::string& uid, std::int64_t revision) {
  return support::to_json_text({{"type", type}, {"uid", uid}, {"revision", revision}});
}

}  // namespace

Reply put_glyph(Context& context, std::int64_t user_id, const std::string& uid,
                const std::string& name, const http::Request& request) {
  // Name and body are checked before membership, so a malformed request gets 400 whether or not
  // the project is shared with the user.
  if (auto named = glyph_json::check_name(name); !named) {
    return http::error_reply(400, "invalid_request", named.error());
  }
  auto data = glyph_json::parse(request.body, name);
  if (!data) return http::error_reply(400, "invalid_request", data.error());
  auto cycle = context.db.read([&](store::Connection& db) {
    auto member = projects::membership(db, user_id, uid);
    // For a user who is not a member this is false, which leaves the 404 to conditional_write.
    return member && projects::contains_itself(db, member->project_id, name, *data);
  });
  if (!cycle) return store_error(cycle.error());
  if (*cycle) {
    return http::error_reply(400, "invalid_request",
                             "The glyph would contain itself through its components.");
  }
  return conditional_write(
      context, user_id, uid, request,
      [&](store::Connection& db, std::int64_t project, std::int64_t expected) -> Outcome {
        // projects::put_glyph returns a variant without Used, which does not convert to Outcome by
        // itself, so the alternative it holds is taken out and wrapped again.
        auto saved = projects::put_glyph(db, project, name, expected, *data);
        if (auto* stale = std::get_if<projects::Stale>(&saved)) return *stale;
        return std::get<projects::Saved>(saved);
      },
      [&](std::int64_t revision) { return glyph_message(uid, name, revision); });
}

Reply delete_glyph(Context& context, std::int64_t user_id, const std::string& uid,
                   const std::string& name, const http::Request& request) {
  // projects::delete_glyph already returns the three alternatives of Outcome, so its result passes
  // straight through. A glyph still used as a component ends as 409 with the names of its users.
  return conditional_write(
      context, user_id, uid, request,
      [&](store::Connection& db, std::int64_t project, std::int64_t expected) {
        return projects::delete_glyph(db, project, name, expected);
      },
      [&](std::int64_t revision) { return glyph_message(uid, name, revision); });
}

Reply put_info(Context& context, std::int64_t user_id, const std::string& uid,
               const http::Request& request) {
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("info") || !body["info"].is_object()) {
    return http::error_reply(400, "invalid_request", "The body is {\"info\": {…}}.");
  }
  // The info goes through text because the check takes the plist code's own value type. A value it
  // refuses is reported before the store is touched.
  if (auto checked =
          kavlo_local::plist::check(kavlo_local::plist::Value::parse(body["info"].dump()));
      !checked) {
    return http::error_reply(400, "invalid_request", checked.error());
  }
  return conditional_write(
      context, user_id, uid, request,
      [&](store::Connection& db, std::int64_t project, std::int64_t expected) -> Outcome {
        // `body` is captured by reference, which holds because conditional_write runs the change
        // before it returns.
        auto saved = projects::put_info(db, project, expected, body["info"]);
        if (auto* stale = std::get_if<projects::Stale>(&saved)) return *stale;
        return std::get<projects::Saved>(saved);
      },
      [&](std::int64_t revision) { return message("info", uid, revision); });
}

Reply put_kerning(Context& context, std::int64_t user_id, const std::string& uid,
                  const http::Request& request) {
  json body = json::parse(request.body, nullptr, false);
  // Each test relies on the ones before it: asking a value that is not an object for a key with []
  // would throw. The later blocks run only while `fits` is still true for the same reason.
  bool fits = body.is_object() && body.contains("groups") && body["groups"].is_object() &&
              body.contains("kerning") && body["kerning"].is_object();
  if (fits) {
    // Going over a JSON object visits its values, so `members` is one group's list. Empty groups
    // and empty objects pass, and the names are not compared with the project's glyphs.
    fits = std::all_of(body["groups"].begin(), body["groups"].end(), [](const json& members) {
      return members.is_array() && std::all_of(members.begin(), members.end(),
                                                [](const json& m) { return m.is_string(); });
    });
  }
  if (fits) {
    // Each row maps second names to values. Finite numbers are required because the JSON library
    // writes others as null, which would not come back as a number.
    fits = std::all_of(body["kerning"].begin(), body["kerning"].end(), [](const json& row) {
      return row.is_object() && std::all_of(row.begin(), row.end(), [](const json& value) {
               return value.is_number() && std::isfinite(value.get<double>());
             });
    });
  }
  if (!fits) {
    return http::error_reply(400, "invalid_request",
                             "The body is {\"groups\": {group: [glyph names]}, \"kerning\": "
                             "{first: {second: number}}}.");
  }
  // The 0 only fills the field: put_kerning compares the separate `expected` with the store and
  // ignores the revision given here.
  projects::Kerning kerning{body["groups"], body["kerning"], 0};
  return conditional_write(
      context, user_id, uid, request,
      [&](store::Connection& db, std::int64_t project, std::int64_t expected) -> Outcome {
        auto saved = projects::put_kerning(db, project, expected, kerning);
        if (auto* stale = std::get_if<projects::Stale>(&saved)) return *stale;
        return std::get<projects::Saved>(saved);
      },
      [&](std::int64_t revision) { return message("kerning", uid, revision); });
}

Reply cable_ticket(Context& context, std::int64_t user_id, const std::string& uid) {
  // Membership with any access is enough, so those who may only view can also get a ticket for the
  // project's cable.
  auto member = context.db.read(
      [&](store::Connection& db) { return projects::membership(db, user_id, uid); });
  if (!member) return store_error(member.error());
  if (!*member) return not_found();
  // The ticket is issued for the project's row id found above, not for the uid text from the
  // request.
  auto ticket = tickets::issue_cable(context.db, user_id, (*member)->project_id);
  if (!ticket) return store_error(ticket.error());
  return http::json_reply(200, {{"ticket", *ticket}});
}

}  // namespace cloud_dev::projects_api
