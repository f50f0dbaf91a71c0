// Sections: the SDK in use - plan - loads and shows - views - test controls.
#include "platform/sdk/desktop_ads.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/engine/dispatch.h"

namespace rh::sdk {

// ---- the SDK in use --------------------------------------------------------------------------------------

namespace {
std::shared_ptr<AdSdk> g_ads;
// Counts installs through setAds. The desktop SDK that ads() creates on demand does not raise it,
// so a default made at the start has generation 1.
uint64_t g_generation = 1;

// kNoFill goes with failed loads. kNotReady is reported when show() refuses to start,
// kDisplayFailed when a display was told to fail.
constexpr int kNoFill = 204;
constexpr int kNotReady = -24;
constexpr int kDisplayFailed = -23;
}  // namespace

AdSdk& ads() {
    if (!g_ads) g_ads = std::make_shared<DesktopAdSdk>();
    return *g_ads;
}

void setAds(std::shared_ptr<AdSdk> sdk) {
    g_ads = std::move(sdk);
    ++g_generation;
}

uint64_t adsGeneration() {
    // Makes sure an SDK exists, so the number returned belongs to a real one.
    ads();
    return g_generation;
}

std::shared_ptr<DesktopAdSdk> desktopAds() {
    ads();
    // Null when the installed SDK is of another type, so callers must check.
    return std::dynamic_pointer_cast<DesktopAdSdk>(g_ads);
}

// ---- plan ------------------------------------------------------------------------------------------------

DesktopAdSdk::DesktopAdSdk() = default;

namespace {

[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("ad plan: " + what); }

int frames(const rapidjson::Value& v, const char* name) {
    // IsInt also refuses 2.0 and numbers too large for an int, while 0 is accepted.
    if (!v.IsInt() || v.GetInt() < 0) bad(std::string("\"") + name + "\" must be a whole number of frames >= 0");
    return v.GetInt();
}

bool boolean(const rapidjson::Value& v, const char* name) {
    if (!v.IsBool()) bad(std::string("\"") + name + "\" must be true or false");
    return v.GetBool();
}

AdReward reward(const rapidjson::Value& v) {
    if (!v.IsObject()) bad("\"reward\" must be an object");
    AdReward r;
    // A known key with the wrong type falls through to the error branch like an unknown one. Keys
    // left out keep AdReward's defaults, so a reward with only a label pays amount 0 and is valid.
    for (auto& m : v.GetObject()) {
        std::string k = m.name.GetString();
        if (k == "label" && m.value.IsString()) {
            r.label = m.value.GetString();
        } else if (k == "amount" && m.value.IsInt()) {
            r.amount = m.value.GetInt();
        } else if (k == "valid") {
            r.valid = boolean(m.value, "valid");
        } else {
            bad("\"reward\": unexpected or mistyped \"" + k + "\"");
        }
    }
    return r;
}

}  // namespace

void DesktopAdSdk::configure(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError()) {
        bad("offset " + std::to_string(doc.GetErrorOffset()) + ": " + rapidjson::GetParseError_En(doc.GetParseError()));
    }
    if (!doc.IsObject()) bad("expected a JSON object");
    // Everything is read into a local plan that replaces m_plan only at the end, so an error
    // leaves the old plan in force. Keys left out take Plan's defaults, not the previous plan's
    // values.
    Plan plan;
    for (auto& m : doc.GetObject()) {
        std::string k = m.name.GetString();
        if (k == "initFrames") {
            plan.initFrames = frames(m.value, "initFrames");
        } else if (k == "loadFrames") {
            plan.loadFrames = frames(m.value, "loadFrames");
        } else if (k == "fill") {
            plan.fill = boolean(m.value, "fill");
        } else if (k == "closeAfterFrames") {
            plan.closeAfterFrames = frames(m.value, "closeAfterFrames");
        } else if (k == "reward") {
            plan.reward = reward(m.value);
        } else if (k == "units") {
            if (!m.value.IsObject()) bad("\"units\" must be an object");
            for (auto& u : m.value.GetObject()) {
                if (!u.value.IsObject()) bad("unit \"" + std::string(u.name.GetString()) + "\" must be an object");
                UnitPlan up;
                for (auto& f : u.value.GetObject()) {
                    std::string fk = f.name.GetString();
                    if (fk == "fill" && f.value.IsArray()) {
                        for (auto& b : f.value.GetArray()) up.fills.push_back(boolean(b, "fill"));
                        // An empty list is refused because load() takes an empty fills to mean
                        // that no list was given.
                        if (up.fills.empty()) bad("\"fill\" list is empty");
                    } else if (fk == "fill") {
                        up.fill = boolean(f.value, "fill");
                    } else if (fk == "failDisplay") {
                        up.failDisplay = boolean(f.value, "failDisplay");
                    } else if (fk == "closeAfterFrames") {
                        up.closeAfterFrames = frames(f.value, "closeAfterFrames");
                    } else if (fk == "reward") {
                        up.reward = reward(f.value);
                    } else {
                        bad("unit \"" + std::string(u.name.GetString()) + "\": unknown key \"" + fk + "\"");
                    }
                }
                plan.units[u.name.GetString()] = up;
            }
        } else {
            bad("unknown key \"" + k + "\"");
        }
    }
    m_plan = std::move(plan);
    // Each unit starts its new list from the first entry. Ready and showing ads, load counts and
    // calls already posted are left as they are.
    for (auto& [name, unit] : m_units) unit.fillAt = 0;
}

