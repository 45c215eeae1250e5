/*
 * Starts programs with CreateProcessW and follows them by process handle. create returns an open
 * handle that its caller must take care of: startProcess closes it at once, which does not end the
 * program, while spawnChild hands it to a ChildProcess, whose Impl closes it. The open handle also
 * keeps the process id from being reused, so waiting and killing reach the right process. A
 * ChildProcess destroyed before an exit code is known kills its program, unless release has
 * emptied it.
 */
#include <windows.h>

#include <vector>

#include "platform/process.h"
#include "platform/win_text.h"
#include "support/text.h"

namespace corvane::platform {
namespace {

struct Started {
    HANDLE process = nullptr;
    DWORD pid = 0;
};

// No application name is passed, so CreateProcessW takes the program from the first item of the
// command line and searches for it when it has no folder. That makes the quoting done by
// windowsCommandLine essential for paths with blanks.
Result<Started> create(const ProcessSpec& cmd) {
    if (cmd.program.empty()) return fail("No program to start.");
    std::vector<std::string> all{cmd.program};
    all.insert(all.end(), cmd.args.begin(), cmd.args.end());
    std::wstring commandLine = detail::widen(windowsCommandLine(all));
    commandLine.push_back(L'\0');  // CreateProcessW may write into its command line buffer

    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (cmd.hideFirstWindow) {
        si.dwFlags |= STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    // Redirected streams are handed over as inheritable handles; a quiet
    // program's streams go to NUL, so that it never holds its parent's.
    HANDLE errFile = INVALID_HANDLE_VALUE;
    HANDLE nulFile = INVALID_HANDLE_VALUE;
    BOOL inherit = FALSE;
    // The TRUE makes the handles opened with sa inheritable; without it the child could not use
    // them even when inherit is set.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (cmd.quiet)
        nulFile = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!cmd.stderrPath.empty())
        errFile = CreateFileW(detail::widen(cmd.stderrPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // STARTF_USESTDHANDLES applies to all three streams together, so those not redirected get the
    // launcher's own handles. With only stderrPath set, input and output stay the launcher's and
    // errors go to the file. A file that could not be opened leaves its stream on NUL or on the
    // launcher's handle.
    if (nulFile != INVALID_HANDLE_VALUE || errFile != INVALID_HANDLE_VALUE) {
        si.dwFlags |= STARTF_USESTDHANDLES;
        si.hStdInput = nulFile != INVALID_HANDLE_VALUE ? nulFile : GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = nulFile != INVALID_HANDLE_VALUE ? nulFile : GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = errFile != INVALID_HANDLE_VALUE ? errFile
                       : nulFile != INVALID_HANDLE_VALUE ? nulFile
                                                         : GetStdHandle(STD_ERROR_HANDLE);
        inherit = TRUE;
    }
    std::wstring dir = detail::widen(cmd.workDir);
    PROCESS_INFORMATION pi{};
    // A console program asked to start hidden gets no console window at all.
    DWORD flags = cmd.hideFirstWindow ? CREATE_NO_WINDOW : 0;
    BOOL ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherit, flags, nullptr,
                             dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    // Saved before the CloseHandle calls, which can overwrite the last error.
    DWORD err = GetLastError();
    // The child has its own inherited copies by now, so the launcher's are closed whether or not
    // the start succeeded.
    if (errFile != INVALID_HANDLE_VALUE) CloseHandle(errFile);
    if (nulFile != INVALID_HANDLE_VALUE) CloseHandle(nulFile);
    if (!ok) return fail("Could not start " + cmd.program + ": " + detail::systemErrorText(err));
    CloseHandle(pi.hThread);
    return Started{pi.hProcess, pi.dwProcessId};
}

}  // namespace

Result<std::int64_t> startProcess(const ProcessSpec& cmd) {
    auto started = create(cmd);
    if (!started) return std::unexpected(started.error());
    CloseHandle(started->process);
    return static_cast<std::int64_t>(started->pid);
}

struct ChildProcess::Impl {
    HANDLE process = nullptr;
    DWORD pid = 0;
    std::optional<int> exitCode;
    // Closing the handle gives up access to the process but does not stop it; ending it is left to
    // kill.
    ~Impl() {
        if (process) CloseHandle(process);
    }
};

// Defined after Impl because unique_ptr needs the complete type to destroy it.
ChildProcess::ChildProcess() = default;
ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() {
    if (impl_ && !impl_->exitCode) kill();
}

std::int64_t ChildProcess::pid() const { return impl_ ? impl_->pid : 0; }

// The handle is waited on first, since GetExitCodeProcess answers STILL_ACTIVE (259) for a running
// process and a program may also exit with 259.
std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    if (!impl_) return std::nullopt;
    if (impl_->exitCode) return impl_->exitCode;
    if (WaitForSingleObject(impl_->process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(impl_->process, &code);
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    impl_->exitCode = static_cast<int>(code);
    return impl_->exitCode;
}

void ChildProcess::kill() {
    if (!impl_ || impl_->exitCode) return;
    // 137 is what the Linux version reports after SIGKILL (128 + 9), so callers see the same code
    // on both systems. The call only starts the ending, hence the wait after it. If the program
    // had already ended by itself, its own code is kept.
    TerminateProcess(impl_->process, 137);
    waitFor(std::chrono::seconds(10));
}

// Windows needs nobody to collect an ended process, so dropping the handle is enough, and with
// impl_ empty the destructor kills nothing.
void ChildProcess::release() { impl_.reset(); }

Result<ChildProcess> spawnChild(const ProcessSpec& cmd) {
    auto started = create(cmd);
    if (!started) return std::unexpected(started.error());
    auto impl = std::make_unique<ChildProcess::Impl>();
    impl->process = started->process;
    impl->pid = started->pid;
    return ChildProcess(std::move(impl));
}

std::string findOnPath(const std::string& name) {
    if (name.empty()) return {};
    std::wstring wname = detail::widen(name);
    std::wstring buf(MAX_PATH, L'\0');
    // The extension is added only when the name has none. On success n is the length without the
    // terminating zero; when the buffer is too small it is the size needed, with the zero. A path
    // of 300 characters gives 301 first, then 300 in the enlarged buffer.
    DWORD n = SearchPathW(nullptr, wname.c_str(), L".exe", static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return {};
    if (n >= buf.size()) {
        buf.resize(n);
        n = SearchPathW(nullptr, wname.c_str(), L".exe", static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        // The search can find something else the second time, so a result that again does not fit
        // counts as not found.
        if (n == 0 || n >= buf.size()) return {};
    }
    buf.resize(n);
    return detail::narrow(buf);
}

std::int64_t currentProcessId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

}  // namespace corvane::platform
