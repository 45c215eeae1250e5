#pragma once
// The per-user data folder and the files the program keeps in it.
#include <string>

namespace corvane {

// <local application data>/CorvaneLibrary; created (with its parents) on every
// call, a failure ignored.
std::string configDir();
std::string userConfigPath();
std::string cachePath();

}  // namespace corvane
