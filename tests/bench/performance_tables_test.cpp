// bench/compare --tables: the tables of docs/performance.md from the data
// stored beside it, running nothing; the note holds exactly what the data
// gives, and the tables of data with known medians are the expected ones.
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::runProgram;

// Runs the script on one folder and hands back its exit status, standard output and standard error
// separately, so that a test can demand exact tables on one stream and silence on the other. A
// non-zero status is left to the caller to judge, since some tests expect 1.
ProgramResult tables(const std::string& folder) {
    ProgramRun run;
    run.program = COMPARE_SCRIPT;
    run.arguments = {"--tables", folder};
    return runProgram(run);
}

// The note's generated blocks: each from its "<!-- bench/compare: NAME -->"
// line to the "<!-- bench/compare: end -->" line that follows, both kept.
std::string blocksOf(const std::string& note) {
    const std::string start = "<!-- bench/compare: ";
    const std::string end = "<!-- bench/compare: end -->";
    std::string blocks;
    bool inside = false;
    for (const std::string& line : test_support::splitLines(note)) {
        // The end line begins with the same prefix as an opening line, so it is ruled out by name:
        // without that, a stray end line outside a block would be copied as a block of its own.
        if (!inside && line.rfind(start, 0) == 0 && line != end) {
            inside = true;
        }
        // The append stands between the two tests on purpose: the opening line has already set the
        // flag and the end line has not yet cleared it, so both markers are kept. Prose between
        // blocks is dropped, and the blocks join with nothing between them.
        if (inside) {
            blocks += line + "\n";
        }
        if (line == end) {
            inside = false;
        }
    }
    // A block whose end line is missing runs on to the end of the note, so the comparison with the
    // script's output then fails on the extra text.
    return blocks;
}

TEST(PerformanceTables, TheNoteHoldsWhatItsStoredDataGive) {
    const auto note = test_support::readFile(std::string(DOCS_FOLDER) + "/performance.md");
    ASSERT_TRUE(note);
    const std::string blocks = blocksOf(*note);
    // Guards the comparison below: a note that had lost its markers would give an empty string,
    // which an empty output would match.
    ASSERT_NE(blocks, "");
    const ProgramResult result = tables(DOCS_FOLDER);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, blocks) << "rewrite docs/performance.md's tables from docs/ (bench/compare 11 docs measures "
                                     "anew; the tables alone are what --tables prints)";
}