void DesktopAdSdk::configureFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) bad("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    configure(text.str());
}

// Null means the unit has no plan of its own and the general values apply. The pointer leads into
// m_plan and must not be kept across configure().
const DesktopAdSdk::UnitPlan* DesktopAdSdk::planOf(const std::string& unit) const {
    auto it = m_plan.units.find(unit);
    return it == m_plan.units.end() ? nullptr : &it->second;
}

void DesktopAdSdk::later(int frames, std::function<void(DesktopAdSdk&)> fn) {
    // Events are fired from work posted here, so listeners do not run inside the call that caused
    // them. The weak reference lets pending work lapse once the SDK is gone. The object must be
    // owned by a shared_ptr, or the lock fails and fn never runs.
    std::weak_ptr<DesktopAdSdk> self = weak_from_this();
    // Work posted to the main thread runs at the start of the next frame; every further frame re-posts.
    struct Hop {
        static void post(std::weak_ptr<DesktopAdSdk> self, int left, std::function<void(DesktopAdSdk&)> fn) {
            engine::detail::postToMain([self, left, fn = std::move(fn)]() mutable {
                // The locked pointer keeps the SDK alive while fn runs, even if a listener
                // replaces it through setAds.
                auto sdk = self.lock();
                if (!sdk) return;
                // left counts this hop too: later(3) posts with 3, re-posts with 2 and then 1, and
                // runs fn in the third frame.
                if (left > 1) {
                    post(self, left - 1, std::move(fn));
                } else {
                    fn(*sdk);
                }
            });
        }
    };
    Hop::post(std::move(self), frames < 1 ? 1 : frames, std::move(fn));
}

// ---- loads and shows -------------------------------------------------------------------------------------

void DesktopAdSdk::InitializeSdk() {
    later(m_plan.initFrames, [](DesktopAdSdk& sdk) {
        // Set before the event so that listeners already find the SDK initialised.
        sdk.m_initialized = true;
        sdk.sdkInitialized.fire();
    });
}

