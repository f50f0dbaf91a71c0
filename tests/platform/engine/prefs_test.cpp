// Prefs: round trip through the file, types, and files that must read as empty.
#include "platform/engine/prefs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/engine/application.h"
#include "recorder.h"

namespace rh::engine {
namespace {

namespace fs = std::filesystem;

// Points the preferences at a directory of its own for each process and test, and starts each test
// from an empty set.
class PrefsTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("rh_prefs_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        Application::setPersistentDataPath(dir.string());
        // Prefs are static, so without this the values of the previous test would still be in
        // memory.
        Prefs::Reload();
    }
    void TearDown() override { fs::remove_all(dir); }
    void writeFile(const std::string& content) {
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before Reload reads it. A stream creates no directories, so the data directory has to
        // exist by now.
        std::ofstream(Prefs::filePath(), std::ios::binary) << content;
        Prefs::Reload();
    }
};

TEST_F(PrefsTest, RoundTripThroughTheFile) {
    // Used as key and value: spaces, a backslash, a newline, a tab, a carriage return and trailing
    // blanks would all upset a format of lines with fields split by spaces unless they are
    // escaped.
    const std::string tricky = "a b\\c\nd\te\r  ";
    Prefs::SetString("name", "player one");
    Prefs::SetString("http://x/img.png Size", "512*256");
    Prefs::SetString(tricky, tricky);
    Prefs::SetString("empty", "");
    // The smallest int, written as a subtraction because 2147483648 does not fit an int literal.
    Prefs::SetInt("coins", -2147483647 - 1);
    Prefs::SetFloat("volume", 0.1f);
    ASSERT_TRUE(Prefs::Save());
    EXPECT_TRUE(fs::exists(Prefs::filePath()));
    // A save must not leave its temporary file, named after the process id, beside the real one.
    EXPECT_FALSE(fs::exists(Prefs::filePath() + ".tmp" + std::to_string(::getpid())));

    Prefs::Reload();
    EXPECT_EQ(Prefs::GetString("name"), "player one");
    EXPECT_EQ(Prefs::GetString("http://x/img.png Size"), "512*256");
    EXPECT_EQ(Prefs::GetString(tricky), tricky);
    EXPECT_TRUE(Prefs::HasKey("empty"));
    // A stored empty string is a value, so the default is not used.
    EXPECT_EQ(Prefs::GetString("empty", "dflt"), "");
    EXPECT_EQ(Prefs::GetInt("coins"), -2147483647 - 1);
    EXPECT_EQ(Prefs::GetFloat("volume"), 0.1f);  // exact: floats are written with full precision
}

TEST_F(PrefsTest, TypesDefaultsAndDeletion) {
    Prefs::SetInt("n", 3);
    EXPECT_EQ(Prefs::GetString("n", "d"), "d");  // another type reads as the default
    EXPECT_EQ(Prefs::GetFloat("n", 1.5f), 1.5f);
    EXPECT_EQ(Prefs::GetInt("missing", 9), 9);
    // A key holds one value of one type: setting text replaces the int, and reading an int then
    // gives the default.
    Prefs::SetString("n", "now text");
    EXPECT_EQ(Prefs::GetInt("n", -1), -1);
    Prefs::DeleteKey("n");
    EXPECT_FALSE(Prefs::HasKey("n"));
    Prefs::SetInt("a", 1);
    Prefs::DeleteAll();
    EXPECT_FALSE(Prefs::HasKey("a"));
    ASSERT_TRUE(Prefs::Save());
    Prefs::Reload();
    EXPECT_FALSE(Prefs::HasKey("a"));
}

// Lines that do not read are skipped, logged once and kept: the next save writes them back, so no saved
// entry is lost to one bad line.
TEST_F(PrefsTest, BadLinesAreSkippedAndKept) {
    std::string fixture;
    {
        std::ifstream f(RH_SOURCE_DIR "/tests/fixtures/hostile/prefs_bad_line.txt", std::ios::binary);
        fixture.assign(std::istreambuf_iterator<char>(f), {});
    }
    ASSERT_FALSE(fixture.empty());
    Prefs::SetString("k", "v");
    Prefs::SetInt("i", 5);
    ASSERT_TRUE(Prefs::Save());
    // The bytes of a real save with the two entries k and i. Several cases cut it short or append
    // to it, so they follow the format that Save writes.
    std::string good;
    {
        std::ifstream f(Prefs::filePath(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Each case gives the file's content, the keys that must still read, the lines that must
    // survive a save, and the errors logged by one load. In "torn inside a line" the cut falls
    // right after "s k": i is read, the stump is kept, and the missing end line adds no second
    // error. In "text after end" the earlier "end 2" becomes a line that does not read, while x
    // after it does.
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> keys;  // the keys that read
        std::vector<std::string> kept;  // the lines written back as they were
        int errors;
    } cases[] = {
        {"the fixture", fixture, {"name", "coins", "tiny"}, {"f volume 0.5.5"}, 1},
        {"intact", good, {"k", "i"}, {}, 0},
        {"empty file", "", {}, {}, 0},
        {"torn before the end line", good.substr(0, good.rfind("end")), {"k", "i"}, {}, 1},
        {"torn inside a line", good.substr(0, good.find("s k") + 3), {"i"}, {"s k"}, 1},
        {"wrong header", "prefs 2\ni a 1\nend 1\n", {"a"}, {"prefs 2"}, 1},
        {"count mismatch", "reelhost-prefs 1\ni a 1\nend 2\n", {"a"}, {}, 1},
        {"bad int", "reelhost-prefs 1\ni a 1x\ni b 2\nend 2\n", {"b"}, {"i a 1x"}, 1},
        {"int out of range", "reelhost-prefs 1\ni a 99999999999\nend 1\n", {}, {"i a 99999999999"}, 1},
        {"bad escape", "reelhost-prefs 1\ns a b\\q\nend 1\n", {}, {"s a b\\q"}, 1},
        {"unknown tag", "reelhost-prefs 1\nz a 1\ni b 3\nend 2\n", {"b"}, {"z a 1"}, 1},
        {"text after end", good + "s x y\n", {"k", "i", "x"}, {"end 2"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up before the file is loaded, so that the load's errors are counted.
        test::LogCapture logs;
        writeFile(c.content);
        // Goes through the keys of all cases, so a key that reads when it should not is noticed as
        // well.
        for (const char* key : {"k", "i", "a", "b", "x", "name", "coins", "tiny"}) {
            const bool expected = std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end();
            EXPECT_EQ(Prefs::HasKey(key), expected) << key;
        }
        EXPECT_EQ(logs.errors(), c.errors);
        Prefs::SetInt("added", 1);
        ASSERT_TRUE(Prefs::Save());
        std::string saved;
        {
            std::ifstream f(Prefs::filePath(), std::ios::binary);
            saved.assign(std::istreambuf_iterator<char>(f), {});
        }
        // The newline makes sure the kept text ends its line: "s k" must not be found inside a
        // longer entry such as "s k v".
        for (const auto& line : c.kept) EXPECT_NE(saved.find(line + "\n"), std::string::npos) << line;
        Prefs::Reload();
        for (const auto& key : c.keys) EXPECT_TRUE(Prefs::HasKey(key)) << key << " after a save";
        EXPECT_EQ(Prefs::GetInt("added"), 1);
        Prefs::DeleteAll();
    }
    writeFile(fixture);
    EXPECT_EQ(Prefs::GetString("name"), "player one");
    EXPECT_EQ(Prefs::GetInt("coins"), 500);
    EXPECT_FLOAT_EQ(Prefs::GetFloat("tiny"), 1e-40f);  // a denormal reads as itself
    fs::remove(Prefs::filePath());
    Prefs::Reload();
    EXPECT_FALSE(Prefs::HasKey("name"));  // missing file
}

TEST_F(PrefsTest, ChangingTheDataPathReadsThatDirectory) {
    // Saved before the path changes, because setting the path reads the other directory without a
    // Reload and drops what is only in memory.
    Prefs::SetInt("here", 1);
    ASSERT_TRUE(Prefs::Save());
    fs::path other = dir / "other";
    Application::setPersistentDataPath(other.string());
    EXPECT_FALSE(Prefs::HasKey("here"));
    Application::setPersistentDataPath(dir.string());
    EXPECT_EQ(Prefs::GetInt("here"), 1);
}

TEST_F(PrefsTest, SaveIntoAnUnwritableDirectoryFailsAndKeepsValues) {
    test::LogCapture logs;
    Prefs::SetInt("v", 1);
    // With a plain file in the directory's place the save fails for every user, even one whom
    // permission bits would not stop.
    fs::remove_all(dir);  // the directory is gone from under us
    { std::ofstream(dir.string()) << "a file where the directory was"; }
    EXPECT_FALSE(Prefs::Save());
    EXPECT_EQ(logs.errors(), 1);
    EXPECT_EQ(Prefs::GetInt("v"), 1);
    fs::remove(dir);
}

// What a clean end writes: only a changed set, so an untouched file is never rewritten (nor created).
TEST_F(PrefsTest, SaveIfChangedWritesOnlyAfterAChange) {
    struct Case {
        const char* what;
        void (*change)();
        bool writes;
    };
    const Case cases[] = {
        {"nothing read or set", [] {}, false},
        {"only read", [] { (void)Prefs::GetInt("best"); }, false},
        {"a value set", [] { Prefs::SetInt("best", 7); }, true},
        {"an absent key deleted", [] { Prefs::DeleteKey("absent"); }, false},
        {"an empty set cleared", [] { Prefs::DeleteAll(); }, false},
    };
    for (const Case& c : cases) {
        // With the file gone, Reload starts from an empty, unchanged set, and the file's existence
        // afterwards shows whether anything was written.
        fs::remove(Prefs::filePath());
        Prefs::Reload();
        c.change();
        // True also when there was nothing to write; it reports that no save failed, not that one
        // took place.
        EXPECT_TRUE(Prefs::SaveIfChanged()) << c.what;
        EXPECT_EQ(fs::exists(Prefs::filePath()), c.writes) << c.what;
    }
    // After a write there is nothing left to write; a later change is written again.
    Prefs::SetInt("best", 9);
    ASSERT_TRUE(Prefs::SaveIfChanged());
    // Removed without Prefs knowing, so that a needless second write would show as a new file.
    fs::remove(Prefs::filePath());
    EXPECT_TRUE(Prefs::SaveIfChanged());
    EXPECT_FALSE(fs::exists(Prefs::filePath()));
    // Deleting a key that exists is a change, unlike the absent key above, so the file is written
    // again even though the set is now empty.
    Prefs::DeleteKey("best");
    ASSERT_TRUE(Prefs::SaveIfChanged());
    Prefs::Reload();
    EXPECT_FALSE(Prefs::HasKey("best"));
    EXPECT_TRUE(fs::exists(Prefs::filePath()));
}

}  // namespace
}  // namespace rh::engine
