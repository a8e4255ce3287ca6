// FACTOR, TRANSFORM and DELETE on small hand-made data stores: the columns
// they write, the table entries they make or remove, and that a refused
// command leaves the store as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/data_commands.hpp"
#include "frame/blocks.hpp"

namespace {

using namespace tovik;

// A packed data store like the one READ leaves: "cons" in column 1, then the
// given variates. x has exactly maxdat cells, so that AddressSanitizer sees
// any access beyond it.
struct Store {
  // The counts start at zero and grow through add. iread = 1 marks data as read; tests set it to 0
  // to provoke the NO DATA READ refusal.
  std::int32_t nobs = 0, nvars = 0, ncol = 0, maxcol = 0, iread = 1;
  std::vector<double> x;
  std::vector<Name50> name;
  std::vector<std::int32_t> ipos, ilev;
  Name50 yname, rname;
  Array1<Name50, 2> casnam;
  std::int32_t ncasev = 1;
  // The role marks that only DELETE changes.
  std::int32_t ygiven = 0, rgiven = 0, iuni = 1, ibiv = 0, itri = 0;
  Array1<std::int32_t, 2> cgiven{};

  // Needs at least one variate, because the first one sets nobs, and the others must have at least
  // as many values. maxdat must hold one more column than there are variates, for "cons". Cells
  // that no column fills keep -777.
  Store(const std::vector<std::pair<std::string, std::vector<double>>>& variates, std::int64_t maxdat, int maxvar)
      : x(static_cast<std::size_t>(maxdat), -777.0),
        name(static_cast<std::size_t>(maxvar)),
        ipos(static_cast<std::size_t>(maxvar)),
        ilev(static_cast<std::size_t>(maxvar)) {
    // Must come before the first add, which uses nobs both as the number of rows to copy and as
    // the distance between columns.
    nobs = static_cast<std::int32_t>(variates.front().second.size());
    add("cons", std::vector<double>(static_cast<std::size_t>(nobs), 1.0));
    for (const auto& [n, v] : variates) add(n, v);
    // One less than the number of whole columns that fit: 30 cells with 5 rows give 6 - 1 = 5, and
    // 18 cells with 8 rows give 2 - 1 = 1. A store can therefore start with ncol above maxcol.
    maxcol = static_cast<std::int32_t>(maxdat / nobs - 1);
  }
  // Appends a one-column variable without checking for room in x or in the table. The position is
  // ncol + 1 because columns count from 1, and it has to be taken before ncol grows.
  void add(const std::string& n, const std::vector<double>& v) {
    name[static_cast<std::size_t>(nvars)] = n;
    ipos[static_cast<std::size_t>(nvars)] = ncol + 1;
    ilev[static_cast<std::size_t>(nvars)] = 1;
    for (std::int32_t r = 0; r < nobs; ++r) x[static_cast<std::size_t>(ncol * nobs + r)] = v[static_cast<std::size_t>(r)];
    ++nvars;
    ++ncol;
  }

  // This span and the three below it point into the vectors, so a vector must not be resized while
  // a handler works on them.
  Span1<double> xs() { return Span1<double>(x.data(), static_cast<std::int64_t>(x.size())); }
  Span1<Name50> names() { return Span1<Name50>(name.data(), static_cast<std::int64_t>(name.size())); }
  Span1<std::int32_t> pos() { return Span1<std::int32_t>(ipos.data(), static_cast<std::int64_t>(ipos.size())); }
  Span1<std::int32_t> lev() { return Span1<std::int32_t>(ilev.data(), static_cast<std::int64_t>(ilev.size())); }
  // The handlers see this object and not the Store, yet the tests read the new nvars and ncol from
  // the Store afterwards. That works because the counts are bound to the Store's own members, so
  // the Store must outlive the view.
  DataStore view() { return DataStore{xs(), names(), pos(), lev(), nvars, nobs, ncol, maxcol, iread}; }
  ModelRoles roles() { return ModelRoles{yname, ygiven, rname, rgiven, casnam, cgiven, ncasev, iuni, ibiv, itri}; }

