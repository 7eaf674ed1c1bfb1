#include "OrvelApp/SingleInstance.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QVariant>
#include <QtEndian>
#include <exception>

#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/InstanceRendezvous.h"

namespace orvel {

namespace {

// A message is its length (4 bytes, big-endian) and a JSON object {"open": [paths]}; the
// window answers one byte once it has taken the files.
constexpr qint64 kMaxMessage = 256 * 1024;
constexpr char kTaken = '\x01';
constexpr int kConnectMS = 1000;
constexpr int kAnswerMS = 5000;

QString socketName() {
  try {
    return QString::fromStdString(instance::socketPath().string());
  } catch (const std::exception&) {
    return {};  // no private folder: no rendezvous
  }
}

QByteArray message(const QStringList& files) {
  QJsonArray paths;
  for (const auto& file : files) paths.append(QFileInfo(file).absoluteFilePath());
  auto body = QJsonDocument(QJsonObject{{QStringLiteral("open"), paths}}).toJson(QJsonDocument::Compact);
  QByteArray length(4, '\0');
  qToBigEndian(static_cast<quint32>(body.size()), length.data());
  return length + body;
}

}  // namespace

bool handToRunningInstance(const QStringList& files) {
  auto name = socketName();
  if (name.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kConnectMS)) return false;  // none runs, or it ended without removing the socket
  socket.write(message(files));
  if (!socket.waitForBytesWritten(kAnswerMS)) return false;
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(kAnswerMS)) return false;
  char answer = 0;
  return socket.getChar(&answer) && answer == kTaken;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::Claim InstanceServer::listen() {
  auto name = socketName();
  if (name.isEmpty()) return Claim::unavailable;
  if (!server_.listen(name)) {
    if (server_.serverError() != QAbstractSocket::AddressInUseError) return Claim::unavailable;
    // A socket is there: a window that answers keeps it; one left by a crash is replaced.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kConnectMS)) return Claim::heldByAnother;
    QLocalServer::removeServer(name);
    if (!server_.listen(name)) return Claim::unavailable;
  }
  instance::restrictToUser(name.toStdString());
  return Claim::listening;
}

void InstanceServer::accept() {
  while (auto* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The folder keeps other users out; a connection from one all the same is dropped.
    if (!instance::peerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, guard = QPointer<QLocalSocket>(socket)] {
      if (guard) receive(*guard);
    });
    if (socket->bytesAvailable() > 0) receive(*socket);
  }
}

void InstanceServer::receive(QLocalSocket& socket) {
  if (socket.property("taken").toBool() || socket.bytesAvailable() < 4) return;
  auto length = qFromBigEndian<quint32>(socket.peek(4).constData());
  if (length > kMaxMessage) return socket.abort();
  if (socket.bytesAvailable() < 4 + static_cast<qint64>(length)) return;
  socket.skip(4);
  auto body = QJsonDocument::fromJson(socket.read(length)).object();
  QStringList files;
  for (const auto& path : body.value(QStringLiteral("open")).toArray())
    if (path.isString()) files << path.toString();
  // Answered before the files open: opening may first ask about unsaved tabs.
  socket.setProperty("taken", true);
  socket.putChar(kTaken);
  socket.flush();
  socket.disconnectFromServer();
  DiagnosticLog::shared().event("instance files from another start", "count=" + std::to_string(files.size()));
  if (open_) open_(files);
}

}  // namespace orvel
