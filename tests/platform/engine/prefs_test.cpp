// Prefs: round trip through the file, types, and files that must read as empty.
#include "platform/engine/prefs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/application.h"
#include "recorder.h"

namespace rh::engine {
namespace {

namespace fs = std::filesystem;

// Each test works in its own directory, named from the process id and the test name, so test
// processes running side by side don't write to the same file. Prefs is reached through static
// calls and outlives a test, which is why the fixture resets both the path and the loaded values.
class PrefsTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("rh_prefs_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left over from an earlier run would otherwise feed its saved values into
        // this test.
        fs::remove_all(dir);
        Application::setPersistentDataPath(dir.string());
        // Runs after the path is set, so that values still in memory from the previous test give
        // way to the empty directory.
        Prefs::Reload();
    }
    void TearDown() override { fs::remove_all(dir); }
    // Puts raw bytes in place of the saved file and makes Prefs read them. The stream is a
    // temporary, so it is flushed and closed before Reload opens the file. It doesn't create
    // directories, so the data directory has to exist already.
    void writeFile(const std::string& content) {
        std::ofstream(Prefs::filePath(), std::ios::binary) << content;
        Prefs::Reload();
    }
};

TEST_F(PrefsTest, RoundTripThroughTheFile) {
    // Holds the characters that could break a line-based, space-separated file: a space, a
    // backslash, a newline, a tab, a carriage return and trailing blanks. It is used both as key
    // and as value.
    const std::string tricky = "a b\\c\nd\te\r  ";
    Prefs::SetString("name", "player one");
    Prefs::SetString("http://x/img.png Size", "512*256");
    Prefs::SetString(tricky, tricky);
    Prefs::SetString("empty", "");
    // The smallest int, written as a subtraction because 2147483648 doesn't fit in an int literal.
    Prefs::SetInt("coins", -2147483647 - 1);
    Prefs::SetFloat("volume", 0.1f);
    ASSERT_TRUE(Prefs::Save());
    EXPECT_TRUE(fs::exists(Prefs::filePath()));
    // The temporary name carries the process id; after a successful save nothing may be left under
    // it.
    EXPECT_FALSE(fs::exists(Prefs::filePath() + ".tmp" + std::to_string(::getpid())));

    Prefs::Reload();
    EXPECT_EQ(Prefs::GetString("name"), "player one");
    EXPECT_EQ(Prefs::GetString("http://x/img.png Size"), "512*256");
    EXPECT_EQ(Prefs::GetString(tricky), tricky);
    EXPECT_TRUE(Prefs::HasKey("empty"));
    // The non-empty default tells a stored empty string apart from a missing key.
    EXPECT_EQ(Prefs::GetString("empty", "dflt"), "");
    EXPECT_EQ(Prefs::GetInt("coins"), -2147483647 - 1);
    EXPECT_EQ(Prefs::GetFloat("volume"), 0.1f);  // exact: floats are written with full precision
}

TEST_F(PrefsTest, TypesDefaultsAndDeletion) {
    Prefs::SetInt("n", 3);
    EXPECT_EQ(Prefs::GetString("n", "d"), "d");  // another type reads as the default
    EXPECT_EQ(Prefs::GetFloat("n", 1.5f), 1.5f);
    EXPECT_EQ(Prefs::GetInt("missing", 9), 9);
    // A key holds one value of one type: the string replaces the int, so GetInt falls back to its
    // default.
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

TEST_F(PrefsTest, BrokenFilesReadAsEmpty) {
    Prefs::SetString("k", "v");
    Prefs::SetInt("i", 5);
    ASSERT_TRUE(Prefs::Save());
    std::string good;
    {
        std::ifstream f(Prefs::filePath(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Reading is all or nothing. In the count mismatch case the line for a is well formed, yet a
    // must not appear, because the end line announces two entries and there is one. The garbage
    // string is given its length of 11, since it contains zero bytes that would cut it short.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty file", ""},
        {"torn before the end line", good.substr(0, good.rfind("end"))},
        {"torn inside a line", good.substr(0, good.size() / 2)},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11)},
        {"wrong header", "prefs 2\nend 0\n"},
        {"count mismatch", "reelhost-prefs 1\ni a 1\nend 2\n"},
        {"bad int", "reelhost-prefs 1\ni a 1x\nend 1\n"},
        {"int out of range", "reelhost-prefs 1\ni a 99999999999\nend 1\n"},
        {"bad escape", "reelhost-prefs 1\ns a b\\q\nend 1\n"},
        {"unknown tag", "reelhost-prefs 1\nz a 1\nend 1\n"},
        {"text after end", good + "s x y\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.content);
        // k and i come from the intact file and would show up if a torn copy were read in part; a
        // comes from the handwritten files.
        EXPECT_FALSE(Prefs::HasKey("k"));
        EXPECT_FALSE(Prefs::HasKey("a"));
        EXPECT_EQ(Prefs::GetInt("i", -1), -1);
    }
    writeFile(good);  // and the intact file still reads
    EXPECT_EQ(Prefs::GetString("k"), "v");
    fs::remove(Prefs::filePath());
    Prefs::Reload();
    EXPECT_FALSE(Prefs::HasKey("k"));  // missing file
}

TEST_F(PrefsTest, ChangingTheDataPathReadsThatDirectory) {
    Prefs::SetInt("here", 1);
    ASSERT_TRUE(Prefs::Save());
    fs::path other = dir / "other";
    // There is no Reload here: changing the path must by itself make Prefs drop the loaded values
    // and read from the new directory.
    Application::setPersistentDataPath(other.string());
    EXPECT_FALSE(Prefs::HasKey("here"));
    Application::setPersistentDataPath(dir.string());
    EXPECT_EQ(Prefs::GetInt("here"), 1);
}

// A regular file takes the directory's name, so the prefs file can't be created below it, whatever
// rights the test runs with. Save must report this with false and one logged error, and leave the
// values in memory.
TEST_F(PrefsTest, SaveIntoAnUnwritableDirectoryFailsAndKeepsValues) {
    test::LogCapture logs;
    Prefs::SetInt("v", 1);
    fs::remove_all(dir);  // the directory is gone from under us
    { std::ofstream(dir.string()) << "a file where the directory was"; }
    EXPECT_FALSE(Prefs::Save());
    EXPECT_EQ(logs.errors(), 1);
    EXPECT_EQ(Prefs::GetInt("v"), 1);
    fs::remove(dir);
}

}  // namespace
}  // namespace rh::engine
