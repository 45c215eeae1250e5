#include "host/web_server.h"

#include <chrono>

namespace corvane {

void configureServer(httplib::Server& server) {
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy", kContentSecurityPolicy},
    });
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // httplib applies this per read, which also bounds the wait for a header.
    server.set_read_timeout(std::chrono::seconds(5));
    server.set_write_timeout(std::chrono::seconds(30));
    // Request bodies are decoded from their first MiB; anything far larger is
    // refused before it is held in memory.
    server.set_payload_max_length(8u << 20);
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
    auto handler = [root = std::move(root)](const httplib::Request& req, httplib::Response& res) {
        serveStatic(root, req, res);
    };
    const char* all = R"(/.*)";
    server.Get(all, handler);
    server.Post(all, handler);
    server.Put(all, handler);
    server.Patch(all, handler);
    server.Delete(all, handler);
    server.Options(all, handler);
}

}  // namespace corvane
