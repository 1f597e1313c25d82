// The dashboard's parts that decide alone: who may do what (http_access),
// the [http] table and --http, and the two rings (trend samples, exchanges).
#include <gtest/gtest.h>

#include <cmath>

#include "event_log.h"
#include "http_access.h"
#include "json_text.h"
#include "recent_exchanges.h"
#include "station/station.h"
#include "value_history.h"

namespace {

TEST(HttpAccess, HostNamesALoopbackServerAnswers) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", true}, {"localhost:8080", true}, {"LOCALHOST", true},   {"[::1]:8080", true},
      {"127.1.2.3", true},      {"evil.example:8080", false}, {"10.0.0.5:8080", false},
      {"127.0.0.1.evil.example", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(iohost::HostAllowed(c.host, true), c.allowed) << c.host;
  EXPECT_TRUE(iohost::HostAllowed("plant-gateway:8080", false)) << "bound to another address: any name";
}

TEST(HttpAccess, WritesComeFromScriptsOrTheOwnPage) {
  struct Case {
    const char* origin;
    const char* fetchSite;
    bool allowed;
  } cases[] = {
      {"", "", true},                                   // curl, a script
      {"http://127.0.0.1:8080", "same-origin", true},   // the dashboard's page
      {"http://127.0.0.1:8080", "", true},
      {"http://127.0.0.1:9090", "", false},             // another server on this machine
      {"https://127.0.0.1:8080", "", false},
      {"null", "", false},                              // a sandboxed frame
      {"http://evil.example", "cross-site", false},
      {"", "cross-site", false},                        // a browser that left Origin out
      {"", "same-site", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iohost::SameOrigin(c.origin, c.fetchSite, "127.0.0.1:8080"), c.allowed) << c.origin << " " << c.fetchSite;
  }
}

TEST(HttpAccess, BearerToken) {
  struct Case {
    const char* header;
    bool matches;
  } cases[] = {
      {"Bearer s3cret", true}, {"bearer s3cret", true}, {"Bearer  s3cret ", true},
      {"Bearer s3cre", false}, {"Bearer s3cret2", false}, {"Bearer ", false},
      {"s3cret", false},       {"Basic s3cret", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(iohost::BearerMatches(c.header, "s3cret"), c.matches) << c.header;
  EXPECT_FALSE(iohost::BearerMatches("Bearer ", "")) << "no token: nothing matches";
}

TEST(HttpAccess, ContentTypes) {
  EXPECT_STREQ(iohost::ContentTypeOf("/x/index.html"), "text/html; charset=utf-8");
  EXPECT_STREQ(iohost::ContentTypeOf("/x/vendor/uPlot.min.css"), "text/css; charset=utf-8");
  EXPECT_EQ(iohost::ContentTypeOf("/x/station.toml"), nullptr);
  EXPECT_EQ(iohost::ContentTypeOf("/x/token"), nullptr);
}

// Names and values in UTF-8 stay readable in every JSON the host writes
// (--json events and the dashboard); bytes that are not UTF-8 still give
// valid JSON.
TEST(JsonText, PassesUtf8AndEscapesTheRest) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"Ofen °C", "\"Ofen °C\""},
      {"Füllstand € 😀", "\"Füllstand € 😀\""},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"#01\r\n\t", R"("#01\r\n\u0009")"},
      {std::string("a\x80") + "b", R"("a\u0080b")"},              // a lone continuation byte
      {std::string("\xC3"), R"("\u00c3")"},                   // cut short
      {std::string("\xC0\xAF"), R"("\u00c0\u00af")"},         // overlong "/"
      {std::string("\xED\xA0\x80"), R"("\u00ed\u00a0\u0080")"},  // a surrogate
      {std::string("\x7F", 1), R"("\u007f")"},
  };
  for (const Case& c : cases) EXPECT_EQ(iohost::JsonText(c.text), c.json) << c.text;
  EXPECT_EQ(iohost::EventLog::JsonString("AI 0 °C"), "\"AI 0 °C\"");
}

