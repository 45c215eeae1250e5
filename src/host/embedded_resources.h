#pragma once
// The front-end files built into the executable (generated from resources/).
#include <span>
#include <string_view>

namespace corvane {

struct EmbeddedFile {
    std::string_view path;  // relative, forward slashes: "index.html", "js/app.js"
    std::string_view data;
};

std::span<const EmbeddedFile> embeddedFiles();

}  // namespace corvane
