// Every OpenGL error or high-severity message that the HAL's debug output
// reports (debug and sanitizer builds, TORVANE_GL_DEBUG=1) fails the test
// that caused it, unless that test expects it. A test program links
// torvane_gl_problems to have the hook installed before any test runs.
#pragma once

#include <string>
#include <vector>

namespace d3d8_testing {

// While one exists, OpenGL problems are collected instead of failing the test.
class ExpectOpenGlProblems {
 public:
  ExpectOpenGlProblems();
  ~ExpectOpenGlProblems();
  ExpectOpenGlProblems(const ExpectOpenGlProblems&) = delete;
  ExpectOpenGlProblems& operator=(const ExpectOpenGlProblems&) = delete;
  // The messages reported since this was made.
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  friend void CollectOpenGlProblem(const char* message);
  std::vector<std::string> messages_;
};

}  // namespace d3d8_testing