  // Counts from 0, unlike ipos, and returns -1 for a name that is not in the table.
  int index(const std::string& n) const {
    for (int i = 0; i < nvars; ++i) {
      if (name[static_cast<std::size_t>(i)] == n) return i;
    }
    return -1;
  }
  // The columns of a variable, first column first.
  std::vector<std::vector<double>> columns(const std::string& n) const {
    const int i = index(n);
    std::vector<std::vector<double>> cols;
    // A missing variable gives no columns, so a comparison with expected values fails instead of
    // reading outside x.
    if (i < 0) return cols;
    for (int c = 0; c < ilev[static_cast<std::size_t>(i)]; ++c) {
      // ipos counts from 1 and the cells from 0: the second column of a factor at position 4 with
      // 5 rows starts at cell (4 - 1 + 1) * 5 = 20.
      const std::size_t first = static_cast<std::size_t>((ipos[static_cast<std::size_t>(i)] - 1 + c) * nobs);
      cols.emplace_back(x.begin() + static_cast<std::ptrdiff_t>(first),
                        x.begin() + static_cast<std::ptrdiff_t>(first) + nobs);
    }
    return cols;
  }
  // What a refused command must not change.
  std::string table() const {
    // Writes the table as variables/columns, then name@position and x with the levels: "3/5:
    // cons@1x1 a@2x1 f3@3x3" is three variables in five columns, the last a factor in columns 3 to
    // 5.
    std::string t = std::to_string(nvars) + "/" + std::to_string(ncol) + ":";
    for (int i = 0; i < nvars; ++i) {
      t += " " + name[static_cast<std::size_t>(i)].str() + "@" + std::to_string(ipos[static_cast<std::size_t>(i)]) +
           "x" + std::to_string(ilev[static_cast<std::size_t>(i)]);
    }
    return t;
  }
  // Stops at column ncol, so cells behind the occupied columns may differ after a refused command
  // without failing a test.
  std::vector<double> used() const { return {x.begin(), x.begin() + static_cast<std::ptrdiff_t>(ncol) * nobs}; }
};

// Fixture for the command handlers. They read their limits from the global data_space, so it is
// saved, set to small values for each test and put back afterwards; otherwise one test's limits
// would leak into the next.
class Handlers : public testing::Test {
 protected:
  void SetUp() override {
    // Has to be copied before the limits below overwrite it.
    saved_ = data_space;
    data_space.maxvar = 20;
    data_space.maxpar = 10;
    begin();
  }
  void TearDown() override { data_space = saved_; }

  // Runs one handler on a command line and returns what it wrote.
  template <class Handler>
  std::string run(const std::string& line, Handler handler) {
    CommandLine comlin(line);
    // Capturing starts after the command line is built, so the returned text is what the handler
    // alone wrote. GoogleTest allows one capture at a time, hence no nesting of run calls.
    testing::internal::CaptureStdout();
    handler(comlin);
    return testing::internal::GetCapturedStdout();
  }
  std::string factor_cmd(Store& s, const std::string& line, std::int32_t& full) {
    return run(line, [&](CommandLine& c) {
      // A fresh view for each command picks up the Store as the previous command left it.
      DataStore store = s.view();
      factor(c, store, full);
    });
  }
  std::string trans_cmd(Store& s, const std::string& line, std::int32_t& full) {
    return run(line, [&](CommandLine& c) {
      DataStore store = s.view();
      // The roles come from the Store's own fields, so a test sets yname, rname or casnam there
      // before it calls this.
      trans(c, store, s.roles(), full);
    });
  }

