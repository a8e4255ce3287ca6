// The unit tests' entry: every test process gets a scratch folder of its own,
// so tests that ctest runs side by side never share a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovik-test-XXXXXX").string();
  const char* dir = mkdtemp(pattern.data());
  if (dir != nullptr) setenv("TEST_TMPDIR", (std::string(dir) + "/").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  if (dir != nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  return status;
}
