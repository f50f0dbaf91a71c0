// The root template's MainSettings: Main's template fields, declared once for object templates.
#include "platform/content/object_template.h"
#include "script/main.h"

namespace rh::script {

void registerTemplateTypes(content::ComponentRegistry& registry) {
    registry.add<MainSettings>("MainSettings")
        .field("DownGame", &MainSettings::DownGame)
        .field("canvasscaler", &MainSettings::canvasscaler)
        .field("ResourcesUpdate", &MainSettings::ResourcesUpdate)
        .field("UILog", &MainSettings::UILog)
        .field("UIAudio", &MainSettings::UIAudio)
        .field("UIEffectAudio", &MainSettings::UIEffectAudio)
        .field("UICamera", &MainSettings::UICamera)
        .field("Canvas", &MainSettings::Canvas)
        .field("Timer", &MainSettings::Timer)
        .field("LogText", &MainSettings::LogText)
        .field("devKey", &MainSettings::devKey)
        .field("appID", &MainSettings::appID)
        .field("isDebug", &MainSettings::isDebug);
}

}  // namespace rh::script
