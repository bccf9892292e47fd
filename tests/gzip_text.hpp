// The whole text of a gzip file, for tests that read compressed outputs or
// data: a file that cannot be opened or read fails the test that asked.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <string>

namespace hm::test {

inline std::string gunzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << "cannot open " << path;
  if (file == nullptr) return "";
  std::string text;
  char buffer[1 << 16];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0) << "cannot read " << path;
  EXPECT_EQ(gzclose(file), Z_OK) << path;
  return text;
}

}  // namespace hm::test
