#include "platform/gtk/compat.hpp"

namespace kavlo::platform::gtk {

// WebKitGTK 2.50 cannot hand a request body that holds a Blob or File to a custom URI scheme
// handler: fetch with a Blob, a File or a FormData carrying one, and XHR send(FormData with a
// file), crash the UI process inside webkit_uri_scheme_request_get_http_body; XHR send(Blob)
// arrives with an empty body. The engine cannot even encode such a FormData in the page
// (new Response(formData).arrayBuffer() fails with "Unable to read form data blob"), so the
// script below reads the blobs itself and builds multipart/form-data by hand. Delete this
// script once WebKitGTK hands such bodies to scheme handlers intact; the end-to-end upload test
// shows when it does.
//
// Left out: synchronous XHR (a blob cannot be read synchronously in a page), workers (no init
// scripts run there) and navigations that post forms.
const std::string& upload_compat_script() {
  static const std::string kScript = R"js((() => {
  const OriginalRequest = window.Request;
  const originalFetch = window.fetch;
  const originalClone = OriginalRequest.prototype.clone;
  const xhr = XMLHttpRequest.prototype;
  const originalOpen = xhr.open;
  const originalSetRequestHeader = xhr.setRequestHeader;
  const originalSend = xhr.send;
  const encoder = new TextEncoder();

  // Request -> the Blob or FormData it was made with; a Request hides its body otherwise.
  const requestBodies = new WeakMap();
  // XMLHttpRequest -> {async, typed}: how it was opened and whether the page set a content type.
  const xhrState = new WeakMap();

  const holdsBlob = (body) => body instanceof Blob ||
      (body instanceof FormData && Array.from(body.values()).some((value) => value instanceof Blob));

  const escapeName = (name) =>
      String(name).replace(/\n/g, '%0A').replace(/\r/g, '%0D').replace(/"/g, '%22');

  const concat = (chunks) => {
    const bytes = new Uint8Array(chunks.reduce((total, chunk) => total + chunk.byteLength, 0));
    let offset = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, offset);
      offset += chunk.byteLength;
    }
    return bytes.buffer;
  };

  const multipart = async (form) => {
    const random = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                              (byte) => byte.toString(16).padStart(2, '0')).join('');
    const boundary = '----ShellFormBoundary' + random;
    const chunks = [];
    for (const [name, value] of form.entries()) {
      let head = '--' + boundary + '\r\nContent-Disposition: form-data; name="' + escapeName(name) + '"';
      if (value instanceof Blob) {
        const filename = value instanceof File ? value.name : 'blob';
        head += '; filename="' + escapeName(filename) + '"\r\nContent-Type: ' +
            (value.type || 'application/octet-stream') + '\r\n\r\n';
        chunks.push(encoder.encode(head), new Uint8Array(await value.arrayBuffer()),
                    encoder.encode('\r\n'));
      } else {
        chunks.push(encoder.encode(head + '\r\n\r\n' + value + '\r\n'));
      }
    }
    chunks.push(encoder.encode('--' + boundary + '--\r\n'));
    return {bytes: concat(chunks), type: 'multipart/form-data; boundary=' + boundary, form: true};
  };

  const flatten = async (body) => body instanceof Blob
      ? {bytes: await body.arrayBuffer(), type: body.type, form: false}
      : multipart(body);

  window.Request = new Proxy(OriginalRequest, {
    construct(target, args, newTarget) {
      const request = Reflect.construct(target, args, newTarget);
      const init = args[1];
      const hasBody = typeof init === 'object' && init !== null && 'body' in init;
      if (hasBody && holdsBlob(init.body)) {
        requestBodies.set(request, init.body);
      } else if (!hasBody && args[0] instanceof OriginalRequest && requestBodies.has(args[0])) {
        requestBodies.set(request, requestBodies.get(args[0]));
      }
      return request;
    },
  });

  OriginalRequest.prototype.clone = function clone() {
    const copy = originalClone.call(this);
    if (requestBodies.has(this)) requestBodies.set(copy, requestBodies.get(this));
    return copy;
  };

  window.fetch = function fetch(input, init) {
    const hasInit = typeof init === 'object' && init !== null;
    const body = hasInit && 'body' in init ? init.body
        : input instanceof OriginalRequest ? requestBodies.get(input) : undefined;
    if (!holdsBlob(body)) return originalFetch.apply(globalThis, arguments);
    return flatten(body).then(({bytes, type, form}) => {
      const request = new OriginalRequest(input, Object.assign({}, hasInit ? init : {}, {body: bytes}));
      // The engine's own multipart type names a boundary that our body does not use.
      if (type && (form || !request.headers.has('content-type'))) {
        request.headers.set('content-type', type);
      }
      return originalFetch.call(globalThis, request);
    });
  };

  xhr.open = function open(method, url, async) {
    xhrState.set(this, {async: arguments.length < 3 || Boolean(async), typed: false});
    return originalOpen.apply(this, arguments);
  };

  xhr.setRequestHeader = function setRequestHeader(name, value) {
    const state = xhrState.get(this);
    if (state && String(name).toLowerCase() === 'content-type') state.typed = true;
    return originalSetRequestHeader.call(this, name, value);
  };

  xhr.send = function send(body) {
    const state = xhrState.get(this);
    if (!holdsBlob(body) || !state || !state.async) return originalSend.apply(this, arguments);
    flatten(body).then(({bytes, type}) => {
      if (type && !state.typed) originalSetRequestHeader.call(this, 'Content-Type', type);
      originalSend.call(this, bytes);
    }).catch(() => {
      // Reading the blob failed or the request was aborted meanwhile: nothing is sent.
    });
  };
})();
)js";
  return kScript;
}

}  // namespace kavlo::platform::gtk
