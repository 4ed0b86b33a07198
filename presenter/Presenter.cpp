#include "presenter/Presenter.h"

#include "presenter/InstallPreview.h"
#include "presenter/ViewMonitor.h"

#include "common/Messages.h"
#include "engine/Recovery.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

#include <utility>

CPresenter::CPresenter(IUserInterface& view, CInstallOptions installOptions)
    : m_view(view), m_installOptions(std::move(installOptions)) {}

CPresenter::CPresenter(IUserInterface& view, CLocalConfig& config, CInstallOptions installOptions)
    : m_view(view), m_installOptions(std::move(installOptions)), m_config(&config) {}

CPresenter::~CPresenter() = default;

void CPresenter::Show(IUserInterface& view, const COutcome& outcome) {
    for (const CMessage& message : outcome.Messages())
        if (!message.Empty())
            view.ShowError(message.Built(), message.caption);
}

CLocalConfig::State CPresenter::Open(const ConfigOptions& options,
                                     const std::function<void()>& opened) {
    // Made while the old one still holds its folder, so that a refusal leaves it as it was.
    auto config = std::make_unique<CLocalConfig>(options);
    if (!config->IsReady()) {
        if (const CMessage& problem = config->GetStartProblem(); !problem.Empty())
            m_view.ShowError(problem.Built(), problem.caption);
        return config->GetState();
    }
    m_owned = std::move(config);
    m_config = m_owned.get();
    m_blocked = false;
    if (opened)
        opened();
    Settle();
    // Nothing is held between operations, so that other programs may read and change the folder.
    m_config->LetGo();
    return CLocalConfig::State::Ready;
}

void CPresenter::Settle() {
    if (!m_config->HoldsExclusive()) {
        // Another program reads the folder: recovery waits for the next change.
        (void)AdoptLedgerRegistry(*m_config); // false: the registry gives the lists
        return;
    }
    // Undoing or finishing an operation may take a while: the view says so meanwhile.
    std::unique_ptr<IProgressWindow> busy;
    const COutcome recovered = RecoverUnfinished(*m_config, [&] {
        busy = m_view.OpenBusy("Settling an install or uninstall that did not finish when "
                               "Varlock Tessel last ran ...");
        if (busy)
            m_view.PumpMessages(); // so that it is drawn before the work holds the program
    });
    busy.reset();
    Show(m_view, recovered);
    m_blocked = !recovered.Succeeded();
}

CPresenter::CHolding::CHolding(CPresenter& presenter) : m_presenter(presenter) {
    m_presenter.m_working = true;
}

CPresenter::CHolding::~CHolding() {
    m_presenter.m_working = false;
    if (m_presenter.m_config)
        m_presenter.m_config->LetGo();
}

bool CPresenter::HoldForChange() {
    if (!m_config->Hold(plat::LockMode::Exclusive)) {
        m_view.ShowError(m_config->BusyMessage().Built());
        return false;
    }
    (void)m_config->ReloadRegistryIfChanged(); // recovery adopts what the ledgers say if needed
    const COutcome recovered = RecoverUnfinished(*m_config);
    Show(m_view, recovered);
    if (!recovered.Succeeded())
        m_blocked = true;
    return CanChange();
}

bool CPresenter::HoldForReading() {
    if (!m_config)
        return false;
    if (!m_config->Hold(plat::LockMode::Shared)) {
        m_view.ShowError(m_config->BusyMessage().Built());
        return false;
    }
    (void)ReadRegistryAgain(); // the lists are read from it as they are needed
    return true;
}

bool CPresenter::ReadRegistryAgain() {
    if (!m_config->ReloadRegistryIfChanged())
        return false;
    (void)AdoptLedgerRegistry(*m_config); // false: the registry gives the lists
    return true;
}

template <typename T, typename Read> std::optional<T> CPresenter::ReadShown(Read read) {
    const CHolding holding(*this);
    if (!HoldForReading())
        return std::nullopt;
    auto result = read();
    if (!result) {
        Show(m_view, result.TakeFailure());
        return std::nullopt;
    }
    return std::move(*result);
}

