#pragma once
// One process per store: a start of the program while a window of this user runs on the
// same store and settings hands that window its file and ends, as a file manager or the
// menu entry starts it for every file it opens. The window holds the lock of
// `instance::lockPath()` beside the store, and the two meet on the local socket it names
// there, which only this user can reach.
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

#include "OrvelPlatform/InstanceRendezvous.h"

namespace orvel {

// How a start's hand-off to the running window ended.
enum class HandOver {
  taken,
  // The window read the message and would not take it (a path it refuses).
  refused,
  // No window answered: none listens, or it went away before answering.
  unanswered,
};

// Hands `files` (made absolute here, against this process's working folder) to the running
// window and waits for its answer. A window that accepted the connection is waited on for
// as long as it takes, frozen or not: it holds the store, so this start may not run its own.
HandOver handToRunningInstance(const QStringList& files);

// The running window's end: listens on the socket and passes each start's files on.
class InstanceServer : public QObject {
  Q_OBJECT
 public:
  using Open = std::function<void(const QStringList& files)>;
  explicit InstanceServer(QObject* parent = nullptr);
  enum class Claim {
    listening,
    // Another window holds the store's lock: this start is to hand its files over.
    heldByAnother,
    // No private folder, or the lock or the socket could not be made: this window runs
    // without taking files from later starts.
    unavailable,
  };
  // Takes the store's lock and then its socket, replacing one left by a window that ended
  // without removing it. Only the lock's holder ever binds the socket, so a window never
  // takes another's, and its quit removes its own alone.
  Claim listen();
  // Claims the socket, or else hands `files` to the window that holds the lock, waiting for
  // one that does not listen yet: `taken` or `refused` end this start, `unanswered` means
  // this one is the window (listening, or alone when no socket can be had).
  HandOver claimOrHandOver(const QStringList& files);
  // What the files of a later start are given to (an empty list when it named none).
  void setOpen(Open open) { open_ = std::move(open); }

 private:
  void accept();
  void receive(QLocalSocket& socket);
  // Binds the socket `name_` and says so in the lock file; logs why it cannot.
  bool bind();
  void listenAgainWhenClosed();

  // Declared first, so let go last: the socket is closed and removed while it is held.
  std::optional<instance::InstanceLock> lock_;
  QLocalServer server_;
  QString name_;
  QTimer listenerCheck_;
  Open open_;
};

}  // namespace orvel
