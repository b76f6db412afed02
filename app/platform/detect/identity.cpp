/*
 * Decides which application a process belongs to, using its /proc files and the hints from its
 * window. gatherEvidence collects the facts, resolveIdentity picks the strongest one as the id,
 * and describeApp adds a label and the game flag from the desktop index. Package ids rank first,
 * then Steam, desktop ids and the window class; the executable comes last, and for an interpreter
 * the program it runs is used instead. A file that cannot be read leaves its field empty, so a
 * process ending midway yields weaker evidence and not an error.
 */
#include "platform/detect/identity.h"

#include <algorithm>
#include <array>

#include "core/detect/app_tables.h"
#include "platform/detect/proc_files.h"

namespace app::detect::sys {
namespace {

// Trailing slashes are dropped first, so "/a/b/" gives "b". The result is a view into the argument
// and must not outlive it.
std::string_view lastComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes systemd's \xHH escapes: in "my\x2dapp" the digits give 2 * 16 + 13 = 45, a dash. An
// incomplete or non-hex sequence is copied unchanged.
std::string unescapeUnit(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hexValue(s[i + 2]) >= 0 &&
        hexValue(s[i + 3]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 2]) * 16 + hexValue(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The basename of a path written with '/' or '\'.
std::string_view programBasename(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The length test rules out a bare ".exe"; the ending is compared without regard to case.
bool endsWithExe(std::string_view arg) {
  return arg.size() > 4 && lowercase(arg.substr(arg.size() - 4)) == ".exe";
}

// Everything from `from` to the end must be digits or dots, with at least one character:
// "python3.11" passes from 8 on "11", "python3.11-config" does not.
bool startsWithDigits(std::string_view s, size_t from) {
  return from < s.size() && std::all_of(s.begin() + static_cast<long>(from), s.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

enum class Runtime { none, wine, mono, java, python, node };

Runtime runtimeOf(std::string_view exe) {
  static constexpr std::array<std::string_view, 4> kWine = {"wine", "wine64", "wine-preloader",
                                                            "wine64-preloader"};
  if (std::find(kWine.begin(), kWine.end(), exe) != kWine.end()) return Runtime::wine;
  if (exe == "mono" || exe == "mono-sgen") return Runtime::mono;
  if (exe == "java") return Runtime::java;
  if (exe == "python" || exe == "python2" || exe == "python3" ||
      (exe.starts_with("python3.") && startsWithDigits(exe, 8))) {
    return Runtime::python;
  }
  if (exe == "node" || exe == "nodejs" || exe == "electron" ||
      (exe.starts_with("electron") && startsWithDigits(exe, 8))) {
    return Runtime::node;
  }
  return Runtime::none;
}

// The first argument that is not one of the runtime's own options. Options
// in `withValue` take the next argument; those in `inlineCode` (code on the
// command line) leave nothing stable to name; the value of one in
// `programOptions` is the program.
std::optional<std::string> firstOperand(const std::vector<std::string>& args,
                                        std::initializer_list<std::string_view> withValue,
                                        std::initializer_list<std::string_view> inlineCode,
                                        std::initializer_list<std::string_view> programOptions) {
  auto listed = [](std::initializer_list<std::string_view> list, std::string_view a) {
    return std::find(list.begin(), list.end(), a) != list.end();
  };
  // Starts at 1 because the first argument is the runtime itself. For "java -cp lib.jar -Xmx1g
  // Main", -cp skips lib.jar, -Xmx1g is passed over as an unlisted option, and Main is returned.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty()) continue;
    // After "--" the next argument is the program even if it begins with a dash.
    if (a == "--") return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
    if (a.front() != '-') return a;
    if (listed(programOptions, a)) {
      return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
    }
    if (listed(inlineCode, a)) return std::nullopt;
    if (listed(withValue, a)) ++i;
  }
  return std::nullopt;
}

std::optional<std::string> javaProgram(const std::vector<std::string>& args) {
  auto program = firstOperand(args,
                              {"-cp", "-classpath", "--class-path", "-p", "--module-path",
                               "--add-modules", "--add-opens", "--add-exports", "--add-reads",
                               "--upgrade-module-path"},
                              {}, {"-jar", "-m", "--module"});
  // "module/class" names the class.
  if (program && !program->ends_with(".jar")) {
    // "my.mod/com.x.Main" becomes "com.x.Main". Jar paths are excluded above, since their slashes
    // separate folders.
    if (size_t slash = program->find('/'); slash != std::string::npos) {
      *program = program->substr(slash + 1);
    }
  }
  return program;
}

// Code given with -c has no name to report, while "-m http.server" yields "http.server".
std::optional<std::string> pythonProgram(const std::vector<std::string>& args) {
  return firstOperand(args, {"-W", "-X", "--check-hash-based-pycs"}, {"-c"}, {"-m"});
}

std::optional<std::string> nodeProgram(const std::vector<std::string>& args) {
  auto program = firstOperand(args, {"-r", "--require", "--loader", "--import", "--inspect-port"},
                              {"-e", "--eval", "-p", "--print"}, {});
  if (!program) return std::nullopt;
  // A view into `program`, which stays unchanged until the result is copied out at the end.
  std::string_view path = *program;
  // An Electron application is named by its folder, not by "app.asar".
  for (std::string_view tail : {"/resources/app.asar", "/resources/app", "/app.asar"}) {
    // The longest tail is tried first: "/opt/chat/resources/app.asar" becomes "/opt/chat", where
    // the short "/app.asar" would have left "/opt/chat/resources".
    if (path.ends_with(tail)) {
      path.remove_suffix(tail.size());
      break;
    }
  }
  return std::string(path);
}

}  // namespace

// Reads the unit name of a desktop launch: "app-gnome-org.gnome.Maps-1234.scope" gives launcher
// "gnome" and id "org.gnome.Maps". Names that are neither a scope nor a service give nothing.
std::optional<AppUnit> appUnitOf(std::string_view cgroupPath) {
  std::string_view unit = lastComponent(cgroupPath);
  if (!unit.starts_with("app-")) return std::nullopt;
  unit.remove_prefix(4);
  if (unit.ends_with(".scope")) {
    unit.remove_suffix(6);
    const size_t dash = unit.rfind('-');  // the random part
    if (dash == std::string_view::npos) return std::nullopt;
    unit = unit.substr(0, dash);
  } else if (unit.ends_with(".service")) {
    unit.remove_suffix(8);
    if (size_t at = unit.find('@'); at != std::string_view::npos) unit = unit.substr(0, at);
  } else {
    return std::nullopt;
  }
  if (unit.empty()) return std::nullopt;
  AppUnit out;
  // The id escapes its dashes; a bare dash parts the launcher from it.
  if (size_t dash = unit.find('-'); dash != std::string_view::npos) {
    // Split before unescaping; the other way round, dashes decoded from the id would be taken for
    // the separator.
    out.launcher = unescapeUnit(unit.substr(0, dash));
    out.id = unescapeUnit(unit.substr(dash + 1));
  } else {
    out.id = unescapeUnit(unit);
  }
  if (out.id.empty()) return std::nullopt;
  return out;
}

// "snap.zoom-client.zoom.scope" gives "zoom-client", the part between the first two dots; an empty
// part is refused.
std::string snapNameOf(std::string_view cgroupPath) {
  const std::string_view unit = lastComponent(cgroupPath);
  if (!unit.starts_with("snap.")) return {};
  const std::string_view rest = unit.substr(5);
  const size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(rest.substr(0, dot));
}

// Accepts a path, a file name or a bare id: "/usr/share/applications/foo.desktop" and "foo" both
// give "foo". Empty input stays empty.
std::string desktopIdOf(std::string_view fileOrId) {
  std::string_view name = lastComponent(fileOrId);
  if (name.ends_with(".desktop")) name.remove_suffix(8);
  return std::string(name);
}

bool isGenericRuntime(std::string_view executable) { return runtimeOf(executable) != Runtime::none; }

std::optional<std::string> runtimeProgram(std::string_view executable,
                                          const std::vector<std::string>& args) {
  switch (runtimeOf(executable)) {
    case Runtime::wine:
    case Runtime::mono:
      // Wine's loader rewrites its arguments to the Windows path, so the
      // first argument may be the program itself.
      for (const auto& a : args) {
        // Every argument is tried, starting with the first, and the first one ending in .exe wins.
        if (endsWithExe(a)) return a;
      }
      return std::nullopt;
    case Runtime::java:
      return javaProgram(args);
    case Runtime::python:
      return pythonProgram(args);
    case Runtime::node:
      return nodeProgram(args);
    case Runtime::none:
      break;
  }
  return std::nullopt;
}

// The first source that offers an id wins, so the order of the tests is the ranking. A Flatpak or
// snap id that isLauncher() accepts is passed over, which lets later evidence name what runs
// inside it.
std::optional<Identity> resolveIdentity(const IdentityEvidence& ev) {
  if (!ev.flatpakId.empty() && !isLauncher(lowercase(ev.flatpakId))) {
    return Identity{ev.flatpakId, IdentitySource::flatpak, {}};
  }
  if (!ev.snapName.empty() && !isLauncher(lowercase("snap." + ev.snapName))) {
    return Identity{"snap." + ev.snapName, IdentitySource::snap, {}};
  }
  // "0" is treated as no app id.
  if (!ev.steamAppId.empty() && ev.steamAppId != "0") {
    return Identity{"steam:" + ev.steamAppId, IdentitySource::steam, {}};
  }
  for (const auto& d : ev.desktopIds) {
    if (!d.empty()) return Identity{d, IdentitySource::desktopEntry, {}};
  }
  if (!ev.wmClass.empty()) return Identity{ev.wmClass, IdentitySource::windowClass, {}};
  if (ev.executable.empty()) return std::nullopt;
  if (!isGenericRuntime(ev.executable)) {
    return Identity{ev.executable, IdentitySource::executable, {}};
  }
  auto program = runtimeProgram(ev.executable, ev.arguments);
  if (!program || program->empty()) return std::nullopt;
  std::string path = *program;
  // The path is stored with forward slashes only, while the id is cut from the original:
  // "C:\Games\Foo\foo.exe" gives id "foo.exe" and path "C:/Games/Foo/foo.exe".
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string id(programBasename(*program));
  // A program path that ends in a slash has no base name and so gives no identity.
  if (id.empty()) return std::nullopt;
  return Identity{std::move(id), IdentitySource::program, std::move(path)};
}

IdentityEvidence gatherEvidence(const std::string& procRoot, int32_t pid, const WindowHints& hints) {
  IdentityEvidence ev;
  const std::string dir = procRoot + "/" + std::to_string(pid);
  const std::string environ = readWholeFile(dir + "/environ").value_or("");
  const std::string cgroup = cgroupPath(readWholeFile(dir + "/cgroup").value_or(""));
  const auto stat = readWholeFile(dir + "/stat");
  const auto fields = stat ? parseStat(*stat) : std::nullopt;
  if (fields) ev.comm = fields->comm;

  // Flatpak: the sandbox's info file, its variable, its scope.
  if (auto info = readWholeFile(dir + "/root/.flatpak-info")) ev.flatpakId = flatpakInfoName(*info);
  // Each Flatpak source is asked only if the one before it gave nothing.
  if (ev.flatpakId.empty()) ev.flatpakId = environValue(environ, "FLATPAK_ID").value_or("");
  const auto unit = appUnitOf(cgroup);
  if (ev.flatpakId.empty() && unit && unit->launcher == "flatpak") ev.flatpakId = unit->id;

  ev.snapName = environValue(environ, "SNAP_NAME").value_or("");
  if (ev.snapName.empty()) ev.snapName = snapNameOf(cgroup);
  ev.steamAppId = environValue(environ, "SteamAppId").value_or("");

  // The order of these pushes is the order resolveIdentity tries them in. Missing hints are pushed
  // as empty strings, which it skips.
  ev.desktopIds.push_back(desktopIdOf(hints.gtkApplicationId));
  ev.desktopIds.push_back(desktopIdOf(hints.kdeDesktopFile));
  // Child processes inherit the environment, so the desktop file counts only when the pid stored
  // beside it is this process's own.
  if (environValue(environ, "GIO_LAUNCHED_DESKTOP_FILE_PID") == std::to_string(pid)) {
    ev.desktopIds.push_back(desktopIdOf(environValue(environ, "GIO_LAUNCHED_DESKTOP_FILE").value_or("")));
  }
  // A child normally stays in its parent's cgroup, so the unit names this process only if the
  // parent is in a different one. Otherwise a program started from a terminal would be taken for
  // the terminal. An unreadable parent cgroup counts as different.
  if (unit && unit->launcher != "flatpak" && fields) {
    const std::string parentCgroup =
        cgroupPath(readWholeFile(procRoot + "/" + std::to_string(fields->ppid) + "/cgroup").value_or(""));
    if (parentCgroup != cgroup) ev.desktopIds.push_back(desktopIdOf(unit->id));
  }

  static constexpr std::string_view kJavaToolkit = "sun-awt-X11-";
  // These classes are set by the Java toolkit and not by the application; leaving the class empty
  // lets the jar or main class name it.
  if (!hints.wmClass.starts_with(kJavaToolkit) && hints.wmClass != "java-lang-Thread") {
    ev.wmClass = hints.wmClass;
  }

  if (auto exe = readLink(dir + "/exe")) {
    // Linux appends this to the link once the file is removed or replaced, as an update does;
    // cutting it keeps the id the same for the running process.
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe->ends_with(kDeleted)) exe->resize(exe->size() - kDeleted.size());
    ev.executablePath = *exe;
    ev.executable = std::string(lastComponent(*exe));
  } else {
    // The link can be unreadable, for instance for another user's process. The name from stat then
    // stands in, which Linux cuts to 15 characters, and executablePath stays empty.
    ev.executable = ev.comm;
  }
  // resolveIdentity looks at the arguments only for a runtime, so the command line is not read for
  // other programs.
  if (isGenericRuntime(ev.executable)) {
    ev.arguments = splitCmdline(readWholeFile(dir + "/cmdline").value_or(""));
  }
  return ev;
}

std::optional<RunningApp> describeApp(int32_t pid, const IdentityEvidence& ev,
                                      const DesktopIndex& desktop) {
  auto identity = resolveIdentity(ev);
  if (!identity) return std::nullopt;
  const DesktopEntry* entry = nullptr;
  // The lookup follows the kind of identity: the snap and Steam tables take the bare name and app
  // id from the evidence, because identity->id carries a "snap." or "steam:" prefix.
  switch (identity->source) {
    case IdentitySource::flatpak:
    case IdentitySource::desktopEntry:
      entry = desktop.byId(identity->id);
      break;
    case IdentitySource::snap:
      entry = desktop.bySnap(ev.snapName);
      break;
    case IdentitySource::steam:
      entry = desktop.bySteamApp(ev.steamAppId);
      break;
    case IdentitySource::windowClass:
    case IdentitySource::executable:
    case IdentitySource::program:
      break;
  }
  // The window class is a second chance for every kind of identity, such as a Flatpak whose id has
  // no entry.
  if (!entry && !ev.wmClass.empty()) entry = desktop.byWmClass(ev.wmClass);
  // Last, a window class or executable name may itself be the name of a desktop file. A program
  // run by an interpreter is not tried this way.
  if (!entry && (identity->source == IdentitySource::windowClass ||
                 identity->source == IdentitySource::executable)) {
    entry = desktop.byId(identity->id);
  }

  RunningApp app;
  app.pid = pid;
  app.id = identity->id;
  if (entry && !entry->name.empty()) {
    app.label = entry->name;
  } else if (!ev.wmClass.empty()) {
    app.label = ev.wmClass;
  } else {
    app.label = ev.comm;
  }
  app.desktopSaysGame = entry && entry->game;
  // The executable comes first, then the program an interpreter runs, so a Wine game lists both
  // the loader and its .exe.
  if (!ev.executablePath.empty()) app.paths.push_back(ev.executablePath);
  if (!identity->programPath.empty()) app.paths.push_back(identity->programPath);
  return app;
}

}  // namespace app::detect::sys