 private:
  DataSpace saved_;
};

using Columns = std::vector<std::vector<double>>;

TEST_F(Handlers, FactorFromDistinctValuesPutsTheHighestLevelFirst) {
  Store s({{"a", {3, 1, 3, 2}}, {"b", {0.5, -0.0, 0.0, 0.5}}}, 100, 20);
  // Starts at a nonzero value so that the 0 expected below must have been written by the handler.
  std::int32_t full = 9;
  EXPECT_EQ(factor_cmd(s, "factor a fa", full), "");
  EXPECT_EQ(full, 0);
  EXPECT_EQ(s.table(), "4/6: cons@1x1 a@2x1 b@3x1 fa@4x3");
  // The distinct values 1, 2, 3 become levels 1 to 3, stored highest first: column 1 marks the
  // rows with 3, column 2 the row with 2, column 3 the row with 1.
  EXPECT_EQ(s.columns("fa"), (Columns{{1, 0, 1, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}}));
  // -0 and 0 are one level.
  EXPECT_EQ(factor_cmd(s, "factor b fb", full), "");
  EXPECT_EQ(s.columns("fb"), (Columns{{1, 0, 0, 1}, {0, 1, 1, 0}}));
  EXPECT_EQ(s.table(), "5/8: cons@1x1 a@2x1 b@3x1 fa@4x3 fb@7x2");
}

TEST_F(Handlers, FactorFromCutPointsTakesTheLowerBoundIntoTheInterval) {
  Store s({{"v", {5, 10, 19.5, 20, 25, -3}}}, 100, 20);
  std::int32_t full = 0;
  EXPECT_EQ(factor_cmd(s, "factor v fv 10 20", full), "");
  // Cut points 10 and 20 make three levels: below 10, from 10 to under 20, and 20 or more. The
  // value 10 therefore falls in the middle column and 20 in the first, which holds the highest
  // level.
  EXPECT_EQ(s.columns("fv"), (Columns{{0, 0, 0, 1, 1, 0}, {0, 1, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 1}}));
  // One cut point above every value leaves the high level empty.
  EXPECT_EQ(factor_cmd(s, "factor v gv 1e3", full), "");
  // With 1000 as the cut point all six values lie below it. The empty level still gets its column
  // of zeros, since cut points fix the number of levels whatever the data hold.
  EXPECT_EQ(s.columns("gv"), (Columns{{0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}}));
}

TEST_F(Handlers, FactorRefusalsLeaveTheStoreAsItWas) {
  // Too long for the usual one-line message: the expected texts either put it on a line of its own
  // or cut it to 12 characters.
  const std::string long_name(40, 'q');
  struct Case {
    std::string line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"factor", "    *** ERROR *** AT LEAST TWO ARGUMENTS NEEDED\n"},
      {"factor zz f", "    *** ERROR *** VARIABLE DOES NOT EXIST\n"},
      {"factor a", "    *** ERROR *** AT LEAST TWO ARGUMENTS NEEDED\n"},
      {"factor g h", "    *** ERROR *** `g` IS A FACTOR, NOT A VARIABLE\n"},
      {"factor " + long_name + " h",
       "    *** ERROR ***\n" + long_name + "\n IS A FACTOR, NOT A VARIABLE\n"},
      {"factor a 2f", "    *** ERROR *** NAMES MUST NOT START WITH AN INTEGER\n"},
      {"factor a cons", "    *** ERROR *** \"CONS\" IS A PROHIBITED NAME\n"},
      {"factor a b", "    *** ERROR *** FACTOR `b           ` EXISTS AS A VARIABLE\n"},
      {"factor a " + long_name, "    *** ERROR *** `qqqqqqqqqqqq` IS ALREADY A FACTOR\n"
                                "    DELETE it first and then use FACTOR if you must\n"},
      {"factor a fa 1 x", "    *** ERROR *** CUTPOINT IS NOT A REAL NUMBER\n"},
      {"factor a fa 1 1e999", "    *** ERROR *** CUTPOINT IS NOT A REAL NUMBER\n"},
      {"factor a fa 5 5", "    *** ERROR *** CUTPOINTS MUST BE IN ASCENDING ORDER\n"},
      {"factor a fa 5 3", "    *** ERROR *** CUTPOINTS MUST BE IN ASCENDING ORDER\n"},
      // maxpar = 10: nine cut points are the most.
      {"factor a fa 1 2 3 4 5 6 7 8 9 10", "    *** ERROR *** TOO MANY CUTPOINTS\n"},
      {"factor c fc", "    *** ERROR *** TOO MANY FACTOR LEVELS\n    You need to specify some cutpoints\n"},
  };
  for (const auto& c : cases) {
    // The columns serve the cases above: a has two distinct values and factors without trouble,
    // while c has eleven, one more than maxpar = 10, and is refused unless cut points are given.
    Store s({{"a", {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}},
             {"b", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             {"c", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}},
            200, 20);
    std::int32_t full = 0;
    // g and the long name must exist as factors before the tested command, because several cases
    // use them as a source or as a target that is already taken.
    ASSERT_EQ(factor_cmd(s, "factor a g", full), "");
    ASSERT_EQ(factor_cmd(s, "factor a " + long_name, full), "");
    // The snapshots are taken after the two set-up factors, so the comparison covers what the
    // refused command did and nothing else.
    const std::string table = s.table();
    const std::vector<double> used = s.used();
    // A leftover 7 would show that the handler returned without resetting full; a refusal for
    // another reason than a full table must set it to 0.
    full = 7;
    EXPECT_EQ(factor_cmd(s, c.line, full), c.want) << c.line;
    EXPECT_EQ(full, 0) << c.line;
    EXPECT_EQ(s.table(), table) << c.line;
    EXPECT_EQ(s.used(), used) << c.line;
  }
  Store s({{"a", {1, 2}}}, 100, 20);
  s.iread = 0;
  std::int32_t full = 0;
  EXPECT_EQ(factor_cmd(s, "factor a fa", full), "    *** ERROR *** NO DATA READ\n");
  EXPECT_EQ(s.nvars, 2);
}

TEST_F(Handlers, FactorFitsExactlyUpToMaxcol) {
  // maxdat 30 with 5 rows: maxcol 5; cons and a use two columns.
  Store s({{"a", {1, 2, 3, 1, 2}}}, 30, 20);
  ASSERT_EQ(s.maxcol, 5);
  std::int32_t full = 0;
  // Three cut points need four columns, and 2 + 4 = 6 exceeds maxcol = 5. The three distinct
  // values used below need three, and 2 + 3 = 5 just fits.
  EXPECT_EQ(factor_cmd(s, "factor a f4 1 2 3", full),
            "    *** ERROR *** NOT ENOUGH SPACE FOR FACTOR\n"
            "    You had better DELETE some variates or increase the space\n"
            "    (see DISPLAY LIMITS for space used)\n");
  EXPECT_EQ(s.table(), "2/2: cons@1x1 a@2x1");
  EXPECT_EQ(factor_cmd(s, "factor a f3", full), "");
  EXPECT_EQ(s.table(), "3/5: cons@1x1 a@2x1 f3@3x3");
  EXPECT_EQ(s.columns("f3"), (Columns{{0, 0, 1, 0, 0}, {0, 1, 0, 0, 1}, {1, 0, 0, 1, 0}}));
}

TEST_F(Handlers, FactorAndTransformStopAtAFullTableWithoutPassingMaxvar) {
  // The limit equals the length of the name, ipos and ilev vectors, so a fourth entry would lie
  // outside them. cons, a and b already fill the table.
  data_space.maxvar = 3;
  Store s({{"a", {1, 2, 1}}, {"b", {4, 5, 6}}}, 100, 3);
  std::int32_t full = 0;
  EXPECT_EQ(factor_cmd(s, "factor a fa", full), "    *** ERROR *** TOO MANY VARIABLES\n");
  // full = 1 reports the full table to the caller, apart from the printed message; the other
  // refusals tested here leave it at 0.
  EXPECT_EQ(full, 1);
  EXPECT_EQ(s.table(), "3/3: cons@1x1 a@2x1 b@3x1");
  full = 0;
  EXPECT_EQ(trans_cmd(s, "transform c a + b", full), "    *** ERROR *** TOO MANY VARIABLES\n");
  EXPECT_EQ(full, 1);
  EXPECT_EQ(s.table(), "3/3: cons@1x1 a@2x1 b@3x1");
  // A per-row failure is reported as such even when the table is full.
  full = 0;
  Store z({{"a", {1, 0, 1}}, {"b", {4, 5, 6}}}, 100, 3);
  EXPECT_EQ(trans_cmd(z, "transform c log a", full), "    *** ERROR *** VARIATE IS NON-POSITIVE\n");
  EXPECT_EQ(full, 0);
}

// A command that makes variable n, and the values n should have, one for each row of the test's
// Store.
struct FormCase {
  std::string line;
  std::vector<double> want;
};

TEST_F(Handlers, TransformFormsComputeTheirColumn) {
  // The row values are those of a = -1, 0, 2, 0.5 and b = 4, 0.5, 8, 2, set up in the loop. Two
  // cases concern parsing: "- -1" subtracts a negative number, and tokens after a complete
  // operation are ignored.
  const std::vector<FormCase> cases = {
      {"transform n exp a", {std::exp(-1.0), 1.0, std::exp(2.0), std::exp(0.5)}},
      {"transform n log b", {std::log(4.0), std::log(0.5), std::log(8.0), std::log(2.0)}},
      {"transform n a ^ 2", {1, 0, 4, 0.25}},
      {"transform n a ^ 3", {-1, 0, 8, 0.125}},
      {"transform n b ^ 0.5", {2, std::sqrt(0.5), std::sqrt(8.0), std::sqrt(2.0)}},
      {"transform n a ^ 0", {1, 1, 1, 1}},
      {"transform n a * b", {-4, 0, 16, 1}},
      {"transform n a / b", {-0.25, 0, 0.25, 0.25}},
      {"transform n a + b", {3, 0.5, 10, 2.5}},
      {"transform n a - b", {-5, -0.5, -6, -1.5}},
      {"transform n a * 2", {-2, 0, 4, 1}},
      {"transform n a / 4", {-0.25, 0, 0.5, 0.125}},
      {"transform n a + 1.5", {0.5, 1.5, 3.5, 2}},
      {"transform n a - -1", {0, 1, 3, 1.5}},
      {"transform n a + 1 ignored & tokens", {0, 1, 3, 1.5}},
  };
  for (const auto& c : cases) {
    // Built anew for each case, because every command creates n and an existing name is refused.
    Store s({{"a", {-1, 0, 2, 0.5}}, {"b", {4, 0.5, 8, 2}}}, 100, 20);
    std::int32_t full = 0;
    EXPECT_EQ(trans_cmd(s, c.line, full), "") << c.line;
    EXPECT_EQ(s.table(), "4/4: cons@1x1 a@2x1 b@3x1 n@4x1") << c.line;
    const Columns cols = s.columns("n");
    // An assertion that ends the test, since the next line would otherwise index an empty list.
    ASSERT_EQ(cols.size(), 1u) << c.line;
    const std::vector<double>& got = cols[0];
    // Compares within a few units in the last place, as exp, log and powers may round differently
    // from the expected expression.
    for (std::size_t r = 0; r < c.want.size(); ++r) EXPECT_DOUBLE_EQ(got[r], c.want[r]) << c.line << " row " << r;
  }
}

TEST_F(Handlers, PowerOfZeroFollowsTheSignOfTheExponent) {
  Store s({{"a", {0, 2}}}, 100, 20);
  std::int32_t full = 0;
  EXPECT_EQ(trans_cmd(s, "transform p a ^ 2", full), "");
  EXPECT_EQ(s.columns("p"), (Columns{{0, 4}}));
  EXPECT_EQ(trans_cmd(s, "transform q a ^ 0", full), "");
  EXPECT_EQ(s.columns("q"), (Columns{{1, 1}}));
  // The row with 2 would give 0.5, so the refusal comes from the zero alone. After it r must be
  // missing from the table, while p and q stay.
  EXPECT_EQ(trans_cmd(s, "transform r a ^ -1", full), "    *** ERROR *** POWERED VALUES TOO LARGE\n");
  EXPECT_EQ(s.index("r"), -1);
}

TEST_F(Handlers, InteractionsFollowTheFactorColumnOrder) {
  Store s({{"a", {1, 2, 3, 1, 2, 3}}, {"b", {1, 1, 1, 2, 2, 2}}, {"v", {10, 20, 30, 40, 50, 60}}}, 200, 20);
  std::int32_t full = 0;
  ASSERT_EQ(factor_cmd(s, "factor a fa", full), "");
  ASSERT_EQ(factor_cmd(s, "factor b fb", full), "");
  EXPECT_EQ(trans_cmd(s, "transform ab fa * fb", full), "");
  // Four single columns, then 3 + 2 for the factors and 3 * 2 for their interaction make 15
  // columns; ab starts at 10, right after fb.
  EXPECT_EQ(s.table(), "7/15: cons@1x1 a@2x1 b@3x1 v@4x1 fa@5x3 fb@8x2 ab@10x6");
  const Columns fa = s.columns("fa"), fb = s.columns("fb"), ab = s.columns("ab");
  // Level q = (i - 1) * 2 + j in column 7 - q, as a product of the levels'
  // columns (level i of fa in its column 4 - i, level j of fb in 3 - j).
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 2; ++j) {
      const int q = (i - 1) * 2 + j;
      for (int r = 0; r < 6; ++r) {
        // The vectors count from 0, so each index is one less than the column number: i = 1, j = 2
        // gives q = 2 and compares ab[4] with fa[2] * fb[0].
        EXPECT_EQ(ab[static_cast<std::size_t>(6 - q)][static_cast<std::size_t>(r)],
                  fa[static_cast<std::size_t>(3 - i)][static_cast<std::size_t>(r)] *
                      fb[static_cast<std::size_t>(2 - j)][static_cast<std::size_t>(r)]);
      }
    }
  }
  EXPECT_EQ(ab.front(), (std::vector<double>{0, 0, 0, 0, 0, 1}));  // a = 3, b = 2
  EXPECT_EQ(ab.back(), (std::vector<double>{1, 0, 0, 0, 0, 0}));   // a = 1, b = 1

  EXPECT_EQ(trans_cmd(s, "transform va v * fa", full), "");
  // Each column carries v where its level applies and 0 elsewhere. Level 3 comes first, so 30 and
  // 60, the rows with a = 3, stand in the first column.
  EXPECT_EQ(s.columns("va"), (Columns{{0, 0, 30, 0, 0, 60}, {0, 20, 0, 0, 50, 0}, {10, 0, 0, 40, 0, 0}}));
  EXPECT_EQ(trans_cmd(s, "transform av fa * v", full), "");
  // A variate and a factor give the same columns in either order.
  EXPECT_EQ(s.columns("av"), s.columns("va"));
  EXPECT_EQ(s.table(),
            "9/21: cons@1x1 a@2x1 b@3x1 v@4x1 fa@5x3 fb@8x2 ab@10x6 va@16x3 av@19x3");
}

