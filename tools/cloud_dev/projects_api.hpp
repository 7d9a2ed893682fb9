#pragma once

// The calls on projects, for the signed-in user: the shell's (project list, export download,
// image) and the editor page's (project, glyphs, font and cable tickets). Each answers
// 404 not_found for a project that does not exist or that the user is not a member of.

#include <cstdint>
#include <string>

#include "cloud_dev/context.hpp"
#include "cloud_dev/http_message.hpp"

namespace cloud_dev::projects_api {

// GET /desktop/client/fonts
http::Reply list(Context& context, std::int64_t user_id);

// GET /desktop/client/export?uid&ticket
http::Reply download_export(Context& context, std::int64_t user_id, const http::Request& request);

// GET /desktop/client/image?uid&signed_id
http::Reply image(Context& context, std::int64_t user_id, const http::Request& request);

// POST /desktop/client/font_ticket {"uid", "format"}
http::Reply font_ticket(Context& context, std::int64_t user_id, const http::Request& request);

// GET /fonts/<uid>
http::Reply project(Context& context, std::int64_t user_id, const std::string& uid);

// GET /fonts/<uid>/glyphs/<name>
http::Reply glyph(Context& context, std::int64_t user_id, const std::string& uid,
                  const std::string& name);

// PUT /fonts/<uid>/glyphs/<name>, with If-Match: <revision>
http::Reply put_glyph(Context& context, std::int64_t user_id, const std::string& uid,
                      const std::string& name, const http::Request& request);

// DELETE /fonts/<uid>/glyphs/<name>, with If-Match: <revision>
http::Reply delete_glyph(Context& context, std::int64_t user_id, const std::string& uid,
                         const std::string& name, const http::Request& request);

// GET /fonts/<uid>/outlines: every glyph, whole
http::Reply outlines(Context& context, std::int64_t user_id, const std::string& uid);

// GET and PUT /fonts/<uid>/info, GET and PUT /fonts/<uid>/kerning
http::Reply info(Context& context, std::int64_t user_id, const std::string& uid);
http::Reply put_info(Context& context, std::int64_t user_id, const std::string& uid,
                     const http::Request& request);
http::Reply kerning(Context& context, std::int64_t user_id, const std::string& uid);
http::Reply put_kerning(Context& context, std::int64_t user_id, const std::string& uid,
                        const http::Request& request);

// POST /fonts/<uid>/cable_ticket
http::Reply cable_ticket(Context& context, std::int64_t user_id, const std::string& uid);

// The cable's announcement of a changed glyph (revision 0: deleted).
std::string glyph_message(const std::string& uid, const std::string& name, std::int64_t revision);

}  // namespace cloud_dev::projects_api
