// The view's progress window and cancel as the engine's monitor of one operation.
#pragma once

#include "engine/Progress.h"
#include "presenter/UserInterface.h"

#include <memory>
#include <string>

// The view's progress window and cancel, for one operation: the window opens when the operation
// begins its changes and closes when it ends.
class CViewMonitor final : public IOperationMonitor {
public:
    explicit CViewMonitor(IUserInterface& view) : m_view(view) {}

    bool Begin() override {
        m_window = m_view.OpenProgress();
        return m_window != nullptr;
    }
    void SetProgress(std::uint16_t position) override {
        if (m_window)
            m_window->SetProgress(position);
    }
    void SetCurrentItem(const std::string& item) override {
        if (m_window)
            m_window->SetCurrentItem(item);
    }
    void SetCount(std::uint64_t done, std::uint64_t total) override {
        if (m_window)
            m_window->SetCount(done, total);
    }
    void Pump() override { m_view.PumpMessages(); }
    bool StopRequested() override { return m_view.StopRequested(); }
    std::string StopReason() override { return m_view.StopReason(); }

private:
    IUserInterface& m_view;
    std::unique_ptr<IProgressWindow> m_window;
};
