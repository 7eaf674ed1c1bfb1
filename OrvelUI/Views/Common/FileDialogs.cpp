/*
 * Keeps one folder in memory for the run of the program: rememberFileDialogChoice writes it, and
 * fileDialogStartFolder reads it back when the next dialog is prepared.
 */
#include "OrvelUI/Views/Common/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvel {

namespace {
// The main thread's only: dialogs open there.
QString& lastFolder() {
  static QString folder;
  return folder;
}
}  // namespace

QString fileDialogStartFolder() {
  // Checked at each call, since the folder may have been removed after it was stored.
  if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir()) return lastFolder();
  auto documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void prepareFileDialog(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setDirectory(fileDialogStartFolder());
}

void rememberFileDialogChoice(const QString& chosenFile) {
  // An empty name, as after a cancelled dialog, leaves the stored folder alone.
  if (chosenFile.isEmpty()) return;
  auto folder = QFileInfo(chosenFile).absolutePath();
  if (QFileInfo(folder).isDir()) lastFolder() = folder;
}

}  // namespace orvel
