// `decmach-tools similar` on a small class: two submissions that are one
// program renamed and reordered, one near-copy with changed constants, and
// independent programs; read back with python's json.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_tree.h"

namespace decmach::tools {
namespace {

using decmach::testing::ProcessResult;
using decmach::testing::readFile;
using decmach::testing::TempDir;
using decmach::testing::writeFiles;

// The sum example's loop, as one student wrote it...
constexpr const char* kAlice =
    "; sum the input\n"
    "loop:   Load sentinel\n"
    "        Call ReadNumber\n"
    "        Store number\n"
    "        Subtract sentinel\n"
    "        JumpIfZero done\n"
    "        Load total\n"
    "        Add number\n"
    "        Store total\n"
    "        Jump loop\n"
    "done:   Load total\n"
    "        Call PrintNumber\n"
    "        LoadImmediate 10\n"
    "        WriteChar\n"
    "        Halt\n"
    "sentinel: word -2147483648\n"
    "total:  word 0\n"
    "number: word 0\n";

// ...and as another handed it in: labels renamed, comments and layout
// changed, the data moved before the code and reordered.
constexpr const char* kBob =
    "; my own work, honest\n"
    "   Jump begin\n"
    "acc0: word 0 ; running sum\n"
    "n: word 0\n"
    "s: word -2147483648\n"
    "begin: Load s\n"
    "   Call ReadNumber\n"
    "   Store n\n"
    "   Subtract s   ; zero when no number came\n"
    "   JumpIfZero fin\n"
    "   Load acc0\n"
    "   Add n\n"
    "   Store acc0\n"
    "   Jump begin\n"
    "fin: Load acc0\n"
    "   Call PrintNumber\n"
    "   LoadImmediate 10\n"
    "   WriteChar\n"
    "   Halt\n";

// Gives each test its own class folder, built anew in a temporary directory. root_ is initialized
// from tmp_, so tmp_ has to stay declared before it.
class Similar : public ::testing::Test {
 protected:
  // Carol's copy changes two constants and keeps the instructions and their order. The lengths 11
  // and 16 are those of the texts searched for, so they must change along with them. Dave's
  // program lies in a folder of its own and is named after that folder, while README.md must not
  // count as a submission, leaving six.
  void SetUp() override {
    std::string carol = kAlice;  // the same with other constants
    carol.replace(carol.find("-2147483648"), 11, "-999999");
    carol.replace(carol.find("LoadImmediate 10"), 16, "LoadImmediate 32");
    const std::string examples = decmach::testing::sourceDir() + "/examples/";
    writeFiles(root_, {{"class/alice.s", kAlice}, {"class/bob.s", kBob}, {"class/carol.s", carol},
                       {"class/dave/program.s", readFile(examples + "factorial/program.s")},
                       {"class/erin.s", readFile(examples + "reverse/program.s")},
                       {"class/frank.s", readFile(examples + "greeting/program.s")},
                       {"class/README.md", "the class\n"}});
  }
  // Puts the binary and the subcommand before the arguments and runs the command. args is a copy,
  // so the caller's list is unchanged.
  ProcessResult similar(std::vector<std::string> args) const {
    args.insert(args.begin(), {DECMACH_TOOLS_BINARY, "similar"});
    return decmach::testing::runProcess(args);
  }
  TempDir tmp_;
  const std::string root_ = tmp_.path();
};

// Six submissions give 6 * 5 / 2 = 15 pairs. A minimum score of 0 and a top of 100 keep them all
// in the report, so the low scores can be checked as well.
TEST_F(Similar, TheCopiesComeFirstAndTheIndependentProgramsScoreLow) {
  const auto r = similar({"--format", "json", "--min-score", "0", "--top", "100", root_ + "/class"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Scores are keyed by frozenset, so it does not matter which name of a pair comes first. The
  // others are pairs with at least one name outside alice, bob and carol. A failed assert leaves
  // its trace on standard error and cuts the output short, which the comparison below then
  // catches.
  const auto check = decmach::testing::runProcess(
      {"/usr/bin/env", "python3", "-c",
       "import json, sys\n"
       "d = json.load(sys.stdin)\n"
       "assert d['compared'] == 15 and len(d['pairs']) == 15, d['compared']\n"
       "assert [s['name'] for s in d['submissions']] == ['alice.s', 'bob.s', 'carol.s', 'dave', 'erin.s', 'frank.s']\n"
       "score = {frozenset((p['a'], p['b'])): p['score'] for p in d['pairs']}\n"
       "assert [p['score'] for p in d['pairs']] == sorted(score.values(), reverse=True)\n"
       "copy, near = score[frozenset(('alice.s', 'bob.s'))], score[frozenset(('alice.s', 'carol.s'))]\n"
       "others = [s for k, s in score.items() if not k <= {'alice.s', 'bob.s', 'carol.s'}]\n"
       "print(copy >= 0.9, 0.6 <= near < copy, max(others) < 0.5, score[frozenset(('bob.s', 'carol.s'))] >= 0.6)\n"
       "top = d['pairs'][0]\n"
       "s = top['stretches'][0]\n"
       "print(top['a'], top['b'], s['words'], s['a']['first_line'], s['a']['last_line'], s['b']['first_line'])\n"},
      decmach::testing::withInput(r.out));
  EXPECT_EQ(check.out, "True True True True\nalice.s bob.s 14 2 15 6\n") << check.err << r.out;
}

TEST_F(Similar, TheTopPairsShowTheirSharedSourceSideBySide) {
  const auto r = similar({"--top", "2", root_ + "/class"});
  EXPECT_EQ(r.status, 0);
  // The summary counts all 15 pairs though two are shown. The scores here and below are exact to
  // two decimals, so a change to the scoring means new numbers in this test.
  EXPECT_TRUE(r.out.starts_with("6 submissions, 15 pairs; the 2 most alike:\n\n1. 0.97  alice.s  bob.s\n"
                                "  14 words alike: alice.s lines 2-15, bob.s lines 6-19\n"))
      << r.out;
  EXPECT_NE(r.out.find("       2 loop:   Load sentinel                  |    6 begin: Load s\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n2. 0.76  alice.s  carol.s\n"), std::string::npos) << r.out;
  // --min-score leaves out the rest; no pair above it is said as such.
  const auto none = similar({"--min-score", "0.99", root_ + "/class"});
  // The best pair scores 0.97, below the 0.99 asked for, so the summary ends after the count and
  // no list follows.
  EXPECT_EQ(none.out, "6 submissions, 15 pairs\n");
}

TEST_F(Similar, ProgramTextsCompareByAddressAndBrokenOnesAreNotCompared) {
  // Assembling alice.s gives the same program without source lines, to be compared with bob.s in
  // its source form.
  const auto assembled =
      decmach::testing::runProcess({DECMACH_TOOLS_BINARY, "asm", root_ + "/class/alice.s", "-o", root_ + "/alice.txt"});
  ASSERT_EQ(assembled.status, 0) << assembled.err;
  // The broken file is kept out of the class folder and passed by name, so it takes part in this
  // run alone.
  writeFiles(root_, {{"broken.s", "Frobnicate\n"}});
  const auto r = similar({root_ + "/alice.txt", root_ + "/class/bob.s", root_ + "/broken.s"});
  EXPECT_EQ(r.status, 1);  // one could not be compared
  // The file that does not assemble is reported first and then left out of the counts: two
  // submissions remain, which make one pair.
  EXPECT_TRUE(r.out.starts_with("not compared: " + root_ + "/broken.s: does not assemble\n2 submissions, 1 pair;"))
      << r.out;
  // The same 14 words are located by address on one side, 000 to 013, and by line on the other.
  EXPECT_NE(r.out.find("alice.txt addresses 000-013, " + root_ + "/class/bob.s lines 6-19\n"), std::string::npos)
      << r.out;
  // The vector type is spelled out because a loop cannot deduce one from nested braces. The cases
  // are no paths at all, a top of 0, a score too high and one too low, and an unknown format. No
  // a.s is created, so status 2 with the usage text shows that the options are what is refused.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {}, {"--top", "0", "a.s"}, {"--min-score", "2", "a.s"}, {"--min-score", "-0.1", "a.s"},
           {"--format", "xml", "a.s"}}) {
    const auto bad = similar(wrong);
    EXPECT_EQ(bad.status, 2) << bad.err;
    EXPECT_NE(bad.err.find("usage: decmach-tools similar"), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace decmach::tools
