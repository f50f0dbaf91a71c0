// A host over real content: a content folder packed by reelpack into a site in a temporary directory, a
// content system reading it over file://, and Main on the default root with that content system.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/templates.h"
#include "platform/content/content_system.h"
#include "platform/content/sha256.h"
#include "script/data_asset.h"
#include "tests/platform/content/content_fixture.h"
#include "tests/platform/content/test_util.h"
#include "tests/script/host_fixture.h"
#include "tools/reelpack/pack.h"

namespace rh::testing {

struct SiteBundle {
    std::string name;
    std::vector<std::string> labels;
    std::vector<std::string> paths;
};

class SiteHostTest : public HostTest {
protected:
    // The files of the content folder (path -> bytes) and its bundles; tests fill them before startSite().
    std::map<std::string, std::string> files;
    std::vector<SiteBundle> bundles;
    // Extra locations appended to the packed catalog: (internal id of an existing location, primary key).
    // The copy keeps the original's type, bundle and labels, so one item is listed twice.
    std::vector<std::pair<std::string, std::string>> aliases;

    void startHost() override {}  // the site comes first: see startSite

    void startSite() {
        for (const auto& [path, bytes] : files) content::test::writeFile(dir / ("src/" + path), bytes);
        std::string manifest = "{\"bundles\": [";
        for (size_t i = 0; i < bundles.size(); ++i) {
            const auto& b = bundles[i];
            manifest += std::string(i ? "," : "") + "{\"name\": \"" + b.name + "\", \"labels\": [";
            for (size_t j = 0; j < b.labels.size(); ++j)
                manifest += std::string(j ? "," : "") + "\"" + b.labels[j] + "\"";
            manifest += "], \"paths\": [";
            for (size_t j = 0; j < b.paths.size(); ++j)
                manifest += std::string(j ? "," : "") + "\"" + b.paths[j] + "\"";
            manifest += "]}";
        }
        manifest += "]}";
        content::test::writeFile(dir / "src/reelpack.json", manifest);
        summary = reelpack::pack(dir / "src", dir / "site");
        if (!aliases.empty()) addAliases();
        app::registerTemplateTypes(content::ComponentRegistry::global());
        contentSystem = std::make_unique<content::ContentSystem>(content::test::fileUrl(dir / "site"), dir / "cache");
        script::registerContentTypes(*contentSystem);
        main->content = contentSystem.get();
        main->GameStart();
        main->registerModules();
        auto init = contentSystem->initialize();
        ASSERT_TRUE(stepUntil([&] { return init.isDone(); }));
        ASSERT_EQ(init.status(), engine::OpStatus::Succeeded) << init.error();
    }

    void addAliases() {
        std::string json = content::test::readFile(dir / "site/catalog.json");
        rapidjson::Document doc;
        doc.Parse(json.c_str());
        ASSERT_FALSE(doc.HasParseError());
        auto& locations = doc["locations"];
        for (const auto& [id, key] : aliases) {
            bool found = false;
            for (rapidjson::SizeType i = 0; i < locations.Size() && !found; ++i) {
                if (locations[i]["id"].GetString() != id) continue;
                rapidjson::Value copy(locations[i], doc.GetAllocator());
                copy["key"].SetString(key.c_str(), static_cast<rapidjson::SizeType>(key.size()), doc.GetAllocator());
                locations.PushBack(copy, doc.GetAllocator());
                found = true;
            }
            ASSERT_TRUE(found) << id;
        }
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        doc.Accept(writer);
        content::test::writeFile(dir / "site/catalog.json", out.GetString());
        content::test::writeFile(dir / "site/catalog.hash", content::sha256Hex(std::string_view(out.GetString())));
    }

    // Replaces a bundle's file on the site with garbage, so that loading from it fails its check.
    void tamperBundle(const std::string& name) {
        for (const auto& f : summary.bundleFiles) {
            if (f.rfind(name + "_", 0) == 0) content::test::writeFile(dir / ("site/" + f), "not a bundle");
        }
    }

    // Steps frames (with a little real time for the transfer threads) until cond holds.
    bool stepUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool stepUntilLua(const std::string& expr) {
        return stepUntil([&] { return eval<bool>(expr); });
    }

    content::test::TempDir dir;
    reelpack::PackSummary summary;
    std::unique_ptr<content::ContentSystem> contentSystem;
};

}  // namespace rh::testing
