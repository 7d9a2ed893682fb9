/*
 * Turns one parsed request into one reply, going by the shape of its path and its method. The
 * route function splits the path, passes the OAuth calls on without a token, and for the desktop
 * and font calls first resolves the bearer token to a user id, which it hands to client_route or
 * fonts_route. Those pick the handler, answering 404 for an unknown path and 405 for a known one
 * used with another method. Nothing is kept here between requests: handlers get their shared state
 * through the context.
 */
#include "cloud_dev/router.hpp"


#include "cloud_dev/accounts.hpp"
#include "cloud_dev/oauth.hpp"
#include "cloud_dev/projects_api.hpp"
#include "cloud_dev/tokens.hpp"
#include "support/ascii.hpp"

namespace cloud_dev::router {

namespace {

using http::Reply;

constexpr std::string_view kTokenPrefix = "kavlo_cloud_";

Reply not_found() { return http::error_reply(404, "not_found", "There is nothing here."); }

// The text in `allowed` goes into both the message and the Allow header, so it must be a
// comma-separated list of methods, such as "GET, PUT".
Reply wrong_method(const char* allowed) {
  Reply reply = http::error_reply(405, "method_not_allowed", std::string("Use ") + allowed + ".");
  reply.headers = {{"Allow", allowed}};
  return reply;
}

// The same reply serves a missing token, a malformed one and one that resolves to no user, so the
// client cannot tell these cases apart.
Reply unauthorized() {
  Reply reply =
      http::error_reply(401, "unauthorized",
                        "Sign in again: the access token is missing, unknown, revoked or expired.");
  reply.headers = {{"WWW-Authenticate", "Bearer realm=\"kavlo cloud\""}};
  return reply;
}

// The step is matched before the method: an unknown step gets 404 whatever the method, a known
// step with the wrong method gets 405.
Reply oauth_route(Context& context, const http::Request& request, const std::string& step) {
  bool post = request.method == "POST";
  if (step == "authorize") {
    if (request.method == "GET") return oauth::authorize_page(context, request);
    if (post) return oauth::authorize_submit(context, request);
    return wrong_method("GET, POST");
  }
  if (step == "token") return post ? oauth::token(context, request) : wrong_method("POST");
  if (step == "revoke") return post ? oauth::revoke(context, request) : wrong_method("POST");
  return not_found();
}

// Who the token signs in: the desktop shows it, so that a user signed in as someone else can tell.
Reply account(Context& context, std::int64_t user_id) {
  auto user = context.db.read(
      [user_id](store::Connection& db) { return accounts::find_by_id(db, user_id); });
  // The lookup has two layers. A failed read is a server error; a read that worked but found no
  // user means the account is gone although its token still resolved, which is treated as signed
  // out.
  if (!user) return http::error_reply(500, "server_error", user.error());
  if (!*user) return unauthorized();
  return http::json_reply(200, {{"name", (*user)->name}});
}

Reply client_route(Context& context, std::int64_t user, const http::Request& request,
                   const std::string& call) {
  bool get = request.method == "GET";
  if (call == "fonts") return get ? projects_api::list(context, user) : wrong_method("GET");
  if (call == "account") return get ? account(context, user) : wrong_method("GET");
  if (call == "export") {
    return get ? projects_api::download_export(context, user, request) : wrong_method("GET");
  }
  if (call == "image")
    return get ? projects_api::image(context, user, request) : wrong_method("GET");
  if (call == "font_ticket") {
    return request.method == "POST" ? projects_api::font_ticket(context, user, request)
                                    : wrong_method("POST");
  }
  return not_found();
}

// Needs at least two segments, which route checks before the call. Each branch compares the count
// before it reads a later segment, so a short path cannot index past the end: /fonts/u/glyphs has
// three segments, fits no branch and gets 404, while /fonts/u/glyphs/A has four and reaches the
// glyph calls with the name A.
Reply fonts_route(Context& context, std::int64_t user, const http::Request& request,
                  const std::vector<std::string>& segments) {
  const std::string& uid = segments[1];
  if (segments.size() == 2) {
    return request.method == "GET" ? projects_api::project(context, user, uid)
                                   : wrong_method("GET");
  }
  if (segments.size() == 3 && segments[2] == "cable_ticket") {
    return request.method == "POST" ? projects_api::cable_ticket(context, user, uid)
                                    : wrong_method("POST");
  }
  if (segments.size() == 3 && segments[2] == "outlines") {
    return request.method == "GET" ? projects_api::outlines(context, user, uid)
                                   : wrong_method("GET");
  }
  if (segments.size() == 3 && (segments[2] == "info" || segments[2] == "kerning")) {
    bool info = segments[2] == "info";
    if (request.method == "GET") {
      return info ? projects_api::info(context, user, uid)
                  : projects_api::kerning(context, user, uid);
    }
    if (request.method == "PUT") {
      return info ? projects_api::put_info(context, user, uid, request)
                  : projects_api::put_kerning(context, user, uid, request);
    }
    return wrong_method("GET, PUT");
  }
  if (segments.size() == 4 && segments[2] == "glyphs") {
    if (request.method == "GET") return projects_api::glyph(context, user, uid, segments[3]);
    if (request.method == "PUT") {
      return projects_api::put_glyph(context, user, uid, segments[3], request);
    }
    if (request.method == "DELETE") {
      return projects_api::delete_glyph(context, user, uid, segments[3], request);
    }
    return wrong_method("GET, PUT, DELETE");
  }
  return not_found();
}

}  // namespace

// The scheme is compared without regard to case, the token prefix exactly. "bearer
// kavlo_cloud_abc" gives "abc"; a second space after the scheme, another prefix or nothing after
// the prefix gives nullopt.
std::optional<std::string> bearer_token(const http::Request& request) {
  auto header = request.header("authorization");
  if (!header) return std::nullopt;
  std::string_view value = *header;
  std::size_t space = value.find(' ');
  if (space == std::string_view::npos || support::ascii_lower(value.substr(0, space)) != "bearer") {
    return std::nullopt;
  }
  value.remove_prefix(space + 1);
  if (value.substr(0, kTokenPrefix.size()) != kTokenPrefix) return std::nullopt;
  value.remove_prefix(kTokenPrefix.size());
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

Reply route(Context& context, const http::Request& request) {
  auto segments = http::path_segments(request.path);
  if (!segments) return http::error_reply(400, "invalid_request", "The path is malformed.");
  if (segments->size() == 2 && (*segments)[0] == "oauth") {
    return oauth_route(context, request, (*segments)[1]);
  }
  bool client_call =
      segments->size() == 3 && (*segments)[0] == "desktop" && (*segments)[1] == "client";
  bool fonts_call = segments->size() >= 2 && (*segments)[0] == "fonts";
  // A path of neither form gets 404 before the token is looked at. An unknown call under
  // /desktop/client passes this point, so it gets 401 without a valid token and 404 with one.
  if (!client_call && !fonts_call) return not_found();

  auto token = bearer_token(request);
  if (!token) return unauthorized();
  auto user = tokens::user_of(context.db, *token);
  if (!user) return http::error_reply(500, "server_error", user.error());
  if (!*user) return unauthorized();
  // The first star opens the result and the second the optional; both were checked just above.
  if (client_call) return client_route(context, **user, request, (*segments)[2]);
  return fonts_route(context, **user, request, *segments);
}

}  // namespace cloud_dev::router
