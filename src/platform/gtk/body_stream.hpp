#pragma once

// The page's side of a response body that arrives while the page reads it: a GInputStream
// that asks a BodySource for one piece at a time, only when WebKit asks for more.

#include <gio/gio.h>

#include <memory>

#include "platform/platform.hpp"

namespace kavlo::platform::gtk {

// A new stream reading `source`; the caller owns the reference. Read it asynchronously on the
// main thread, as WebKit does; a source that breaks off fails the read that was waiting.
GInputStream* body_input_stream_new(std::shared_ptr<BodySource> source);

}  // namespace kavlo::platform::gtk
