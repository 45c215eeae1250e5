// Windows build only: the taskbar task against real top-level windows, run
// under Wine with an X display (scripts/xvfb-env.sh is this program's
// emulator). The windows live on a thread of their own that answers their
// messages, as the browser's UI thread would, and the task runs on the test's
// thread, as it runs on a background thread of the launcher.
//
// What Wine 8 really does, and so what is asserted here: windows, visibility,
// titles, class names, LoadImageW from a file and WM_SETICON / WM_GETICON
// within a process are real; between processes Wine does not carry those two
// messages. SetCurrentProcessExplicitAppUserModelID answers S_OK but
// GetCurrentProcessExplicitAppUserModelID is not implemented (E_NOTIMPL).
// SHGetPropertyStoreForWindow hands out a fresh stand-in store for any window
// whose SetValue and Commit answer S_OK and keep nothing, and whose GetValue
// answers E_NOTIMPL. The read-backs therefore accept exactly E_NOTIMPL under
// Wine and demand the written values anywhere else; what is written, in which
// order and with which result rules, is checked against a recording store.
#include <windows.h>
#include <propidl.h>
#include <propsys.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "host/embedded_resources.h"
#include "host/taskbar_icon.h"
#include "platform/env.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/taskbar_win.h"
#include "platform/win_text.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::detail::widen;

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

constexpr const wchar_t* kBrowserClass = L"Chrome_WidgetWin_1";
constexpr const wchar_t* kEditorClass = L"Notepad";

void registerWindowClasses() {
    static const bool registered = [] {
        for (const wchar_t* name : {kBrowserClass, kEditorClass}) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = name;
            RegisterClassW(&wc);
        }
        return true;
    }();
    (void)registered;
}

struct WindowWanted {
    const wchar_t* className;
    const wchar_t* title;
    bool visible = true;
};

