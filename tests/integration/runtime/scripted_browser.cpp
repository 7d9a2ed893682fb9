// A browser for the sign-in tests: kavlo-local starts it as $BROWSER with the site's
// authorization address. It does what a person would do on the site's page, as the variable
// KAVLO_TEST_BROWSER_ACTION says, and appends one line per step to KAVLO_TEST_BROWSER_LOG:
//   sign_in      (default) fill in KAVLO_TEST_BROWSER_USER / _PASSWORD and submit the form, then
//                follow the redirect back to kavlo-local;
//   cancel       press the form's Cancel button and follow the redirect;
//   wrong_state  first bring kavlo-local a redirect whose state is not its own, then sign in;
//   wrong_password_then_sign_in  submit a wrong password once, then the right one;
//   ignore       look at nothing and end (a user who closes the page);
//   fail         end with status 3 at once (a desktop without a browser).
// The form is read from the page (its action, hidden fields and buttons), not assumed.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "support/http.hpp"
#include "support/url.hpp"

namespace kavlo_local {
namespace {

std::string variable(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

void note(const std::string& line) {
  std::ofstream(variable("KAVLO_TEST_BROWSER_LOG"), std::ios::app) << line << "\n";
}

[[noreturn]] void give_up(const std::string& why) {
  note("error " + why);
  std::exit(2);
}

std::string unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; ++at) {
      text.replace(at, std::string(entity).size(), character);
    }
  }
  return text;
}

std::string attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t start = tag.find(key);
  if (start == std::string::npos) return "";
  const std::size_t end = tag.find('"', start + key.size());
  return unescape(tag.substr(start + key.size(), end - start - key.size()));
}

// The sign-in form of the page: where it posts and its hidden fields.
struct Form {
  std::string action;
  std::vector<std::pair<std::string, std::string>> hidden;
};

Form read_form(const std::string& html) {
  Form form;
  const std::size_t open = html.find("<form");
  if (open == std::string::npos) give_up("no form on the page");
  form.action = attribute(html.substr(open, html.find('>', open) - open), "action");
  for (std::size_t at = open; (at = html.find("<input", at)) != std::string::npos; ++at) {
    const std::string tag = html.substr(at, html.find('>', at) - at);
    if (attribute(tag, "type") == "hidden") {
      form.hidden.emplace_back(attribute(tag, "name"), attribute(tag, "value"));
    }
  }
  return form;
}

std::string title(const std::string& html) {
  const std::size_t start = html.find("<title>");
  if (start == std::string::npos) return "";
  return html.substr(start + 7, html.find("</title>") - start - 7);
}

support::HttpResponse get(support::HttpClient& client, const std::string& url) {
  auto response = client.send({.method = "GET", .url = url});
  if (!response) give_up("GET failed: " + response.error());
  return *response;
}

support::HttpResponse submit(support::HttpClient& client, const std::string& page_url,
                             const Form& form, const std::string& password,
                             const std::string& button) {
  auto base = support::parse_url(page_url);
  auto target = support::resolve(*base, form.action);
  if (!target) give_up("bad form action");
  auto fields = form.hidden;
  fields.emplace_back("username", variable("KAVLO_TEST_BROWSER_USER"));
  fields.emplace_back("password", password);
  fields.emplace_back("action", button);
  auto response = client.send({.method = "POST",
                               .url = support::to_string(*target),
                               .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                               .body = support::form_encode(fields)});
  if (!response) give_up("POST failed: " + response.error());
  return *response;
}

// Follows the site's redirect back to kavlo-local and notes what kavlo-local answered.
void return_to_app(support::HttpClient& client, const support::HttpResponse& redirect) {
  auto location = support::find_header(redirect.headers, "location");
  if (redirect.status != 302 || !location) {
    give_up("no redirect: " + std::to_string(redirect.status) + " " + title(redirect.body));
  }
  const auto back = get(client, *location);
  note("callback " + std::to_string(back.status) + " " + title(back.body));
}

}  // namespace
}  // namespace kavlo_local

int main(int argc, char** argv) {
  if (argc != 2) kavlo_local::give_up("expected one argument, got " + std::to_string(argc - 1));
  const std::string url = argv[1];
  const std::string action = kavlo_local::variable("KAVLO_TEST_BROWSER_ACTION", "sign_in");
  kavlo_local::note("open " + url);
  if (action == "fail") return 3;
  if (action == "ignore") return 0;

  auto client = support::HttpClient::create(support::Proxy::kNone);
  if (!client) kavlo_local::give_up(client.error());
  auto page = kavlo_local::get(**client, url);
  kavlo_local::note("authorize " + std::to_string(page.status) + " " +
                    kavlo_local::title(page.body));
  const kavlo_local::Form form = kavlo_local::read_form(page.body);
  const std::string password = kavlo_local::variable("KAVLO_TEST_BROWSER_PASSWORD");

  if (action == "cancel") {
    kavlo_local::return_to_app(**client, kavlo_local::submit(**client, url, form, "", "cancel"));
    return 0;
  }
  if (action == "wrong_password_then_sign_in") {
    auto again = kavlo_local::submit(**client, url, form, password + "-wrong", "sign_in");
    kavlo_local::note(
        "wrong password " + std::to_string(again.status) +
        (again.body.find("Wrong user name or password.") != std::string::npos ? " told" : ""));
  }
  auto redirect = kavlo_local::submit(**client, url, form, password, "sign_in");
  if (action == "wrong_state") {
    auto location = support::find_header(redirect.headers, "location");
    if (!location) kavlo_local::give_up("no redirect");
    auto forged = support::parse_url(*location);
    forged->query = "code=forged&state=not-the-one";
    const auto refused = kavlo_local::get(**client, support::to_string(*forged));
    kavlo_local::note("forged " + std::to_string(refused.status));
  }
  kavlo_local::return_to_app(**client, redirect);
  return 0;
}
