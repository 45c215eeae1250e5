#include <windows.h>

#include "platform/loaded_library.h"
#include "platform/win_text.h"

namespace corvane::platform {

// Looked up in the program's folder and System32 only, never in the working
// folder, where anything could sit under that name.
LoadedLibrary::LoadedLibrary(const char* name)
    : handle_(::LoadLibraryExW(detail::widen(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {}

void* LoadedLibrary::address(const char* name) const {
    return handle_ ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void LoadedLibrary::unload() {
    if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

}  // namespace corvane::platform