TEST_F(Handlers, TransformRefusalsLeaveTheStoreAsItWas) {
  struct Case {
    std::string line;
    std::string want;
  };
  const std::string e = "    *** ERROR *** ";
  const std::vector<Case> cases = {
      {"transform", e + "NO TRANSFORMED VARIATE GIVEN\n"},
      {"transform 1x a + b", e + "NAMES MUST NOT START WITH AN INTEGER\n"},
      {"transform log a", e + "\"EXP\" AND \"LOG\" ARE PROHIBITED NAMES\n"},
      {"transform b a + 1", e + "TRANSFORMED VARIATE ALREADY EXISTS\n"},
      {"transform n", e + "NO TRANSFORMATION GIVEN\n"},
      {"transform n exp", e + "NO TRANSFORMATION ARGUMENT GIVEN\n"},
      {"transform n exp zz", e + "INVALID FUNCTION ARGUMENT\n"},
      {"transform n log fa", e + "FUNCTIONAL TRANSFORMATIONS OF FACTORS ARE NOT ALLOWED\n"},
      {"transform n exp big", e + "VARIATE LIES OUTSIDE EXPONENTIATION RANGE\n"},
      {"transform n exp tiny", e + "VARIATE LIES OUTSIDE EXPONENTIATION RANGE\n"},
      {"transform n log a", e + "VARIATE IS NON-POSITIVE\n"},
      {"transform n zz + a", e + "INVALID TRANSFORMATION\n"},
      {"transform n a", e + "NO ARITHMETIC OPERATOR GIVEN\n"},
      {"transform n a ** b", e + "INVALID ARITHMETIC OPERATOR\n"},
      {"transform n a x b", e + "INVALID ARITHMETIC OPERATOR\n"},
      {"transform n a +", e + "INCOMPLETE ARITHMETIC OPERATION\n"},
      {"transform n fa ^ 2", e + "POWER TRANSFORMATIONS OF FACTORS ARE NOT ALLOWED\n"},
      {"transform n a ^ b", e + "INVALID POWER TRANSFORMATION\n"},
      {"transform n a ^ 1e999", e + "INVALID POWER TRANSFORMATION\n"},
      {"transform n a ^ 0.5", e + "CANNOT RAISE NEGATIVE VALUES TO NON-INTEGER POWERS\n"},
      {"transform n big ^ 2", e + "POWERED VALUES TOO LARGE\n"},
      {"transform n b ^ -400", e + "POWERED VALUES TOO SMALL\n"},
      {"transform n fa + a", e + "NON-INTERACTION TRANSFORMATIONS OF FACTORS ARE NOT ALLOWED\n"},
      {"transform n a - fa", e + "NON-INTERACTION TRANSFORMATIONS OF FACTORS ARE NOT ALLOWED\n"},
      {"transform n fa * 2", e + "NON-INTERACTION TRANSFORMATIONS OF FACTORS ARE NOT ALLOWED\n"},
      {"transform n a * q", e + "INVALID ARITHMETIC OPERATION\n"},
      {"transform n a / 0", e + "GET REAL MATEY - DIVISION BY ZERO IS NOT ALLOWED\n"},
      {"transform n b / a", e + "DIVISOR VARIATE IS ZERO\n"},
      {"transform n big * big", e + "TRANSFORMED VALUES TOO LARGE\n"},
      {"transform n big / tiny", e + "TRANSFORMED VALUES TOO LARGE\n"},
      {"transform n big * 1e10", e + "TRANSFORMED VALUES TOO LARGE\n"},
      {"transform n y + 1", e + "TRANSFORMATIONS OF THE Y-VARIATE ARE NOT ALLOWED\n"},
      {"transform n exp r", e + "TRANSFORMATIONS OF THE risk-VARIATE ARE NOT ALLOWED\n"},
      {"transform n a * c1", e + "TRANSFORMATIONS OF THE CASE VARIATE ARE NOT ALLOWED\n"},
      {"transform n c2 * fa", e + "TRANSFORMATIONS OF THE CASE VARIATE ARE NOT ALLOWED\n"},
  };
  for (const auto& c : cases) {
    // The values are picked to fail in one row. a has a negative and a zero, for logs, roots and
    // divisors. exp(800) overflows and exp(-800) underflows. 1e300 squared, times 1e10 or divided
    // by 1e-300 exceeds the largest double, near 1.8e308. In b, 8 ^ -400 is 2 ^ -1200, below the
    // smallest double.
    Store s({{"a", {-1, 0, 2}},
             {"b", {4, 0.5, 8}},
             {"big", {800, 1, 1e300}},
             {"tiny", {-800, 1, 1e-300}},
             {"y", {0, 1, 0}},
             {"r", {1, 2, 1}},
             {"c1", {1, 1, 2}},
             {"c2", {1, 2, 3}}},
            200, 20);
    // ygiven, rgiven and cgiven stay 0 in this Store, so the refusals expected for y, r, c1 and c2
    // rest on the names alone.
    s.yname = "y";
    s.rname = "r";
    s.casnam(1) = "c1";
    s.casnam(2) = "c2";
    // With two case levels both names in casnam count; the case that uses c2 depends on it.
    s.ncasev = 2;
    std::int32_t full = 0;
    ASSERT_EQ(factor_cmd(s, "factor b fa", full), "");
    const std::string table = s.table();
    const std::vector<double> used = s.used();
    // Set again after the factor command, which has already written it; the 0 expected below must
    // come from the transform.
    full = 5;
    EXPECT_EQ(trans_cmd(s, c.line, full), c.want) << c.line;
    EXPECT_EQ(full, 0) << c.line;
    EXPECT_EQ(s.table(), table) << c.line;
    EXPECT_EQ(s.used(), used) << c.line;
  }
}

