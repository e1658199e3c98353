// A test run once per SIMD target this CPU has: Highway's fixture lets the
// kernels choose among that one target alone, and every test begins by
// making sure they did.
#pragma once

#include <hwy/tests/hwy_gtest.h>

#include "render/kernel.h"

class OnTarget : public hwy::TestWithParamTarget {
 protected:
  void SetUp() override {
    hwy::TestWithParamTarget::SetUp();
    ASSERT_STREQ(simdTargetName(), hwy::TargetName(GetParam()));
  }
};
