/*
 * Reads a corpus file whole; one that cannot be opened fails the calling test without stopping it.
 */
#pragma once

// One text of tests/corpus, as bytes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string corpus(const std::string& name)
{
  std::ifstream in(std::string(DENISCOPE_SOURCE_DIR) + "/tests/corpus/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}
