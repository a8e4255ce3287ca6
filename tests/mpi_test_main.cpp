// The entry of unit tests run under mpirun: every process runs every test,
// so that the collective operations and the sends and receives of the code
// under test pair up as they do in a run, and process 0, which holds the
// complete results, reports.
#include <gtest/gtest.h>

#include "frame/blocks.hpp"
#include "frame/mpi_stubs.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int ierror = 0;
  tovik::mpi_init(ierror);
  if (ierror != 0) return 1;
  tovik::mpi_comm_size(tovik::mpi_comm_world, tovik::mpi_info.nprocs, ierror);
  tovik::mpi_comm_rank(tovik::mpi_comm_world, tovik::mpi_info.myrank, ierror);
  const bool reports = tovik::mpi_info.myrank == 0;
  if (!reports) {
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
  }
  const int status = RUN_ALL_TESTS();
  tovik::mpi_finalize(ierror);
  return reports ? status : 0;
}
