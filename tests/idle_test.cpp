// An idle viewer on X11 sleeps on its display connection: over a few
// seconds with nothing to do it uses next to no CPU, and a key still gets
// its answer at once.
#include <string>

#include "display_fixture.h"

namespace {

TEST_F(OnDisplay, AnIdleViewerUsesNextToNoCPU) {
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitForTitle(TITLE)) << title();
  pauseMs(2000);
  uint64_t before = cpuTimeNs(program.pid);
  pauseMs(4000);
  double share = double(cpuTimeNs(program.pid) - before) / 4e9;
  // Drawing without end, or waking to look for events every few
  // milliseconds, costs many times this.
  EXPECT_LT(share, 0.005) << "an idle viewer used " << share * 100 << "% of a core";
  Surface limitOf1 = referencePicture(Picture::smooth, START, referenceKeyLimit(SDLK_1));
  xdo("key 1");
  EXPECT_EQ(waitForWindow(limitOf1.get()), "");
  xdo("key Escape");
  EXPECT_EQ(programStatus(10000), 1);
}

}  // namespace
