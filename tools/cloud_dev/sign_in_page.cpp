/*
 * Builds each sign-in page as one string, with nothing kept between calls. form() and refusal()
 * write the markup that differs, and page() puts it in the shared document with the style sheet
 * inline. Text that comes from the caller goes through http::html_escape at the point where it is
 * inserted, because page() takes its content as finished markup.
 */
#include "cloud_dev/sign_in_page.hpp"

namespace cloud_dev::sign_in_page {

namespace {

// The request parameters that survive the round trip through the form. A parameter missing from
// this list is not posted back with the user name and password.
constexpr const char* kHiddenFields[] = {"response_type",  "client_id",
                                         "redirect_uri",   "state",
                                         "code_challenge", "code_challenge_method"};

constexpr const char* kStyle = R"css(
body { font: 15px/1.45 system-ui, sans-serif; background: #f4f4f2; color: #1d1d1b; margin: 0; }
main { max-width: 22rem; margin: 12vh auto; background: #fff; padding: 2rem 2.2rem;
       border-radius: 10px; box-shadow: 0 1px 4px rgba(0,0,0,.12); }
h1 { font-size: 1.3rem; margin: 0 0 .3rem; }
.note { color: #666; margin: 0 0 1.4rem; font-size: .9rem; }
.error { color: #a4262c; background: #fdecea; padding: .5rem .7rem; border-radius: 6px; }
label { display: block; margin: 0 0 1rem; font-weight: 600; }
input[type=text], input[type=password] { display: block; width: 100%; box-sizing: border-box;
       margin-top: .3rem; padding: .5rem .6rem; font: inherit; border: 1px solid #bbb;
       border-radius: 6px; }
.buttons { display: flex; flex-direction: row-reverse; gap: .6rem; margin-top: 1.4rem; }
button { font: inherit; padding: .45rem 1.1rem; border-radius: 6px; border: 1px solid #bbb;
         background: #fff; }
button.primary { background: #1d1d1b; color: #fff; border-color: #1d1d1b; }
)css";

// Escapes the title but inserts the content unchanged, so a caller must escape any outside text
// before it passes it in.
std::string page(std::string_view title, const std::string& content) {
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         http::html_escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n" +
         "<main>\n" + content + "</main>\n</body>\n</html>\n";
}

}  // namespace

std::string form(const http::Fields& request, std::string_view username, bool wrong_credentials) {
  std::string content =
      "<h1>Sign in to kavlo cloud</h1>\n"
      "<p class=\"note\">The development service on this computer. "
      "The kavlo app asks to open your cloud projects.</p>\n";
  if (wrong_credentials) {
    content += "<p class=\"error\" role=\"alert\">Wrong user name or password.</p>\n";
  }
  content += "<form method=\"post\" action=\"/oauth/authorize\">\n";
  for (const char* name : kHiddenFields) {
    auto value = http::field(request, name);
    // An absent parameter gets no input, so the post lacks it as well instead of carrying an empty
    // value.
    if (!value) continue;
    content += "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
               http::html_escape(*value) + "\">\n";
  }
  // Focus goes to the first field left to fill in: with no user name it is that field, while with
  // "ann" given the name is prefilled and the password gets the focus. Cancel carries
  // formnovalidate because the browser would otherwise hold the post back while the required
  // fields are empty.
  content +=
      "<label>User name <input type=\"text\" name=\"username\" autocomplete=\"username\" "
      "autocapitalize=\"none\" required" +
      std::string(username.empty() ? " autofocus" : "") + " value=\"" +
      http::html_escape(username) +
      "\"></label>\n"
      "<label>Password <input type=\"password\" name=\"password\" "
      "autocomplete=\"current-password\" required" +
      std::string(username.empty() ? "" : " autofocus") +
      "></label>\n"
      // Sign in comes first, so that Enter in a field signs in; the style shows it last.
      "<div class=\"buttons\">\n"
      "<button type=\"submit\" name=\"action\" value=\"sign_in\" class=\"primary\">"
      "Sign in</button>\n"
      "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel</button>\n"
      "</div>\n</form>\n";
  return page("Sign in · kavlo cloud", content);
}

// The reason is plain text: markup in it is shown literally, not interpreted.
std::string refusal(std::string_view reason) {
  return page("Sign-in refused · kavlo cloud",
              "<h1>This sign-in request cannot be used</h1>\n<p>" + http::html_escape(reason) +
                  "</p>\n<p class=\"note\">Start the sign-in again from the kavlo app.</p>\n");
}

}  // namespace cloud_dev::sign_in_page
