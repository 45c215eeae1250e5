/*
 * Answers requests for front-end files. serveStatic turns the URL path into a checked relative
 * path, looks that up in the disk folder or among the embedded files, and passes the content on
 * with a type chosen by extension. The content is held in memory as a whole, and its modification
 * time decides whether a 304 can replace it. A refused path and a missing file get the same 404.
 */
#include "host/static_files.h"

#include <httplib.h>

#include "host/embedded_resources.h"
#include "host/http_date.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane {

// The result has no empty, "." or ".." part: "//js/./app.js" becomes "js/app.js", and "/" becomes
// "index.html". nullopt means the path was refused.
std::optional<std::string> staticRelativePath(std::string_view urlPath) {
    if (urlPath.empty() || urlPath[0] != '/') return std::nullopt;
    std::string rel;
    std::size_t i = 1;
    // After a trailing slash i equals the size; that last part is empty and skipped, and i then
    // moves past the end.
    while (i <= urlPath.size()) {
        std::size_t end = urlPath.find('/', i);
        if (end == std::string_view::npos) end = urlPath.size();
        std::string_view part = urlPath.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        // ".." is refused rather than resolved, and so is anything that a file
        // system could read as a separator, a drive or a stream name.
        if (part == ".." || part.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
            return std::nullopt;
        if (!rel.empty()) rel += '/';
        rel += part;
    }
    if (rel.empty()) return std::string("index.html");
    return rel;
}

std::string contentTypeFor(std::string_view path) {
    struct Entry {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr Entry table[] = {
        {".html", "text/html; charset=utf-8"},  {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},    {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
        {".png", "image/png"},                  {".gif", "image/gif"},
        {".jpg", "image/jpeg"},                 {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},                {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},               {".woff2", "font/woff2"},
        {".woff", "font/woff"},                 {".ttf", "font/ttf"},
        {".otf", "font/otf"},                   {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    };
    // A dot before the last slash belongs to a folder name: "v1.2/readme" has no extension.
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext = toLowerASCII(path.substr(dot));
    for (const auto& e : table)
        if (e.ext == ext) return std::string(e.type);
    return "application/octet-stream";
}

// relativePath must come from staticRelativePath, because its parts are joined here without
// another check. An empty diskFolder selects the embedded files, which are matched by exact,
// case-sensitive path.
std::optional<StaticFile> findStaticFile(const StaticRoot& root, const std::string& relativePath) {
    if (root.diskFolder.empty()) {
        for (const auto& f : embeddedFiles())
            if (f.path == relativePath) return StaticFile{std::string(f.data), root.embeddedModTime};
        return std::nullopt;
    }
    std::string full = root.diskFolder;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t end = relativePath.find('/', start);
        if (end == std::string::npos) end = relativePath.size();
        // Joined part by part, so that the URL's slashes become the platform's own separators.
        full = platform::joinNative(full, relativePath.substr(start, end - start));
        start = end + 1;
    }
    if (!platform::isFile(full)) return std::nullopt;
    auto content = platform::readFile(full);
    if (!content) return std::nullopt;
    // An unreadable time becomes 0, which serveFileContent takes as unknown: no Last-Modified and
    // no 304.
    return StaticFile{std::move(*content), platform::fileModTime(full).value_or(0)};
}

void serveFileContent(const httplib::Request& req, httplib::Response& res, StaticFile file,
                      const std::string& contentType) {
    if (file.modTime > 0) {
        res.set_header("Last-Modified", formatHTTPDate(file.modTime));
        if (req.method == "GET" || req.method == "HEAD") {
            auto since = parseHTTPDate(req.get_header_value("If-Modified-Since"));
            // Tested before the ranges, so an unchanged file gives 304 even when the request's
            // range could not be met. A missing or malformed header parses to nullopt and the file
            // is sent.
            if (since && file.modTime <= *since) {
                res.status = 304;
                return;
            }
        }
    }
    res.set_header("Accept-Ranges", "bytes");
    const auto size = static_cast<std::int64_t>(file.content.size());
    // One bad range refuses the whole request. With 1000 bytes, first 999 with an open end passes
    // and first 1000 fails; a suffix of 500 passes and a suffix of 0 fails. An empty file fails
    // every range.
    for (const auto& [first, last] : req.ranges) {
        // httplib marks an open end or a suffix length with -1.
        bool unsatisfiable = first >= 0 ? first >= size || (last >= 0 && last < first) : (last <= 0 || size == 0);
        if (unsatisfiable) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
    }
    // The whole content is set even for a range request, since httplib cuts out the ranges when it
    // writes the reply.
    res.set_content(std::move(file.content), contentType);
}

void serveStatic(const StaticRoot& root, const httplib::Request& req, httplib::Response& res) {
    auto rel = staticRelativePath(req.path);
    std::optional<StaticFile> file;
    if (rel) file = findStaticFile(root, *rel);
    // A file is only ever set when rel is, so rel can be dereferenced below.
    if (!file) {
        res.status = 404;
        res.set_content(std::string(kNotFoundBody), "text/plain; charset=utf-8");
        return;
    }
    serveFileContent(req, res, std::move(*file), contentTypeFor(*rel));
}

}  // namespace corvane
