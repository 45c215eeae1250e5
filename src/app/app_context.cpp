/*
 * Settles the per-user data folder, derives the stores' file paths from it, and gives the API a
 * view onto the same live objects.
 */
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

// The hooks are wrapped in lambdas that look them up in app at each call. AppServices builds this
// context before it assigns them, so copies taken here would stay the empty defaults.
api::ApiContext apiContextOf(AppContext& app, UpdateContext* selfUpdate, LibrarySync* cloud) {
    return api::ApiContext{.session = app.session,
                           .settings = app.settings,
                           .library = app.library,
                           .scan = app.scan,
                           .runtimeStates = app.runtime,
                           .update = app.update,
                           .tasks = app.tasks,
                           .startScan = [&app] { app.requestScan(); },
                           .selfUpdate = selfUpdate,
                           .cloud = cloud,
                           .dataDir = app.dataDir,
                           .requestLibrarySync = [&app] { app.requestLibrarySync(); },
                           .enrichEntry = [&app](const std::string& id) { app.requestEnrich(id); },
                           .playJournal = &app.playTime.journal()};
}

// Members initialise in declaration order: dataDir must come before the paths joined from it,
// settings before library, and library before playTime.
AppContext::AppContext(std::string dataFolder)
    : dataDir(std::move(dataFolder)),
      settings(platform::joinNative(dataDir, "config.json")),
      library(platform::joinNative(dataDir, "library.json"), settings),
      playTime(library, platform::joinNative(dataDir, "play_sessions.jsonl")),
      account(accountPath(dataDir)) {}

}  // namespace corvane
