#include "platform/loaded_library.h"

#include <dlfcn.h>

namespace corvane::platform {

LoadedLibrary::LoadedLibrary(const char* name) : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

// dlsym also finds the functions of the libraries it depends on (GLib's
// beside libsecret's).
void* LoadedLibrary::address(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void LoadedLibrary::unload() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace corvane::platform
