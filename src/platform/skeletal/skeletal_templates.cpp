#include "platform/skeletal/skeletal_templates.h"

#include "platform/content/object_template.h"
#include "platform/engine/engine_templates.h"
#include "platform/engine/ui/ui_templates.h"
#include "platform/skeletal/skeletal.h"

namespace rh::skeletal {

namespace {
// The data ("skeletonDataAsset", a SkeletonData asset) and the time scale; setting the data makes a
// fresh state and pose, so a copy starts in the data's setup pose.
template <class T>
void playerFields(content::ComponentTypeBuilder<T>& b) {
    b.template setter<std::shared_ptr<SkeletonData>>(
         "skeletonDataAsset", [](const T& p) { return p.skeletonDataAsset(); },
         [](T& p, std::shared_ptr<SkeletonData> d) { p.setSkeletonDataAsset(std::move(d)); })
        .field("timeScale", &SkeletonPlayer::timeScale);
}
}  // namespace

void registerTemplateTypes(content::ComponentRegistry& registry) {
    {
        auto b = registry.add<SkeletonAnimation>("SkeletonAnimation");
        engine::rendererFields(b);
        playerFields(b);
    }
    {
        auto b = registry.add<SkeletonGraphic>("SkeletonGraphic");
        engine::ui::graphicFields(b);
        playerFields(b);
    }
}

}  // namespace rh::skeletal
