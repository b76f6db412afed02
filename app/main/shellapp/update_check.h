// Software updates come from the package manager that installed the
// application, or from building a new source: the update check is a
// stand-in that says so and makes no network call (the About section tells
// the user which applies).
#pragma once

namespace app::shellapp {

inline constexpr const char* kUpdatesFromPackageManager =
    "[Korvanelle] no update check is made: the package manager, or a build of new source, updates "
    "Korvanelle";

// Writes kUpdatesFromPackageManager to the system log.
void checkForUpdates();

}  // namespace app::shellapp
