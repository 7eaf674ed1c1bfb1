/*
 * Forwards key-value and data-source calls to the wrapped driver connection through told_, which
 * rewrites driver and data-source errors for the tunnel and lets other exceptions pass unchanged.
 * Query streams and introspectors outlive the call that returns them, so each carries its own copy
 * of told_ and keeps reporting errors the same way afterwards.
 */
#include "OrvelCore/TunnelledConnections.h"

namespace orvel {

void TunnelledKeyValueConnection::selectDatabase(int number) {
  // told_ runs the lambda once and returns whatever it returns, so calls with and without a result
  // share the same wrapper.
  told_([&] { inner_->selectDatabase(number); });
}
KeyValueScanPage TunnelledKeyValueConnection::scan(const std::string& pattern, const std::optional<std::string>& cursor) {
  return told_([&] { return inner_->scan(pattern, cursor); });
}
KeyValueValue TunnelledKeyValueConnection::get(const std::string& key) {
  return told_([&] { return inner_->get(key); });
}
std::optional<double> TunnelledKeyValueConnection::ttl(const std::string& key) {
  return told_([&] { return inner_->ttl(key); });
}
// A failed write is rethrown, not tried again, so the change is handed to the driver at most once
// per call.
void TunnelledKeyValueConnection::write(const KeyValueChangeSet& change) {
  told_([&] { inner_->write(change); });
}

namespace {
// Shares ownership of the driver's introspector and holds a copy of the error wrapper, so it does
// not depend on the connection object that handed it out.
class TunnelledIntrospector final : public DataSourceIntrospector {
 public:
  TunnelledIntrospector(std::shared_ptr<DataSourceIntrospector> inner, TunnelledCalls told)
      : inner_(std::move(inner)), told_(std::move(told)) {}
  std::vector<CollectionRef> collections() override {
    return told_([&] { return inner_->collections(); });
  }
  std::map<std::string, std::string> inferredSchema(const CollectionRef& collection, int sampleSize) override {
    return told_([&] { return inner_->inferredSchema(collection, sampleSize); });
  }

 private:
  const std::shared_ptr<DataSourceIntrospector> inner_;
  const TunnelledCalls told_;
};
}  // namespace

std::vector<CollectionRef> TunnelledDataSourceConnection::listCollections() {
  return told_([&] { return inner_->listCollections(); });
}
void TunnelledDataSourceConnection::createCollection(const CollectionRef& collection, const OrvelDocument& options) {
  told_([&] { inner_->createCollection(collection, options); });
}
// The driver's stream, read on the consumer's thread so that its failure can be told;
// cancelling, the capacity and work handed back pass straight through to it.
Stream<DataSourceEvent> TunnelledDataSourceConnection::query(DataSourceQuery query) {
  // Opening the stream can fail before any event is read, so this call is wrapped as well as the
  // later reads. Moving `query` inside the lambda works because told_ invokes it only once.
  auto inner = std::make_shared<Stream<DataSourceEvent>>(told_([&] { return inner_->query(std::move(query)); }));
  // The callbacks share the inner stream and capture no `this`, so reading can go on after this
  // connection object is gone. Each next() goes through told, which covers a tunnel that closes
  // halfway through the results.
  return Stream<DataSourceEvent>::pulling(
      [inner, told = told_](const std::stop_token&) { return told([&] { return inner->next(); }); },
      [inner](StreamTermination reason) {
        // Only a cancellation has to be passed on; for any other reason the inner stream is simply
        // let go with the callbacks that hold it.
        if (reason == StreamTermination::cancelled) inner->cancel();
      },
      [inner](std::size_t events) { inner->setCapacity(events); },
      [inner](std::function<void()>& work) { return inner->handBack(work); });
}
DataSourceWriteResult TunnelledDataSourceConnection::write(const DataSourceChangeSet& change) {
  return told_([&] { return inner_->write(change); });
}
std::shared_ptr<DataSourceIntrospector> TunnelledDataSourceConnection::introspector() {
  auto inner = inner_->introspector();
  // A null introspector is returned as null: wrapped, it would look usable to the caller and fail
  // at its first call.
  if (!inner) return inner;
  return std::make_shared<TunnelledIntrospector>(std::move(inner), told_);
}
std::vector<DataSourceUserInfo> TunnelledDataSourceConnection::listUsers() {
  return told_([&] { return inner_->listUsers(); });
}
void TunnelledDataSourceConnection::createUser(const std::string& username, const std::string& password,
                                               const std::vector<std::string>& roles) {
  told_([&] { inner_->createUser(username, password, roles); });
}
void TunnelledDataSourceConnection::dropUser(const std::string& username) {
  told_([&] { inner_->dropUser(username); });
}

}  // namespace orvel
