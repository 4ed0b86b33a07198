// A game folder with an installed mod, and a package "Trip" that covers that mod's file and both
// hides and places c.dat, as well as replacing, creating and hiding other files and placing one in
// folders the game does not have: the operation the crash and failure sweeps cut at every call.
#pragma once

#include "EngineFixture.h"

namespace vt_test {

struct TripFixture : EngineFixture {
    std::string package;

    void SetUp() override {
        EngineFixture::SetUp();
        WriteFile(game / "Data/c.dat", "game c");
        WriteFile(game / "Data/r.dat", "game r");
        WriteFile(game / "Data/old.tmp", "old");
        WriteFile(game / "Data/new.tmp", "new");
        WriteFile(game / "Data/hide.me", "hidden");
        // The game's own, though it looks like a temporary file of the program's.
        WriteFile(game / "Data/.Vt-Tmp-gamecache", "game cache");
        ASSERT_TRUE(Install(Package("first.vlm", Ini("First", "[Files]\r\nr.dat=Data\r\n"),
                                    {{"r.dat", "first r"}})));
        package = Package(
            "trip.vlm",
            Ini("Trip",
                "[HideFiles]\r\n*.tmp=Data\r\nhide.me=Data\r\nc.dat=Data\r\n[Files]\r\n"
                "c.dat=Data\r\nr.dat=Data\r\nadded.dat=Data\r\ndeep.dat=Data\\New\\Deeper\r\n"
                "[ExclusiveFiles]\r\n"
                "Data\\c.dat\r\n"),
            {{"c.dat", "mod c"}, {"r.dat", "mod r"}, {"added.dat", "added"}, {"deep.dat", "deep"}});
    }

    // Trip's next version, for an update: it keeps, changes, drops and adds files, a hidden file
    // comes back, and it claims another file.
    std::string next;

    // Trip installed, then a mod over one of its files: where an update of Trip starts.
    void InstallForUpdate() {
        ASSERT_TRUE(Install(package));
        ASSERT_TRUE(Install(Package("above.vlm", Ini("Above", "[Files]\r\nc.dat=Data\r\n"),
                                    {{"c.dat", "above c"}})));
        next = Package("trip2.vlm",
                       Ini("Trip", "[HideFiles]\r\n*.tmp=Data\r\n[Files]\r\nc.dat=Data\r\n"
                                   "r.dat=Data\r\ndeep.dat=Data\\New\\Deeper\r\n"
                                   "fresh.dat=Data\\Fresh\r\n[ExclusiveFiles]\r\nData\\r.dat\r\n"),
                       {{"c.dat", "mod c 2"},
                        {"r.dat", "mod r 2"},
                        {"deep.dat", "deep 2"},
                        {"fresh.dat", "fresh"}});
    }

    // Updates Trip to its next version, the calls following the plan.
    bool RunUpdate(plat::FaultPlan& plan) {
        ui.events.clear();
        config->GetGameRoot().SetFaultPlan(&plan);
        const bool ok = Install(next);
        config->GetGameRoot().SetFaultPlan(nullptr);
        return ok;
    }

    // Installs Trip or uninstalls it with the calls through the game-folder handle following
    // the plan; true when the operation reports success.
    bool Run(bool install, plat::FaultPlan& plan) {
        ui.events.clear();
        config->GetGameRoot().SetFaultPlan(&plan);
        const bool ok = install ? Install(package) : Uninstall("Trip");
        config->GetGameRoot().SetFaultPlan(nullptr);
        return ok;
    }
};

} // namespace vt_test
