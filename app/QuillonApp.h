// The application object: settles the game folder (the locator's answer, or the user's pick in
// the chooser), builds the main window, runs it modally and destroys it.
#pragma once

#include "config/LocalConfig.h"

#include <QString>

#include <string>
#include <vector>

class CQuillonApp {
public:
    // The packages are installed, one after the other, once the main window shows.
    explicit CQuillonApp(ConfigOptions options = {}, std::vector<std::string> packages = {});
    virtual ~CQuillonApp();
    CQuillonApp(const CQuillonApp&) = delete;
    CQuillonApp& operator=(const CQuillonApp&) = delete;

    // Runs the program to its end. Without a game folder in the options, the locator's settled
    // folder is opened, else the chooser asks (Cancel ends the program having written nothing).
    // The main window is not run when the configuration is not ready (another program is changing
    // the game folder, or it does not exist): the configuration has already told the user. Returns
    // false, as the program keeps no message loop of its own.
    bool InitInstance();

    // The socket on which the main window, once open, takes the packages of later starts (see
    // app/InstanceLink.h); empty for none.
    void SetInstanceName(QString name) { m_instanceName = std::move(name); }

private:
    ConfigOptions m_options;
    std::vector<std::string> m_packages;
    QString m_instanceName;
};
