// One window per user: a second start of the program hands its packages to the window already
// running, over a local socket named for the user, and ends.
#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <vector>

class QLocalServer;

namespace gui {

// The socket's name for this user: in the user's runtime folder where there is one (only the
// user can reach it), else a name that holds the user's name.
QString InstanceSocketName();

// Hands the packages (none: only brings the window to the front) to the window listening on
// `name`; true once it has taken them. False when no window listens (no socket, or one left by
// a program that ended).
bool HandOver(const QString& name, const std::vector<std::string>& packages);

// The running window's end of the socket. Each hand-over arrives as `packagesArrived`.
class CInstanceServer : public QObject {
    Q_OBJECT

public:
    explicit CInstanceServer(QObject* parent = nullptr);
    ~CInstanceServer() override;

    // Listens on `name` unless another window does; a socket left by a program that ended is
    // taken over. False when it does not listen.
    bool Listen(const QString& name);

signals:
    void packagesArrived(const std::vector<std::string>& packages);

private:
    void OnConnection();

    QLocalServer* m_server; // a child of this object
};

} // namespace gui
