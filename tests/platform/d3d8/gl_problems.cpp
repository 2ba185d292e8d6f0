/*
 * Sends each OpenGL message to the live ExpectOpenGlProblems object, or to a test failure when
 * none exists.
 */
#include "tests/platform/d3d8/gl_problems.h"

#include <gtest/gtest.h>

#include "platform/d3d8/d3d8_test.h"

namespace d3d8_testing {

namespace {
ExpectOpenGlProblems* expecting = nullptr;
}  // namespace

void CollectOpenGlProblem(const char* message) {
  if (expecting != nullptr) {
    expecting->messages_.emplace_back(message);
    return;
  }
  ADD_FAILURE() << message;
}

// Objects must not nest: the inner one's destructor clears the pointer, ending collection for the
// outer.
ExpectOpenGlProblems::ExpectOpenGlProblems() { expecting = this; }
ExpectOpenGlProblems::~ExpectOpenGlProblems() { expecting = nullptr; }

namespace {
// Initialised for its side effect: the comma operator registers the hook, then yields true.
const bool installed = (d3d8test::OnOpenGlProblem(&CollectOpenGlProblem), true);
}  // namespace

}  // namespace d3d8_testing
