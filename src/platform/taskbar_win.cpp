/*
 * Gives windows their icons and taskbar properties through Win32 and the shell's property store.
 * Callers pass opaque window handles and UTF-8 text, which is widened on the way in and narrowed
 * on the way out. setWindowTaskbarProperties brackets its work with COM initialisation and hands
 * the store to the detail functions, which accept any IPropertyStore. Icons are loaded first, then
 * either given to a window or destroyed.
 */
#include "platform/taskbar_win.h"

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstring>
#include <string>

#include "platform/win_text.h"

namespace corvane::platform {
namespace detail {

// Spelled out rather than taken from libuuid and propkey.h, whose
// DEFINE_PROPERTYKEY needs INITGUID in exactly one translation unit.
const IID kPropertyStoreIID = {0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};

namespace {
constexpr GUID kAppUserModelPropertySet = {
    0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};
}  // namespace

const PROPERTYKEY kAppUserModelIdKey = {kAppUserModelPropertySet, 5};
const PROPERTYKEY kRelaunchIconResourceKey = {kAppUserModelPropertySet, 3};
const PROPERTYKEY kRelaunchCommandKey = {kAppUserModelPropertySet, 2};
const PROPERTYKEY kRelaunchDisplayNameResourceKey = {kAppUserModelPropertySet, 4};

PROPVARIANT propertyVariantString(std::string_view utf8) {
    PROPVARIANT value;
    PropVariantInit(&value);
    const std::wstring text = widen(utf8);
    // Counts the closing zero too: "ab" needs (2 + 1) * 2 = 6 bytes, and the memcpy takes that
    // zero from c_str().
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy) return value;
    std::memcpy(copy, text.c_str(), bytes);
    // The type is set only once the copy exists, because PropVariantClear goes by vt to decide
    // what to free.
    value.vt = VT_LPWSTR;
    value.pwszVal = copy;
    return value;
}

bool setPropertyString(IPropertyStore* store, const PROPERTYKEY& key, std::string_view utf8) {
    if (!store) return false;
    PROPVARIANT value = propertyVariantString(utf8);
    if (value.vt != VT_LPWSTR) return false;
    // The variant still belongs to this function after SetValue, so it is cleared whether or not
    // the write succeeded.
    const HRESULT hr = store->SetValue(key, value);
    PropVariantClear(&value);
    return SUCCEEDED(hr);
}

bool writeTaskbarProperties(IPropertyStore* store, const TaskbarProperties& properties) {
    if (!store) return false;
    bool ok = setPropertyString(store, kAppUserModelIdKey, properties.appUserModelId);
    (void)setPropertyString(store, kRelaunchIconResourceKey, properties.relaunchIconResource);
    (void)setPropertyString(store, kRelaunchCommandKey, properties.relaunchCommand);
    (void)setPropertyString(store, kRelaunchDisplayNameResourceKey, properties.relaunchDisplayName);
    // Commits even when the id could not be written, so that the writes that did succeed can still
    // take effect.
    if (FAILED(store->Commit())) ok = false;
    return ok;
}

}  // namespace detail

namespace {

HWND hwnd(WindowHandle window) { return static_cast<HWND>(window); }

struct Visit {
    const std::function<bool(WindowHandle)>* visit;
};

BOOL CALLBACK visitWindow(HWND window, LPARAM param) {
    const auto* v = reinterpret_cast<const Visit*>(param);
    try {
        return (*v->visit)(window) ? TRUE : FALSE;
    } catch (...) {
        // An exception must not unwind through EnumWindows' frames.
        return FALSE;
    }
}

void sendIcon(HWND window, WPARAM which, HICON icon) {
    DWORD_PTR previous = 0;
    SendMessageTimeoutW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon), SMTO_ABORTIFHUNG, 500, &previous);
}

}  // namespace

bool hasTaskbarIdentity() { return true; }

bool setProcessAppUserModelId(const std::string& id) {
    return SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(detail::widen(id).c_str()));
}

void forEachTopLevelWindow(const std::function<bool(WindowHandle)>& visit) {
    // EnumWindows passes a single LPARAM to its callback and returns only after the last one, so
    // the address of a local is enough.
    Visit v{&visit};
    EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&v));
}

bool isWindowVisible(WindowHandle window) { return IsWindowVisible(hwnd(window)) != FALSE; }

std::string windowText(WindowHandle window) {
    const int length = GetWindowTextLengthW(hwnd(window));
    if (length <= 0) return {};
    // The reported length leaves out the closing zero and may exceed the real text, so the buffer
    // gets one unit more and is then cut to what was copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(hwnd(window), text.data(), length + 1);
    if (got <= 0) return {};
    text.resize(static_cast<std::size_t>(got));
    return detail::narrow(text);
}

std::string windowClass(WindowHandle window) {
    wchar_t name[128];
    const int got = GetClassNameW(hwnd(window), name, 128);
    if (got <= 0) return {};
    return detail::narrow(std::wstring_view(name, static_cast<std::size_t>(got)));
}

WindowIcons loadWindowIcons(const std::string& iconFile) {
    const std::wstring file = detail::widen(iconFile);
    WindowIcons icons;
    // Without LR_SHARED each handle is the caller's own, to be given to a window or passed to
    // destroyWindowIcons.
    icons.bigIcon = LoadImageW(nullptr, file.c_str(), IMAGE_ICON, 64, 64, LR_LOADFROMFILE);
    icons.smallIcon = LoadImageW(nullptr, file.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE);
    return icons;
}

void destroyWindowIcons(const WindowIcons& icons) {
    if (icons.bigIcon) DestroyIcon(static_cast<HICON>(icons.bigIcon));
    if (icons.smallIcon) DestroyIcon(static_cast<HICON>(icons.smallIcon));
}

// With both icons present, a window that does not answer can hold the caller for about 3 * 500 =
// 1500 ms.
void giveWindowIcons(WindowHandle window, const WindowIcons& icons) {
    if (icons.bigIcon) sendIcon(hwnd(window), ICON_BIG, static_cast<HICON>(icons.bigIcon));
    if (icons.smallIcon) {
        sendIcon(hwnd(window), ICON_SMALL, static_cast<HICON>(icons.smallIcon));
        sendIcon(hwnd(window), ICON_SMALL2, static_cast<HICON>(icons.smallIcon));
    }
}

bool setWindowTaskbarProperties(WindowHandle window, const std::function<TaskbarProperties()>& properties) {
    // COM state belongs to the thread; a std::thread is an operating-system
    // thread for its whole life, so nothing needs pinning here. S_FALSE (COM
    // already initialised on this thread) is a success and is balanced too.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = false;
    IPropertyStore* store = nullptr;
    const HRESULT got = SHGetPropertyStoreForWindow(hwnd(window), detail::kPropertyStoreIID,
                                                    reinterpret_cast<void**>(&store));
    if (SUCCEEDED(got) && store) {
        try {
            ok = detail::writeTaskbarProperties(store, properties());
        } catch (...) {
            ok = false;  // the store is still released and COM still left below
        }
        // The store must go before COM is left, since its code may be unloaded by CoUninitialize.
        store->Release();
    }
    // Only a successful CoInitializeEx may be balanced. On a thread already in the other threading
    // mode it fails with RPC_E_CHANGED_MODE, and the write is still tried with the COM state that
    // thread has.
    if (SUCCEEDED(init)) CoUninitialize();
    return ok;
}

}  // namespace corvane::platform
