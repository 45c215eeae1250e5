/*
 * Fetches an update package, compares its digest with the announced one and starts a copy of the
 * updater that does the replacing. The package streams into the work folder and through the hasher
 * at the same time, so the file need not be read a second time. Only after the digest matches is
 * the updater copied from the launcher's folder into the work folder and started with the package
 * path, target folder and launcher pid. A stop request is honoured between pieces, after the
 * download and once more just before the start.
 */
#include <filesystem>

#include "platform/crypto.h"
#include "platform/file_writer.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/system.h"
#include "support/text.h"
#include "update/updates.h"

namespace corvane {
namespace {

// Piece size of file copies: large enough that system calls stay few.
constexpr std::size_t kCopyChunk = 1 << 20;

// digestHex is written only on success, after the file is closed; on an error the caller gets the
// result to return and an untouched string.
Result<> downloadPackage(const std::string& url, const std::string& zipPath, const UpdateServices& services,
                         std::stop_token stop, std::string& digestHex) {
    platform::FileWriter out;
    if (auto opened = out.open(zipPath); !opened) return opened;
    platform::Sha256Hasher hasher;
    std::optional<Error> writeError;

    http::Request req;
    req.url = url;
    req.timeout = services.packageTimeout;
    req.maxBytes = services.maxPackageBytes;
    req.httpsOnly = true;
    req.stop = stop;
    req.onData = [&](std::string_view piece) {
        // Between pieces as well: a package that streams fast never idles.
        if (stop.stop_requested()) return false;
        if (auto written = out.write(piece); !written) {
            // The callback can only answer false, so the reason is parked here. It is looked at
            // before the fetch result, which keeps the disk error from being hidden by whatever
            // the fetch reports.
            writeError = written.error();
            return false;
        }
        hasher.update(piece);
        return true;
    };
    auto res = services.fetch ? services.fetch(req)
                              : std::unexpected(Error{"No HTTP client.", ErrorKind::Unavailable});
    if (writeError) return std::unexpected(*writeError);
    if (!res) return std::unexpected(res.error());
    if (res->status != 200) return fail("update download returned HTTP " + std::to_string(res->status));
    if (auto closed = out.close(); !closed) return closed;
    digestHex = hexLower(hasher.finish());
    return {};
}

}  // namespace

std::string updaterProgramName() { return std::string("CorvaneLibraryUpdater") + platform::kProgramSuffix; }
std::string updaterRunnerName() { return std::string("CorvaneLibraryUpdater-runner") + platform::kProgramSuffix; }

Result<> copyFile(const std::string& source, const std::string& destination) {
    platform::FileReader in(source);
    if (!in.isOpen()) return fail("Could not open " + source);
    platform::FileWriter out;
    if (auto opened = out.open(destination); !opened) return opened;
    std::string buffer(kCopyChunk, '\0');
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n > 0)
            if (auto written = out.write(std::string_view(buffer.data(), n)); !written) return written;
        // A short read means the end or a failure, and failed() below tells which. A file of
        // exactly 1 MiB takes two reads, one full and one of 0 bytes.
        if (n < buffer.size()) break;
    }
    if (in.failed()) return fail("Could not read " + source);
    return out.close();
}

Result<> downloadAndApplyUpdate(const UpdateState& update, const UpdateServices& services, std::stop_token stop) {
    if (update.URL.empty()) return fail("The update package URL is missing.");
    const std::string expected = toLowerASCII(trimSpace(update.SHA256));
    // Without a digest nothing could ever be handed on; no need to download.
    if (expected.empty()) return fail("update package failed SHA-256 verification");

    const std::string work = platform::joinNative(services.tempFolder, kUpdateWorkFolder);
    std::error_code ec;
    // A folder left by an earlier attempt goes first. The isDir test settles the outcome of both
    // calls, so a failed removal alone does not end the attempt.
    std::filesystem::remove_all(platform::fsPath(work), ec);
    std::filesystem::create_directories(platform::fsPath(work), ec);
    if (!platform::isDir(work)) return fail("Could not create " + work + ": " + ec.message());

    const std::string zipPath = platform::joinNative(work, kUpdatePackageFile);
    std::string digest;
    auto got = downloadPackage(update.URL, zipPath, services, stop, digest);
    // Tested before got, so a stopped download reports Unavailable whichever error it ended with,
    // and even when the last byte had arrived.
    if (stop.stop_requested()) {
        // A package cut short is of no use to anyone; the updater never sees it.
        std::filesystem::remove(platform::fsPath(zipPath), ec);
        return fail(ErrorKind::Unavailable, "The update download was stopped.");
    }
    if (!got) return got;
    if (digest != expected) return fail("update package failed SHA-256 verification");

    const std::string installDir = dirName(services.launcherPath, platform::kNativePathStyle);
    const std::string updater = platform::joinNative(installDir, updaterProgramName());
    if (!platform::isFile(updater))
        return fail(updaterProgramName() + " is missing from the installation folder");
    // The copy runs from the work folder because the installation's own updater may be among the
    // files replaced.
    const std::string runner = platform::joinNative(work, updaterRunnerName());
    if (auto copied = copyFile(updater, runner); !copied) return copied;
    if (auto runnable = platform::makeRunnable(runner); !runnable) return runnable;

    platform::ProcessSpec runnerStart;
    runnerStart.program = runner;
    // The option names must match those parseOptions in the updater accepts; it waits for this pid
    // before it installs into installDir.
    runnerStart.args = {"--package", zipPath, "--target", installDir, "--pid", std::to_string(services.launcherPid),
                 "--restart", services.launcherPath};
    runnerStart.hideFirstWindow = true;
    runnerStart.quiet = true;
    // The launcher is on its way out: an updater started now would find it
    // still running.
    if (stop.stop_requested()) {
        std::filesystem::remove(platform::fsPath(zipPath), ec);
        return fail(ErrorKind::Unavailable, "The update download was stopped.");
    }
    if (auto started = services.startProgram(runnerStart); !started) return std::unexpected(started.error());
    return {};
}

}  // namespace corvane
