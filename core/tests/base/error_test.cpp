/*
 * Checks base::Error and Result. An OS code maps to an error kind and prints as system text plus
 * its number. Contexts print outermost first while message() keeps only the cause. ORVANE_TRY
 * returns a failure early, and with_context prefixes a failure with text.
 */
#include "orvane_core/base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace orvane_core::base {
namespace {

TEST(Error, OsErrorReadsAsSystemTextAndNumber) {
  Error e = Error::os(ENOENT);
  EXPECT_EQ(e.kind(), ErrorKind::NotFound);
  EXPECT_EQ(e.os_code(), ENOENT);
  EXPECT_EQ(e.to_string(), "No such file or directory (os error 2)");
}

TEST(Error, ContextIsShownOutermostFirst) {
  Error e = Error(ErrorKind::Other, "cause").add_context("inner").add_context("outer");
  EXPECT_EQ(e.to_string(), "outer: inner: cause");
  EXPECT_EQ(e.message(), "cause");
}

Result<int> half(int n) {
  if (n % 2) return fail(ErrorKind::InvalidInput, "odd");
  return n / 2;
}

Result<int> quarter(int n) {
  auto h = half(n);
  ORVANE_TRY(h);
  // quarter(6): the first half gives 3, then half(3) fails and gets the context prefix. quarter(3)
  // fails in the first half, so it returns through ORVANE_TRY with no context added.
  return with_context(half(*h), "halving again");
}

TEST(Error, TryPropagatesAndContextWraps) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(3).error().to_string(), "odd");
  EXPECT_EQ(quarter(6).error().to_string(), "halving again: odd");
}

}  // namespace
}  // namespace orvane_core::base