// Top-level windows made and owned by a thread of their own that answers
// their messages until the object goes. (A window of the same process is
// asked for its title by message, so a hung browser has to be another
// process: corvane-test-window.)
class WindowThread {
public:
    explicit WindowThread(std::initializer_list<WindowWanted> list) {
        registerWindowClasses();
        const std::vector<WindowWanted> wanted(list);
        std::promise<void> ready;
        auto made = ready.get_future();
        thread_ = std::thread([this, wanted, &ready] {
            for (const auto& w : wanted) {
                HWND h = CreateWindowExW(0, w.className, w.title, WS_OVERLAPPEDWINDOW, 20, 20, 320, 200, nullptr,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
                if (h && w.visible) ShowWindow(h, SW_SHOWNOACTIVATE);
                windows_.push_back(h);
            }
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
            threadId_ = GetCurrentThreadId();
            ready.set_value();
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            for (HWND h : windows_)
                if (h) DestroyWindow(h);
        });
        made.wait();
    }
    ~WindowThread() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND operator[](std::size_t i) const { return windows_.at(i); }

private:
    std::vector<HWND> windows_;
    DWORD threadId_ = 0;
    std::thread thread_;
};

HICON iconOf(HWND window, WPARAM which) {
    DWORD_PTR icon = 0;
    SendMessageTimeoutW(window, WM_GETICON, which, 0, SMTO_ABORTIFHUNG, 5000, &icon);
    return reinterpret_cast<HICON>(icon);
}

int iconWidth(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

bool hasNoIcons(HWND window) {
    return !iconOf(window, ICON_BIG) && !iconOf(window, ICON_SMALL) && !iconOf(window, ICON_SMALL2);
}

class TaskbarWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // Without an X display Wine makes no top-level windows at all: every
        // test here would fail for the wrong reason.
        registerWindowClasses();
        HWND probe = CreateWindowExW(0, kEditorClass, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(probe, nullptr) << "no window could be made: run under scripts/xvfb-env.sh (DISPLAY="
                                  << platform::getEnv("DISPLAY") << ")";
        DestroyWindow(probe);
    }

    std::string iconFile() const { return platform::joinNative(dataDir_, "CorvaneLibrary.ico"); }

    test::TempDir dir_;
    const std::string dataDir_ = dir_.path();
};

TEST_F(TaskbarWindows, OneAttemptTreatsOnlyTheBrowsersVisibleWindow) {
    WindowThread windows({{kEditorClass, L"Corvane Library"},              // a text editor with that file open
                          {kBrowserClass, L"Corvane Library", false},      // hidden
                          {kBrowserClass, L"Corvane Library - Home"},      // the launcher's
                          {kBrowserClass, L"News - Another Browser Page"}});
    ASSERT_TRUE(setCorvaneIconOnLauncherWindow(dataDir_));

    const HWND launcher = windows[2];
    EXPECT_EQ(iconWidth(iconOf(launcher, ICON_BIG)), 64);
    EXPECT_EQ(iconWidth(iconOf(launcher, ICON_SMALL)), 32);
    EXPECT_EQ(iconOf(launcher, ICON_SMALL2), iconOf(launcher, ICON_SMALL));
    for (std::size_t other : {0u, 1u, 3u}) EXPECT_TRUE(hasNoIcons(windows[other])) << "window " << other;

    std::string_view builtIn;
    for (const auto& f : embeddedFiles())
        if (f.path == kEmbeddedIconPath) builtIn = f.data;
    EXPECT_FALSE(builtIn.empty());
    EXPECT_EQ(test::readText(iconFile()), builtIn);
}

TEST_F(TaskbarWindows, FailsWithoutAVisibleBrowserWindowAndTreatsItOnceItShows) {
    EXPECT_FALSE(setCorvaneIconOnLauncherWindow(dataDir_));  // no window of ours at all

    WindowThread windows({{kEditorClass, L"Corvane Library"}, {kBrowserClass, L"Corvane Library - Home", false}});
    EXPECT_FALSE(setCorvaneIconOnLauncherWindow(dataDir_));
    EXPECT_TRUE(hasNoIcons(windows[0]));
    EXPECT_TRUE(hasNoIcons(windows[1]));

    ShowWindow(windows[1], SW_SHOWNOACTIVATE);
    EXPECT_TRUE(setCorvaneIconOnLauncherWindow(dataDir_));
    EXPECT_NE(iconOf(windows[1], ICON_BIG), nullptr);
    EXPECT_TRUE(hasNoIcons(windows[0]));
}

// The browser's window belongs to another process, as Edge's does: the title
// is read without a message to it, the icons go to it by message, and a
// browser that does not answer holds each message up for its time-out only.
// Wine 8 refuses WM_SETICON and WM_GETICON between processes at once ("not
// supported yet"), so under Wine this shows that such a window is found and
// that the attempt neither fails nor waits on it; the icons themselves and
// the time-outs only have teeth on Windows.
TEST_F(TaskbarWindows, TreatsABrowserWindowOfAnotherProcessAndDoesNotWaitOnAHungOne) {
    const auto showWindow = [](bool hang) {
        platform::ProcessSpec cmd{.program = test::programPath("corvane-test-window"),
                                  .args = {"Chrome_WidgetWin_1", "Corvane Library - Home"}};
        if (hang) cmd.args.push_back("--hang");
        auto child = platform::spawnChild(cmd);
        HWND window = nullptr;
        if (child) {
            test::waitUntil(
                [&] {
                    window = FindWindowW(kBrowserClass, L"Corvane Library - Home");
                    return window && IsWindowVisible(window);
                },
                30s);
        }
        return std::pair{std::move(child), window};
    };

    {
        auto [child, window] = showWindow(false);
        ASSERT_TRUE(child);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(setCorvaneIconOnLauncherWindow(dataDir_));
        if (!underWine()) {
            EXPECT_NE(iconOf(window, ICON_BIG), nullptr);
            EXPECT_NE(iconOf(window, ICON_SMALL), nullptr);
        } else {
            // Wine cannot carry WM_SETICON or WM_GETICON to another process.
            EXPECT_EQ(iconOf(window, ICON_BIG), nullptr);
        }
        child->kill();
        child->waitFor(10s);
    }
    {
        auto [child, window] = showWindow(true);
        ASSERT_TRUE(child);
        ASSERT_NE(window, nullptr);
        const auto start = Clock::now();
        // A plain SendMessage would wait here for the whole minute.
        EXPECT_TRUE(setCorvaneIconOnLauncherWindow(dataDir_));
        EXPECT_LT(Clock::now() - start, 10s);
        child->kill();
        child->waitFor(10s);
    }
}

TEST_F(TaskbarWindows, IdentityIsWrittenToTheWindowsPropertyStore) {
    WindowThread windows({{kBrowserClass, L"Corvane Library - Home"}});
    EXPECT_TRUE(setCorvaneTaskbarIdentity(windows[0], dataDir_));

    const platform::TaskbarProperties expected = corvaneTaskbarProperties(dataDir_);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IPropertyStore* store = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetPropertyStoreForWindow(windows[0], platform::detail::kPropertyStoreIID,
                                                      reinterpret_cast<void**>(&store))));
    ASSERT_NE(store, nullptr);
    const std::pair<const PROPERTYKEY*, std::string> readBack[] = {
        {&platform::detail::kAppUserModelIdKey, expected.appUserModelId},
        {&platform::detail::kRelaunchIconResourceKey, expected.relaunchIconResource},
        {&platform::detail::kRelaunchCommandKey, expected.relaunchCommand},
        {&platform::detail::kRelaunchDisplayNameResourceKey, expected.relaunchDisplayName}};
    for (const auto& [key, text] : readBack) {
        PROPVARIANT value;
        PropVariantInit(&value);
        const HRESULT hr = store->GetValue(*key, &value);
        if (SUCCEEDED(hr)) {
            ASSERT_EQ(value.vt, VT_LPWSTR) << "property " << key->pid;
            EXPECT_EQ(std::wstring(value.pwszVal), widen(text)) << "property " << key->pid;
        } else {
            EXPECT_TRUE(underWine()) << "property " << key->pid << ": GetValue 0x" << std::hex << hr;
            EXPECT_EQ(hr, E_NOTIMPL) << "property " << key->pid;
            RecordProperty("property_store_read_back", "E_NOTIMPL (Wine keeps no window properties)");
        }
        PropVariantClear(&value);
    }
    store->Release();
    CoUninitialize();
}

