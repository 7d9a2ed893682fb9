#pragma once

// Which handler answers a request: by path and method, after the bearer token where the
// contract asks for one. Runs on a worker thread with that worker's connection.

#include <cstdint>
#include <optional>

#include "cloud_dev/context.hpp"
#include "cloud_dev/http_message.hpp"

namespace cloud_dev::router {

http::Reply route(Context& context, const http::Request& request);

// The access token of "Authorization: Bearer kavlo_cloud_<token>", when the header has that
// form.
std::optional<std::string> bearer_token(const http::Request& request);

}  // namespace cloud_dev::router
