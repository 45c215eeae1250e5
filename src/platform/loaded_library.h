#pragma once
// A system library loaded on first use, with its functions found by name: for
// libraries that a start does not need before the page is up, whose loading
// before main would delay it. Kept for the rest of the process unless its
// owner unloads it: a library that started threads or registered types of
// its own must not go away under them, so only an owner that knows it has no
// such thing left may.

namespace corvane::platform {

class LoadedLibrary {
public:
    // name: the library's file name as the system's loader looks it up
    // ("libcurl.so.4"); not loaded when it cannot be found.
    explicit LoadedLibrary(const char* name);

    // Points call at the function of that name; null when there is none.
    template <class Function>
    void bind(Function& call, const char* name) {
        void* at = address(name);
        call = reinterpret_cast<Function>(at);
        complete_ = complete_ && at != nullptr;
    }
    // Loaded, and every bind so far found its function.
    bool complete() const { return handle_ != nullptr && complete_; }

    // Lets the library go (the system unloads it when nothing else holds
    // it): every function bound from it is invalid from then on.
    void unload();

private:
    // Null when the library is not loaded or has no function of that name.
    void* address(const char* name) const;

    void* handle_;
    bool complete_ = true;
};

}  // namespace corvane::platform
