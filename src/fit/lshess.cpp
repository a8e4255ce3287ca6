#include "fit/lshess.hpp"

#include <cmath>
#include <string>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"
#include "kernels/kernels.hpp"

namespace tovik {
namespace {

using Kernel = void (*)(KernelArgs&);

enum class ModelType { tri, bore, beq, biv, ord, ore, mlm, uni, dep };

struct KernelPair {
  const char* name;  // of the double-precision kernel
  Kernel plain;
  Kernel accurate;
};

// ===========================================================================
// THE KERNELS OF THIS BUILD. A model type whose entries are null has no
// kernel yet: its fits end with the message of kernel_missing(). A new
// kernel and its twin are added here and nowhere else.
// ===========================================================================
KernelPair kernel_of(ModelType t) {
  switch (t) {
    case ModelType::uni:
      return {"lshuni", &lshuni, &lshuni_acc};
    case ModelType::tri:
      return {"lshtri", &lshtri, &lshtri_acc};
    case ModelType::bore:
      // The output file's channel is flushed after each call (lshess).
      return {"lsbore", &lsbore, &lsbore_acc};
    case ModelType::beq:
      return {"lshbeq", &lshbeq, &lshbeq_acc};
    case ModelType::biv:
      return {"lshbiv", &lshbiv, &lshbiv_acc};
    case ModelType::ord:
      return {"lshord", &lshord, &lshord_acc};
    case ModelType::ore:
      return {"lshore", &lshore, &lshore_acc};
    case ModelType::mlm:
      return {"lshmlm", &lshmlm, &lshmlm_acc};
    case ModelType::dep:
      return {"lshdep", &lshdep, &lshdep_acc};
  }
  return {"", nullptr, nullptr};
}

const char* model_description(ModelType t) {
  switch (t) {
    case ModelType::tri:
      return "TRIVARIATE";
    case ModelType::bore:
      return "BIVARIATE ORDERED";
    case ModelType::beq:
      return "BIVARIATE EQUAL-SCALE";
    case ModelType::biv:
      return "BIVARIATE";
    case ModelType::ord:
      return "ORDERED (NO RANDOM EFFECT)";
    case ModelType::ore:
      return "ORDERED RANDOM-EFFECTS";
    case ModelType::mlm:
      return "THREE-LEVEL";
    case ModelType::dep:
      return "DEPENDENT";
    case ModelType::uni:
      return "UNIVARIATE";
  }
  return "";
}

ModelType model_type(const KernelArgs& a) {
  if (a.itri != 0) return ModelType::tri;
  if (a.ibiv != 0 && a.iord != 0) return ModelType::bore;
  if (a.ibiv != 0 && a.ieqs != 0) return ModelType::beq;
  if (a.ibiv != 0) return ModelType::biv;
  if (a.iord != 0 && a.ifit == 2) return ModelType::ord;
  if (a.iord != 0) return ModelType::ore;
  if (a.ncasev == 2) return ModelType::mlm;
  if (a.idep == 0) return ModelType::uni;
  return ModelType::dep;
}

void kernel_missing(ModelType t) {
  newlin();
  std::string line = "    *** ERROR *** ";
  line += model_description(t);
  line += " MODELS CANNOT BE FITTED IN THIS VERSION";
  wrtlin(line);
  wterse(line);
}

bool all_finite(std::span<const double> v, std::size_t n) {
  if (n > v.size()) n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

// A kernel's range test lets a NaN through; a result that is not a finite
// number is a failed evaluation all the same.
bool results_finite(const KernelArgs& a) {
  if (a.isel == 0 && !std::isfinite(a.loglik)) return false;
  if (a.isel != 0 && !std::isfinite(a.logsel)) return false;
  if (a.ideriv >= 2) {
    if (!all_finite(a.score, static_cast<std::size_t>(a.npar))) return false;
    if (!all_finite(a.hess, static_cast<std::size_t>(a.npack))) return false;
  }
  return true;
}

std::string timing_label(const KernelArgs& a) {
  std::string label = Line().A("FIT iteration ").I(3, a.iterno).str();
  if (a.ideriv == 1) {
    label += ", no derivatives ";
  } else if (a.ideriv == 2) {
    label += ", 1st derivatives";
  } else {
    label += ", 2nd derivatives";
  }
  return label;
}

// The bivariate ordered kernel evaluated without random effects sees one
// point at node 0 with weight 1 in both dimensions. The caller's quadrature
// is never touched: the kernel gets a copy for the call.
void call_one_point(Kernel k, KernelArgs& a) {
  Quad one = *a.quad;
  const Quad* saved_quad = a.quad;
  const Array1<std::int32_t, 3> saved_nmass = a.nmass;
  for (int d = 1; d <= 2; ++d) {
    one.node(d, 1) = 0.0;
    one.weight(d, 1) = 1.0;
    a.nmass(d) = 1;
  }
  a.quad = &one;
  k(a);
  a.quad = saved_quad;
  a.nmass = saved_nmass;
}

}  // namespace

void lshess(KernelArgs& a) {
  const bool timed = chans.timflag != 0 && a.isel == 0 && a.ifit == 0;
  std::int32_t timer = 0;
  if (timed) clock(timing_label(a), timer, 1);

  a.ifail = 0;
  const ModelType type = model_type(a);
  const KernelPair pair = kernel_of(type);
  const bool accurate = !(a.arith == "f");
  const Kernel k = accurate ? pair.accurate : pair.plain;
  if (k == nullptr) {
    kernel_missing(type);
    a.ifail = 1;
  } else {
    if (type == ModelType::bore && a.ifit == 2 && a.quad != nullptr) {
      call_one_point(k, a);
    } else {
      k(a);
    }
    // The bivariate ordered fits are long: what the output file holds so far
    // is kept on disk after each evaluation.
    if (type == ModelType::bore) flush_channel(chans.outunit);
    if (a.ifail == 0 && !results_finite(a)) a.ifail = 1;
    if (a.ifail != 0) {
      a.ifail = 1;
      newlin();
      const char* message = accurate ? "    *** ALGORITHM FAILED"
                                     : "    *** ERROR *** Overflow/Underflow. Use the `ARITHMETIC ACCURATE` command.";
      wrtlin(message);
      wterse(message);
    }
  }

  if (timed) clock("", timer, 2);
}

}  // namespace tovik
