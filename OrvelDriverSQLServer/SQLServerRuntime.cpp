/*
 * Performs logins through DB-Library and turns its callback-style error reports into exceptions.
 * The library reports through process-wide handlers, so these put each text into the shared
 * SQLServerErrorBox; open() empties the most recent entry before dbopen and takes it out when
 * dbopen fails. One mutex covers the first-use initialisation and the whole login, because the
 * configuration path is process-wide too. The login record and the settings file belong to local
 * objects, so both are released on return and on throw.
 */
#include "OrvelDriverSQLServer/SQLServerRuntime.h"

#include <fcntl.h>
#include <sybdb.h>
#include <sybfront.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelDriverSQLServer/SQLServerErrorBox.h"
#include "OrvelPlatform/AppPaths.h"
#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

namespace {

// Server messages up to severity 10 are informational; above it they are errors.
constexpr int kHighestInformationalSeverity = 10;

// Library-side failures are recorded with false, which open() later reads as "not from the
// server". Without a message the numbers stand in, e.g. "Unknown FreeTDS error (severity 9, dberr
// 20009)".
int sqlServerErrorHandler(DBPROCESS* dbproc, int severity, int dberr, int oserr, char* dberrstr, char* oserrstr) {
  std::string text = dberrstr && *dberrstr ? std::string(dberrstr)
                                           : "Unknown FreeTDS error (severity " + std::to_string(severity) +
                                                 ", dberr " + std::to_string(dberr) + ")";
  // The operating system's words ("Connection refused") say why a connection failed.
  if (oserr > 0 && oserrstr && *oserrstr) text += std::string(" (") + oserrstr + ")";
  SQLServerErrorBox::shared().record(dbproc, std::move(text), false);
  // Makes the failing library call return an error to its caller; the process goes on.
  return INT_CANCEL;
}

// Severity 0 or less is dropped, 1 to 10 is recorded as information and 11 or more as a server
// error. The text is copied because the buffer belongs to the library.
int sqlServerMessageHandler(DBPROCESS* dbproc, DBINT msgno, int /*msgstate*/, int severity, char* msgtext,
                            char* /*srvname*/, char* /*procname*/, int /*line*/) {
  if (severity <= 0) return 0;
  std::string text = msgtext ? std::string(msgtext) : "Unknown FreeTDS message #" + std::to_string(msgno);
  SQLServerErrorBox::shared().record(dbproc, std::move(text), severity > kHighestInformationalSeverity);
  return 0;
}

// Frees the record on every way out of open(), including a throw from setLoginName. This is also
// right after a successful dbopen, which does not need the record any longer.
struct LoginDeleter {
  void operator()(LOGINREC* login) const { dbloginfree(login); }
};

// The login's configuration file, private to the user and removed once dbopen has read it.
class LoginConfigFile {
 public:
  explicit LoginConfigFile(const std::string& text) {
    auto dir = paths::privateTemporaryDirectory();
    path_ = (dir / ("freetds-" + Uuid::random().string() + ".conf")).string();
    // O_EXCL makes the call fail if the name already exists, and mode 0600 applies from the moment
    // the file is created.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A short write counts as a failure: a file cut off at the end could lack the certificate
    // lines, which come last.
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
      // A constructor that throws gets no destructor call, so a partly written file has to be
      // removed here.
      std::remove(path_.c_str());
      throw DriverError::connectionFailed("Cannot write the FreeTDS login settings to " + path_);
    }
  }
  ~LoginConfigFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The error names only the kind of value, so a refused password does not end up in the message.
void setLoginName(LOGINREC* login, const std::string& value, int which, const char* what) {
  if (dbsetlname(login, value.c_str(), which) != SUCCEED)
    throw DriverError::connectionFailed(std::string("FreeTDS does not accept the ") + what);
}

}  // namespace

SQLServerRuntime& SQLServerRuntime::shared() {
  // A function-local static is constructed once, on the first call, even when several threads
  // arrive together.
  static SQLServerRuntime runtime;
  return runtime;
}

bool SQLServerRuntime::isInitialized() {
  std::lock_guard guard(mutex_);
  return initialized_;
}

// The caller must hold mutex_. The flag is set last, so when dbinit fails the next login tries
// again.
void SQLServerRuntime::initializeLocked() {
  if (initialized_) return;
  if (dbinit() != SUCCEED) throw DriverError::connectionFailed("FreeTDS dbinit() failed");
  // After dbinit, which installs the library's default handlers (they end the process
  // when a connection fails).
  dberrhandle(sqlServerErrorHandler);
  dbmsghandle(sqlServerMessageHandler);
  dbsetlogintime(15);
  initialized_ = true;
}

std::unique_ptr<SQLServerHandle> SQLServerRuntime::open(const SQLServerEndpoint& endpoint,
                                                        const std::string& username, const std::string& password,
                                                        const std::string& appName) {
  std::lock_guard guard(mutex_);
  initializeLocked();
  // Built before any login record exists, so an unusable endpoint is reported without contacting
  // the server.
  std::string settings = freeTDSConfiguration(endpoint);

  std::unique_ptr<LOGINREC, LoginDeleter> login(dblogin());
  if (!login) throw DriverError::connectionFailed("FreeTDS dblogin() failed");
  setLoginName(login.get(), username, DBSETUSER, "user name");
  setLoginName(login.get(), password, DBSETPWD, "password");
  setLoginName(login.get(), appName, DBSETAPP, "application name");
  // The driver sends and reads every text as UTF-8.
  setLoginName(login.get(), "UTF-8", DBSETCHARSET, "character set UTF-8");
  if (dbsetlversion(login.get(), DBVERSION_74) != SUCCEED)
    throw DriverError::connectionFailed("FreeTDS does not support TDS version 7.4");

  // Must stay in scope until dbopen returns, because dbopen is what reads the file; the destructor
  // deletes it.
  LoginConfigFile file(settings);
  // dbsetifile takes a non-const char*, hence the writable copy. It must be called before dbopen,
  // which looks up the section there.
  std::string configPath = file.path();
  dbsetifile(configPath.data());

  // Otherwise a message left by earlier work could be given as the reason for this failure.
  SQLServerErrorBox::shared().clearMostRecent();
  std::string serverName = endpoint.serverName();
  DBPROCESS* dbproc = dbopen(login.get(), serverName.c_str());
  if (dbproc) return std::make_unique<SQLServerHandle>(dbproc);

  auto recorded = SQLServerErrorBox::shared().takeMostRecent();
  std::string reason = recorded ? recorded->text
                                : "Could not connect to " + endpoint.host + ":" + std::to_string(endpoint.port);
  // An error from the server itself, such as a rejected password, shows that the connection was
  // made, so TLS is not the likely cause. With "require", a refused connection gets the TLS note
  // below and a rejected password does not.
  bool reachedLogin = recorded && recorded->fromServerError;
  if (!reachedLogin && endpoint.tlsMode != TLSMode::disable && endpoint.tlsMode != TLSMode::prefer)
    reason += " (TLS mode " + std::string(rawValue(endpoint.tlsMode)) + ": the connection must be encrypted" +
              (verifiesCertificate(endpoint.tlsMode) ? " and the server certificate verified" : "") + ")";
  throw DriverError::connectionFailed(reason);
}

}  // namespace orvel
