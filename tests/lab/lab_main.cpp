// main() of the lab test binaries: when run as root outside a lab, runs
// itself again inside a fresh lab ("zr-lab session"), which is torn down
// whatever happens; listing tests never needs a lab.
#include <filesystem>
#include <string>
#include <vector>

#include "lab.h"

int main(int argc, char** argv) {
  std::vector<std::string> original(argv, argv + argc);
  testing::InitGoogleTest(&argc, argv);
  if (!lab::enterLab(original)) return 1;
  // A short private HOME for whatever the test starts.
  const std::string home = lab::privateHome();
  int rc = RUN_ALL_TESTS();
  if (!home.empty()) std::filesystem::remove_all(home);
  return rc;
}
