/*
 * Hands control to runLauncher, whose result becomes the exit status.
 */
#include "host/launcher.h"

int main() { return corvane::runLauncher(); }
