// The content check: what the host would refuse is found before a site is written, one problem a line
// with the file, line and column, unknown names with the known ones closest to them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/component_reference.h"
#include "app/content_check.h"
#include "pack.h"
#include "tests/platform/content/test_util.h"

namespace rh::testing {
namespace {

namespace fs = std::filesystem;
using content::ResourceType;

// Copies by the string's length, not up to a terminator, so a string holding zero bytes arrives
// whole.
content::Bytes bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// result and no error here, so a wrong path shows up only later, in what the check says about the
// content.
content::Bytes fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ends in a slash because file names are appended to it directly.
const std::string kArt = std::string(RH_SOURCE_DIR) + "/demo/content/Assets/Games/CommonRes/Art/";

// A small sound game content: a template using an atlas, the atlas, its texture, a script, a schema.
std::vector<app::ContentFile> soundContent() {
    // The entries depend on each other: the template names sprite 'button' of the atlas, and the
    // atlas names the texture. The fault cases below replace one entry at a time and expect
    // suggestions taken from these names, such as 'Art/ui.png' for 'Art/uii.png', so renaming
    // anything here changes the expected messages too.
    return {
        {"UI/Panel.prefab", ResourceType::Template, "UI/Panel.prefab",
         bytesOf("{\"root\": {\"id\": 1, \"rect\": true, \"components\": [\n"
                 "  {\"type\": \"Image\", \"fields\": {\"sprite\": {\"asset\": \"Art/ui.spriteatlas\", \"sprite\": \"button\"}}},\n"
                 "  {\"type\": \"Button\", \"id\": 2, \"fields\": {\"targetGraphic\": null}}]}}\n")},
        {"Art/ui.spriteatlas", ResourceType::SpriteAtlas, "Art/ui.spriteatlas",
         bytesOf("{\"texture\": \"Art/ui.png\", \"sprites\": [{\"name\": \"button\", \"rect\": [0, 0, 8, 8]}]}")},
        {"Art/ui.png", ResourceType::Texture, "Art/ui.png", fileBytes(kArt + "ui.png")},
        {"Lua/Main.lua", ResourceType::DataAsset, "Lua/Main.lua", bytesOf("local x = 1\nprint(x)\n")},
        {"Proto/a.proto", ResourceType::DataAsset, "Proto/a.proto", bytesOf("syntax = \"proto3\";\nmessage A { int32 x = 1; }\n")},
        {"Data/config.json", ResourceType::DataAsset, "Data/config.json", bytesOf("{\"bet\": 5}\n")},
    };
}

TEST(ContentCheck, SoundContentAndTheDemoPassUnchanged) {
    EXPECT_EQ(app::checkContent(soundContent(), app::hostRegistry()).size(), 0u);

    // The demo's whole content folder, as reelpack hands it over.
    content::test::TempDir dir;
    std::vector<std::string> problems;
    reelpack::PackOptions options;
    // Stays 0 if the callback is never run. Without the count, an empty problem list would also
    // pass when nothing had been checked.
    std::size_t checked = 0;
    options.check = [&](const std::vector<reelpack::AssetFile>& assets) {
        std::vector<app::ContentFile> files;
        // The id stands in for the file name as well, so a problem names the asset and not its
        // path on this machine.
        for (const auto& a : assets) files.push_back({a.id, a.type, a.id, fileBytes(a.path)});
        checked = files.size();
        for (const auto& p : app::checkContent(files, app::hostRegistry())) problems.push_back(p.text());
        return problems;
    };
    reelpack::pack(std::string(RH_SOURCE_DIR) + "/demo/content", dir / "site", options);
    EXPECT_GT(checked, 20u);
    EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST(ContentCheck, EachFaultIsOneLineAtItsPlace) {
    struct Case {
        std::string key;   // the file of soundContent() replaced
        std::string text;  // its new content
        // Only the start of the expected line. The rest, such as a long list of known members, is
        // left open.
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"Lua/Main.lua", "local x = 1\nprint(x\nlocal y = = 2\n",
         "Lua/Main.lua:3:1: ')' expected (to close '(' at line 2) near 'local'"},
        {"Lua/Main.lua", "function f()\n  return 1\n", "Lua/Main.lua:3:1: 'end' expected (to close 'function' at line 1) near <eof>"},
        {"Proto/a.proto", "syntax = \"proto3\";\nmessage A { int32 x = 1 }\n", "Proto/a.proto:2:25: Expected \";\"."},
        {"Data/config.json", "{\"bet\": 5,\n \"lines\": }\n", "Data/config.json:2:11: Invalid value."},
        {"UI/Panel.prefab", "{\"root\": {\"components\": [\n  {\"type\": \"Imag\"}]}}",
         "UI/Panel.prefab:2:12: root.components[0].type: unknown component type 'Imag' (did you mean 'Image'?"},
        {"UI/Panel.prefab", "{\"root\": {\"components\": [\n  {\"type\": \"Text\", \"fields\": {\"fontSze\": 3}}]}}",
         "UI/Panel.prefab:2:31: root.components[0].fields.fontSze: unknown field 'fontSze' of Text (did you mean "
         "'fontSize'"},
        {"UI/Panel.prefab", "{\"root\": {\"components\": [\n  {\"type\": \"Text\", \"fields\": {\"fontSize\": \"big\"}}]}}",
         "UI/Panel.prefab:2:43: root.components[0].fields.fontSize: expected an integer"},
        {"UI/Panel.prefab", "{\"root\": {\"nmae\": \"x\"}}",
         "UI/Panel.prefab:1:11: root.nmae: unknown member 'nmae' (did you mean 'name'?; known members: id, name,"},
        {"UI/Panel.prefab", "{\"root\": {\"components\": [\n  {\"type\": \"Button\", \"fields\": {\"targetGraphic\": {\"ref\": 7}}}]}}",
         "UI/Panel.prefab:2:50: root.components[0].fields.targetGraphic: no object or component with id 7"},
        {"UI/Panel.prefab", "{\"root\": {\"components\": [\n  {\"type\": \"Image\", \"fields\": {\"sprite\": {\"asset\": \"Art/uii.png\"}}}]}}",
         "UI/Panel.prefab:2:52: asset key 'Art/uii.png' is not in the content (did you mean 'Art/ui.png'?)"},
        {"UI/Panel.prefab",
         "{\"root\": {\"components\": [\n  {\"type\": \"Image\", \"fields\": {\"sprite\": {\"asset\": \"Art/ui.spriteatlas\", \"sprite\": \"buton\"}}}]}}",
         "UI/Panel.prefab:2:84: atlas 'Art/ui.spriteatlas' has no sprite 'buton' (did you mean 'button'?; known sprites: button)"},
        {"UI/Panel.prefab", "{\"root\": ", "UI/Panel.prefab:1:10: Invalid value."},
        {"Art/ui.spriteatlas", "{\"texture\": \"Art/missing.png\", \"sprites\": []}",
         "Art/ui.spriteatlas:1:13: asset key 'Art/missing.png' is not in the content"},
        {"Art/ui.png", "not a png", "Art/ui.png:1:1: "},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one fault does not carry over into the next.
        auto files = soundContent();
        for (auto& f : files)
            if (f.key == c.key) f.bytes = bytesOf(c.text);
        const auto problems = app::checkContent(files, app::hostRegistry());
        // Stops the test here when nothing was found, since the next line reads the first problem.
        ASSERT_FALSE(problems.empty()) << c.problem;
        // Cuts the first problem to the expected length, which makes this a prefix comparison. For
        // the broken PNG that pins the file and place but not the decoder's wording.
        EXPECT_EQ(problems[0].text().substr(0, c.problem.size()), c.problem);
    }
}

TEST(ContentCheck, AnImageOrSoundThatDoesNotDecodeIsNamed) {
    struct Case {
        std::string key;
        ResourceType type;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Art/broken.png", ResourceType::Texture, std::string("\x89PNG\r\n\x1a\n", 8) + "truncated"},
        {"Audio/broken.wav", ResourceType::AudioClip, "RIFF\x04\x00\x00\x00WAVE"},
        {"Art/broken.mat", ResourceType::Material, "{\"color\": \"red\"}"},
        {"Anim/broken.controller", ResourceType::AnimatorController, "{\"states\": 3}"},
        {"Anim/backwards.controller", ResourceType::AnimatorController,
         R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A", "duration": -1}]})"},
        {"Anim/broken.skeleton", ResourceType::SkeletonData, "[]"},
    };
    for (const auto& c : cases) {
        auto files = soundContent();
        // Added beside the sound content rather than replacing part of it, so the single problem
        // expected below can only come from this file.
        files.push_back({c.key, c.type, c.key, bytesOf(c.bytes)});
        const auto problems = app::checkContent(files, app::hostRegistry());
        ASSERT_EQ(problems.size(), 1u) << c.key;
        EXPECT_EQ(problems[0].file, c.key);
        EXPECT_FALSE(problems[0].message.empty());
    }
}

// docs/components.md is what the registry holds.
TEST(ComponentReference, ThePageIsUpToDate) {
    const std::string page = app::componentReference(app::hostRegistry());
    // Compared inside EXPECT_TRUE so that a mismatch prints the hint below and not both whole
    // pages.
    EXPECT_TRUE(content::test::readFile(std::string(RH_SOURCE_DIR) + "/docs/components.md") == page)
        << "docs/components.md is stale: run `make script-reference`.";
    // These look into the generated page itself: equality alone would also hold if the page and
    // the file had both lost their entries.
    EXPECT_NE(page.find("## Text\n"), std::string::npos);
    EXPECT_NE(page.find("| `fontSize` | `integer` |"), std::string::npos);
    EXPECT_NE(page.find("| `sprite` | `{\"asset\": TEXTURE KEY} or {\"asset\": ATLAS KEY, \"sprite\": NAME}` |"), std::string::npos);
}

}  // namespace
}  // namespace rh::testing
