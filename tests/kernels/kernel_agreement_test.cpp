// A kernel evaluation that runs out of room on one process alone fails on
// every process, and leaves them in step: in the build for several
// processes this runs under mpirun, where a process that skipped the sum of
// the failure flag would hold the others in it for ever (the test's time
// limit ends such a run). With one process, the failing process is that one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "frame/blocks.hpp"
#include "kernels/kernel_frame.hpp"

namespace tovik::kernel {
namespace {

// A kernel of ncase cases of likelihood 1/2 and no parameters, which can be
// told to run out of room on one process: in its set-up, or at its last case.
class RoomKernel : public KeptKernel<RoomKernel> {
 public:
  enum class Fault { none, set_up, last_case };
  explicit RoomKernel(Fault fault) : fault_(fault) {}

  bool set_up() {
    if (fault_ == Fault::set_up && failing_process()) throw std::bad_alloc();
    return true;
  }
  FrameSpec frame_shape() const { return {.m = 0, .trace_allowed = false}; }
  TraceLabel trace_label(std::int32_t) const { return {}; }
  bool evaluate(std::int32_t c) {
    if (fault_ == Fault::last_case && failing_process() && c == a_->ncase(1)) throw std::bad_alloc();
    res_.P = 0.5;
    res_.logextra = 0.0;
    return true;
  }
  CaseResult<double> res_;

 private:
  // The last process: one that is not process 0 when there are several.
  static bool failing_process() { return mpi_info.myrank == std::max(mpi_info.nprocs, 1) - 1; }
  Fault fault_;
};

// The sum over the processes of one from each: their number, when all of
// them are in step.
std::int32_t processes_in_step() {
  std::int32_t one = 1;
  if (mpi_info.nprocs > 1) sum_over_processes(one);
  return one;
}

TEST(KernelAgreement, RoomThatOneProcessLacksFailsTheEvaluationEverywhere) {
  const std::int32_t ncase = 2 * std::max(mpi_info.nprocs, 1) + 1;  // the last process has cases
  const std::vector<std::int32_t> icase(2 * static_cast<std::size_t>(ncase), 1);
  const std::vector<double> y(static_cast<std::size_t>(ncase), 0.0);
  const std::vector<std::int32_t> risk(static_cast<std::size_t>(ncase), 1);
  for (RoomKernel::Fault fault : {RoomKernel::Fault::none, RoomKernel::Fault::set_up, RoomKernel::Fault::last_case}) {
    KernelArgs a;
    a.nobs = ncase;
    a.ncase(1) = ncase;
    a.icase = icase;
    a.y = y;
    a.risk = risk;
    a.ideriv = 1;
    a.iterno = 2;
    RoomKernel k(fault);
    k.bind(a);
    k.run();
    if (fault == RoomKernel::Fault::none) {
      EXPECT_EQ(a.ifail, 0);
      EXPECT_NEAR(a.loglik, ncase * std::log(0.5), 1e-12);
    } else {
      EXPECT_EQ(a.ifail, 1) << "fault " << static_cast<int>(fault);
    }
    EXPECT_EQ(processes_in_step(), std::max(mpi_info.nprocs, 1)) << "fault " << static_cast<int>(fault);
  }
}

}  // namespace
}  // namespace tovik::kernel
