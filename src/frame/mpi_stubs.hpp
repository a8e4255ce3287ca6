#pragma once
// The message-passing operations the system calls. mpi_stubs.cpp holds their
// one-process form (one process of rank 0, no data moved), which the default
// console program, the host library and the tests link; with TOVIK_MPI the
// console program links mpi_layer.cpp instead, which hands them to the MPI
// library under the same names. The values below stand for the library's
// communicator, datatypes and reduction; the one-process form ignores them.

namespace tovik {

inline constexpr int mpi_comm_world = 0;
inline constexpr int mpi_character = 1;
inline constexpr int mpi_integer = 2;  // a 32-bit integer
inline constexpr int mpi_double_precision = 3;
inline constexpr int mpi_sum = 1;

void mpi_init(int& ierror);
void mpi_finalize(int& ierror);
void mpi_comm_size(int comm, int& size, int& ierror);
void mpi_comm_rank(int comm, int& rank, int& ierror);
void mpi_bcast(void* buffer, int count, int datatype, int root, int comm, int& ierror);
void mpi_allreduce(const void* sendbuf, void* recvbuf, int count, int datatype, int op, int comm, int& ierror);
void mpi_send(const void* buf, int count, int datatype, int dest, int tag, int comm, int& ierror);
void mpi_recv(void* buf, int count, int datatype, int source, int tag, int comm, int* status, int& ierror);
// Ends every process at once, for a process that has to stop where the
// others cannot follow it (they would wait for it in a collective operation
// for ever). The one-process form does nothing: a lone process ends in order.
void mpi_abort(int comm, int errorcode, int& ierror);

}  // namespace tovik