TEST_F(TaskbarWindows, TheProcessTakesTheApplicationId) {
    EXPECT_TRUE(platform::setProcessAppUserModelId(std::string(kCorvaneAppUserModelId)));
    PWSTR id = nullptr;
    const HRESULT hr = GetCurrentProcessExplicitAppUserModelID(&id);
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(std::wstring(id), L"CorvaneDevelopment.CorvaneLibrary");
        CoTaskMemFree(id);
    } else {
        EXPECT_TRUE(underWine()) << std::hex << hr;
        EXPECT_EQ(hr, E_NOTIMPL);
    }
}

TEST_F(TaskbarWindows, TheTaskEndsAfterEightTreatmentsAboutThreeAndAHalfSecondsApart) {
    WindowThread windows({{kBrowserClass, L"Corvane Library - Home"}});
    const auto start = Clock::now();
    const TaskbarTries tries = applyCorvaneTaskbarIcon(dataDir_);
    const auto took = Clock::now() - start;
    EXPECT_EQ(tries.attempts, 8);
    EXPECT_EQ(tries.successes, 8);
    EXPECT_GE(took, 3500ms);
    EXPECT_LT(took, 15s);
    EXPECT_NE(iconOf(windows[0], ICON_BIG), nullptr);
}

TEST_F(TaskbarWindows, TheTaskGivesUpAtItsDeadlineWithoutAWindow) {
    WindowThread windows({{kEditorClass, L"Corvane Library"}});
    const auto start = Clock::now();
    const TaskbarTries tries = applyCorvaneTaskbarIcon(dataDir_, {.deadline = 1500ms, .successesWanted = 8, .interval = 100ms});
    const auto took = Clock::now() - start;
    EXPECT_EQ(tries.successes, 0);
    EXPECT_GE(tries.attempts, 2);
    EXPECT_LE(tries.attempts, 15);
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 10s);
    EXPECT_TRUE(hasNoIcons(windows[0]));
}