CPresenter::Refreshed CPresenter::Refresh() {
    if (!m_config || m_working || !m_config->Hold(plat::LockMode::Shared, false))
        return Refreshed::Busy;
    const CHolding holding(*this);
    return ReadRegistryAgain() ? Refreshed::Changed : Refreshed::Unchanged;
}

std::vector<std::string> CPresenter::InstalledMods() const {
    std::vector<std::string> mods;
    if (m_config)
        for (std::uint32_t i = 0; i < m_config->GetInstalledModCount(); ++i)
            mods.push_back(m_config->GetInstalledMod(i));
    return mods;
}

std::vector<std::string> CPresenter::UnlistedFolders() {
    const CHolding holding(*this);
    return HoldForReading() ? UnlistedModFolders(*m_config) : std::vector<std::string>{};
}

std::optional<std::string> CPresenter::Registered(const std::string& name) {
    if (std::string entry = InstalledName(name); !entry.empty())
        return entry;
    m_view.ShowError("The mod " + name + " is not installed.");
    return std::nullopt;
}

std::unique_ptr<CMod> CPresenter::InstalledMod(const std::string& registeredName, bool report) {
    if (!m_config)
        return nullptr;
    // Read under the shared lock, so that no other program's update moves the copy meanwhile;
    // an operation of this presenter holds the folder already.
    std::optional<CHolding> holding;
    if (!m_working) {
        holding.emplace(*this);
        if (!HoldForReading())
            return nullptr;
    }
    auto mod = std::make_unique<CMod>();
    mod->SetConfig(m_config);
    if (mod->LoadInstalled(registeredName))
        return mod;
    if (report)
        m_view.ShowError(BuildMessage(
            IDS_READ_FAILED,
            {CMod::InstalledDescriptionPath(*m_config, registeredName), registeredName}));
    return nullptr;
}

std::unique_ptr<CMod> CPresenter::ReadPackage(const std::string& packagePath) {
    auto mod = std::make_unique<CMod>();
    mod->SetConfig(m_config);
    if (mod->ReadPackage(packagePath))
        return mod;
    m_view.ShowError(mod->PackageRefusal());
    return nullptr;
}

bool CPresenter::CanChange() {
    if (!m_config)
        return false;
    if (m_blocked) {
        m_view.ShowError(BuildMessage(
            "Error: Nothing was changed. Varlock Tessel found an operation that did not finish "
            "when it last ran and could not settle it, so no mod can be installed or uninstalled "
            "in %1!s! until it is. Mend what the message at start named, and start Varlock Tessel "
            "again.",
            {m_config->GetGameFolder()}));
        return false;
    }
    // A registry that cannot be read is never written over, so nothing may change until the
    // user mends it.
    if (!m_config->CanChangeRegistry()) {
        m_view.ShowError(m_config->RegistryRefusal());
        return false;
    }
    return true;
}

std::optional<std::string> CPresenter::Install(const std::string& packagePath) {
    if (!CanChange())
        return std::nullopt;
    auto mod = ReadPackage(packagePath);
    if (!mod)
        return std::nullopt;
    std::optional<CInstallPreview> preview;
    {
        const CHolding holding(*this);
        if (!HoldForReading())
            return std::nullopt;
        preview = PreviewInstall(*mod);
    }
    // A refusal is shown in the confirmation itself, which then has nothing to say yes to.
    const bool confirmed = m_view.ConfirmInstall(*mod, *preview);
    if (preview->Refused() || !confirmed)
        return std::nullopt;
    // Every check runs again: the game folder may have changed while the user read.
    const CHolding holding(*this);
    if (!HoldForChange())
        return std::nullopt;
    // What the user said yes to, an install or an update, is what happens.
    if (InstalledName(mod->m_strName) != preview->updates) {
        m_view.ShowError(BuildMessage(
            "%1!s! was %2!s! by another program while you read. Nothing was changed. Try again.",
            {mod->m_strName, preview->updates.empty() ? "installed" : "uninstalled"}));
        return std::nullopt;
    }
    CViewMonitor monitor(m_view);
    const COutcome outcome = InstallMod(*m_config, *mod, monitor, m_installOptions);
    Show(m_view, outcome);
    if (!outcome.Succeeded())
        return std::nullopt;
    return preview->updates.empty() ? mod->m_strName : preview->updates;
}

