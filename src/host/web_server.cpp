#include "host/web_server.h"

#include <chrono>

#include "host/request_guard.h"
#include "support/text.h"

namespace corvane {

bool requestHasBody(const httplib::Request& req) {
    if (toLowerASCII(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos) return true;
    const std::string length = req.get_header_value("Content-Length");
    return !length.empty() && length != "0";
}

void configureServer(httplib::Server& server) {
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy", kContentSecurityPolicy},
    });
    // Replies go out as header and body writes; without this, Nagle's rule
    // and delayed acknowledgements hold each keep-alive reply for ~40 ms.
    server.set_tcp_nodelay(true);
    // Workers, keep-alive and read deadlines belong to the connection gate
    // (GatedServer); what reaches routing has a whole request.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        return refuseForeignRequest(req, res) ? httplib::Server::HandlerResponse::Handled
                                              : httplib::Server::HandlerResponse::Unhandled;
    });
    // The client must take each piece of a reply within this, or its
    // connection is dropped and the worker freed.
    server.set_write_timeout(std::chrono::seconds(10));
    // Handlers keep at most a body's first MiB and drain the rest; this bounds
    // the time a single absurd upload can hold a worker.
    server.set_payload_max_length(64u << 20);
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
        if (res.status == 404 && res.body.empty()) {
            res.set_content(std::string(kNotFoundBody), "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(R"({"error":"Internal error."})" "\n", "application/json");
    });
}

void registerStaticFiles(httplib::Server& server, StaticRoot root) {
    auto handler = [root](const httplib::Request& req, httplib::Response& res) { serveStatic(root, req, res); };
    // Methods that may carry a body take the reading form: httplib would
    // otherwise wait for a body that has no length until the client gives up.
    auto withBody = [root](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        if (requestHasBody(req)) reader([](const char*, std::size_t) { return true; });
        serveStatic(root, req, res);
    };
    const char* all = R"(/.*)";
    server.Get(all, handler);
    server.Options(all, handler);
    server.Post(all, withBody);
    server.Put(all, withBody);
    server.Patch(all, withBody);
    server.Delete(all, withBody);
}

}  // namespace corvane
