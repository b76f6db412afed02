/*
 * Switches starting at login on and off through one desktop-entry file in the autostart folder.
 * Whether it is on is kept only in that file: isEnabled reads it, setEnabled writes or removes it
 * and reads it again, and adoptEntry points an existing entry at the running executable. Reading
 * undoes two layers, string escapes in entryValue and then quoting in splitProgram;
 * desktopExecArgument applies them in the opposite order. Writes go through writeAtomically, and a
 * failure ends up in the system log.
 */
#include "core/live/login_item.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/link/system_log.h"
#include "util/support_dir.h"

namespace app::live {
namespace {

constexpr const char* kToggleFailed = "[Korvanelle] login-item toggle failed: ";

std::string errnoText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// Writes `text` to a new file beside `path` and renames it over `path`, so a
// reader sees the old entry or the whole new one. Empty on success, else
// what failed.
std::string writeAtomically(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::path(path).parent_path();
  fs::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();

  // In the same folder as the target, because rename() cannot cross file systems.
  std::string tmpl = path + ".XXXXXX";
  // mkostemp replaces the X's in place, so it needs a writable buffer that ends in a NUL.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errnoText("cannot write in " + dir.string(), errno);
  const std::string tmp(name.data());

  // The first failure is kept and later steps are skipped, so path still holds the old entry
  // whenever this is not empty.
  std::string failure;
  size_t done = 0;
  while (failure.empty() && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errnoText("cannot write " + tmp, errno);
    else done += static_cast<size_t>(n);
  }
  // mkostemp creates the file readable by its owner alone; fchmod sets 0644 whatever the umask is.
  if (failure.empty() && ::fchmod(fd, 0644) != 0) failure = errnoText("cannot set mode of " + tmp, errno);
  // The data must reach the disk before the name changes, or a crash could leave an empty or cut
  // entry under path.
  if (failure.empty() && ::fsync(fd) != 0) failure = errnoText("cannot flush " + tmp, errno);
  // Runs after a failure too, so the descriptor is not leaked, but its own error counts only if
  // none came before.
  if (::close(fd) != 0 && failure.empty()) failure = errnoText("cannot close " + tmp, errno);
  if (failure.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) {
    failure = errnoText("cannot rename " + tmp + " to " + path, errno);
  }
  if (!failure.empty()) ::unlink(tmp.c_str());
  return failure;
}

}  // namespace

std::string autostartEntryPath(const std::optional<std::string>& xdgConfigHome,
                               const std::string& home) {
  // An empty XDG_CONFIG_HOME counts as unset: with home "/home/u" the entry is
  // "/home/u/.config/autostart/Korvanelle.desktop".
  const std::string base =
      xdgConfigHome && !xdgConfigHome->empty() ? *xdgConfigHome : home + "/.config";
  return base + "/autostart/Korvanelle.desktop";
}

std::string autostartEntryPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  return autostartEntryPath(xdg ? std::optional<std::string>(xdg) : std::nullopt,
                            zr::util::home_dir());
}

namespace {

// The desktop-entry group's value of `wanted` ("Exec"), string escapes
// undone; nothing when absent.
std::optional<std::string> entryValue(const std::string& path, const std::string& wanted) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  bool inEntry = false;
  std::optional<std::string> found;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Any other group header ends the entry, so the Exec line of a desktop action is not taken
      // for the program's.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key != wanted) continue;
    std::string raw = line.substr(eq + 1), value;
    while (!raw.empty() && raw.front() == ' ') raw.erase(0, 1);
    for (size_t i = 0; i < raw.size(); ++i) {
      // A backslash at the very end has nothing to escape and stands for itself.
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        value += raw[i];
        continue;
      }
      switch (raw[++i]) {
        case 's':
          value += ' ';
          break;
        case 'n':
          value += '\n';
          break;
        case 't':
          value += '\t';
          break;
        case 'r':
          value += '\r';
          break;
        case '\\':
          value += '\\';
          break;
        default:
          // An unknown escape keeps its backslash: "\$" stays as it is here, and splitProgram
          // undoes it as part of the quoting.
          value += '\\';
          value += raw[i];
      }
    }
    found = value;
  }
  return found;
}

// The first word of an Exec value (string escapes already undone) and what
// follows it: a quoted word loses its quotes and the escapes of '"', '`',
// '$' and '\'; an unquoted one ends at the first blank. In both, "%%" is a
// literal '%', as desktops read it: an executable under a folder named
// "100%" is not missing.
std::pair<std::string, std::string> splitProgram(const std::string& exec) {
  size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') ++i;
  std::string word;
  // Reads i as it is at each call and needs i < exec.size(), which both loops test first.
  const auto literalPercent = [&] { return exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%'; };
  if (i < exec.size() && exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      // Steps over the backslash or the first '%', and the next line adds what follows: "\$" gives
      // '$', "%%" gives '%'. An escaped quote is passed this way too and does not end the word.
      if ((exec[i] == '\\' && i + 1 < exec.size()) || literalPercent()) ++i;
      word += exec[i];
    }
    if (i < exec.size()) ++i;  // the closing quote
  } else {
    for (; i < exec.size() && exec[i] != ' '; ++i) {
      if (literalPercent()) ++i;
      word += exec[i];
    }
  }
  // The rest keeps its leading blank, so adoptEntry can put it straight after a new program:
  // "/old/app --hidden" gives "/old/app" and " --hidden".
  return {word, exec.substr(i)};
}

