// reelhost, reelpack and gameserver as a person runs them: exit statuses, what stdout and stderr say, the
// edit-and-run loop on a game folder, and runs that repeat byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "app/new_game.h"
#include "pack.h"
#include "tests/platform/content/test_util.h"

namespace rh::testing {
namespace {

namespace fs = std::filesystem;
using content::test::readFile;
using content::test::writeFile;

// A status of -1 means there was no normal exit, for instance when a signal ended the run.
struct Outcome {
    int status = -1;
    std::string out, err;
};

class CommandLineTest : public ::testing::Test {
protected:
    // Runs `command` through the shell with stdout and stderr kept apart.
    Outcome sh(const std::string& command) {
        // Every run writes the same two files, and the shell empties them first, so the texts are
        // read into the Outcome before the next run.
        const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
        // The command goes to a shell, so callers may put VAR=value in front. Input from /dev/null
        // gives a tool that reads stdin an end of file instead of a hang. Paths are not quoted, so
        // the folder's name must hold no spaces or shell characters.
        const int rc = std::system((command + " >" + out + " 2>" + err + " </dev/null").c_str());
        // std::system gives a wait status, not the exit code: on Linux an exit with 2 arrives as
        // 512, and WEXITSTATUS takes the 2 out.
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(out), readFile(err)};
    }
    // Writes a starter game and, if `entry` is given, replaces its entry script; an empty `entry`
    // keeps the starter's own. Returns the path for use in a command.
    std::string game(const std::string& name, const std::string& entry = {}) {
        app::writeNewGame(dir / name);
        if (!entry.empty()) writeFile(dir / name / "Assets/Games/SuperRes/Lua/EntryPoint.lua", entry);
        return (dir / name).string();
    }
    // Starts with a space so it can be added straight to a command. Runs given the same name share
    // their data folder.
    std::string data(const std::string& name) { return " --data " + (dir / name).string(); }

