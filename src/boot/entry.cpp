#include "boot/entry.h"

#include "boot/boot.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "script/content_ops.h"
#include "script/main.h"

namespace rh::boot {

namespace {
const char* kInitialize = "Initialize";
constexpr float kRetrySeconds = 3.0f;

}  // namespace

void Entry::Awake() {
    m_random.seed(retrySeed);
    StartRoutine(Init());
}

// Measures what "Initialize" needs, downloads it when something is missing, then builds the root. Any
// failure starts over from the measuring after the retry wait, without limit. The attempts are a loop in
// this one routine (`continue` runs the wait), so an app that stays offline does not pile up frames.
engine::Routine Entry::Init() {
    if (!content) co_return;
    for (;; co_await ReInit()) {
        if (!content->initialized()) {
            // The catalog has to be known before anything can be measured.
            auto init = content->initialize();
            co_await init;
            if (!script::ok(init)) continue;
        }
        auto size = content->downloadSize(std::vector<std::string>{kInitialize});
        co_await size;
        if (!script::ok(size)) continue;
        if (size.result() < 1) {
            LoadRoot();
            co_return;
        }
        m_download = content->downloadDependencies(std::vector<std::string>{kInitialize});
        co_await m_download;
        if (script::ok(m_download)) {
            LoadRoot();
            co_return;
        }
    }
}

engine::Routine Entry::ReInit() { co_await engine::WaitSeconds{jittered(kRetrySeconds, m_random)}; }

void Entry::LoadRoot() {
    auto made = content->instantiate(_rootPrefab, nullptr, false);
    engine::Ref<Entry> self = std::static_pointer_cast<Entry>(shared_from_this());
    made.Completed([self](engine::Op<std::shared_ptr<engine::GameObject>>& op) {
        if (!op.valid() || op.status() != engine::OpStatus::Succeeded || !op.result()) {
            engine::Log::Error("Entry: the root object could not be instantiated: " + op.error());
            return;
        }
        if (auto old = engine::GameObject::Find("Root")) engine::Object::Destroy(old);
        auto root = op.result();
        auto main = std::make_shared<script::Main>();
        if (Entry* e = self.get()) {
            main->content = e->content;
            if (e->onMain) e->onMain(*main);
            bootState(*main).options.retrySeed = e->retrySeed;  // after onMain, which may install the chain
        }
        root->AddComponent(main);
    });
}

}  // namespace rh::boot