TEST_F(Handlers, TransformNeedsRoomAndData) {
  Store s({{"a", {1, 2}}}, 6, 20);  // maxcol 2 = ncol
  std::int32_t full = 0;
  EXPECT_EQ(trans_cmd(s, "transform n a + 1", full), "    *** ERROR *** NOT ENOUGH SPACE FOR TRANSFORMED VARIATE\n");
  Store f({{"a", {1, 2}}, {"b", {1, 2}}}, 40, 20);
  ASSERT_EQ(factor_cmd(f, "factor a fa", full), "");
  ASSERT_EQ(factor_cmd(f, "factor b fb", full), "");
  EXPECT_EQ(f.ncol, 7);
  // The two factors leave ncol at 7, and two levels times two levels need four columns: 7 + 4 =
  // 11, one too many. maxcol is lowered by hand because the Store's 40 cells would leave room.
  f.maxcol = 10;  // room for three columns, not for four
  EXPECT_EQ(trans_cmd(f, "transform n fa * fb", full),
            "    *** ERROR *** NOT ENOUGH SPACE FOR INTERACTION\n"
            "    You had better DELETE some variates or increase the space\n"
            "    (see DISPLAY LIMITS for space used)\n");
  EXPECT_EQ(f.nvars, 5);
  s.iread = 0;
  EXPECT_EQ(trans_cmd(s, "transform n a + 1", full), "    *** ERROR *** NO DATA READ\n");
}

