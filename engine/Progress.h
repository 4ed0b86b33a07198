// What an install or uninstall tells whoever runs it while it changes the game folder: its
// progress, and the points at which it asks whether the user wants it to stop.
#pragma once

#include <cstdint>
#include <string>

class IOperationMonitor {
public:
    virtual ~IOperationMonitor() = default;

    // The operation begins its changes. True when something shows its progress: then it names
    // each file it handles and moves the position.
    virtual bool Begin() { return false; }
    // Position from 0 to 100.
    virtual void SetProgress(std::uint16_t /*position*/) {}
    // The file being handled now.
    virtual void SetCurrentItem(const std::string& /*item*/) {}
    // How many of the operation's steps (its files) are done, of how many.
    virtual void SetCount(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
    // Lets the front end handle its pending events during long work.
    virtual void Pump() {}
    // True once the user asked the operation to stop (it then undoes what it did).
    virtual bool StopRequested() { return false; }
    // Why it stopped, the first sentence of its message ("Cancelled.").
    virtual std::string StopReason() { return "Stopped."; }
};

// For operations that nobody watches (recovery's own work, tests of the engine's steps).
class CUnwatched final : public IOperationMonitor {};
