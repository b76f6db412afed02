/*
 * Checks number formatting first against fixed expectations, then under a locale that writes a
 * decimal comma. The second part also goes through messages of the supervisor and link code, since
 * those are the lines a user reads.
 */
#include "core/logs/decimal_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/link/convert.h"
#include "core/supervisor/backoff.h"

namespace app::logs {
namespace {

TEST(FixedDecimals, RoundsAsPrintfDoes) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  // Exact ties go to the even digit: 0.25 gives 0.2 and 2.5 gives 2. 0.05 gives 0.1 because the
  // nearest double lies slightly above it.
  const Case cases[] = {
      {0.5, 1, "0.5"},      {30, 1, "30.0"},     {12.345, 1, "12.3"},
      {0.05, 1, "0.1"},     {0.25, 1, "0.2"},    {19.6, 0, "20"},
      {0.4, 0, "0"},        {2.5, 0, "2"},       {-1.25, 1, "-1.2"},
      {1e20, 1, "100000000000000000000.0"},
      {std::numeric_limits<double>::quiet_NaN(), 1, "nan"},
      {-std::numeric_limits<double>::infinity(), 0, "-inf"},
  };
  for (const auto& c : cases) {
    char printed[400];
    // Shown only when a row fails, to compare with what the C library prints.
    std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);
    EXPECT_EQ(fixedDecimals(c.value, c.decimals), c.expected) << printed;
  }
}

// A locale whose decimal separator is a comma, built in a temporary folder
// from a one-category source (localedef ships with the C library).
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("kv-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "src") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                                   "thousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
    // Exits 1 for the categories the source leaves out; what counts is
    // whether the locale takes effect below.
    std::string cmd = "localedef -c -i '" + (dir_ / "src").string() + "' '" +
                      (dir_ / "comma").string() + "' >/dev/null 2>&1";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
    ::setenv("LOCPATH", dir_.c_str(), 1);
    // If the locale could not be built, this call fails and changes nothing; the probe then prints
    // 0.5 and the test is skipped.
    std::setlocale(LC_NUMERIC, "comma");
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    if (std::string(probe) != "0,5") GTEST_SKIP() << "no comma locale could be made";
  }
  // Runs after a skip as well. The locale belongs to the whole process, so later tests would
  // inherit the comma without this.
  void TearDown() override {
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(CommaLocale, LogLinesKeepTheirDecimalPoint) {
  EXPECT_EQ(fixedDecimals(0.5, 1), "0.5");
  EXPECT_EQ(supervisor::restartingMessage(0.5), "restarting daemon in 0.5s");
  EXPECT_EQ(supervisor::exitedMessage(1, 19.6), "daemon exited (status 1) after 20s");
  korvanelle::v1::NetmonEvent recovered;
  recovered.set_kind(korvanelle::v1::NetmonEvent::KIND_RECOVERED);
  // 12,345 ms reads 12.3s; printf would write 12,3s under this locale.
  recovered.set_downtime_ms(12'345);
  EXPECT_EQ(link::netmonEventLine(recovered), "✓ recovered after 12.3s");
}

}  // namespace
}  // namespace app::logs
