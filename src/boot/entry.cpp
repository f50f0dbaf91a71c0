#include "boot/entry.h"

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "script/content_ops.h"
#include "script/main.h"

namespace rh::boot {

namespace {
const char* kInitialize = "Initialize";
constexpr float kRetrySeconds = 3.0f;

}  // namespace

void Entry::Awake() { StartRoutine(Init()); }

// Measures what "Initialize" needs, downloads it when something is missing, then builds the root. Any
// failure retries the whole routine after 3 seconds, without limit.
engine::Routine Entry::Init() {
    if (!content) co_return;
    if (!content->initialized()) {
        // The catalog has to be known before anything can be measured.
        auto init = content->initialize();
        co_await init;
        if (!script::ok(init)) {
            co_await ReInit();
            co_return;
        }
    }
    auto size = content->downloadSize(std::vector<std::string>{kInitialize});
    co_await size;
    if (!script::ok(size)) {
        co_await ReInit();
        co_return;
    }
    if (size.result() < 1) {
        LoadRoot();
        co_return;
    }
    m_download = content->downloadDependencies(std::vector<std::string>{kInitialize});
    co_await m_download;
    if (script::ok(m_download)) {
        LoadRoot();
    } else {
        co_await ReInit();
    }
}

engine::Routine Entry::ReInit() {
    co_await engine::WaitSeconds{kRetrySeconds};
    co_await Init();
}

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
        }
        root->AddComponent(main);
    });
}

}  // namespace rh::boot