TEST(PerformanceTables, AreTheMediansAndRatesOfTheData) {
    const test_support::TemporaryDirectory data;
    // Three solver runs out of order give the middle one, 0.20 s and 3072 KiB = 3 MiB; the floor's
    // even count gives the mean of its two, 0.11 s. The ratio is taken to the floor on the same
    // cores: 0.2 / 0.11 = 1.82 on all, 0.6 / 0.5 = 1.20 on 2.
    test_support::writeFile(data.path() + "/whole_runs.dat",
                            "# program, cores, wall seconds, peak resident KiB\n"
                            "bvp_solver all 0.30 2048\nbvp_solver all 0.10 4096\nbvp_solver all 0.20 3072\n"
                            "floor all 0.10 1024\nfloor all 0.12 1024\n"
                            "bvp_solver 2 0.5 2048\nbvp_solver 2 0.7 2048\nfloor 2 0.4 1024\nfloor 2 0.6 1024\n");
    // These rows come ahead of those from phases.dat in the table. The file may be absent: a later
    // test leaves it out and still expects exit status 0.
    test_support::writeFile(data.path() + "/phases_before.dat", "# earlier\n\"before, 4 cores\" 1 2 3 4 5 15\n");
    // The values show rounding to one decimal in both directions: 0.26 becomes 0.3 and 1.04
    // becomes 1.0.
    test_support::writeFile(data.path() + "/phases.dat", "# medians\n\"all 4 cores\" 0.26 0.5 1.04 2 3 6.8\n");
    // The rows mix units that must all come out in ms: 2500 us is 2.5 ms, 0.0629 s is 62.9 ms.
    // Real and CPU time differ (67 and 60) to show that real time is the one used. A benchmark's
    // size is one more than the order printed, 250 for 249, and with no dense row at 12000 that
    // cell stays empty. The bytes_per_second column is blank, so the rates have to come from the
    // order and the time.
    test_support::writeFile(data.path() + "/inverse_benchmark.csv",
                            "2026-01-01T00:00:00+00:00\n"
                            "name,iterations,real_time,cpu_time,time_unit,bytes_per_second\n"
                            "\"BM_TridiagonalInverse/250/real_time\",100,0.5,0.5,ms,\n"
                            "\"BM_DenseInverse/250/real_time\",10,2500,2500,us,\n"
                            "\"BM_TridiagonalInverse/12000/real_time\",5,67,60,ms,\n"
                            "\"BM_Inv/12000/real_time\",5,0.0629,0.06,s,\n"
                            "\"BM_FreshFill/12000/real_time\",5,29.9,29,ms,\n"
                            "\"BM_WarmFill/12000/real_time\",5,23800,23000,us,\n");
    const ProgramResult result = tables(data.path());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // 11999^2 doubles are 1.15176 GB: 17.2 GB/s in 67 ms.
    EXPECT_EQ(result.out,
              "<!-- bench/compare: whole runs -->\n"
              "| whole run | cores | wall | to the floor | peak resident | runs |\n"
              "|---|---|---|---|---|---|\n"
              "| bvp_solver | all | 0.2 s | 1.82 | 3 MiB | 3 |\n"
              "| floor | all | 0.11 s | 1.00 | 1 MiB | 2 |\n"
              "| bvp_solver | 2 | 0.6 s | 1.20 | 2 MiB | 2 |\n"
              "| floor | 2 | 0.5 s | 1.00 | 1 MiB | 2 |\n"
              "<!-- bench/compare: end -->\n"
              "<!-- bench/compare: phases -->\n"
              "| | resize | Init | Inv | Save | exit | total |\n"
              "|---|---|---|---|---|---|---|\n"
              "| before, 4 cores | 1.0 | 2.0 | 3.0 | 4.0 | 5.0 | 15.0 |\n"
              "| all 4 cores | 0.3 | 0.5 | 1.0 | 2.0 | 3.0 | 6.8 |\n"
              "<!-- bench/compare: end -->\n"
              "<!-- bench/compare: inverse -->\n"
              "| order | tridiagonal route | dense route |\n"
              "|---|---|---|\n"
              "| 249 | 0.5 ms | 2.5 ms |\n"
              "| 11999 | 67 ms |  |\n"
              "<!-- bench/compare: end -->\n"
              "<!-- bench/compare: full size -->\n"
              "| at order 11999 | time | rate |\n"
              "|---|---|---|\n"
              "| the tridiagonal route, product included | 67 ms | 17.2 GB/s |\n"
              "| `Jacobi::Inv` | 62.9 ms | 18.3 GB/s |\n"
              "| a parallel fill of a fresh matrix | 29.9 ms | 38.5 GB/s |\n"
              "| a parallel refill of a matrix in memory | 23.8 ms | 48.4 GB/s |\n"
              "<!-- bench/compare: end -->\n");
}

