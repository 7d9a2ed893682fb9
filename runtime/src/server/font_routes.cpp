// The font API of docs/editor-api.md over the store: reads answer from memory, writes go
// through the store one at a time (under the state's lock) and announce what they changed.

#include <charconv>

#include "server/server.hpp"
#include "server/session_folder.hpp"

namespace kavlo_local::server {

using store::Json;

namespace {

// Passed to poll as the wait limit; a waiting request occupies one of the server's workers
// meanwhile.
constexpr auto kPollWait = std::chrono::seconds(25);

// A parameter sent empty, as in ?layer=, comes back as an empty string; nullopt means it was
// absent.
std::optional<std::string> parameter(const httplib::Request& request, const char* name) {
  if (!request.has_param(name)) return std::nullopt;
  return request.get_param_value(name);
}

store::Target target_of(const httplib::Request& request) {
  return {parameter(request, "source"), parameter(request, "layer"), parameter(request, "name")};
}

void reply(httplib::Response& response, const store::Answer& answer) {
  response.status = answer.status;
  response.set_header("Cache-Control", "no-store");
  // The revision goes out in double quotes, so abc becomes "abc", the entity tag form HTTP asks
  // for.
  if (answer.revision) response.set_header("ETag", "\"" + *answer.revision + "\"");
  response.set_content(answer.body, "application/json");
}

// A read: answered from the store under the lock.
template <typename Read>
httplib::Server::Handler reader(State& state, Read read) {
  // The handler keeps a reference to state but its own copy of read, so state must outlive the
  // server.
  return [&state, read](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(state.mutex);
    reply(response, read(state.store, target_of(request)));
  };
}

// A write with a JSON body (or none): parsed, done under the lock, its notices announced.
template <typename Change>
httplib::Server::Handler writer(State& state, Change change) {
  return [&state, change](const httplib::Request& request, httplib::Response& response) {
    // An empty body counts as {}. With exceptions turned off, bad text yields a discarded value,
    // refused with 400 before the lock is taken.
    Json body = request.body.empty() ? Json::object() : Json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return reply_error(response, 400, "The body is not JSON.");
    std::vector<store::Notice> notices;
    store::Answer answer;
    {
      std::lock_guard lock(state.mutex);
      store::Write write{std::nullopt, notices};
      if (request.has_header("If-Match")) write.if_match = request.get_header_value("If-Match");
      answer = change(state.store, target_of(request), body, write);
    }
    // The notices outlive the locked block, so they are announced after the mutex is released but
    // before the response is filled in.
    state.changes.add(notices, false);
    reply(response, answer);
  };
}

void project_info(State& state, httplib::Response& response) {
  std::lock_guard lock(state.mutex);
  auto revision = project::revision(state.project);
  if (!revision) return reply_error(response, 500, revision.error());
  Json answer = store::project_json(state.store);
  answer["revision"] = *revision;
  // The first page's names for the sources, which the reference page still reads.
  Json masters = Json::array();
  for (const auto& source : state.store.sources) {
    auto& ufo = *state.store.ufos[source.ufo];
    const store::Layer* layer = source.layer ? ufo.layer(*source.layer) : nullptr;
    // A source that names no layer, or one its UFO lacks, is counted by the default layer, so the
    // pointer is set before the glyph count is read. The reported "layer" is still the name the
    // source gives, or null.
    if (!layer) layer = &ufo.layers[ufo.default_layer];
    masters.push_back({{"key", source.id},
                       {"path", ufo.path.string()},
                       {"layer", source.layer ? Json(*source.layer) : Json(nullptr)},
                       {"family_name", source.family_name},
                       {"style_name", source.style_name},
                       {"glyph_count", layer->glyphs.size()}});
  }
  answer["masters"] = masters;
  Json family = nullptr;
  if (state.session) {
    // The result can be a failure or hold no folder. Both leave family_folder null here, whereas
    // GET /api/family answers a failure with 500.
    if (auto folder = session_folder::family_folder(*state.session); folder && *folder) {
      family = (*folder)->string();
    }
  }
  answer["family_folder"] = family;
  response.set_header("ETag", "\"" + *revision + "\"");
  reply_json(response, 200, answer);
}

void changes(State& state, const httplib::Request& request, httplib::Response& response) {
  std::optional<uint64_t> since;
  if (auto text = parameter(request, "since")) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be a number that fits 64 bits: "12" passes, while "12x" stops early and
    // "" or "-1" does not parse, so each of those gets 400.
    if (error != std::errc() || end != text->data() + text->size()) {
      return reply_error(response, 400, "since must be a notice number.");
    }
    since = value;
  }
  // The state's mutex is not taken in this handler, so a waiting poll does not hold up reads and
  // writes.
  reply_json(response, 200, state.changes.poll(since, kPollWait));
}

}  // namespace

// Loads into a local first, so a failed load leaves the project and store being served untouched.
// It takes no lock itself: make_family calls it with the state's mutex held, and the start of a
// session calls it before the server listens.
support::Status serve_project(State& state, project::Project project) {
  auto loaded = store::load(project);
  if (!loaded) return loaded.failure();
  state.project = std::move(project);
  state.store = std::move(*loaded);
  return {};
}

void install_font_routes(httplib::Server& http, State& state) {
  http.Get("/api/project", [&state](const httplib::Request&, httplib::Response& response) {
    project_info(state, response);
  });
  http.Get("/api/layers", reader(state, store::layers));
  http.Get("/api/glyphs", reader(state, store::glyph_list));
  http.Get("/api/outlines", reader(state, store::outlines));
  http.Get("/api/glyph", reader(state, store::glyph));
  http.Get("/api/font", reader(state, store::font_info));
  http.Get("/api/kerning", reader(state, store::kerning));
  http.Put("/api/glyph", writer(state, store::put_glyph));
  // delete_glyph takes no body, so this lambda fits it to the call writer makes. A body that is
  // sent must still parse as JSON.
  http.Delete("/api/glyph", writer(state, [](store::Store& store, const store::Target& target,
                                             const Json&, const store::Write& write) {
                return store::delete_glyph(store, target, write);
              }));
  http.Post("/api/glyph/rename", writer(state, store::rename_glyph));
  http.Post("/api/layers", writer(state, store::add_layer));
  http.Put("/api/font", writer(state, store::put_font_info));
  http.Put("/api/kerning", writer(state, store::put_kerning));
  http.Get("/api/changes", [&state](const httplib::Request& request, httplib::Response& response) {
    changes(state, request, response);
  });
}

}  // namespace kavlo_local::server