void DesktopAdSdk::load(const std::string& unit, bool rewarded) {
    Unit& u = m_units[unit];
    ++u.loads;
    u.rewarded = rewarded;
    // The answer is settled now, not when the event arrives, so a plan changed in between does not
    // affect this load. A unit's list wins over its single fill, which wins over the general one.
    bool fill = m_plan.fill;
    if (const UnitPlan* p = planOf(unit)) {
        if (!p->fills.empty()) {
            // The last entry repeats once the list is used up: [false, true] gives a failure, then
            // a fill for every later load.
            fill = p->fills[u.fillAt < p->fills.size() ? u.fillAt : p->fills.size() - 1];
            ++u.fillAt;
        } else if (p->fill) {
            fill = *p->fill;
        }
    }
    later(m_plan.loadFrames, [unit, rewarded, fill](DesktopAdSdk& sdk) {
        Unit& u = sdk.m_units[unit];
        if (fill) {
            // Set before the event, so a listener can show the ad straight away. A failed load
            // leaves ready unchanged.
            u.ready = true;
            (rewarded ? sdk.rewardedLoaded : sdk.interstitialLoaded).fire(unit);
        } else {
            AdError e{kNoFill, "No Fill"};
            (rewarded ? sdk.rewardedLoadFailed : sdk.interstitialLoadFailed).fire(unit, e);
        }
    });
}

bool DesktopAdSdk::IsInterstitialReady(const std::string& unit) const {
    auto it = m_units.find(unit);
    // The kind must match the unit's latest load. Using find keeps a mere question from adding a
    // unit.
    return it != m_units.end() && it->second.ready && !it->second.rewarded;
}

bool DesktopAdSdk::IsRewardedAdReady(const std::string& unit) const {
    auto it = m_units.find(unit);
    return it != m_units.end() && it->second.ready && it->second.rewarded;
}

bool DesktopAdSdk::IsShowing(const std::string& unit) const {
    auto it = m_units.find(unit);
    return it != m_units.end() && it->second.showing;
}

void DesktopAdSdk::show(const std::string& unit, bool rewarded) {
    Unit& u = m_units[unit];
    // A refused show changes nothing: a ready ad stays ready, and a failure requested for the next
    // display stays pending.
    if (!u.ready || u.rewarded != rewarded || u.showing) {
        later(1, [unit, rewarded](DesktopAdSdk& sdk) {
            AdError e{kNotReady, "Ad not ready"};
            (rewarded ? sdk.rewardedDisplayFailed : sdk.interstitialDisplayFailed).fire(unit, e);
        });
        return;
    }
    // The ad is spent before the failure check, so a failed display also needs a new load.
    u.ready = false;
    const UnitPlan* p = planOf(unit);
    // failNextDisplay comes from FailDisplay() and works once; the plan's failDisplay applies to
    // every show of the unit.
    bool fail = u.failNextDisplay || (p && p->failDisplay.value_or(false));
    u.failNextDisplay = false;
    if (fail) {
        later(1, [unit, rewarded](DesktopAdSdk& sdk) {
            AdError e{kDisplayFailed, "Ad display failed"};
            (rewarded ? sdk.rewardedDisplayFailed : sdk.interstitialDisplayFailed).fire(unit, e);
        });
        return;
    }
    u.showing = true;
    // Numbers this showing so that an old timer cannot end a newer one. If show 1 is closed early
    // and the unit is shown again as 2, the timer carrying 1 finds a mismatch and does nothing.
    uint64_t showId = ++u.show;
    later(1, [unit, rewarded](DesktopAdSdk& sdk) {
        (rewarded ? sdk.rewardedDisplayed : sdk.interstitialDisplayed).fire(unit);
    });
    // The unit's own value wins even when it is 0, which means no automatic close. With 5, the
    // displayed event comes in frame 1 and the close in frame 6.
    int close = p && p->closeAfterFrames ? *p->closeAfterFrames : m_plan.closeAfterFrames;
    if (close > 0) {
        // The displayed event comes first, so the automatic close is at least one frame after it.
        later(close + 1, [unit, showId](DesktopAdSdk& sdk) {
            Unit& v = sdk.m_units[unit];
            if (v.showing && v.show == showId) sdk.finishShow(unit, true);
        });
    }
}

// Ends the shown ad now (we are in a posted call already): a rewarded ad that runs to its end pays first.
void DesktopAdSdk::finishShow(const std::string& unit, bool paid) {
    Unit& u = m_units[unit];
    // Cleared before the events, so a listener that loads and shows the unit again is not refused
    // as still showing.
    u.showing = false;
    if (u.rewarded) {
        if (paid) {
            // The reward is looked up as the ad ends, so a plan changed while it was showing
            // decides what is paid.
            const UnitPlan* p = planOf(unit);
            rewardedReceivedReward.fire(unit, p && p->reward ? *p->reward : m_plan.reward);
        }
        rewardedHidden.fire(unit);
    } else {
        interstitialHidden.fire(unit);
    }
}

