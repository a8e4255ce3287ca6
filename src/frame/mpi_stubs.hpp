#pragma once
// The message-passing operations the system calls, in their one-process
// form: one process of rank 0, no data moved. A build for several processes
// links the real operations under the same names instead.

namespace tovik {

inline constexpr int mpi_comm_world = 0;
inline constexpr int mpi_character = 1;
inline constexpr int mpi_integer = 2;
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

}  // namespace tovik
