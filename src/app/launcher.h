#pragma once

namespace corvane {

// The launcher from start-up to its end: serves the page and the API on
// 127.0.0.1, opens the app window and runs until the page's heartbeats stop.
// Returns the process exit code when start-up cannot go on; otherwise the
// process ends from inside.
int runLauncher();

}  // namespace corvane
