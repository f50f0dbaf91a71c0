// The version gate: fetches "/MinimumVersion.txt" from the content host and lets the start go on to
// GameStart only when the app's version is recent enough; otherwise it shows the update-required dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace rh::engine::ui {
class Button;
}
namespace rh::script {
class Main;
}

namespace rh::boot {

// Every piece between separators, empty ones included ("a*" gives "a" and "").
std::vector<std::string> splitAll(std::string_view text, char separator);

enum class VersionOutcome { GameStart, Dialog, Malformed };
struct VersionCheck {
    VersionOutcome outcome = VersionOutcome::GameStart;
    std::string problem;  // Malformed: which part is not a number
};

// The comparison of the version gate: parts compare as numbers from the first on while there are
// minimum parts left after the current one, so the last minimum part is never compared. The app lacking
// a compared part means it is too old.
VersionCheck compareVersions(std::string_view minimum, std::string_view app);

// The routine started by Main's start step. A request error retries, at once the first time, then
// backing off (retry.h).
engine::Routine GetMinimumVersion(script::Main& main);

// The dialog's buttons: open the store address (the dialog stays), or quit the app.
void DownGameConfirmButton(script::Main& main);
void DownGameCancelButton(script::Main& main);

// Binds the update-required dialog's two buttons to the Main above it (looked up at each click, since
// Main joins the root object only after the template was instantiated).
class DownGameButtons : public engine::Component {
public:
    const char* typeName() const override { return "DownGameButtons"; }
    engine::Ref<engine::ui::Button> ConfirmButton;
    engine::Ref<engine::ui::Button> CancelButton;
    static constexpr auto fields() {
        return engine::fields(RH_FIELD(DownGameButtons, ConfirmButton, engine::kTemplate),
                              RH_FIELD(DownGameButtons, CancelButton, engine::kTemplate));
    }
    void Awake() override;

private:
    script::Main* findMain() const;
    bool m_bound = false;
};

}  // namespace rh::boot