std::string CPresenter::InstalledName(const std::string& name) const {
    for (const std::string& entry : InstalledMods())
        if (plat::EqualNoCase(entry, name))
            return entry;
    return {};
}

CInstallPreview CPresenter::PreviewInstall(CMod& mod) {
    auto files = ::PreviewInstall(*m_config, mod, m_installOptions);
    CInstallPreview preview;
    if (files) {
        preview = CInstallPreview::FromPlan(m_config->GetGameFolder(), *files);
    } else {
        const COutcome failure = files.TakeFailure();
        std::string refusal;
        for (const CMessage& message : failure.Messages())
            if (!message.Empty())
                refusal += (refusal.empty() ? "" : "\n") + message.Built();
        preview = CInstallPreview::Refusal(m_config->GetGameFolder(), std::move(refusal));
    }
    // A package of an installed mod updates it: the confirmation names both versions.
    preview.updates = InstalledName(mod.m_strName);
    if (!preview.updates.empty()) {
        if (const auto installed = InstalledMod(preview.updates, false))
            preview.installedVersion = installed->m_strVersion;
        preview.newVersion = mod.m_strVersion;
    }
    return preview;
}

std::optional<std::string> CPresenter::Uninstall(const std::string& name) {
    if (!CanChange())
        return std::nullopt;
    auto registered = Registered(name);
    if (!registered || !m_view.AskYesNo(BuildMessage("Are you certain you want to uninstall %1!s!?",
                                                     {*registered})))
        return std::nullopt;
    const CHolding holding(*this);
    // Another program may have uninstalled it while the question waited.
    if (!HoldForChange() || !(registered = Registered(*registered)))
        return std::nullopt;
    CViewMonitor monitor(m_view);
    const COutcome outcome = UninstallMod(*m_config, *registered, monitor);
    Show(m_view, outcome);
    if (!outcome.Succeeded())
        return std::nullopt;
    return registered;
}

std::optional<std::vector<std::string>> CPresenter::DryRunInstall(const std::string& packagePath) {
    const CHolding holding(*this);
    if (!HoldForReading() || !CanChange())
        return std::nullopt;
    auto mod = ReadPackage(packagePath);
    if (!mod)
        return std::nullopt;
    auto lines = ::DryRunInstall(*m_config, *mod, m_installOptions);
    if (!lines) {
        Show(m_view, lines.TakeFailure());
        return std::nullopt;
    }
    return std::move(*lines);
}

std::optional<std::vector<std::string>> CPresenter::DryRunUninstall(const std::string& name) {
    const CHolding holding(*this);
    if (!HoldForReading() || !CanChange())
        return std::nullopt;
    const auto registered = Registered(name);
    if (!registered)
        return std::nullopt;
    auto lines = ::DryRunUninstall(*m_config, *registered);
    if (!lines) {
        Show(m_view, lines.TakeFailure());
        return std::nullopt;
    }
    return std::move(*lines);
}

std::optional<std::vector<CVerifyLine>> CPresenter::Verify(const std::string& name) {
    return ReadShown<std::vector<CVerifyLine>>([&] { return VerifyInstalled(*m_config, name); });
}

std::optional<CModDetails> CPresenter::Details(const std::string& name) {
    return ReadShown<CModDetails>([&] { return ModDetails(*m_config, name); });
}

std::optional<CConflicts> CPresenter::Conflicts() {
    return ReadShown<CConflicts>([&] { return InstalledConflicts(*m_config); });
}
