// Test helpers: a component that writes every lifecycle call into a shared journal, and a log capture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/log.h"

namespace rh::engine::test {

using Journal = std::vector<std::string>;

// Components that share one journal append to it in the order they are called, so a test can
// compare the order across several objects as one list of "tag.Call" strings.
class Recorder : public Component {
public:
    Recorder(std::shared_ptr<Journal> j, std::string tag) : m_journal(std::move(j)), m_tag(std::move(tag)) {}
    void Awake() override { note("Awake"); }
    void OnEnable() override { note("OnEnable"); }
    void OnDisable() override { note("OnDisable"); }
    void Start() override { note("Start"); }
    void Update() override { note("Update"); }
    void FixedUpdate() override { note("FixedUpdate"); }
    void LateUpdate() override { note("LateUpdate"); }
    void OnDestroy() override { note("OnDestroy"); }
    void OnApplicationPause(bool p) override { note(p ? "Pause" : "Resume"); }
    // The copy writes to the same journal under a marked tag: a clone of "a" records "a'.Awake".
    std::shared_ptr<Component> clone() const override { return std::make_shared<Recorder>(m_journal, m_tag + "'"); }
    const char* typeName() const override { return "Recorder"; }

    void note(const std::string& what) { m_journal->push_back(m_tag + "." + what); }
    const std::string& tag() const { return m_tag; }

private:
    std::shared_ptr<Journal> m_journal;
    std::string m_tag;
};

// Collects log messages for the duration of a test, with stdout muted.
class LogCapture {
public:
    // The listener's third argument is dropped; tests look at level and text.
    struct Entry {
        LogLevel level;
        std::string message;
    };
    LogCapture() {
        // The earlier setting is remembered rather than assumed to be on, so captures nested
        // inside each other restore it correctly.
        m_wasStdout = Log::stdoutEnabled();
        Log::setStdout(false);
        // The listener holds this, so the object must stay at the same address until its
        // destructor has removed the listener.
        m_id = Log::addListener([this](LogLevel l, const std::string& m, const std::string&) {
            entries.push_back({l, m});
        });
    }
    ~LogCapture() {
        Log::removeListener(m_id);
        Log::setStdout(m_wasStdout);
    }
    // Counts entries logged at Error level exactly; the comparison adds 0 or 1.
    int errors() const {
        int n = 0;
        for (auto& e : entries) n += e.level == LogLevel::Error;
        return n;
    }
    // Searches messages of every level for the text, case-sensitively.
    bool contains(const std::string& part) const {
        for (auto& e : entries)
            if (e.message.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<Entry> entries;

private:
    int m_id;
    bool m_wasStdout;
};

}  // namespace rh::engine::test