// DELETE with the settings it clears.
struct Settings {
  // Roles for the DELETE tests, with every role given and a bivariate model, so that a cleared
  // mark is visible. They are kept apart from the Store's own role fields, which delete_cmd does
  // not use.
  Name50 yname = "y", rname = "r";
  std::int32_t ygiven = 1, rgiven = 1, ibiv = 1, itri = 0, iuni = 0, ncasev = 2;
  Array1<Name50, 2> casnam{{Name50("c1"), Name50("c2")}};
  Array1<std::int32_t, 2> cgiven{{1, 1}};
  ModelRoles roles() { return ModelRoles{yname, ygiven, rname, rgiven, casnam, cgiven, ncasev, iuni, ibiv, itri}; }
};

std::string delete_cmd(Store& s, Settings& g, const std::string& line) {
  CommandLine comlin(line);
  testing::internal::CaptureStdout();
  DataStore store = s.view();
  // A named object like store above; what the command clears shows up in g, because the role marks
  // are bound to its members.
  ModelRoles roles = g.roles();
  delete_command(comlin, store, roles);
  return testing::internal::GetCapturedStdout();
}

TEST_F(Handlers, DeleteRemovesAFactorsColumnsAndItsEntry) {
  Store s({{"a", {1, 2, 3}}, {"b", {7, 8, 9}}}, 60, 20);
  std::int32_t full = 0;
  ASSERT_EQ(factor_cmd(s, "factor a fa", full), "");
  ASSERT_EQ(trans_cmd(s, "transform c a * b", full), "");
  // Deleting fa moves c from column 7 to column 4. The copy taken here shows that its values
  // survive the move.
  const Columns c_before = s.columns("c");
  Settings g;
  EXPECT_EQ(delete_cmd(s, g, "delete fa"), "");
  EXPECT_EQ(s.table(), "4/4: cons@1x1 a@2x1 b@3x1 c@4x1");
  EXPECT_EQ(s.columns("c"), c_before);
  // Names are handled from left to right and the command stops at the first unknown one: cons and
  // b are gone, but c, which follows zz, stays. Unlike a refused FACTOR or TRANSFORM, this leaves
  // a changed store.
  EXPECT_EQ(delete_cmd(s, g, "delete cons b zz c"), "    *** ERROR *** VARIATE `zz` DOES NOT EXIST\n");
  EXPECT_EQ(s.table(), "2/2: a@1x1 c@2x1");
  EXPECT_EQ(s.columns("a"), (Columns{{1, 2, 3}}));
  EXPECT_EQ(s.columns("c"), c_before);
  EXPECT_EQ(delete_cmd(s, g, "delete"), "    *** ERROR *** NO NAMES GIVEN\n");
  s.iread = 0;
  EXPECT_EQ(delete_cmd(s, g, "delete a"), "    *** ERROR *** NO DATA READ\n");
  EXPECT_EQ(s.table(), "2/2: a@1x1 c@2x1");
}

