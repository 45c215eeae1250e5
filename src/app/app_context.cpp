#include "app/app_context.h"

#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/paths.h"

namespace corvane {

std::string prepareDataFolder() {
    std::string dir = platform::joinNative(platform::userDataRoot(), "CorvaneLibrary");
    // A folder that cannot be made shows up as the first failed write.
    platform::makePrivateDir(dir);
    return dir;
}

api::ApiContext apiContextOf(AppContext& app) {
    api::ApiContext ctx{app.session, app.settings, app.library, app.scan, app.runtime,
                        app.update,  app.tasks,    [&app] { app.requestScan(); }};
    ctx.requestLibrarySync = [&app] { app.requestLibrarySync(); };
    ctx.dataDir = app.dataDir;
    return ctx;
}

AppContext::AppContext(std::string dataFolder)
    : dataDir(std::move(dataFolder)),
      settings(platform::joinNative(dataDir, "config.json")),
      library(platform::joinNative(dataDir, "library.json"), settings),
      account(accountPath(dataDir)) {}

}  // namespace corvane
