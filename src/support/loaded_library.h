#pragma once
// A system library loaded on first use and kept for the rest of the process,
// with its functions found by name (Linux, dlopen): for libraries that a
// start does not need before the page is up, whose loading before main would
// delay it. Never unloaded: a library that started threads or registered
// types of its own must not go away under them.
#include <dlfcn.h>

namespace corvane {

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

    // Points call at the function of that name, looked up in the library and
    // the libraries it depends on; null when there is none.
    template <class Function>
    void bind(Function& call, const char* name) {
        void* at = handle_ ? ::dlsym(handle_, name) : nullptr;
        call = reinterpret_cast<Function>(at);
        complete_ = complete_ && at != nullptr;
    }
    // Loaded, and every bind so far found its function.
    bool complete() const { return handle_ != nullptr && complete_; }

private:
    void* handle_;
    bool complete_ = true;
};

}  // namespace corvane
