// The message-passing operations of the build for several processes: each
// one hands its arguments to the MPI library, with the system's stand-in
// values translated, and returns the library's error code in ierror.
//
// The library is told to return its errors rather than end the job, so that
// the callers can report them in their own words. Where a collective
// operation or a send fails the processes can no longer keep in step (the
// others would wait for this one for ever), so the layer reports the code on
// the standard error stream and ends every process at once; the channels
// are flushed after every record, so nothing already listed is lost. A job
// ended so, like any run that ends on an error, has exit status 1.
//
// For the tests of these paths, TOVIK_MPI_FAULT=operation[:rank[:call]]
// makes the named operation (init, comm_size, comm_rank, bcast, allreduce,
// send, recv, finalize) fail on every process, or on the given rank only,
// the first time it is called there, or at its call-th call.
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/format.hpp"
#include "frame/mpi_stubs.hpp"

namespace tovik {
namespace {

// The first failure this process met; at exit it decides between ending in
// order and ending every process.
int first_failure = 0;
// Set once this process has called the library's finalize, whatever it
// returned: from then on the process neither finalises again nor aborts
// (its peers may have finalised, and an abort would wait on them).
bool finalize_called = false;
// The exit status of a job that one process ends.
constexpr int abort_status = 1;

MPI_Comm communicator(int /*comm*/) { return MPI_COMM_WORLD; }

MPI_Datatype datatype_of(int datatype) {
  switch (datatype) {
    case mpi_character:
      return MPI_CHAR;
    case mpi_integer:
      return MPI_INT32_T;
    default:
      return MPI_DOUBLE;
  }
}

MPI_Op operation_of(int /*op*/) { return MPI_SUM; }

int own_rank() {
  int rank = 0;
  return MPI_Comm_rank(MPI_COMM_WORLD, &rank) == MPI_SUCCESS ? rank : 0;
}

// Whether TOVIK_MPI_FAULT names this operation for this process at this
// call; the fault strikes once.
bool injected_fault(std::string_view operation) {
  static bool spent = false;
  static int calls = 0;  // of the named operation
  const char* setting = std::getenv("TOVIK_MPI_FAULT");
  if (spent || setting == nullptr) return false;
  const std::string_view text(setting);
  const std::size_t colon = text.find(':');
  if (text.substr(0, colon) != operation) return false;
  if (colon != std::string_view::npos && operation != "init") {
    const std::string rest(text.substr(colon + 1));
    const std::size_t second = rest.find(':');
    if (std::atoi(rest.substr(0, second).c_str()) != own_rank()) return false;
    if (second != std::string::npos && ++calls < std::atoi(rest.substr(second + 1).c_str())) return false;
  }
  spent = true;
  return true;
}

int recorded(int code) {
  if (code != MPI_SUCCESS && first_failure == 0) first_failure = code;
  return code;
}

int checked(std::string_view operation, int code) { return recorded(injected_fault(operation) ? MPI_ERR_OTHER : code); }

// A failed operation after which this process cannot stay in step.
void lost_step(std::string_view operation, int code) {
  const std::string text = Line().A(" Error in mpi_").A(operation).A(", ierror = ").I(9, code).str();
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, abort_status);
}

// A run that ends without finalising (the version line, refused options, a
// command file that cannot be opened) ends alike on every process and
// finalises here; after a failed operation the others may be waiting for
// this process, so they are ended with it.
void end_at_exit() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (finalized != 0 || finalize_called) return;
  if (first_failure != 0) {
    MPI_Abort(MPI_COMM_WORLD, abort_status);
  } else {
    MPI_Finalize();
  }
}

}  // namespace

void mpi_init(int& ierror) {
  int started = 0;
  MPI_Initialized(&started);
  ierror = started != 0 ? MPI_SUCCESS : MPI_Init(nullptr, nullptr);
  if (ierror == MPI_SUCCESS) {
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    if (started == 0) std::atexit(end_at_exit);
  }
  ierror = checked("init", ierror);
}

// The library is finalised also when the fault is injected, which then
// stands for a finalize that failed on its way out: the process reports it
// and ends with status 1, while its peers end in order.
void mpi_finalize(int& ierror) {
  const bool fault = injected_fault("finalize");  // asks the rank, which it cannot after
  finalize_called = true;
  ierror = MPI_Finalize();
  ierror = recorded(fault ? MPI_ERR_OTHER : ierror);
}

void mpi_comm_size(int comm, int& size, int& ierror) {
  ierror = checked("comm_size", MPI_Comm_size(communicator(comm), &size));
}

void mpi_comm_rank(int comm, int& rank, int& ierror) {
  ierror = checked("comm_rank", MPI_Comm_rank(communicator(comm), &rank));
}

void mpi_bcast(void* buffer, int count, int datatype, int root, int comm, int& ierror) {
  ierror = checked("bcast", MPI_Bcast(buffer, count, datatype_of(datatype), root, communicator(comm)));
  if (ierror != MPI_SUCCESS) lost_step("bcast", ierror);
}

void mpi_allreduce(const void* sendbuf, void* recvbuf, int count, int datatype, int op, int comm, int& ierror) {
  const void* from = sendbuf == recvbuf ? MPI_IN_PLACE : sendbuf;
  ierror = checked("allreduce",
                   MPI_Allreduce(from, recvbuf, count, datatype_of(datatype), operation_of(op), communicator(comm)));
  if (ierror != MPI_SUCCESS) lost_step("allreduce", ierror);
}

void mpi_send(const void* buf, int count, int datatype, int dest, int tag, int comm, int& ierror) {
  ierror = checked("send", MPI_Send(buf, count, datatype_of(datatype), dest, tag, communicator(comm)));
  if (ierror != MPI_SUCCESS) lost_step("send", ierror);
}

// A failed receive is the caller's to report: the message it was matched
// with has left the sender, so the processes stay in step.
void mpi_recv(void* buf, int count, int datatype, int source, int tag, int comm, int* /*status*/, int& ierror) {
  ierror = checked("recv", MPI_Recv(buf, count, datatype_of(datatype), source, tag, communicator(comm),
                                    MPI_STATUS_IGNORE));
}

void mpi_abort(int comm, int errorcode, int& ierror) { ierror = MPI_Abort(communicator(comm), errorcode); }

}  // namespace tovik
