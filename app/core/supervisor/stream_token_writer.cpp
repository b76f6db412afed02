#include "core/supervisor/stream_token_writer.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "util/stream_token.h"

namespace app::supervisor {
namespace {

constexpr size_t kTokenBytes = 24;

std::string hex(const uint8_t* bytes, size_t len, const char* digits) {
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A version-4 UUID's 32 hex digits, upper-case, without hyphens. The kernel
// makes one for us; should even that be unreadable, the clock and the
// process id stand in (this path only runs when getrandom already failed).
std::string uuidDigits() {
  std::ifstream in("/proc/sys/kernel/random/uuid");
  std::string text;
  std::string digits;
  if (in && std::getline(in, text)) {
    for (char c : text) {
      if (c == '-') continue;
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
      digits.push_back(c);
    }
    if (zr::util::is_valid_stream_token(digits) && digits.size() == 32) return digits;
  }
  uint64_t state = static_cast<uint64_t>(
                       std::chrono::system_clock::now().time_since_epoch().count()) ^
                   (static_cast<uint64_t>(::getpid()) << 32);
  uint8_t bytes[16];
  for (int i = 0; i < 2; ++i) {
    uint64_t v = splitmix64(state);
    for (int j = 0; j < 8; ++j) bytes[i * 8 + j] = static_cast<uint8_t>(v >> (8 * j));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return hex(bytes, sizeof bytes, "0123456789ABCDEF");
}

// Writes `token` into a file that must not exist yet (the shared exclusive
// writer: never replaces a file, never leaves a partial one); mode 0600
// afterwards.
bool storeExclusively(const std::filesystem::path& file, const std::string& token) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return false;
  if (zr::util::create_stream_token_file(file, token) != zr::util::TokenFileWrite::kCreated) return false;
  return ::chmod(file.c_str(), 0600) == 0;
}

}  // namespace

bool systemRandomFill(uint8_t* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::getrandom(buf + done, len - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string makeStreamToken(const RandomFill& fill) {
  uint8_t bytes[kTokenBytes];
  if (fill && fill(bytes, kTokenBytes)) return hex(bytes, kTokenBytes, "0123456789abcdef");
  return uuidDigits();
}

std::string loadOrCreateStreamToken(const std::filesystem::path& file, const RandomFill& fill) {
  if (auto existing = zr::util::read_stream_token(file)) return *existing;
  std::error_code ec;
  std::filesystem::remove(file, ec);
  std::string token = makeStreamToken(fill);
  bool stored = storeExclusively(file, token);
  // The UUID fallback is upper-case on disk; the value used is lower-case,
  // as the service's reader makes it.
  for (char& c : token) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (stored) return token;
  if (auto winner = zr::util::read_stream_token(file)) return *winner;
  return token;
}

}  // namespace app::supervisor