    content::test::TempDir dir;
    const std::string reelhost = RH_REELHOST_BIN, reelpack = RH_REELPACK_BIN, gameserver = RH_GAMESERVER_BIN;
};

TEST_F(CommandLineTest, UsageErrorsAndVersions) {
    struct Case {
        std::string command;
        int status;
        std::string err;  // the whole of stderr
    };
    const std::string missing = (dir / "missing").string();
    // Status 2 stands for a command that cannot be understood; runs that start properly and then
    // fail give 1 in the tests below. The misspelt words are what is being tested, so leave them.
    // In "run a b" the complaint is about b, although no folder a was made either.
    const std::vector<Case> cases = {
        {reelhost + " run --frames 5 --seconds 1", 2,
         "reelhost run: --seconds and --frames do not go together (one of them ends the run)\n"},
        {reelhost + " run " + missing, 2,
         "reelhost run: '" + missing + "' is neither a game folder (with reelpack.json) nor a packed site (with catalog.json)\n"},
        {reelhost + " run a b", 2, "reelhost run: unexpected argument 'b'\n"},
        {reelhost + " run --contnet x", 2, "reelhost run: unknown option '--contnet'\n"},
        {reelhost + " frobnicate", 2, "reelhost: unknown command 'frobnicate' (see reelhost --help)\n"},
        {reelpack + " --frames 3 a b", 2, "reelpack: unknown option '--frames'\n"},
        {gameserver + " --port x", 2, "gameserver: --port needs a number, not 'x'\n"},
        {reelhost + " --version", 0, ""},
        {reelpack + " --version", 0, ""},
        {gameserver + " --version", 0, ""},
    };
    for (const auto& c : cases) {
        const Outcome o = sh(c.command);
        EXPECT_EQ(o.status, c.status) << c.command;
        EXPECT_EQ(o.err, c.err) << c.command;
    }
    // The table above compares only stderr, so the version text on stdout is checked here.
    for (const auto& [tool, name] : std::vector<std::pair<std::string, std::string>>{
             {reelhost, "reelhost"}, {reelpack, "reelpack"}, {gameserver, "gameserver"}})
        EXPECT_EQ(sh(tool + " --version").out, name + " 1.0.0\n");
}

TEST_F(CommandLineTest, AWindowWithNoDisplayIsOneLineAndStatusOne) {
    // Unsetting the variables for this one command gives the same result on a desktop as on a
    // build machine. SDL_VIDEODRIVER goes too, because it could choose a driver that needs no
    // display.
    const Outcome o = sh("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + reelhost + " run --window --frames 5" + data("d"));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "reelhost run: --window needs a display: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    EXPECT_EQ(o.out, "");  // nothing ran
}

// `reelhost run DIR` checks and packs the folder and runs it: edit a file, run again, see the change.
TEST_F(CommandLineTest, AGameFolderRunsAsItIsEdited) {
    const std::string dirPath = game("mygame", "print('first version')\n");
    Outcome o = sh(reelhost + " run " + dirPath + " --frames 120" + data("d"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("first version\n"), std::string::npos);

    // Same folder and same data folder as before, so anything stale kept from the first run would
    // show up in the output.
    writeFile(dir / "mygame/Assets/Games/SuperRes/Lua/EntryPoint.lua", "print('second version')\n");
    o = sh(reelhost + " run " + dirPath + " --frames 120" + data("d"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("second version\n"), std::string::npos);
    EXPECT_EQ(o.out.find("first version"), std::string::npos);
    // The packed site in the data folder holds the current bundles only, however often it is packed.
    std::size_t bundles = 0;
    // Adds 1 for each path with the extension .bundle. The folder has been packed twice by now, so
    // a bundle left from the first time would lift the count above 3.
    for (const auto& e : fs::recursive_directory_iterator(dir / "d/content/packed"))
        bundles += e.path().extension() == ".bundle";
    EXPECT_EQ(bundles, 3u);

    writeFile(dir / "mygame/Assets/Games/SuperRes/Lua/EntryPoint.lua", "print('third'\n");
    o = sh(reelhost + " run " + dirPath + " --frames 120" + data("d"));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, dirPath + "/Assets/Games/SuperRes/Lua/EntryPoint.lua:2:1: ')' expected (to close '(' at line 1) near <eof>\n"
                     "reelhost run: 1 problem(s) in " + dirPath + "; not run\n");
    // The check comes before the run, so not even the starting output appears.
    EXPECT_EQ(o.out, "");

    // A fault of reelpack.json is told at its place too.
    const std::string manifest = readFile(dir / "mygame/reelpack.json");
    writeFile(dir / "mygame/reelpack.json", "{\"bundles\": [{\"name\": \"a\", \"paths\": [\"gone\"]}]}");
    o = sh(reelhost + " run " + dirPath + " --frames 10" + data("d"));
    EXPECT_EQ(o.status, 1);
    // Column 38 is the opening quote of "gone" in the one-line manifest.
    EXPECT_EQ(o.err, dirPath + "/reelpack.json:1:38: bundles[0].paths[0]: missing path 'gone'\n");
    // Put back because the pack call below reads this manifest.
    writeFile(dir / "mygame/reelpack.json", manifest);

    // The packed site is a plain folder too: --content takes its path.
    const fs::path packed = dir / "site";
    writeFile(dir / "mygame/Assets/Games/SuperRes/Lua/EntryPoint.lua", "print('from the site')\n");
    reelpack::pack(dir / "mygame", packed);
    // Uses a new data folder, so nothing packed into "d" can stand in for the site.
    o = sh(reelhost + " run --content " + packed.string() + " --frames 120" + data("e"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("from the site\n"), std::string::npos);
}

TEST_F(CommandLineTest, StrictTurnsALoggedErrorIntoStatusOne) {
    // The counter makes the script fail on its fifth update only, so 60 frames log exactly one
    // error, the number the --strict message gives.
    const std::string dirPath = game("g", "local n = 0\nMain:AddUpdate(function() n = n + 1 if n == 5 then error('once') end end)\n");
    struct Case {
        std::string flags;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {{"", 0, ""}, {" --strict", 1, "reelhost run: 1 error(s) were logged (--strict)\n"}};
    for (const auto& c : cases) {
        const Outcome o = sh(reelhost + " run " + dirPath + " --frames 60" + c.flags + data("d"));
        EXPECT_EQ(o.status, c.status) << c.flags;
        EXPECT_EQ(o.err, c.err) << c.flags;
        // The error is logged to stdout with or without the flag; --strict changes only the status
        // and adds the line on stderr.
        EXPECT_NE(o.out.find("error: "), std::string::npos) << c.flags;
    }
    // The counterpart: an unedited starter game passes with --strict, so the flag alone does not
    // cause the 1.
    const Outcome clean = sh(reelhost + " run " + game("h") + " --frames 60 --strict" + data("d"));
    EXPECT_EQ(clean.status, 0) << clean.err;
}

// A game server that refuses every connect: one line on stderr with the address, the rest in the log.
TEST_F(CommandLineTest, AConnectionThatKeepsFailingIsToldOnce) {
    reelpack::pack(std::string(RH_SOURCE_DIR) + "/demo/content", dir / "demo");
    const std::string closed = "127.0.0.1:9";  // discard: nothing listens there on a test machine
    const Outcome o = sh("REELHOST_GAME_SERVER=" + closed + " " + reelhost + " run --content " + (dir / "demo").string() +
                         " --frames 900" + data("d"));
    EXPECT_EQ(o.status, 0);
    // The whole of stderr is compared, so a second line from a later retry within the 900 frames
    // would fail. The status stays 0, as a refused connection does not end the run.
    EXPECT_EQ(o.err, "reelhost: cannot connect to " + closed + ": Connection refused (retrying)\n");
    EXPECT_NE(o.out.find("error: ConnectThreadFunc------------------------Connection refused\n"), std::string::npos);
}

// Same record, same frames: the same stdout, byte for byte.
TEST_F(CommandLineTest, AReplayedSessionPrintsTheSameEveryTime) {
    reelpack::pack(std::string(RH_SOURCE_DIR) + "/demo/content", dir / "demo");
    const std::string command = "REELHOST_AUTOPLAY=1 REELHOST_DEMO_SCREEN=map " + reelhost + " run --content " + (dir / "demo").string() + " --frames 900 --input " +
                                RH_SOURCE_DIR + "/tests/app/demo_session.rec" + data("d");
    const Outcome first = sh(command);
    // The second run has to start from the same empty state; anything the first one stored could
    // change what is printed.
    fs::remove_all(dir / "d");
    const Outcome second = sh(command);
    EXPECT_EQ(first.status, 0) << first.err;
    // Two runs that both broke off early would also print the same, so the session must have got
    // as far as its third spin.
    EXPECT_NE(first.out.find("spin 3: "), std::string::npos) << first.out << first.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(first.out.find("0x"), std::string::npos);  // no address
}

}  // namespace
}  // namespace rh::testing
