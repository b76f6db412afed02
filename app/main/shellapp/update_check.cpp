/*
 * The whole check is one fixed log line, with no result.
 */
#include "main/shellapp/update_check.h"

#include "core/link/system_log.h"

namespace app::shellapp {

void checkForUpdates() { link::systemLog(kUpdatesFromPackageManager); }

}  // namespace app::shellapp
