#pragma once
// Lexical path functions: pure string work, no file system access. The path style
// is a parameter so that the Windows forms are exercised on every platform.
#include <string>
#include <string_view>

namespace corvane {

enum class PathStyle { Windows, Posix };

bool isPathSeparator(char c, PathStyle style);
char preferredSeparator(PathStyle style);

// The shortest equivalent path: separators unified and collapsed, "." removed,
// ".." resolved against the element before it (never above a root). Empty gives ".".
std::string cleanPath(std::string_view path, PathStyle style);

// Joins the non-empty elements with the separator and cleans the result.
std::string joinPath(std::string_view a, std::string_view b, PathStyle style);

// The last element, trailing separators ignored; "." for an empty path.
std::string baseName(std::string_view path, PathStyle style);

// Everything but the last element, cleaned.
std::string dirName(std::string_view path, PathStyle style);

bool isAbsolutePath(std::string_view path, PathStyle style);

}  // namespace corvane
