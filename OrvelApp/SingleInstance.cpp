#include "OrvelApp/SingleInstance.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QtEndian>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/InstanceRendezvous.h"

namespace orvel {

namespace {

// A message is its length (4 bytes, big-endian) and a JSON object {"open": [paths]}; the
// window answers one byte, once it has taken the files or refused them.
constexpr qint64 kMaxMessage = 256 * 1024;
constexpr char kTaken = '\x01';
constexpr char kRefused = '\x02';
constexpr int kConnectMS = 1000;
// A start writes its whole message at once: a connection that has not within this long is
// dropped, so that none can hold the window's descriptors (a start it was is answered
// unanswered, and tries again).
constexpr int kHeaderMS = 3000;
// How often a start looks again for a window that holds the lock but does not listen yet.
constexpr int kRetryMS = 50;
// How long a start waits for the window holding the store before it says that it waits.
constexpr auto kQuietWait = std::chrono::seconds(3);
// How often the window looks whether its listener is still open: Qt closes it (and removes
// its socket) when an accept fails, as it does at the descriptor limit.
constexpr int kListenerCheckMS = 1000;

QString socketName() {
  try {
    return QString::fromStdString(instance::socketPath().string());
  } catch (const std::exception& e) {
    DiagnosticLog::shared().event("instance socket unavailable", e.what());
    return {};  // no private folder: no rendezvous
  }
}

// The socket the window holding the store listens on, as it said in the lock file: a start
// whose runtime folder differs finds it there. Else the socket this start would bind.
QString handOverName() {
  try {
    if (auto published = instance::InstanceLock::published(instance::lockPath()))
      return QString::fromStdString(published->string());
  } catch (const std::exception&) {
  }
  return socketName();
}

// Said once, on the terminal the start was made from and in the log, when the window that
// holds the store keeps this start waiting.
void sayWaiting() {
  static bool said = false;
  if (std::exchange(said, true)) return;
  DiagnosticLog::shared().event("instance still waits for the window holding the store");
  std::fputs("DizuvAD: waiting for the window that works on this store to answer; it may be busy or "
             "not responding.\n",
             stderr);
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

HandOver handToRunningInstance(const QStringList& files) {
  auto name = handOverName();
  if (name.isEmpty()) return HandOver::unanswered;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kConnectMS)) return HandOver::unanswered;  // none listens
  socket.write(message(files));
  // No time limit from here: the window that accepted holds the store, busy or not. A
  // window that keeps the start waiting is said to.
  const int quiet = static_cast<int>(std::chrono::milliseconds(kQuietWait).count());
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(quiet)) {
      if (socket.state() != QLocalSocket::ConnectedState) return HandOver::unanswered;
      sayWaiting();
    }
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(quiet)) {
      if (socket.state() != QLocalSocket::ConnectedState) return HandOver::unanswered;
      sayWaiting();
    }
  char answer = 0;
  if (!socket.getChar(&answer)) return HandOver::unanswered;
  if (answer == kTaken) return HandOver::taken;
  return answer == kRefused ? HandOver::refused : HandOver::unanswered;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
  listenerCheck_.setInterval(kListenerCheckMS);
  connect(&listenerCheck_, &QTimer::timeout, this, &InstanceServer::listenAgainWhenClosed);
}

InstanceServer::Claim InstanceServer::listen() {
  std::filesystem::path lockFile;
  try {
    lockFile = instance::lockPath();
    lock_ = instance::InstanceLock::tryTake(lockFile);
  } catch (const std::exception& e) {
    DiagnosticLog::shared().event("instance lock unavailable", e.what());
    return Claim::unavailable;
  }
  if (!lock_) return Claim::heldByAnother;
  name_ = socketName();
  if (name_.isEmpty() || !bind()) {
    lock_.reset();  // later starts run on their own rather than wait on a window that cannot answer
    return Claim::unavailable;
  }
  listenerCheck_.start();
  return Claim::listening;
}

bool InstanceServer::bind() {
  // Holding the lock, a socket there is one a window left when it ended.
  QLocalServer::removeServer(name_);
  if (!server_.listen(name_)) {
    DiagnosticLog::shared().event("instance cannot listen", name_.toStdString() + ": " + server_.errorString().toStdString());
    return false;
  }
  instance::restrictToUser(name_.toStdString());
  lock_->publish(name_.toStdString());
  return true;
}

void InstanceServer::listenAgainWhenClosed() {
  if (server_.isListening()) return;
  // An accept failed (the descriptors ran out in a burst of starts) and closed the listener:
  // made again, so that later starts are answered once descriptors are free.
  if (bind()) DiagnosticLog::shared().event("instance listens again");
}

HandOver InstanceServer::claimOrHandOver(const QStringList& files) {
  const auto started = std::chrono::steady_clock::now();
  for (bool waiting = false;; waiting = true) {
    if (listen() != Claim::heldByAnother) return HandOver::unanswered;
    const auto outcome = handToRunningInstance(files);
    if (outcome != HandOver::unanswered) return outcome;
    if (!waiting) DiagnosticLog::shared().event("instance waits for the window holding the store");
    if (std::chrono::steady_clock::now() - started > kQuietWait) sayWaiting();
    // The holder has the lock but no socket yet (it is starting), or is just ending.
    QThread::msleep(kRetryMS);
  }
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
    QTimer::singleShot(kHeaderMS, socket, [guard = QPointer<QLocalSocket>(socket)] {
      if (guard && !guard->property("taken").toBool()) guard->abort();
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
  bool refused = false;
  for (const auto& path : body.value(QStringLiteral("open")).toArray()) {
    if (!path.isString()) continue;
    // No command line holds a NUL: the system would open the path cut there, while the
    // window named it by the whole text.
    if (path.toString().contains(QChar(u'\0'))) refused = true;
    files << path.toString();
  }
  socket.setProperty("taken", true);
  if (refused) {
    DiagnosticLog::shared().event("instance refused a path holding a NUL");
    socket.putChar(kRefused);
    socket.flush();
    socket.disconnectFromServer();
    return;
  }
  // Answered before the files open: opening may first ask about unsaved tabs.
  socket.putChar(kTaken);
  socket.flush();
  socket.disconnectFromServer();
  DiagnosticLog::shared().event("instance files from another start", "count=" + std::to_string(files.size()));
  if (open_) open_(files);
}

}  // namespace orvel
