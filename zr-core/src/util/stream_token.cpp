#include "util/stream_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "util/support_dir.h"
#include "util/utf8.h"

namespace zr::util {
namespace {

constexpr size_t kMinDigits = 32;

// Byte length of the white-space character that starts `s`, 0 when none.
size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
  if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
      starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
    return 3;
  // U+2000 to U+200A.
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A)
    return 3;
  return 0;
}

// Byte length of the white-space character that ends `s`, 0 when none.
size_t trailing_space(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    // Only a whole character counts: a continuation byte cannot start one.
    if ((static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
    return leading_space(tail) == len ? len : 0;
  }
  return 0;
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

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::filesystem::path stream_token_path() { return support_dir() / "stream-token"; }

std::string_view trim_white_space(std::string_view text) {
  while (size_t n = leading_space(text)) text.remove_prefix(n);
  while (size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

bool is_valid_stream_token(std::string_view trimmed) {
  if (trimmed.size() < kMinDigits) return false;
  for (char c : trimmed) {
    if (!is_hex(c)) return false;
  }
  return true;
}

std::optional<std::string> parse_stream_token(std::string_view content) {
  if (!is_valid_utf8(content)) return std::nullopt;
  std::string_view trimmed = trim_white_space(content);
  if (!is_valid_stream_token(trimmed)) return std::nullopt;
  std::string token(trimmed);
  for (char& c : token) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return token;
}

std::optional<std::string> read_stream_token(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return parse_stream_token(content);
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
  if (failed) return r;
  r.token = parse_stream_token(content);
  return r;
}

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

std::optional<std::string> new_stream_token(const char* random_source) {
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

TokenFileWrite create_stream_token_file(const std::filesystem::path& path, std::string_view token) {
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

std::optional<std::string> load_or_create_stream_token(const std::filesystem::path& path,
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

  auto token = new_stream_token(random_source);
  if (!token) return std::nullopt;

  switch (create_stream_token_file(path, *token)) {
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
    if (auto winner = read_stream_token(path)) return winner;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return read_stream_token(path);
}

}  // namespace zr::util
