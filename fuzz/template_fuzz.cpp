// libFuzzer target for object templates (content/object_template.h): parsing, and instantiating what
// parsed (templates come from downloaded bundles). Component types are the interface controls, whose
// fields cover every kind of value. A template either parses or fails with TemplateError naming the file;
// instantiation either builds the tree or fails with TemplateError and leaves nothing behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/content/object_template.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/ui/ui_templates.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "BUG: %s\n", what);
        std::abort();
    }
}

struct World {
    World() {
        rh::engine::Log::setStdout(false);
        rh::engine::ui::registerTemplateTypes(registry);
    }
    rh::engine::Player player;
    rh::content::ComponentRegistry registry;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rh::content;
    static World world;
    const Bytes bytes(data, data + size);
    std::shared_ptr<ObjectTemplate> tpl;
    try {
        tpl = ObjectTemplate::parse(bytes, "Assets/Fuzz/Case.prefab", world.registry);
    } catch (const TemplateError& e) {
        check(std::string_view(e.what()).rfind("Assets/Fuzz/Case.prefab: ", 0) == 0, "error does not name the file");
        return 0;
    }
    if (!tpl->assetKeys().empty()) return 0;  // would need the content system to load them
    const std::size_t before = world.player.roots().size();
    try {
        auto root = tpl->instantiate(nullptr, false);
        check(root != nullptr, "instantiation made nothing");
        rh::engine::Object::DestroyImmediate(root);
    } catch (const TemplateError&) {
    }
    world.player.Step(0.0f);
    check(world.player.roots().size() == before, "instantiation left objects behind");
    return 0;
}