// ---- views -----------------------------------------------------------------------------------------------

void DesktopAdSdk::create(const std::string& unit, const char* kind, AdViewPosition position) {
    AdView& v = m_units[unit].view;
    // Creating a view again resets it fully. Extra parameters and a colour set before this call
    // are lost, so they must be set after it.
    v = AdView{};
    v.kind = kind;
    v.position = static_cast<int>(position);
}

void DesktopAdSdk::SetBannerExtraParameter(const std::string& unit, const std::string& key, const std::string& value) {
    m_units[unit].view.extra[key] = value;
}

void DesktopAdSdk::SetBannerBackgroundColor(const std::string& unit, engine::Color color) {
    m_units[unit].view.color = color;
}

void DesktopAdSdk::setVisible(const std::string& unit, const char* kind, bool on) {
    AdView& v = m_units[unit].view;
    // A call for one kind leaves a view of the other kind alone, since a unit has a single view
    // for both.
    if (v.kind == kind) v.visible = on;
}

void DesktopAdSdk::destroy(const std::string& unit, const char* kind) {
    AdView& v = m_units[unit].view;
    // Resets only the view; the unit's load and show state stays.
    if (v.kind == kind) v = AdView{};
}

// ---- test controls ---------------------------------------------------------------------------------------

void DesktopAdSdk::SetFill(const std::string& unit, bool ok) {
    UnitPlan& p = m_plan.units[unit];
    // The list must go because load() would prefer it to the single value. The setting lasts until
    // configure() replaces the plan, and loads already under way keep their answer.
    p.fills.clear();
    p.fill = ok;
}

int DesktopAdSdk::LoadCount(const std::string& unit) const {
    auto it = m_units.find(unit);
    // Counts load calls, filled or not; a unit never touched gives 0.
    return it == m_units.end() ? 0 : it->second.loads;
}

void DesktopAdSdk::FailDisplay(const std::string& unit) {
    Unit& u = m_units[unit];
    // With no ad showing, the failure is saved for the next display. Otherwise the running ad ends
    // now and reports a failed display a frame later, with no reward or hidden event from this
    // path.
    if (!u.showing) {
        u.failNextDisplay = true;
        return;
    }
    u.showing = false;
    // Copied now because another load could change the unit's kind before the event is sent.
    bool rewarded = u.rewarded;
    later(1, [unit, rewarded](DesktopAdSdk& sdk) {
        AdError e{kDisplayFailed, "Ad display failed"};
        (rewarded ? sdk.rewardedDisplayFailed : sdk.interstitialDisplayFailed).fire(unit, e);
    });
}

void DesktopAdSdk::Close(const std::string& unit) {
    if (!IsShowing(unit)) return;
    // The number is checked again when the call runs, so two closes in one frame, or a close
    // racing the timer, end the ad once. Closing this way passes false to finishShow(), so a
    // rewarded ad pays nothing.
    uint64_t showId = m_units[unit].show;
    later(1, [unit, showId](DesktopAdSdk& sdk) {
        Unit& u = sdk.m_units[unit];
        if (u.showing && u.show == showId) sdk.finishShow(unit, false);
    });
}

void DesktopAdSdk::GrantReward(const std::string& unit, const std::string& label, int amount, bool valid) {
    AdReward r{label, amount, valid};
    // Sends the reward whether or not the unit is loaded or showing, and changes none of its
    // state.
    later(1, [unit, r](DesktopAdSdk& sdk) { sdk.rewardedReceivedReward.fire(unit, r); });
}

AdView DesktopAdSdk::View(const std::string& unit) const {
    auto it = m_units.find(unit);
    // Returns a copy, so later changes to the view do not appear in it. An unknown unit gives a
    // default view and is not added.
    return it == m_units.end() ? AdView{} : it->second.view;
}

}  // namespace rh::sdk
