#pragma once
// The static file server for the front-end: a "resources" folder beside the
// executable when there is one, else the copy built into the executable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace corvane {

struct StaticRoot {
    std::string diskFolder;                   // empty: serve the embedded files
    std::int64_t embeddedModTime = 0;         // Last-Modified of embedded files
};

// The file that a decoded URL path names, relative to the served root with
// forward slashes ("/" gives "index.html"); nullopt for any path that would
// leave the root or that no file could have.
std::optional<std::string> staticRelativePath(std::string_view urlPath);

std::string contentTypeFor(std::string_view path);

struct StaticFile {
    std::string content;
    std::int64_t modTime = 0;
};

std::optional<StaticFile> findStaticFile(const StaticRoot& root, const std::string& relativePath);

// Answers with a file's content: Last-Modified (when modTime > 0), 304 for an
// unchanged If-Modified-Since, 416 for an unsatisfiable range; httplib cuts
// satisfiable ranges when it writes the reply.
void serveFileContent(const httplib::Request& req, httplib::Response& res, StaticFile file,
                      const std::string& contentType);

// Answers the request: the file with its type and Last-Modified, 304 for an
// unchanged If-Modified-Since, 416 for an unsatisfiable range (httplib cuts
// satisfiable ones), or 404 with the plain body "404 page not found".
void serveStatic(const StaticRoot& root, const httplib::Request& req, httplib::Response& res);

inline constexpr std::string_view kNotFoundBody = "404 page not found";

}  // namespace corvane
