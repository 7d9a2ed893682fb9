#include "platform/gtk/bridge.hpp"

#include <atomic>
#include <memory>

#include "platform/gtk/views.hpp"
#include "support/json.hpp"

namespace kavlo::platform::gtk {

namespace {

constexpr const char* kMessageSignal = "script-message-with-reply-received::";
constexpr const char* kUnanswered = "the command ended without an answer";

// The page's promise, kept until the command handler replies from whichever thread it likes.
// The WebKit objects are only ever touched on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(Ref<WebKitScriptMessageReply>::retain(reply)),
        m_context(Ref<JSCContext>::retain(context)) {}

  ~PendingReply() {
    post_to_main(
        [reply = std::move(m_reply), context = std::move(m_context), answered = m_answered.load()] {
          if (!answered) webkit_script_message_reply_return_error_message(reply.get(), kUnanswered);
        });
  }

  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Only the first answer counts.
  bool claim() { return !m_answered.exchange(true); }

  void send(const Result<Json>& result) const {
    if (!result) {
      webkit_script_message_reply_return_error_message(m_reply.get(), result.error().c_str());
      return;
    }
    auto value = Ref<JSCValue>::adopt(
        jsc_value_new_from_json(m_context.get(), support::to_json_text(*result).c_str()));
    webkit_script_message_reply_return_value(m_reply.get(), value.get());
  }

 private:
  Ref<WebKitScriptMessageReply> m_reply;
  Ref<JSCContext> m_context;
  std::atomic<bool> m_answered = false;
};

// A JavaScript string literal holding the text.
std::string js_string(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

constexpr const char* kUnknownFrame = "bridge call from an unknown frame";

// A call as the page sent it, on its way to the reader thread.
struct IncomingCall {
  ShellState* state = nullptr;
  std::string view;
  std::string view_token;
  OwnedString text;
  Reply respond;
};

struct Call {
  std::string command;
  Json args;
};

Result<Call> read_call(const IncomingCall& incoming) {
  auto json = support::parse_json(incoming.text ? incoming.text.get() : "");
  if (!json) return json.failure();
  if (!json->is_object()) return support::fail("a bridge call must be a JSON object");
  auto token = json->find("token");
  if (token == json->end() || *token != incoming.view_token) {
    return support::fail(kUnknownFrame);
  }
  auto command = json->find("command");
  if (command == json->end() || !command->is_string()) {
    return support::fail("a bridge call must name its command");
  }
  auto args = json->find("args");
  return Call{command->get<std::string>(), args == json->end() ? Json::object() : std::move(*args)};
}

// On the reader thread: parses the call, then hands it to the command handler on the main
// thread and waits, so that calls reach the handler in the order the pages made them.
void read_incoming(gpointer data, gpointer) {
  std::unique_ptr<IncomingCall> incoming(static_cast<IncomingCall*>(data));
  guarded_callback([&] {
    auto call = read_call(*incoming);
    if (!call) return incoming->respond(call.failure());
    ShellState& state = *incoming->state;
    Status handed = state.main.call([&] {
      if (!find_view(state, incoming->view)) {
        return incoming->respond(support::fail(no_view(incoming->view)));
      }
      if (!state.commands) return incoming->respond(support::fail("no command handler"));
      state.commands(call->command, std::move(call->args), incoming->view, incoming->respond);
    });
    if (!handed) incoming->respond(handed.failure());
  });
}

void drop_incoming(gpointer data) { delete static_cast<IncomingCall*>(data); }

// The text's length as the page counts it, asked of the engine so that a text too long to take
// is never copied out of it.
double engine_length(JSCValue* text) {
  auto measure = Ref<JSCValue>::adopt(
      jsc_context_evaluate(jsc_value_get_context(text), "(text) => text.length", -1));
  auto length = Ref<JSCValue>::adopt(
      jsc_value_function_call(measure.get(), JSC_TYPE_VALUE, text, G_TYPE_NONE));
  return jsc_value_to_double(length.get());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* view = static_cast<View*>(data);
  guarded_callback([&] {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    Reply respond = [pending](Result<Json> result) {
      if (!pending->claim()) return;
      post_to_main([pending, result = std::move(result)] { pending->send(result); });
    };
    if (!jsc_value_is_string(message))
      return respond(support::fail("a bridge call must be JSON text"));
    if (!shows_own_origin(*view)) return respond(support::fail(kUnknownFrame));
    const auto limit = static_cast<double>(view->state->options.bridge_message_limit);
    if (!(engine_length(message) <= limit)) return respond(support::fail(kBridgeMessageTooLong));
    // Parsing a large argument takes long: the reader thread does it, not the windows' thread.
    auto incoming = std::make_unique<IncomingCall>(
        IncomingCall{view->state, view->label, view->bridge_token,
                     OwnedString(jsc_value_to_string(message)), std::move(respond)});
    g_thread_pool_push(view->state->bridge_reader, incoming.release(), nullptr);
  });
  return TRUE;
}

}  // namespace

std::string bridge_script(const std::string& bridge_name, const std::string& token) {
  // A named function expression under a computed key takes the bridge's name, as a function
  // declared under that name would.
  return R"js((() => {
  const name = )js" +
         js_string(bridge_name) + R"js(;
  const token = )js" +
         js_string(token) +
         R"js(;
  const handler = window.webkit.messageHandlers[name];
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(window, name, {
    value: {[name]: function (command, args) {
      let message;
      try {
        message = JSON.stringify({token, command: String(command), args: args === undefined ? {} : args});
      } catch (error) {
        return Promise.reject(error);
      }
      return post(message);
    }}[name],
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
)js";
}

void start_bridge_reader(ShellState& state) {
  // One thread: calls are read one at a time, in order.
  state.bridge_reader =
      g_thread_pool_new_full(read_incoming, nullptr, drop_incoming, 1, FALSE, nullptr);
}

void stop_bridge_reader(ShellState& state) {
  if (!state.bridge_reader) return;
  // Calls not yet read are dropped, which answers their pages with an error; the one being
  // read finishes, or gives up on a main thread that no longer takes work.
  g_thread_pool_free(state.bridge_reader, TRUE, TRUE);
  state.bridge_reader = nullptr;
}

void attach_bridge(View& view) {
  const std::string& name = view.state->options.bridge_name;
  webkit_user_content_manager_register_script_message_handler_with_reply(view.content.get(),
                                                                         name.c_str(), nullptr);
  g_signal_connect(view.content.get(), (kMessageSignal + name).c_str(), G_CALLBACK(on_message),
                   &view);
}

void detach_bridge(View& view) {
  g_signal_handlers_disconnect_by_data(view.content.get(), &view);
  webkit_user_content_manager_unregister_script_message_handler(
      view.content.get(), view.state->options.bridge_name.c_str());
}

}  // namespace kavlo::platform::gtk
