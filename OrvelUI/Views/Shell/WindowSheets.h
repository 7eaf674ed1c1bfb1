#pragma once
// The main window's seven sheets: About, Quick Open, the command palette, the DDL of an
// object, a table's statistics, a new collection and the connection sheet. Each is shown
// while the window state that drives it is set, and closing it clears that state.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <vector>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelStore/ConnectionProfile.h"

#include "OrvelUI/Views/Common/WindowContext.h"

namespace orvel {


enum class WindowSheet { about, quickOpen, commandPalette, ddl, tableStats, newCollection, connection };

// The engines the connection sheet offers: every driver registered for SQL, document,
// search, vector and key-value stores, by raw value in ascending order.
std::vector<DriverID> availableDrivers();

class WindowSheets : public QObject {
  Q_OBJECT

 public:
  // `host`: the window the alerts and sheets open over.
  WindowSheets(WindowContext window, QWidget* host);
  void present(WindowSheet sheet, bool show);
  // The sheet shown now, or none.
  QDialog* sheet(WindowSheet sheet) const { return shown_[static_cast<std::size_t>(sheet)]; }

  // The connection sheet's actions: the test routes document, search and vector engines
  // to the model's data-source test and every other engine to the connection manager.
  void testConnection(const ConnectionConfig& config, std::function<void(ConnectionTestReport)> done);
  void saveConnection(const ConnectionProfile& profile, const ConnectionSecrets& secrets);

 private:
  QDialog* make(WindowSheet sheet);
  QDialog* makeQuickOpen();
  QDialog* makeCommandPalette();
  QDialog* makeObjectText(bool statistics);
  QDialog* makeNewCollection();
  QDialog* makeConnection();
  void dismissed(WindowSheet sheet);

  WindowContext window_;
  QWidget* host_;
  std::array<QPointer<QDialog>, 7> shown_;
};

}  // namespace orvel
