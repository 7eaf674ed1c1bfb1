#pragma once
// One process per store: a start of the program while a window of this user runs on the
// same store and settings hands that window its file and ends, as a file manager or the
// menu entry starts it for every file it opens. The two meet on the local socket of
// `instance::socketPath()`, which only this user can reach.
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QStringList>
#include <functional>

namespace orvel {

// Hands `files` (made absolute here, against this process's working folder) to the running
// window and waits for it to take them; true once it has. False when no window runs, or it
// does not answer: the program then starts as usual.
bool handToRunningInstance(const QStringList& files);

// The running window's end: listens on the socket and passes each start's files on.
class InstanceServer : public QObject {
  Q_OBJECT
 public:
  using Open = std::function<void(const QStringList& files)>;
  explicit InstanceServer(QObject* parent = nullptr);
  enum class Claim {
    listening,
    // Another start claimed the socket meanwhile, and answers there.
    heldByAnother,
    // No private folder, or the socket could not be made: this window runs without taking
    // files from later starts.
    unavailable,
  };
  // Claims the socket, taking over one left by a program that ended without removing it.
  Claim listen();
  // What the files of a later start are given to (an empty list when it named none).
  void setOpen(Open open) { open_ = std::move(open); }

 private:
  void accept();
  void receive(QLocalSocket& socket);

  QLocalServer server_;
  Open open_;
};

}  // namespace orvel
