#include "app/InstanceLink.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace gui {

namespace {

constexpr int kConnectMilliseconds = 1000;
// The running window may be busy for a moment (a file dialog opening); its answer is awaited
// a while before the second start gives up and opens a window of its own.
constexpr int kAnswerMilliseconds = 5000;
constexpr char kTaken = '1';

// Paths go as their bytes: a name on Linux need not be text.
QByteArray Message(const std::vector<std::string>& packages) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << static_cast<quint32>(packages.size());
    for (const std::string& path : packages)
        stream << QByteArray(path.data(), static_cast<qsizetype>(path.size()));
    return bytes;
}

} // namespace

QString InstanceSocketName() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#ifndef _WIN32
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("varlock-tessel.socket"));
#endif
    QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    user.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("varlock-tessel-") + user;
}

bool HandOver(const QString& name, const std::vector<std::string>& packages) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectMilliseconds))
        return false;
    socket.write(Message(packages));
    if (!socket.waitForBytesWritten(kConnectMilliseconds))
        return false;
    while (socket.bytesAvailable() == 0)
        if (!socket.waitForReadyRead(kAnswerMilliseconds))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == kTaken;
}

CInstanceServer::CInstanceServer(QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CInstanceServer::OnConnection);
}

CInstanceServer::~CInstanceServer() = default;

bool CInstanceServer::Listen(const QString& name) {
    // Asked first: listening would take the name from a window that answers on it (on Linux
    // the new socket is renamed over the old one; on Windows both would listen).
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kConnectMilliseconds))
        return false;
    if (m_server->listen(name))
        return true;
    // What a program that ended left in its place.
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

void CInstanceServer::OnConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream stream(socket);
            stream.startTransaction();
            quint32 count = 0;
            stream >> count;
            std::vector<std::string> packages;
            for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
                QByteArray path;
                stream >> path;
                packages.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
            }
            if (!stream.commitTransaction())
                return; // the rest is still on its way
            socket->putChar(kTaken);
            socket->flush();
            emit packagesArrived(packages);
        });
    }
}

} // namespace gui
