// Windows build only: a top-level window in a process of its own, standing in
// for the browser's window in the taskbar tests.
//   corvane-test-window CLASS TITLE            shows the window and answers its messages (60 s at most)
//   corvane-test-window CLASS TITLE --hang     shows the window and never answers (ends after 60 s)
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY || message == WM_TIMER) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) return 2;
    const bool hang = argc > 3 && std::wcscmp(argv[3], L"--hang") == 0;

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = argv[1];
    if (!RegisterClassW(&wc)) return 3;
    HWND window = CreateWindowExW(0, argv[1], argv[2], WS_OVERLAPPEDWINDOW, 40, 40, 320, 200, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    if (!window) return 4;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    if (hang) {
        Sleep(60000);
        return 0;
    }
    SetTimer(window, 1, 60000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
