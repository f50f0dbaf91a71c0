// Time: the frame clock, driven by the Player. All readers are static functions; scripts see them as
// properties of the same names. Scaled time (deltaTime, time) advances by the real frame time times
// timeScale; unscaled time ignores timeScale. During fixed steps deltaTime() reads fixedDeltaTime().
#pragma once

#include <cstdint>

namespace rh::engine {

class Player;

struct Time {
    static float deltaTime();          // scaled seconds of this frame (fixedDeltaTime in fixed steps)
    static float unscaledDeltaTime();  // real seconds of this frame
    static float time();               // scaled seconds since the Player started
    static double timeAsDouble();      // the same, without float rounding (routines wait on it)
    static float unscaledTime();
    static float realtimeSinceStartup();  // wall-clock seconds since the process started
    static float timeScale();
    static void setTimeScale(float scale);    // negative values are taken as 0
    static float fixedDeltaTime();            // 0.02 by default
    static void setFixedDeltaTime(float dt);  // values <= 0 are ignored
    static int frameCount();                  // frames begun; 1 during the first frame
    static bool inFixedTimeStep();

private:
    friend class Player;
    static void reset();
    static void beginFrame(float realDt);
    static void setInFixedStep(bool on);
};

}  // namespace rh::engine
