#pragma once
// The artifacts panel: the connected profile's saved query texts and object references,
// searched by title as the user types; open one (which closes the panel), delete one
// (asked first), or save the active query tab's text under a title. It keeps its own
// copy of the list, read again on appearance and after each of its own changes; the
// payload that saving would store is read again whenever the workspace changes.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelPlatform/Signal.h"
#include "OrvelStore/ArtifactRecords.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace orvel {

struct ArtifactsInputs {
  std::vector<Artifact> artifacts;
  std::function<std::optional<std::string>()> currentPayload;
  std::function<void(const Artifact&)> onOpen;
  std::function<void(const std::string& title)> onSave;
  std::function<void(const Uuid& id)> onDelete;
  std::function<std::vector<Artifact>()> reload;
  std::function<void()> onClose;
  // Calls back whenever what `currentPayload` reads may have changed.
  std::function<ScopedConnection(std::function<void()>)> watchPayload;
};

class ArtifactsView : public QWidget {
  Q_OBJECT

 public:
  explicit ArtifactsView(ArtifactsInputs inputs, QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }
  std::vector<Artifact> shown() const;
  void reload();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();
  void refreshButtons();
  QWidget* makeRow(const Artifact& artifact);
  void save();

  ArtifactsInputs inputs_;
  std::vector<Artifact> artifacts_;
  ScopedConnection watch_;
  bool refreshPending_ = false;
  QLineEdit* search_ = nullptr;
  QWidget* form_;
  QLineEdit* draftTitle_;
  QPushButton* saveButton_;
  QPushButton* showForm_;
  QStackedWidget* body_;
  QListWidget* list_;
};

}  // namespace orvel