// Stands for the system's store: records every SetValue and Commit and answers
// as told.
class RecordingStore final : public IPropertyStore {
public:
    struct Write {
        DWORD pid;
        GUID set;
        VARTYPE type;
        std::wstring text;
    };
    std::vector<Write> writes;
    std::vector<HRESULT> setAnswers;  // by write, S_OK past the end
    HRESULT commitAnswer = S_OK;
    int commits = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, platform::detail::kPropertyStoreIID)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
        *count = 0;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
        writes.push_back({key.pid, key.fmtid, value.vt, value.vt == VT_LPWSTR ? value.pwszVal : L""});
        return writes.size() <= setAnswers.size() ? setAnswers[writes.size() - 1] : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit() override {
        ++commits;
        return commitAnswer;
    }
};

TEST(TaskbarPropertyStore, WritesTheFourValuesInOrderAndCommits) {
    const platform::TaskbarProperties p{.appUserModelId = "CorvaneDevelopment.CorvaneLibrary",
                                        .relaunchIconResource = "C:\\Users\\Zo\xC3\xAB\\CorvaneLibrary.ico,0",
                                        .relaunchCommand = "\"C:\\Program Files\\Corvane\\CorvaneLibrary.exe\"",
                                        .relaunchDisplayName = "Corvane Library"};
    RecordingStore store;
    EXPECT_TRUE(platform::detail::writeTaskbarProperties(&store, p));
    const GUID set = {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};
    ASSERT_EQ(store.writes.size(), 4u);
    const std::pair<DWORD, std::wstring> expected[] = {
        {5, L"CorvaneDevelopment.CorvaneLibrary"},
        {3, L"C:\\Users\\Zo\u00EB\\CorvaneLibrary.ico,0"},
        {2, L"\"C:\\Program Files\\Corvane\\CorvaneLibrary.exe\""},
        {4, L"Corvane Library"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(store.writes[i].pid, expected[i].first) << i;
        EXPECT_TRUE(IsEqualGUID(store.writes[i].set, set)) << i;
        EXPECT_EQ(store.writes[i].type, VT_LPWSTR) << i;
        EXPECT_EQ(store.writes[i].text, expected[i].second) << i;
    }
    EXPECT_EQ(store.commits, 1);
}

TEST(TaskbarPropertyStore, OnlyTheIdAndTheCommitDecideTheResult) {
    struct Case {
        std::vector<HRESULT> setAnswers;
        HRESULT commitAnswer;
        bool result;
    };
    const Case cases[] = {
        {{E_FAIL}, S_OK, false},                          // the id was refused
        {{S_OK, E_FAIL, E_ACCESSDENIED, E_FAIL}, S_OK, true},  // the relaunch values do not count
        {{}, E_FAIL, false},                              // the commit failed
        {{}, S_FALSE, true},                              // a success code other than S_OK
    };
    for (const auto& c : cases) {
        RecordingStore store;
        store.setAnswers = c.setAnswers;
        store.commitAnswer = c.commitAnswer;
        EXPECT_EQ(platform::detail::writeTaskbarProperties(&store, {"id", "icon,0", "\"cmd\"", "name"}), c.result);
        EXPECT_EQ(store.writes.size(), 4u);  // every value is tried all the same
        EXPECT_EQ(store.commits, 1);
    }
    EXPECT_FALSE(platform::detail::writeTaskbarProperties(nullptr, {}));
    EXPECT_FALSE(platform::detail::setPropertyString(nullptr, platform::detail::kAppUserModelIdKey, "id"));
}

TEST(TaskbarPropertyStore, TheVariantIsAZeroTerminatedUtf16Copy) {
    PROPVARIANT value = platform::detail::propertyVariantString("Zo\xC3\xAB \xE2\x9C\x93 \xF0\x9F\x8E\xAE");
    ASSERT_EQ(value.vt, 31);
    ASSERT_NE(value.pwszVal, nullptr);
    EXPECT_EQ(std::wstring(value.pwszVal), L"Zo\u00EB \u2713 \U0001F3AE");
    PropVariantClear(&value);

    PROPVARIANT empty = platform::detail::propertyVariantString("");
    ASSERT_EQ(empty.vt, VT_LPWSTR);
    EXPECT_EQ(empty.pwszVal[0], L'\0');
    PropVariantClear(&empty);
}

}  // namespace
}  // namespace corvane
