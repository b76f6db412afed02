#include "util/stream_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "util/support_dir.h"
#include "util/utf8.h"

namespace util {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path stream_token_path() { return support_dir() / "stream-token"; }

bool is_valid_stream_token(std::string_view text) {
  if (text.size() < 32) return false;
  for (char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

namespace {

struct FileRead {
  bool exists = false;  // something is there (even if unreadable)
  bool identified = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::optional<std::string> token;
};

FileRead read_token_file(const std::filesystem::path& path) {
  FileRead r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.exists = errno != ENOENT;
    return r;
  }
  r.exists = true;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    r.identified = true;
    r.dev = st.st_dev;
    r.ino = st.st_ino;
  }
  std::string content;
  char buf[4096];
  bool failed = false;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed || !is_valid_utf8(content)) return r;
  std::string_view text = trim(content);
  if (!is_valid_stream_token(text)) return r;
  std::string token(text);
  for (char& c : token) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  r.token = std::move(token);
  return r;
}

}  // namespace

std::optional<std::string> read_access_token(const std::filesystem::path& path) {
  return read_token_file(path).token;
}

std::optional<std::string> new_access_token(const char* random_source) {
  int fd = ::open(random_source, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char bytes[24];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != sizeof bytes) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(48);
  for (unsigned char b : bytes) {
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 0xF]);
  }
  return token;
}

namespace {

// Writes straight into `path`: readers may briefly see an empty file.
TokenFileWrite create_in_place(const std::filesystem::path& path, std::string_view token) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? TokenFileWrite::kExists : TokenFileWrite::kFailed;
  bool ok = write_all(fd, token) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return TokenFileWrite::kFailed;
  }
  return TokenFileWrite::kCreated;
}

}  // namespace

TokenFileWrite create_token_file(const std::filesystem::path& path, std::string_view token) {
  // The digits are written and synced under a private name first and then
  // hard-linked into place. link() fails with EEXIST instead of replacing, so
  // the create stays exclusive, and the file never shows up empty: a racing
  // writer that saw an empty file would take it for an invalid one and
  // delete the winner's token.
  std::string tmp = path.string() + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // O_CREAT|O_EXCL, mode 0600
  if (fd < 0) return create_in_place(path, token);
  bool ok = write_all(fd, token) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  TokenFileWrite result = TokenFileWrite::kFailed;
  if (ok) {
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      result = TokenFileWrite::kCreated;
    } else if (errno == EEXIST) {
      result = TokenFileWrite::kExists;
    } else if (errno == EPERM || errno == EOPNOTSUPP) {
      ::unlink(tmp.c_str());  // a file system without hard links
      return create_in_place(path, token);
    }
  }
  ::unlink(tmp.c_str());
  return result;
}

std::optional<std::string> load_or_create_access_token(const std::filesystem::path& path,
                                                       const char* random_source) {
  FileRead found = read_token_file(path);
  if (found.token) return found.token;

  // Remove only the invalid file we read. A file that was missing, or that
  // has been replaced since, may be another writer's fresh token.
  if (found.exists) {
    struct stat st {};
    bool same = ::lstat(path.c_str(), &st) == 0 && st.st_dev == found.dev && st.st_ino == found.ino;
    if (!found.identified || same) {
      ::unlink(path.c_str());
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::nullopt;

  auto token = new_access_token(random_source);
  if (!token) return std::nullopt;

  switch (create_token_file(path, *token)) {
    case TokenFileWrite::kCreated:
      return token;
    case TokenFileWrite::kFailed:
      return std::nullopt;
    case TokenFileWrite::kExists:
      break;
  }
  // A writer that creates the file before writing its digits (the
  // application may) can leave it briefly empty: give it a moment.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (auto winner = read_access_token(path)) return winner;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return read_access_token(path);
}

std::optional<std::string> load_or_create_access_token() {
  return load_or_create_access_token(stream_token_path());
}

}  // namespace util
