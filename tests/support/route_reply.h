#pragma once
// The body of a reply as its connection would receive it, for tests that
// call a route directly: large replies are handed to httplib to be written
// from where they lie, not copied into the response.
#include <httplib.h>

#include <string>

namespace corvane::test {

inline std::string sentBody(const httplib::Response& res) {
    if (!res.content_provider_) return res.body;
    std::string out;
    httplib::DataSink sink;
    sink.write = [&](const char* data, std::size_t size) {
        out.append(data, size);
        return true;
    };
    while (out.size() < res.content_length_)
        if (!res.content_provider_(out.size(), res.content_length_ - out.size(), sink)) break;
    return out;
}

}  // namespace corvane::test
