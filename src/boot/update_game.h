// UpdateGame: the built-in update screen on the start-up canvas. It splits the update-label file into the
// update label list, measures, downloads with a progress bar and a size text, and ends with UpdateEnd; a
// failed download starts the whole screen over after one second of game time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/content/content_system.h"
#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/object.h"
#include "platform/lua/ref.h"

namespace rh::engine {
class GameObject;
}
namespace rh::engine::ui {
class Slider;
class Text;
}  // namespace rh::engine::ui
namespace rh::script {
class Main;
}

namespace rh::boot {

// The size text: below 1 MiB of total "<D/1024>K/<T/1024>k", else "<D/1048576>M/<T/1048576>M", all
// integer divisions.
std::string sizeText(std::uint64_t downloaded, std::uint64_t total);

class UpdateGame : public engine::Component {
public:
    const char* typeName() const override { return "UpdateGame"; }
    ~UpdateGame() override;

    // Set on the template.
    engine::Ref<engine::GameObject> DownloadPage;
    engine::Ref<engine::ui::Slider> Progress;
    engine::Ref<engine::ui::Text> ProgressText;
    engine::Ref<engine::ui::Text> VersionText;
    // A script function slot scripts may read and write; the screen itself never calls it.
    lua::Function CallBack;

    static constexpr auto fields() {
        using engine::kScript, engine::kTemplate;
        return engine::fields(RH_FIELD(UpdateGame, DownloadPage, kTemplate | kScript),
                              RH_FIELD(UpdateGame, Progress, kTemplate | kScript),
                              RH_FIELD(UpdateGame, ProgressText, kTemplate | kScript),
                              RH_FIELD(UpdateGame, VersionText, kTemplate | kScript),
                              RH_FIELD(UpdateGame, CallBack, kScript));
    }

    // The running download, read each frame, and the Main that started the screen.
    content::DownloadHandle Downloadhandle;
    engine::Ref<script::Main> mainobj;

    void StartDownLoad(script::Main& main);
    void DownLoad();
    void Update() override;
    void OnDestroy() override;

    static constexpr float kRestartSeconds = 1.0f;

private:
    void onDownloadEnd(content::DownloadHandle& handle);
    engine::Routine restartLater(engine::Ref<script::Main> main);
    void setProgress(float value, const std::string& text);
};

}  // namespace rh::boot
