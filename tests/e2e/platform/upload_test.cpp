// Uploads of files through a custom scheme: without the page-side fix, WebKitGTK crashes the
// process on these bodies or sends them empty.

#include <gtest/gtest.h>

#include <map>

#include "desktop.hpp"
#include "support/headers.hpp"

namespace kavlo::gtk_e2e {
namespace {

constexpr const char* kUploadPage = "kavlo-test://localhost/upload-page";

// 1000 bytes covering every byte value, as the page builds them.
constexpr const char* kMakeFile = R"js(
  const bytes = new Uint8Array(1000).map((_, i) => (i * 7 + 3) % 256);
  const file = new File([bytes], 'glyphs "1".bin', {type: 'application/x-glyphs'});
  const form = new FormData();
  form.append('note', 'hi there');
  form.append('upload', file);
)js";

// Must use the same formula as kMakeFile. The step 7 shares no factor with 256, so any 256
// neighbouring indexes give every byte value once: index 0 gives 3, 36 gives 255, and 37 wraps to
// 6.
std::string expected_bytes() {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

struct Part {
  std::string headers;
  std::string content;
};

// The parts of a multipart/form-data body by field name.
std::map<std::string, Part> parts(const std::string& content_type, const std::string& body) {
  std::map<std::string, Part> found;
  const auto at = content_type.find("boundary=");
  // Anything but a multipart type with a boundary yields an empty map, so the caller's count of
  // fields fails. The boundary is taken as the whole rest of the header, so it has to be the last
  // parameter and unquoted.
  if (content_type.rfind("multipart/form-data", 0) != 0 || at == std::string::npos) return found;
  const std::string delimiter = "--" + content_type.substr(at + 9);
  std::size_t start = body.find(delimiter);
  while (start != std::string::npos) {
    start += delimiter.size();
    // After a delimiter comes either "--", which closes the body, or the line break before a
    // part's headers, which the +2 below skips.
    if (body.compare(start, 2, "--") == 0) break;
    const std::size_t head_end = body.find("\r\n\r\n", start);
    // The line break before a delimiter belongs to the delimiter, not to the content, so it is
    // part of the search; otherwise each file would seem two bytes too long.
    const std::size_t next = body.find("\r\n" + delimiter, head_end);
    if (head_end == std::string::npos || next == std::string::npos) break;
    Part part{body.substr(start + 2, head_end - start - 2),
              body.substr(head_end + 4, next - head_end - 4)};
    // The first match is the field name, since "filename=" also contains this text but comes after
    // it in the header. 6 is the length of name=" itself. A repeated field name keeps its last
    // part.
    const auto name_at = part.headers.find("name=\"");
    const auto name_end = part.headers.find('"', name_at + 6);
    found[part.headers.substr(name_at + 6, name_end - name_at - 6)] = part;
    // Steps over the line break so that start sits on the delimiter again, as the top of the loop
    // expects.
    start = next + 2;
  }
  return found;
}

class Uploads : public testing::Test {
 protected:
  void SetUp() override {
    // The handler has to be in place before the window is created, because the window's first page
    // is served by it.
    desktop().set_scheme(
        [this](const std::string&, platform::SchemeRequest request, platform::Responder respond) {
          if (request.url == kUploadPage) {
            return respond({200, {{"content-type", "text/html"}}, "<!doctype html><p>upload</p>"});
          }
          {
            // The lock ends before respond is called, so the answer is never sent with the mutex
            // held.
            std::lock_guard lock(desktop().mutex);
            m_requests[request.url] = request;
          }
          respond({200, {{"content-type", "text/plain"}}, "stored"});
        });
    ASSERT_TRUE(desktop().shell->create_window(window_spec("upload", kUploadPage)));
    ASSERT_TRUE(loaded("upload", kUploadPage));
  }

  void TearDown() override {
    // The handler captures this fixture, so it is removed before the fixture is destroyed.
    desktop().set_scheme(nullptr);
    (void)desktop().shell->destroy_window("upload");
  }

  // Runs the page's upload and hands back what the handler received.
  platform::SchemeRequest upload(const std::string& path, const std::string& send) {
    // The async wrapper lets the snippet use return and await, with bytes, file and form in scope.
    // The path must be the one the snippet posts to: for any other, the lookup below hands back an
    // empty request.
    auto answer = eval("upload", std::string("(async () => {") + kMakeFile + send + "})()");
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    if (answer) {
      EXPECT_EQ(*answer, "stored") << path;
    }
    std::lock_guard lock(desktop().mutex);
    return m_requests["kavlo-test://localhost" + path];
  }

  std::map<std::string, platform::SchemeRequest> m_requests;
};

std::string content_type(const platform::SchemeRequest& request) {
  return support::find_header(request.headers, "content-type").value_or("");
}

constexpr const char* kXhr = R"js(
  const send = (body) => new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', PATH);
    xhr.onload = () => resolve(xhr.responseText);
    xhr.onerror = () => reject(new Error('xhr failed'));
    xhr.send(body);
  });
)js";

// Fills the single PATH placeholder with a quoted string, so /xhr-form becomes open('POST',
// '/xhr-form'). The body is a script expression, such as form, not literal text.
std::string xhr_sending(const std::string& path, const std::string& body) {
  std::string script = kXhr;
  script.replace(script.find("PATH"), 4, "'" + path + "'");
  return script + "return send(" + body + ");";
}

TEST_F(Uploads, FileBodiesArriveByteExactWithTheirType) {
  auto fetched =
      upload("/fetch-file",
             "return fetch('/fetch-file', {method: 'POST', body: file}).then(r => r.text());");
  EXPECT_EQ(fetched.body.joined(), expected_bytes());
  EXPECT_EQ(content_type(fetched), "application/x-glyphs");

  auto requested =
      upload("/request-blob",
             "const request = new Request('/request-blob', {method: 'POST', body: file});"
             "return fetch(request).then(r => r.text());");
  EXPECT_EQ(requested.body.joined(), expected_bytes());

  auto sent = upload("/xhr-blob", xhr_sending("/xhr-blob", "new Blob([bytes])"));
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body.joined(), expected_bytes());
}

TEST_F(Uploads, FormsWithFilesArriveAsMultipartWithTheFileByteExact) {
  for (const auto& [path, send] : std::vector<std::pair<std::string, std::string>>{
           {"/fetch-form",
            "return fetch('/fetch-form', {method: 'POST', body: form}).then(r => r.text());"},
           {"/request-form",
            "return fetch(new Request('/request-form', {method: 'POST', body: form}).clone())"
            ".then(r => r.text());"},
           {"/xhr-form", xhr_sending("/xhr-form", "form")},
       }) {
    SCOPED_TRACE(path);
    auto request = upload(path, send);
    auto fields = parts(content_type(request), request.body.joined());
    // Stops here on a wrong count, since indexing the map below would insert empty parts for
    // missing names.
    ASSERT_EQ(fields.size(), 2u) << content_type(request);
    EXPECT_EQ(fields["note"].content, "hi there");
    EXPECT_EQ(fields["upload"].content, expected_bytes());
    // Form encoding writes a double quote inside a file name as %22, so glyphs "1".bin arrives as
    // glyphs %221%22.bin.
    EXPECT_NE(fields["upload"].headers.find("filename=\"glyphs %221%22.bin\""), std::string::npos)
        << fields["upload"].headers;
    EXPECT_NE(fields["upload"].headers.find("Content-Type: application/x-glyphs"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace kavlo::gtk_e2e
