#include "platform/gtk/bridge.hpp"

#include <atomic>

#include "support/json.hpp"

namespace platform::gtk {

namespace {

constexpr const char* kHandlerName = "kavloBridge";
constexpr const char* kMessageSignal = "script-message-with-reply-received::kavloBridge";
constexpr const char* kUnanswered = "the command ended without an answer";

// The page's promise, kept until the command handler replies from whichever thread it likes.
// The WebKit objects are only ever touched on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)),
        m_context(JSC_CONTEXT(g_object_ref(context))) {}

  ~PendingReply() {
    post_to_main([reply = m_reply, context = m_context, answered = m_answered.load()] {
      if (!answered) webkit_script_message_reply_return_error_message(reply, kUnanswered);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Only the first answer counts.
  bool claim() { return !m_answered.exchange(true); }

  void send(const Result<Json>& result) const {
    if (!result) {
      webkit_script_message_reply_return_error_message(m_reply, result.error().c_str());
      return;
    }
    JSCValue* value = jsc_value_new_from_json(m_context, support::to_json_text(*result).c_str());
    webkit_script_message_reply_return_value(m_reply, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* m_reply;
  JSCContext* m_context;
  std::atomic<bool> m_answered = false;
};

struct Call {
  std::string command;
  Json args;
};

Result<Call> read_call(const View& view, JSCValue* message) {
  if (!jsc_value_is_string(message)) return support::fail("a bridge call must be JSON text");
  char* text = jsc_value_to_string(message);
  auto json = support::parse_json(text ? text : "");
  g_free(text);
  if (!json) return support::fail(json.error());
  if (!json->is_object()) return support::fail("a bridge call must be a JSON object");
  auto token = json->find("token");
  if (token == json->end() || *token != view.bridge_token) {
    return support::fail("bridge call from an unknown frame");
  }
  auto command = json->find("command");
  if (command == json->end() || !command->is_string()) {
    return support::fail("a bridge call must name its command");
  }
  auto args = json->find("args");
  return Call{command->get<std::string>(), args == json->end() ? Json::object() : std::move(*args)};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* view = static_cast<View*>(data);
  guarded_callback([&] {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    auto respond = [pending](Result<Json> result) {
      if (!pending->claim()) return;
      post_to_main([pending, result = std::move(result)] { pending->send(result); });
    };
    auto call = read_call(*view, message);
    if (!call) return respond(support::fail(call.error()));
    const CommandHandler& handler = view->state->commands;
    if (!handler) return respond(support::fail("no command handler"));
    handler(call->command, std::move(call->args), view->label, respond);
  });
  return TRUE;
}

}  // namespace

std::string bridge_script(const std::string& token) {
  // The token is made of ASCII letters and digits, so it can sit inside a string literal.
  return R"js((() => {
  const handler = window.webkit.messageHandlers.kavloBridge;
  const post = handler.postMessage.bind(handler);
  const token = ')js" +
         token + R"js(';
  Object.defineProperty(window, '__kavloBridge', {
    value: function __kavloBridge(command, args) {
      let message;
      try {
        message = JSON.stringify({token, command: String(command), args: args === undefined ? {} : args});
      } catch (error) {
        return Promise.reject(error);
      }
      return post(message);
    },
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
)js";
}

void attach_bridge(View& view) {
  webkit_user_content_manager_register_script_message_handler_with_reply(view.content, kHandlerName,
                                                                         nullptr);
  g_signal_connect(view.content, kMessageSignal, G_CALLBACK(on_message), &view);
}

void detach_bridge(View& view) {
  g_signal_handlers_disconnect_by_data(view.content, &view);
  webkit_user_content_manager_unregister_script_message_handler(view.content, kHandlerName);
}

}  // namespace platform::gtk
