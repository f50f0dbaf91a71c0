#include "boot/version_gate.h"

#include <charconv>
#include <cmath>

#include "boot/boot.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/button.h"
#include "script/main.h"

namespace rh::boot {

using engine::Log;

namespace {

const char* kVersionFile = "/MinimumVersion.txt";
const char* kLogPrefix = "GetMinimumVersion----------------------";

// A version part as a finite 32-bit float; blanks around it are allowed, nothing else.
bool parsePart(std::string_view s, float& out) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars also reads "nan" and "inf", which are no version numbers (a NaN part would compare equal
    // to anything and let every app through).
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

}  // namespace

std::vector<std::string> splitAll(std::string_view text, char separator) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(from));
            return out;
        }
        out.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
}

VersionCheck compareVersions(std::string_view minimum, std::string_view app) {
    const auto minParts = splitAll(minimum, '.');
    const auto appParts = splitAll(app, '.');
    for (size_t i = 0; i + 1 < minParts.size(); ++i) {
        if (i >= appParts.size()) return {VersionOutcome::Dialog, {}};
        float a = 0, m = 0;
        if (!parsePart(appParts[i], a)) return {VersionOutcome::Malformed, "app version part '" + appParts[i] + "'"};
        if (!parsePart(minParts[i], m))
            return {VersionOutcome::Malformed, "minimum version part '" + minParts[i] + "'"};
        if (a < m) return {VersionOutcome::Dialog, {}};
        if (a > m) return {VersionOutcome::GameStart, {}};
    }
    return {VersionOutcome::GameStart, {}};
}

engine::Routine GetMinimumVersion(script::Main& main) {
    std::string body;
    // Attempts in a loop, never one routine per attempt: the first retry at once, then backing off.
    for (int failures = 0;;) {
        main.setStatus("GetMinimumVersion");
        const std::string url = hostUrl(main, kVersionFile);
        Log::Info(kLogPrefix + url);
        auto request = getText(main, url);
        co_await request;
        if (request.status() == engine::OpStatus::Succeeded) {
            body = request.result();
            request.Release();
            break;
        }
        Log::Error("Error: " + request.error());
        request.Release();
        co_await waitUnscaledSeconds(backOffSeconds(main, ++failures));
    }

    const auto fields = splitAll(body, '*');
    if (fields.size() < 2) {
        // A body without '*' names no store address; the start cannot be judged and stops here.
        Log::Error("GetMinimumVersion: the version file has no '*' separator: " + body);
        co_return;
    }
    main.MinimumVersion = fields[0];
    main.AppDownLoadAddress = fields[1];  // as received: a line end after it stays part of it
    const std::string& appVersion = engine::Application::version();
    Log::Info(kLogPrefix + appVersion + " " + main.MinimumVersion);

    const VersionCheck check = compareVersions(main.MinimumVersion, appVersion);
    switch (check.outcome) {
        case VersionOutcome::Dialog:
            if (auto dialog = main.DownGame.lock()) dialog->SetActive(true);
            if (main.onStartOutcome) main.onStartOutcome(script::Main::StartOutcome::UpdateDialog, main.MinimumVersion);
            break;
        case VersionOutcome::GameStart:
            main.GameStart();
            break;
        case VersionOutcome::Malformed:
            Log::Error("GetMinimumVersion: not a number: " + check.problem);
            break;
    }
}

void DownGameConfirmButton(script::Main& main) {
    // The field keeps the text as received; the desktop opener refuses control characters, so a line end
    // that followed the address in the file is not handed over with it.
    std::string url = main.AppDownLoadAddress;
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
    engine::Application::OpenURL(url);
}

void DownGameCancelButton(script::Main&) { engine::Application::Quit(); }

// ---- DownGameButtons -------------------------------------------------------------------------------------

script::Main* DownGameButtons::findMain() const {
    for (engine::Transform* t = &transform(); t; t = t->parent()) {
        if (auto main = t->gameObject().GetComponent<script::Main>()) return main.get();
    }
    return nullptr;
}

void DownGameButtons::Awake() {
    if (m_bound) return;
    m_bound = true;
    engine::Ref<DownGameButtons> self = std::static_pointer_cast<DownGameButtons>(shared_from_this());
    auto bind = [self](const engine::Ref<engine::ui::Button>& button, void (*action)(script::Main&)) {
        auto b = button.lock();
        if (!b) return;
        b->onClick()->AddPersistentListener([self, action] {
            DownGameButtons* d = self.get();
            script::Main* main = d ? d->findMain() : nullptr;
            if (main) {
                action(*main);
            } else {
                Log::Error("DownGameButtons: no Main above the dialog");
            }
        });
    };
    bind(ConfirmButton, &DownGameConfirmButton);
    bind(CancelButton, &DownGameCancelButton);
}

}  // namespace rh::boot
