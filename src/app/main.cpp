/*
 * Runs the launcher; a start-up that fails returns its exit code here.
 */
#include "app/launcher.h"

int main() { return corvane::runLauncher(); }
