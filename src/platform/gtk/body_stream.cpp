#include "platform/gtk/body_stream.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/main_thread.hpp"

namespace kavlo::platform::gtk {
namespace {

// Everything below is touched on the main thread only.
struct BodyState {
  std::shared_ptr<BodySource> source;
  std::string piece;  // what the last piece still holds for the page
  std::size_t offset = 0;
  bool ended = false;
  std::optional<std::string> error;
  bool watching = false;  // for the page giving up its read
};

struct PendingRead {
  void* buffer = nullptr;
  gsize size = 0;
};

}  // namespace

struct KavloBodyStream {
  GInputStream parent;
  BodyState* state;
};

struct KavloBodyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(KavloBodyStream, kavlo_body_stream, G_TYPE_INPUT_STREAM)

namespace {

constexpr const char* kSyncRead = "this stream is read asynchronously";
constexpr const char* kClosed = "the body is no longer wanted";

BodyState& state_of(gpointer stream) { return *reinterpret_cast<KavloBodyStream*>(stream)->state; }

// Answers a read from what has arrived; false when nothing has yet.
bool answer(GTask* task) {
  BodyState& state = state_of(g_task_get_source_object(task));
  auto* read = static_cast<PendingRead*>(g_task_get_task_data(task));
  if (state.offset < state.piece.size()) {
    gsize n = std::min<gsize>(read->size, state.piece.size() - state.offset);
    std::memcpy(read->buffer, state.piece.data() + state.offset, n);
    state.offset += n;
    g_task_return_int(task, static_cast<gssize>(n));
    return true;
  }
  if (state.error) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", state.error->c_str());
    return true;
  }
  if (state.ended) {
    g_task_return_int(task, 0);
    return true;
  }
  return false;
}

// Letting go of the source ends the producer's work; a piece still on its way finds none.
// The state belongs to the main thread, where this is carried, whichever thread asks.
void drop_source(gpointer stream) {
  g_object_ref(stream);
  post_to_main([stream] {
    state_of(stream).source.reset();
    g_object_unref(stream);
  });
}

// WebKit cancels the read when the page gives up its load; the producer stops then.
void on_cancelled(GCancellable*, gpointer stream) { drop_source(stream); }

void read_async(GInputStream* stream, void* buffer, gsize size, int, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_task_data(task, new PendingRead{buffer, size},
                       [](gpointer read) { delete static_cast<PendingRead*>(read); });
  if (answer(task)) {
    g_object_unref(task);
    return;
  }
  BodyState& state = state_of(stream);
  if (cancellable && !state.watching) {
    state.watching = true;
    g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), g_object_ref(stream),
                          g_object_unref);
  }
  if (!state.source) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CLOSED, "%s", kClosed);
    g_object_unref(task);
    return;
  }
  // The task holds the stream, and through it the state, until the piece arrives.
  state.source->next([task](Result<std::string> piece) {
    post_to_main([task, piece = std::move(piece)]() mutable {
      guarded_callback([&] {
        BodyState& arrived = state_of(g_task_get_source_object(task));
        if (!piece) {
          arrived.error = piece.error();
        } else if (piece->empty()) {
          arrived.ended = true;
        } else {
          arrived.piece = std::move(*piece);
          arrived.offset = 0;
        }
        answer(task);
      });
      g_object_unref(task);
    });
  });
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gssize read_sync(GInputStream*, void*, gsize, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, kSyncRead);
  return -1;
}

// GIO may close the stream on one of its workers.
gboolean close_sync(GInputStream* stream, GCancellable*, GError**) {
  drop_source(stream);
  return TRUE;
}

void finalize(GObject* object) {
  delete reinterpret_cast<KavloBodyStream*>(object)->state;
  G_OBJECT_CLASS(kavlo_body_stream_parent_class)->finalize(object);
}

}  // namespace

static void kavlo_body_stream_class_init(KavloBodyStreamClass* type) {
  G_OBJECT_CLASS(type)->finalize = finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(type);
  stream->read_fn = read_sync;
  stream->read_async = read_async;
  stream->read_finish = read_finish;
  stream->close_fn = close_sync;
}

static void kavlo_body_stream_init(KavloBodyStream* stream) { stream->state = new BodyState(); }

GInputStream* body_input_stream_new(std::shared_ptr<BodySource> source) {
  auto* stream = static_cast<KavloBodyStream*>(g_object_new(kavlo_body_stream_get_type(), nullptr));
  stream->state->source = std::move(source);
  return G_INPUT_STREAM(stream);
}

}  // namespace kavlo::platform::gtk
