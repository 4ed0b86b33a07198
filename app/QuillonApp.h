// The application object: builds the main window, runs it modally and destroys it.
#pragma once

#include "config/LocalConfig.h"

#include <string>
#include <vector>

class CQuillonApp {
public:
    // The packages are installed, one after the other, once the main window shows.
    explicit CQuillonApp(ConfigOptions options = {}, std::vector<std::string> packages = {});
    virtual ~CQuillonApp();
    CQuillonApp(const CQuillonApp&) = delete;
    CQuillonApp& operator=(const CQuillonApp&) = delete;

    // Runs the program to its end. The main window is not run when the configuration is not
    // ready (another instance holds the game folder, or no game folder): the configuration has
    // already told the user. Returns false, as the program keeps no message loop of its own.
    bool InitInstance();

private:
    ConfigOptions m_options;
    std::vector<std::string> m_packages;
};
