#include "app/QuillonApp.h"

#include "app/GameFolderDlg.h"
#include "app/InstanceLink.h"
#include "app/QuillonDlg.h"
#include "config/GameLocator.h"

#include <memory>
#include <utility>

CQuillonApp::CQuillonApp(ConfigOptions options, std::vector<std::string> packages)
    : m_options(std::move(options)), m_packages(std::move(packages)) {}

CQuillonApp::~CQuillonApp() = default;

bool CQuillonApp::InitInstance() {
    // The configuration never looks for the game itself: without --game-folder the folder is
    // settled here, by the locator or the user's pick in the chooser, before anything is made.
    ConfigOptions options = m_options;
    GameSource source = GameSource::CommandLine;
    std::optional<GameSearch> search;
    bool chosen = false;
    if (!options.gameFolder) {
        search = GameSearch::FromSystem();
        const std::optional<StartGame> start = FindStartGame(LocateGame(*search));
        if (!start)
            return false; // cancelled: nothing is written anywhere
        options.gameFolder = start->game.folder;
        source = start->game.source;
        chosen = start->chosen;
    }

    // The window opens the folder, and settles there what a crash left unfinished before the
    // list shows.
    auto dlg = std::make_unique<CQuillonDlg>(options, source);
    if (dlg->IsReady()) {
        // A pick is kept only once its folder has opened.
        if (chosen)
            RememberChoice(nullptr, search->configFolder, *options.gameFolder);
        dlg->SetStartPackages(m_packages);
        gui::CInstanceServer server;
        if (!m_instanceName.isEmpty() && server.Listen(m_instanceName))
            QObject::connect(&server, &gui::CInstanceServer::packagesArrived, dlg.get(),
                             &CQuillonDlg::ReceivePackages);
        dlg->exec();
    }
    dlg.reset();
    return false;
}