TEST_F(Handlers, DeleteClearsTheRolesOfTheDeletedVariables) {
  Store s({{"y", {0, 1}}, {"r", {1, 2}}, {"c1", {1, 2}}, {"c2", {1, 1}}}, 40, 20);
  Settings g;
  // Without its second response the model falls back to univariate: ibiv and itri become 0 and
  // iuni becomes 1, while the response and case marks stay.
  EXPECT_EQ(delete_cmd(s, g, "delete r"), "");
  EXPECT_EQ(g.rgiven, 0);
  EXPECT_EQ(g.ibiv, 0);
  EXPECT_EQ(g.itri, 0);
  EXPECT_EQ(g.iuni, 1);
  EXPECT_EQ(g.ygiven, 1);
  EXPECT_EQ(g.cgiven(1), 1);
  EXPECT_EQ(delete_cmd(s, g, "delete y c2"), "");
  EXPECT_EQ(g.ygiven, 0);
  EXPECT_EQ(g.cgiven(1), 1);
  EXPECT_EQ(g.cgiven(2), 0);
  // With one case level the second mark is out of use. Setting it to 1 by hand shows that deleting
  // c1 clears the first mark and leaves the second alone.
  g.ncasev = 1;
  g.cgiven(2) = 1;
  EXPECT_EQ(delete_cmd(s, g, "delete c1"), "");
  EXPECT_EQ(g.cgiven(1), 0);
  EXPECT_EQ(g.cgiven(2), 1);
  EXPECT_EQ(g.yname, "y");  // the names themselves stay
  EXPECT_EQ(s.table(), "1/1: cons@1x1");
}

