#include "OrvelTunnel/SSHTrust.h"

#include "OrvelTunnel/KnownHostsStore.h"

namespace orvel {

void SSHTrust::trustHostKey(const std::string& host, int port, const std::string& fingerprint) {
  KnownHostsStore::standard().trust(host, port, fingerprint);
}

}  // namespace orvel
