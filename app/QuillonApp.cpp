#include "app/QuillonApp.h"

#include "app/QuillonDlg.h"
#include "engine/Journal.h"

#include <memory>
#include <utility>

CQuillonApp::CQuillonApp(ConfigOptions options, std::vector<std::string> packages)
    : m_options(std::move(options)), m_packages(std::move(packages)) {}

CQuillonApp::~CQuillonApp() = default;

bool CQuillonApp::InitInstance() {
    auto dlg = std::make_unique<CQuillonDlg>(m_options);
    if (dlg->GetConfig().IsReady()) {
        // Operations cut short by a crash are finished or rolled back before the list shows.
        RecoverUnfinished(dlg->GetConfig());
        dlg->SetStartPackages(m_packages);
        dlg->exec();
    }
    dlg.reset();
    return false;
}