TEST_F(Handlers, NearlyFullStoreStaysInsideX) {
  // maxdat 18 with one variate and eight rows: ncol 2 = maxcol + 1, and x
  // has no cell for a column 3.
  std::vector<double> a = {1, 2, 3, 1, 2, 3, 1, 2};
  Store s({{"a", a}}, 18, 20);
  ASSERT_EQ(s.maxcol, 1);
  std::int32_t full = 0;
  EXPECT_EQ(factor_cmd(s, "factor a fa", full),
            "    *** ERROR *** NOT ENOUGH SPACE FOR FACTOR\n"
            "    You had better DELETE some variates or increase the space\n"
            "    (see DISPLAY LIMITS for space used)\n");
  EXPECT_EQ(trans_cmd(s, "transform n a + 1", full), "    *** ERROR *** NOT ENOUGH SPACE FOR TRANSFORMED VARIATE\n");
  Settings g;
  // Deleting needs no spare column: 16 of the 18 cells are in use, and the two left over could not
  // hold a column of eight rows.
  EXPECT_EQ(delete_cmd(s, g, "delete cons"), "");
  EXPECT_EQ(s.table(), "1/1: a@1x1");
  EXPECT_EQ(s.columns("a"), (Columns{a}));
  // Cells 8 to 15 are column 2, now behind the occupied part. They hold the ones of cons, so the
  // deleted column was moved to the end and not overwritten.
  EXPECT_EQ(std::vector<double>(s.x.begin() + 8, s.x.begin() + 16), std::vector<double>(8, 1.0));

  // The same with the store filled to the last cell: 3 columns of 9 rows.
  std::vector<double> b = {4, 4, 5, 5, 4, 4, 5, 5, 4};
  std::vector<double> c = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // cons, b and c take all 27 cells, which makes ncol 3 while maxcol is 27 / 9 - 1 = 2. A touch of
  // a fourth column would leave the vector.
  Store t({{"b", b}, {"c", c}}, 27, 20);
  ASSERT_EQ(t.ncol * t.nobs, 27);
  EXPECT_EQ(delete_cmd(t, g, "delete b"), "");
  EXPECT_EQ(t.table(), "2/2: cons@1x1 c@2x1");
  EXPECT_EQ(t.columns("c"), (Columns{c}));
  EXPECT_EQ(delete_cmd(t, g, "delete cons"), "");
  EXPECT_EQ(t.table(), "1/1: c@1x1");
  EXPECT_EQ(t.columns("c"), (Columns{c}));
  // After two deletions ncol is 1 and maxcol still 2, so there is room for one new column: the
  // freed space can be used again.
  EXPECT_EQ(trans_cmd(t, "transform d c * 2", full), "");
  EXPECT_EQ(t.table(), "2/2: c@1x1 d@2x1");
  EXPECT_EQ(t.columns("d"), (Columns{{2, 4, 6, 8, 10, 12, 14, 16, 18}}));
}

}  // namespace
