// Entry: starts the game. It makes sure the content of the label "Initialize" is on the device, then builds
// the root object from its template and attaches Main, which drives the rest of the start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "boot/retry.h"
#include "platform/content/content_system.h"
#include "platform/engine/component.h"

namespace rh::script {
class Main;
}

namespace rh::boot {

class Entry : public engine::Component {
public:
    const char* typeName() const override { return "Entry"; }

    // The root object's template (a content key); set on the object that carries Entry.
    std::string _rootPrefab;
    // The content system the whole start-up uses.
    content::ContentSystem* content = nullptr;
    // Called with the new Main before it starts (the runner passes on its settings and listeners).
    std::function<void(script::Main&)> onMain;
    // Seeds the variation of the retry waits, here and in the new Main's start-up chain (retry.h).
    std::uint32_t retrySeed = kDefaultRetrySeed;

    void Awake() override;

    engine::Routine Init();
    engine::Routine ReInit();  // the wait before the next attempt: 3 s of game time, jittered
    void LoadRoot();

private:
    content::DownloadHandle m_download;  // kept, not released automatically
    RetryRandom m_random;
};

}  // namespace rh::boot