// A value's string escapes, as the file holds it.
std::string escapeValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Judges absolute paths only; a bare name is looked up in PATH, so it does not count as missing. A
// file that exists but may not be executed does.
bool programMissing(const std::string& program) {
  return !program.empty() && program.front() == '/' && ::access(program.c_str(), X_OK) != 0;
}

}  // namespace

// Readable, and neither hidden nor switched off by GNOME.
bool entrySwitchedOn(const std::string& path);

// Nothing when the file cannot be read or has no Exec line; an empty Exec value gives an empty
// string.
std::optional<std::string> autostartEntryProgram(const std::string& path) {
  auto exec = entryValue(path, "Exec");
  if (!exec) return std::nullopt;
  return splitProgram(*exec).first;
}

// An entry whose program is gone would start nothing, so it counts as off whatever its switches
// say. Without an Exec line, the switches alone decide.
bool autostartEntryEnabled(const std::string& path) {
  if (auto program = autostartEntryProgram(path); program && programMissing(*program)) return false;
  return entrySwitchedOn(path);
}

bool entrySwitchedOn(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Only the exact lower-case value counts; an entry with neither switch is on.
    if (key == "Hidden" && value == "true") return false;
    // GNOME's session (its Startup Applications, Tweaks) switches an entry
    // off this way and leaves the file in place.
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

// Works in two passes. The path /opt/100%/a$b is first quoted as "/opt/100%%/a\$b", then the
// string escapes double the backslash: "/opt/100%%/a\\$b". splitProgram and entryValue together
// give the path back.
std::string desktopExecArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single '%' would start a field code such as %f.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The value's own escapes apply on top of the quoting.
  std::string out;
  // A backslash in the path ends up as four: the quoting doubled it, and both are doubled again
  // here.
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string autostartEntryText(const std::string& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Korvanelle\n"
         "Exec=" + desktopExecArgument(exe) + "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// Linux adds " (deleted)" to the link's target once the running file has been removed or replaced,
// as an upgrade does. Without the suffix the path names the place where the new file lies:
// "/opt/app (deleted)" becomes "/opt/app".
std::string executableFromProcLink(std::string link) {
  static const std::string kDeleted = " (deleted)";
  if (link.size() > kDeleted.size() &&
      link.compare(link.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    link.resize(link.size() - kDeleted.size());
  }
  return link;
}

std::string runningExecutable() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Empty when the link cannot be read; setEnabled and adoptEntry write no entry for an empty
  // path.
  return ec ? std::string() : executableFromProcLink(p.string());
}

XdgLoginItem::XdgLoginItem() : XdgLoginItem(autostartEntryPath(), runningExecutable()) {}

// Returns the program the entry started before, or nothing if the file was left alone or the write
// failed. An entry is taken over even when its old program still exists; that only changes the log
// line.
std::optional<std::string> XdgLoginItem::adoptEntry() {
  if (exe_.empty() || exe_.front() != '/') return std::nullopt;
  const auto exec = entryValue(path_, "Exec");
  if (!exec) return std::nullopt;
  const auto [program, arguments] = splitProgram(*exec);
  if (program == exe_) return std::nullopt;
  // Switched off (Hidden, or GNOME's own switch): the user's choice stands.
  if (!entrySwitchedOn(path_)) return std::nullopt;
  const bool missing = programMissing(program);
  // The same file with the Exec line of the desktop-entry group replaced.
  std::ifstream in(path_);
  std::string text, line;
  bool inEntry = false, replaced = false;
  while (std::getline(in, line)) {
    // bare serves the comparisons only; line is what gets written, so the other lines keep their
    // '\r'.
    std::string bare = line;
    if (!bare.empty() && bare.back() == '\r') bare.pop_back();
    if (!bare.empty() && bare.front() == '[') inEntry = bare == "[Desktop Entry]";
    const auto eq = bare.find('=');
    std::string key = eq == std::string::npos ? std::string() : bare.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (inEntry && key == "Exec" && !replaced) {
      // entryValue undid the string escapes of the arguments, so they are put back; their quotes
      // and "%%" were never touched. "Exec=/old/app --hidden" becomes "Exec="/new/app" --hidden".
      line = "Exec=" + desktopExecArgument(exe_) + escapeValue(arguments);
      replaced = true;
    }
    text += line + "\n";
  }
  in.close();
  const std::string failure = writeAtomically(path_, text);
  if (!failure.empty()) {
    link::systemLog(kToggleFailed + failure);
    return std::nullopt;
  }
  link::systemLog("[Korvanelle] login item now starts " + exe_ + " (it started " + program +
                  (missing ? ", which no longer exists)" : ")"));
  return program;
}

XdgLoginItem::XdgLoginItem(std::string path, std::string exe)
    : path_(std::move(path)), exe_(std::move(exe)) {}

bool XdgLoginItem::isEnabled() const { return autostartEntryEnabled(path_); }

bool XdgLoginItem::setEnabled(bool wanted) {
  // A file that already gives the wanted state keeps the user's edits. A switched-off entry, or
  // one whose program is missing, counts as disabled, so enabling replaces it whole.
  if (wanted == isEnabled()) return wanted;
  std::string failure;
  if (wanted) {
    if (exe_.empty() || exe_.front() != '/') {
      failure = "the running executable's path is unknown";
    } else {
      failure = writeAtomically(path_, autostartEntryText(exe_));
    }
  } else if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    // ENOENT does not get here: an entry that is already gone is as good as removed.
    failure = errnoText("cannot remove " + path_, errno);
  }
  if (!failure.empty()) link::systemLog(kToggleFailed + failure);
  // Read from the file again, so that after a failure the caller gets the state that holds and not
  // the one it asked for.
  return isEnabled();
}

}  // namespace app::live
