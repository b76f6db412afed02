// Software updates come from the package manager that installed the
// application: the update check is a stand-in that says so and makes no
// network call.
#pragma once

namespace app::shellapp {

inline constexpr const char* kUpdatesFromPackageManager =
    "[Korvanelle] software updates come from the package manager; no check is made";

// Writes kUpdatesFromPackageManager to the system log.
void checkForUpdates();

}  // namespace app::shellapp
