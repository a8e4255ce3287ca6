#include "frame/mpi_stubs.hpp"

namespace tovik {

void mpi_init(int& ierror) { ierror = 0; }
void mpi_finalize(int& ierror) { ierror = 0; }
void mpi_comm_size(int /*comm*/, int& size, int& ierror) {
  size = 1;
  ierror = 0;
}
void mpi_comm_rank(int /*comm*/, int& rank, int& ierror) {
  rank = 0;
  ierror = 0;
}
void mpi_bcast(void* /*buffer*/, int /*count*/, int /*datatype*/, int /*root*/, int /*comm*/, int& ierror) {
  ierror = 0;
}
void mpi_allreduce(const void* /*sendbuf*/, void* /*recvbuf*/, int /*count*/, int /*datatype*/, int /*op*/,
                   int /*comm*/, int& ierror) {
  ierror = 0;
}
// A lone process never sends; the operation leaves even its error code alone.
void mpi_send(const void* /*buf*/, int /*count*/, int /*datatype*/, int /*dest*/, int /*tag*/, int /*comm*/,
              int& /*ierror*/) {}
void mpi_recv(void* /*buf*/, int /*count*/, int /*datatype*/, int /*source*/, int /*tag*/, int /*comm*/,
              int* /*status*/, int& ierror) {
  ierror = 0;
}
void mpi_abort(int /*comm*/, int /*errorcode*/, int& ierror) { ierror = 0; }

}  // namespace tovik
