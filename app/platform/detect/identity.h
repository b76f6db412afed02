// Who a windowed process is: an id that stays the same across runs (the
// service keys sessions and score changes on it), a label and the game
// evidence, from the window's hints, /proc and the desktop entries.
//
// Order of the id: Flatpak id; snap name ("snap.NAME"); Steam app
// ("steam:APPID"); desktop-entry id (the window's GTK application id or KDE
// desktop file, the desktop file the process was launched from, its systemd
// app scope); the window class; the executable's name, except for generic
// runtimes, where the program they run (the Windows .exe, the Java main class
// or jar, the script) is the id. Never a pid or a window title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/snapshot.h"
#include "platform/detect/desktop_entries.h"

namespace app::detect::sys {

// What the window says about its application.
struct WindowHints {
  std::string wmClass;  // WM_CLASS class part
  std::string gtkApplicationId;  // _GTK_APPLICATION_ID
  std::string kdeDesktopFile;  // _KDE_NET_WM_DESKTOP_FILE
};

struct IdentityEvidence {
  std::string flatpakId;
  std::string snapName;
  std::string steamAppId;
  // Desktop-entry ids in the order they count.
  std::vector<std::string> desktopIds;
  std::string wmClass;
  std::string executable;  // basename of the executable, else the command name
  std::string executablePath;
  std::vector<std::string> arguments;  // read only for generic runtimes
  std::string comm;
};

enum class IdentitySource { flatpak, snap, steam, desktopEntry, windowClass, executable, program };

struct Identity {
  std::string id;
  IdentitySource source = IdentitySource::executable;
  std::string programPath;  // for a runtime: the program it runs, '/'-separated
};

// ---- pieces, each tested on its own ----

// The application of a systemd app unit at the end of a cgroup path:
// "app[-LAUNCHER]-ID-RANDOM.scope" or "app[-LAUNCHER]-ID[@RANDOM].service",
// with systemd's \xNN escapes undone. Empty when the path ends in none.
struct AppUnit {
  std::string launcher;
  std::string id;
};
std::optional<AppUnit> appUnitOf(std::string_view cgroupPath);
// "snap.NAME.APP-RANDOM.scope" / "snap.NAME.APP.service" → NAME.
std::string snapNameOf(std::string_view cgroupPath);
// A desktop file path or name → its id ("/x/org.a.B.desktop" → "org.a.B").
std::string desktopIdOf(std::string_view fileOrId);

// java, python3, mono, wine, wine64-preloader, electron, node and kin.
bool isGenericRuntime(std::string_view executable);
// The program a generic runtime runs, from its arguments, as written (a
// Windows path keeps its backslashes); none when there is none to be found.
std::optional<std::string> runtimeProgram(std::string_view executable,
                                          const std::vector<std::string>& arguments);

// The id by the order above. None when nothing stable identifies the
// process yet (a runtime whose program is not visible, as while Wine's
// loader starts): such a result is not remembered, so the next poll asks
// again.
std::optional<Identity> resolveIdentity(const IdentityEvidence& evidence);

// Reads the evidence of one process from /proc (`procRoot`). Launch traces
// that children inherit count only for the process they were made for: the
// launched-desktop-file variable only with its own pid, the app scope only
// for the process that heads it (its parent is in another cgroup), and a
// launcher's sandbox id not at all, so a game a launcher started is not
// taken for the launcher.
IdentityEvidence gatherEvidence(const std::string& procRoot, int32_t pid, const WindowHints& hints);

// The whole application record: id, label (desktop entry's name, else the
// window class, else the command name) and the game evidence (the desktop
// entry's categories; the executable's and the program's paths). None as
// for resolveIdentity.
std::optional<RunningApp> describeApp(int32_t pid, const IdentityEvidence& evidence,
                                      const DesktopIndex& desktop);

}  // namespace app::detect::sys
