// The game-folder chooser: the folders where the game was found, each with where it was found,
// and Browse... for one found nowhere. It opens at start when the game folder is not settled
// (several found, or none) and for the main window's "Change game folder..." command.
#pragma once

#include "config/GameLocator.h"

#include <QDialog>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeWidget;

class CGameFolderDlg : public QDialog {
    Q_OBJECT

public:
    // Lists the candidates in their order, with the one at `preselected` selected (none when it
    // is out of range).
    CGameFolderDlg(QWidget* owner, std::vector<CGameCandidate> candidates,
                   std::optional<std::size_t> preselected);
    ~CGameFolderDlg() override;

    // The folder picked, once the dialog was accepted: a listed candidate, or one taken with
    // Browse... (source Chosen).
    const CGameCandidate& Chosen() const { return m_chosen; }

    void accept() override;

private:
    // The line above the list: what was found, and what to do.
    void MakePrompt();
    // The list of candidates, each with where it was found.
    void MakeList();
    // Browse..., OK and Cancel, connected, in a row for the dialog's layout.
    QHBoxLayout* MakeButtonRow();
    void OnBrowse();
    void OnSelectionChanged();
    // Index in m_candidates of the selected row; nullopt when none is selected.
    std::optional<std::size_t> SelectedCandidate() const;

    std::vector<CGameCandidate> m_candidates;
    CGameCandidate m_chosen;
    QLabel* m_prompt = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
};

// Where a start without --game-folder opens: the settled candidate, or the chooser's pick (then
// `chosen` is true). nullopt when the user cancelled the chooser.
struct StartGame {
    CGameCandidate game;
    bool chosen = false;
};
std::optional<StartGame> FindStartGame(const std::vector<CGameCandidate>& candidates);

// Keeps the user's pick for the next start; a failure is shown as a short warning (owned by
// `owner` when there is one), and the program goes on.
void RememberChoice(QWidget* owner, const std::string& configFolder, const std::string& folder);
