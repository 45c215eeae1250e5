#include <gtest/gtest.h>

#include "api/api.h"
#include "api/frame.h"
#include "app/app_context.h"
#include "support/route_reply.h"
#include "support/test_support.h"
#include "platform/env.h"

namespace corvane::api {
namespace {

httplib::Request request(std::string method, std::string path, std::string token = "") {
    httplib::Request req;
    req.method = std::move(method);
    req.path = std::move(path);
    if (!token.empty()) req.set_header("x-corvane-token", token);
    return req;
}

TEST(DecodeJSON, AppliesTheOneMebibyteLimitToTheFirstValue) {
    std::string id;
    const JsonField fields[] = {{"id", &id}};
    auto decode = [&](std::string body) {
        httplib::Request http;
        ApiRequest req{http, std::move(body)};
        return decodeJSON(req, fields);
    };
    // Exactly 1 MiB in all: {"id":"xxx..."} padded inside the string.
    const std::string prefix = R"({"id":")", suffix = R"("})";
    std::string exact = prefix + std::string(kMaxBodyBytes - prefix.size() - suffix.size(), 'x') + suffix;
    ASSERT_EQ(exact.size(), kMaxBodyBytes);
    EXPECT_TRUE(decode(exact));
    EXPECT_EQ(id.size(), kMaxBodyBytes - prefix.size() - suffix.size());
    // The frame keeps only the first MiB of a body; a value that ends after it is cut off.
    EXPECT_FALSE(decode(exact.substr(0, kMaxBodyBytes - 1)));

    struct Case {
        std::string body;
        bool ok;
        std::string id;
    };
    const Case cases[] = {
        {R"({"ID":"x"})", true, "x"},
        {R"({"id":"x"} and then anything)", true, "x"},
        {R"({"other":1})", true, ""},
        {"", false, ""},
        {"{", false, ""},
        {R"({"id":5})", false, ""},
        {R"(["x"])", false, ""},
        {"null", false, ""},
    };
    for (const auto& c : cases) {
        id.clear();
        EXPECT_EQ(decode(c.body), c.ok) << c.body;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.body;
        }
    }
}

TEST(WriteJSON, WritesCompactJSONWithLineFeedAndErrorShape) {
    httplib::Response res;
    writeErr(res, 405, "Method not allowed.");
    EXPECT_EQ(res.status, 405);
    EXPECT_EQ(res.body, "{\"error\":\"Method not allowed.\"}\n");
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
}

class RouteTable : public ::testing::Test {
protected:
    void SetUp() override {
        session_.token = std::string(48, 'a');
    }
    test::TempDir dir_;
    AppContext app_{dir_.path()};
    Session& session_ = app_.session;
    ApiContext ctx_ = apiContextOf(app_);
};

TEST_F(RouteTable, EveryRouteRefusesAWrongTokenBeforeAnythingElse) {
    const std::string good = session_.token;
    struct Case {
        std::string method;
        std::string header;
        std::string query;
    };
    // Header routes: the query string never counts. Query routes (pictures):
    // the header never counts.
    const Case headerCases[] = {
        {"GET", "", ""},
        {"POST", "", ""},
        {"DELETE", "", ""},
        {"GET", "", good},
        {"GET", good.substr(1), ""},        // shorter
        {"GET", good + "a", ""},            // longer
        {"GET", std::string(48, 'A'), ""},  // letter case matters
    };
    const Case queryCases[] = {
        {"GET", "", ""},
        {"GET", good, ""},
        {"GET", "", good.substr(1)},
        {"GET", "", std::string(48, 'A')},
    };
    const auto routes = allRoutes();
    ASSERT_GE(routes.size(), 15u);
    for (const auto& route : routes) {
        const bool byHeader = route.token == TokenSource::Header;
        for (const auto& c : byHeader ? std::span<const Case>(headerCases) : std::span<const Case>(queryCases)) {
            auto req = request(c.method, std::string(route.path), c.header);
            if (!c.query.empty()) req.params.emplace("token", c.query);
            httplib::Response res;
            serveRoute(route, ctx_, req, res, nullptr);
            EXPECT_EQ(res.status, 403) << route.path << " " << c.method << " " << c.header << " " << c.query;
            EXPECT_EQ(res.body, route.errors == ErrorForm::Json ? "{\"error\":\"Forbidden\"}\n" : "Forbidden\n");
        }
    }
}

TEST_F(RouteTable, AHandlerErrorIsAnsweredWithTheStatusOfItsKindAndItsMessage) {
    struct Case {
        ErrorKind kind;
        int status;
    };
    const Case cases[] = {
        {ErrorKind::BadInput, 400}, {ErrorKind::Forbidden, 403},   {ErrorKind::NotFound, 404},
        {ErrorKind::Conflict, 409}, {ErrorKind::Unavailable, 503}, {ErrorKind::Failed, 500},
    };
    for (const auto& c : cases) EXPECT_EQ(httpStatusOf(c.kind), c.status);

    // The kind travels in the query, so one handler serves every case.
    const Handler failing = [](ApiContext&, const ApiRequest& req) -> Result<Reply> {
        return fail(static_cast<ErrorKind>(std::stoi(req.http.get_param_value("kind"))), "Went \"wrong\".");
    };
    for (const ErrorForm form : {ErrorForm::Json, ErrorForm::Plain}) {
        const Route route{"/api/x", Post, failing, TokenSource::Header, form};
        for (const auto& c : cases) {
            auto req = request("POST", "/api/x", session_.token);
            req.params.emplace("kind", std::to_string(static_cast<int>(c.kind)));
            httplib::Response res;
            serveRoute(route, ctx_, req, res, nullptr);
            EXPECT_EQ(res.status, c.status);
            if (form == ErrorForm::Json) {
                EXPECT_EQ(res.body, "{\"error\":\"Went \\\"wrong\\\".\"}\n");
                EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
            } else {
                EXPECT_EQ(res.body, "Went \"wrong\".\n");
                EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
            }
        }
    }
}

TEST_F(RouteTable, MethodRuleAndHeartbeat) {
    auto routes = sessionRoutes();
    auto find = [&](std::string_view path) {
        for (const auto& r : routes)
            if (r.path == path) return r;
        ADD_FAILURE() << path;
        return Route{};
    };
    struct Case {
        std::string path;
        std::string method;
        int status;
    };
    const Case cases[] = {
        {"/api/heartbeat", "POST", 200}, {"/api/heartbeat", "GET", 405}, {"/api/bootstrap", "GET", 200},
        {"/api/bootstrap", "POST", 405}, {"/api/bootstrap", "HEAD", 405}, {"/api/status", "POST", 200},
        {"/api/status", "GET", 200},     {"/api/status", "PATCH", 200},
    };
    for (const auto& c : cases) {
        httplib::Response res;
        serveRoute(find(c.path), ctx_, request(c.method, c.path, session_.token), res, nullptr);
        EXPECT_EQ(res.status, c.status) << c.method << " " << c.path;
        if (c.status == 405) {
            EXPECT_EQ(res.body, "{\"error\":\"Method not allowed.\"}\n");
        }
    }
    EXPECT_GT(session_.lastHeartbeat.load(), 0);
}

TEST_F(RouteTable, BootstrapListsKeysInOrderWithEmptyGamesArray) {
    app_.scan.set({.Phase = "Ready"});
    auto routes = sessionRoutes();
    httplib::Response res;
    serveRoute(routes[1], ctx_, request("GET", "/api/bootstrap", session_.token), res, nullptr);
    ASSERT_EQ(res.status, 200);
    auto body = parseJSONDocument(test::sentBody(res));
    ASSERT_TRUE(body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : body->items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"account", "consent", "games", "scan", "settings", "update", "version"}));
    EXPECT_TRUE((*body)["games"].is_array());
    EXPECT_EQ((*body)["games"].size(), 0u);

    // The status body is the same without the two members of a first load.
    httplib::Response polled;
    serveRoute(routes[2], ctx_, request("GET", "/api/status", session_.token), polled, nullptr);
    ASSERT_EQ(polled.status, 200);
    auto status = parseJSONDocument(test::sentBody(polled));
    ASSERT_TRUE(status);
    body->erase("consent");
    body->erase("version");
    EXPECT_EQ(compactJSON(*status), compactJSON(*body));
}

}  // namespace
}  // namespace corvane::api