// The whole of standard error is compared, final newline included, so each complaint must be a
// single line that names the file at fault.
TEST(PerformanceTables, NameTheDataTheyLack) {
    const test_support::TemporaryDirectory empty;
    const ProgramResult result = tables(empty.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "compare: cannot read " + empty.path() + "/whole_runs.dat, which bench/compare writes\n");

    // Data of another form, or without the floor that the ratios need, gives
    // no table: a ratio to nothing would read inf.
    const test_support::TemporaryDirectory data;
    // These two files stay the same through the cases below; only whole_runs.dat changes, and each
    // complaint must name it.
    test_support::writeFile(data.path() + "/phases.dat", "\"all 4 cores\" 1 2 3 4 5 15\n");
    test_support::writeFile(data.path() + "/inverse_benchmark.csv", "\"BM_Inv/12000/real_time\",5,63,60,ms,\n");
    // The first case is well formed but has no floor row to divide by; the last has no row left
    // once its comment is skipped, which is a different complaint from a malformed line.
    const struct {
        const char* runs;
        const char* complaint;
    } cases[] = {
        {"bvp_solver all 0.1 2048\n", "no runs of the floor on all cores"},
        {"garbage line\n", "line 1 is not \"program cores seconds KiB\""},
        {"# only a comment\n", "no runs"},
    };
    for (const auto& tc : cases) {
        test_support::writeFile(data.path() + "/whole_runs.dat", tc.runs);
        const ProgramResult refused = tables(data.path());
        EXPECT_EQ(refused.exitStatus, 1) << tc.complaint;
        EXPECT_EQ(refused.err, "compare: " + data.path() + "/whole_runs.dat: " + tc.complaint + "\n");
    }
}

// One line that is not of its file's form, beside data that are: refused
// in one line that names the file and the line, with no table at all on
// standard output (not even the ones before it).  Each at its edge: a
// number with a letter in it, a fraction of a KiB, five or seven phases
// where six are asked for, a label without its quotes.
TEST(PerformanceTables, RefuseALineJustOffItsFormInOneLineAndPrintNoTable) {
    // The floor row is needed for the baseline to pass: without one on the same cores the script
    // refuses the file for that reason instead.
    const std::string runs = "bvp_solver all 0.3 2048\nfloor all 0.1 1024\n";
    const std::string phases = "\"all 4 cores\" 1 2 3 4 5 15\n";
    const struct {
        const char* file;
        const char* content;
        const char* complaint;
    } cases[] = {
        {"whole_runs.dat", "bvp_solver all 0.3s 2048\nfloor all 0.1 1024\n",
         "line 1 is not \"program cores seconds KiB\""},
        {"whole_runs.dat", "bvp_solver all 0.3 2048\nfloor all 0.1 1024.5\n",
         "line 2 is not \"program cores seconds KiB\""},
        {"whole_runs.dat", "bvp_solver all 0.3 2048 1\nfloor all 0.1 1024\n",
         "line 1 is not \"program cores seconds KiB\""},
        {"phases.dat", "\"all 4 cores\" 1 2 3 4 5\n", "line 1 is not a quoted label and six numbers"},
        {"phases.dat", "# medians\n\"all 4 cores\" 1 2 3 4 5 15 16\n", "line 2 is not a quoted label and six numbers"},
        {"phases.dat", "all 4 cores 1 2 3 4 5 15\n", "line 1 is not a quoted label and six numbers"},
    };
    for (const auto& tc : cases) {
        // A new folder for each case, so that a file spoilt by one case cannot cause the refusal
        // seen in the next.
        const test_support::TemporaryDirectory data;
        test_support::writeFile(data.path() + "/whole_runs.dat", runs);
        test_support::writeFile(data.path() + "/phases.dat", phases);
        test_support::writeFile(data.path() + "/inverse_benchmark.csv",
                                "\"BM_TridiagonalInverse/12000/real_time\",5,67,60,ms,\n");
        // The control run: the same folder is accepted before one file is replaced, so the refusal
        // that follows can only come from the replaced content.
        ASSERT_EQ(tables(data.path()).exitStatus, 0) << "the data beside it are whole";
        test_support::writeFile(data.path() + "/" + tc.file, tc.content);
        const ProgramResult refused = tables(data.path());
        EXPECT_EQ(refused.exitStatus, 1) << tc.content;
        EXPECT_EQ(refused.out, "") << tc.content;
        EXPECT_EQ(refused.err, "compare: " + data.path() + "/" + tc.file + ": " + tc.complaint + "\n") << tc.content;
    }
}

}  // namespace
