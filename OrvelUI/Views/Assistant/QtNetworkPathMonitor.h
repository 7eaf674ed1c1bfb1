#pragma once
// The chat session's network watch over QNetworkInformation: every reachability change
// reaches the session, so a message that failed for a lost network is sent again when
// the network returns. Without a reachability backend it reports the network reachable
// once, as the session's default watch does. Sessions may drop it on any thread, so it is
// no QObject: its connection holds its state weakly.
#include <QMetaObject>
#include <QNetworkInformation>
#include <memory>
#include <mutex>

#include "OrvelAI/NetworkPathMonitor.h"

namespace orvel {

class QtNetworkPathMonitor : public NetworkPathMonitor {
 public:
  QtNetworkPathMonitor();
  ~QtNetworkPathMonitor() override;
  void start(Handler handler) override;
  void cancel() override;
  // What QNetworkInformation reports, passed on as reachable (online or the site) or not.
  void report(QNetworkInformation::Reachability reachability);

 private:
  struct State {
    std::mutex mutex;
    Handler handler;
    QMetaObject::Connection connection;
    void report(QNetworkInformation::Reachability reachability);
  };
  std::shared_ptr<State> state_;
};

}  // namespace orvel
