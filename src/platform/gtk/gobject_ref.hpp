#pragma once

// Owned references to GLib, GTK and WebKit objects, released when their owner goes away.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

namespace kavlo::platform::gtk {

// How a kind of object is referenced and released: GObjects unless said otherwise below.
template <typename T>
struct RefCounting {
  static T* ref(T* object) { return static_cast<T*>(g_object_ref(object)); }
  static void unref(T* object) { g_object_unref(object); }
};

// Reference counting through a type's own pair of functions.
template <auto RefFn, auto UnrefFn>
struct RefFunctions {
  template <typename T>
  static T* ref(T* object) {
    return RefFn(object);
  }
  template <typename T>
  static void unref(T* object) {
    UnrefFn(object);
  }
};

template <>
struct RefCounting<GBytes> : RefFunctions<g_bytes_ref, g_bytes_unref> {};
template <>
struct RefCounting<GUri> : RefFunctions<g_uri_ref, g_uri_unref> {};
template <>
struct RefCounting<GVariant> : RefFunctions<g_variant_ref, g_variant_unref> {};
template <>
struct RefCounting<WebKitUserScript>
    : RefFunctions<webkit_user_script_ref, webkit_user_script_unref> {};
template <>
struct RefCounting<WebKitScriptMessageReply>
    : RefFunctions<webkit_script_message_reply_ref, webkit_script_message_reply_unref> {};

// One reference to an object, dropped in the destructor. Move-only; a moved-from Ref is empty.
template <typename T>
class Ref {
 public:
  Ref() = default;

  // Takes over a reference the caller already owns, such as a constructor's result.
  static Ref adopt(T* object) { return Ref(object); }
  // Adds a reference of its own to an object someone else owns.
  static Ref retain(T* object) { return Ref(object ? RefCounting<T>::ref(object) : nullptr); }

  ~Ref() { reset(); }

  Ref(Ref&& other) noexcept : m_object(other.release()) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = other.release();
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

  // Hands the reference to the caller, who must release it.
  T* release() { return std::exchange(m_object, nullptr); }

  void reset() {
    if (T* object = release()) RefCounting<T>::unref(object);
  }

 private:
  explicit Ref(T* object) : m_object(object) {}

  T* m_object = nullptr;
};

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

// A string GLib allocated for the caller.
using OwnedString = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

using OwnedError = std::unique_ptr<GError, GErrorFree>;

}  // namespace kavlo::platform::gtk
