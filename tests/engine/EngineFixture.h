// A game folder, its configuration and packages for the install and uninstall tests.
#pragma once

#include "config/LocalConfig.h"
#include "engine/Installer.h"
#include "engine/Progress.h"
#include "engine/Recovery.h"
#include "mods/Mod.h"
#include "presenter/Presenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vt_test {

struct EngineFixture : ::testing::Test {
    TempDir game;
    TempDir packages;
    FakeUi ui;
    std::unique_ptr<CLocalConfig> config;
    // Threads that write an install's files: several, whatever the machine, so that every test
    // meets them at work.
    unsigned workers = 3;

    void SetUp() override {
        WriteFile(game / "Varlock.exe", "");
        MakeDirs(game / "Data");
        OpenConfig();
    }

    // Opens the configuration again, first replacing the registry file when one is given.
    void OpenConfig(const std::string& registry = {}) {
        config.reset();
        if (!registry.empty())
            WriteFile(game / "instmods.ini", registry);
        ConfigOptions options;
        options.gameFolder = game.Path();
        options.applyWorkers = workers;
        config = std::make_unique<CLocalConfig>(options);
        ASSERT_TRUE(config->IsReady());
    }

    // A package with the given mod.ini and further entries.
    std::string Package(const std::string& file, const std::string& ini,
                        std::vector<ZipEntry> entries = {}) {
        entries.insert(entries.begin(), {"mod.ini", ini});
        const std::string path = packages / file;
        WriteZip(path, entries);
        return path;
    }

    static std::string Ini(const std::string& name, const std::string& sections,
                           const std::string& version = "1.0") {
        return "[General]\r\nName=" + name + "\r\nDescription=The " + name +
               " mod\r\nGame Version Required=" + version + "\r\n" + sections;
    }

    // The install flow, confirmed, as a front end runs it.
    bool Install(const std::string& package, FreeSpaceQuery freeSpace = {}) {
        CPresenter presenter(ui, *config, {std::move(freeSpace)});
        return presenter.Install(package).has_value();
    }

    // The uninstall flow, its question answered.
    bool Uninstall(const std::string& name, bool answer = true) {
        ui.answers.push_back(answer);
        CPresenter presenter(ui, *config);
        return presenter.Uninstall(name).has_value();
    }

    // The game folder's files, without the registry's lock file.
    std::map<std::string, std::string> GameFiles() const {
        auto files = Snapshot(game.Path());
        files.erase("instmods.ini.lock");
        return files;
    }

    // The game folder's files after a failed install, without the mod.ini that the failed
    // install leaves in its mod folder (a later install reuses it).
    std::map<std::string, std::string> GameFilesAfterFailedInstall(const std::string& name) const {
        auto files = GameFiles();
        files.erase("InstalledMods/" + name + "/mod.ini");
        return files;
    }
};

} // namespace vt_test