TEST(HttpStation, ListenAndTokenFile) {
  struct Case {
    const char* table;
    const char* host;
    unsigned port;
    const char* error;  // "" when valid
  } cases[] = {
      {"", "127.0.0.1", 8080, ""},
      {"listen = \"9000\"", "127.0.0.1", 9000, ""},
      {"listen = \"0.0.0.0:8081\"", "0.0.0.0", 8081, ""},
      {"listen = \"[::1]:8082\"", "::1", 8082, ""},
      {"listen = \"0\"", "127.0.0.1", 0, ""},
      {"listen = \"70000\"", "", 0, "the port must be 0 to 65535"},
      {"listen = \"host:\"", "", 0, "the port must be 0 to 65535"},
      {"listen = \":80\"", "", 0, "names no address"},
      {"listen = \"::1:80\"", "", 0, "IPv6 address in brackets"},
      {"token = \"abc\"", "", 0, "takes no token"},
      {"token_file = \"\"", "", 0, "must not be empty"},
      {"port = 80", "", 0, "unknown key \"port\" in [http]"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"(
[[bus]]
name = "b"
port = "/dev/null"
[[module]]
name = "m"
bus = "b"
driver = "mx43110"
address = 1
model = "MX-43110"
[http]
)") + c.table + "\n";
    std::vector<station::Error> errors;
    const auto st = station::Parse(text, "http.toml", errors);
    if (*c.error == '\0') {
      ASSERT_TRUE(st && st->http) << c.table << (errors.empty() ? "" : ": " + errors[0].message);
      EXPECT_EQ(st->http->host, c.host) << c.table;
      EXPECT_EQ(st->http->port, c.port) << c.table;
      EXPECT_EQ(st->http->line, 11) << c.table;
    } else {
      ASSERT_FALSE(st) << c.table;
      ASSERT_EQ(errors.size(), 1u) << c.table;
      EXPECT_NE(errors[0].message.find(c.error), std::string::npos) << c.table << ": " << errors[0].message;
      EXPECT_EQ(errors[0].line, 12) << c.table;
    }
  }
}

TEST(ValueHistory, KeepsTheNewestSamplesOldestFirst) {
  iohost::ValueHistory history({{true, false, true}}, 3);
  for (int i = 1; i <= 5; ++i) {
    history.Add(1000u * static_cast<unsigned>(i), {{static_cast<float>(i), 99.0f, static_cast<float>(-i)}});
  }
  const auto series = history.Read(0);
  EXPECT_EQ(series.endMs, 5000u);
  ASSERT_EQ(series.variables, (std::vector<std::size_t>{0, 2})) << "only the numeric variables are kept";
  EXPECT_EQ(series.samples[0], (std::vector<float>{3, 4, 5}));
  EXPECT_EQ(series.samples[1], (std::vector<float>{-3, -4, -5}));
  EXPECT_TRUE(history.Read(7).samples.empty());
}

TEST(RecentExchanges, NewestOfAModuleAfterACursor) {
  iohost::RecentExchanges ring;
  const char* modules[] = {"a", "b"};
  const std::size_t total = iohost::RecentExchanges::kCapacity + 10;
  for (std::size_t i = 0; i < total; ++i) {
    iohost::ExchangeRecord record;
    record.module = modules[i % 2];
    record.startUs = i;
    ring.Push(record);
  }
  std::uint64_t next = 0;
  auto found = ring.After(0, "b", 5, &next);
  EXPECT_EQ(next, total);
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found.back().seq, total) << "the newest come back";
  EXPECT_LT(found.front().seq, found.back().seq) << "oldest first";
  for (const auto& entry : found) EXPECT_STREQ(entry.record.module, "b");

  found = ring.After(total - 3, "", 100, &next);
  ASSERT_EQ(found.size(), 3u) << "only those after the cursor";
  EXPECT_EQ(found.front().seq, total - 2);
  EXPECT_TRUE(ring.After(total, "", 100, &next).empty());
  // A cursor older than the ring: only what the ring still holds, at most kMaxRead.
  found = ring.After(0, "", 100000, &next);
  EXPECT_EQ(found.size(), iohost::RecentExchanges::kMaxRead);
}

}  // namespace
