// scripts/run refuses a HOME that cannot take what it writes before it
// installs or builds anything, saying what to do: a copy of the script and
// its set-up, in a folder with nothing to build.
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;
using test_support::runProgram;

// Runs scripts/run from a scratch folder once for each unusable HOME in a table. Each run must end
// with status 1, an empty standard output, the exact reason and advice on standard error, and no
// build folder beside scripts. The cases share the one folder, so a build started by one of them
// would fail the later ones too.
TEST(RunScript, RefusesAHomeThatCannotTakeItsFilesBeforeItBuilds) {
    const test_support::TemporaryDirectory dir;
    // The read-only case runs as another user, who must be able to enter this folder to reach the
    // script and the HOME inside it.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directory(dir.path() + "/scripts");
    for (const char* name : {"run", "setup.sh"}) {
        fs::copy_file(std::string(SCRIPTS_FOLDER) + "/" + name, dir.path() + "/scripts/" + name);
    }
    test_support::writeFile(dir.path() + "/file", "");
    fs::create_directory(dir.path() + "/read-only");
    fs::permissions(dir.path() + "/read-only", fs::perms(0555));
    const std::string advice =
        "     bvp_solver writes its profile in a folder under HOME: run with HOME set to a folder you may write (your "
        "home folder, or a fresh one: HOME=\"$(mktemp -d)\" scripts/run)\n";
    const struct {
        // Unset and empty are separate cases: std::nullopt removes the variable from the child's
        // environment, while "" passes it with no value.
        std::optional<std::string> home;
        bool asAnotherUser;
        std::string reason;
    } cases[] = {
        {std::nullopt, false, "the environment variable HOME is not set"},
        {"", false, "the environment variable HOME is empty"},
        {dir.path() + "/absent", false, "HOME names \"" + dir.path() + "/absent\", which does not exist"},
        {dir.path() + "/file", false, "HOME names \"" + dir.path() + "/file\", which is not a folder"},
        {dir.path() + "/read-only", true, "HOME names \"" + dir.path() + "/read-only\", which you may not write"},
    };
    for (const auto& tc : cases) {
        if (tc.asAnotherUser && !test_support::canSwitchUsers()) {
            continue;  // (root may write any folder)
        }
        ProgramRun run;
        run.program = "/bin/bash";
        run.arguments = {dir.path() + "/scripts/run"};
        run.environment["HOME"] = tc.home;
        if (tc.asAnotherUser) {
            // Giving up root's ids matters here: root could write the folder despite its mode
            // 0555, and the script would have nothing to refuse.
            run.userId = 65534;
            run.groupId = 65534;
        }
        const auto result = runProgram(run);
        EXPECT_EQ(result.exitStatus, 1) << tc.reason;
        EXPECT_EQ(result.out, "") << tc.reason;
        EXPECT_EQ(result.err, "run: " + tc.reason + "\n" + advice);
        EXPECT_FALSE(fs::exists(dir.path() + "/build")) << tc.reason << ": nothing built";
    }
}

}  // namespace
