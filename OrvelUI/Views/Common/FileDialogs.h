#pragma once
// What every file dialog of the application shares: one kind of dialog (Qt's own, which can
// carry the export's format controls, so Open and Export look and behave alike) that starts
// in the folder the user last chose a file in during this run, else the documents folder.
#include <QString>

class QFileDialog;

namespace orvel {

// Makes `dialog` the application's kind and points it at the starting folder. Call before
// selectFile, so that a proposed name lands in that folder.
void prepareFileDialog(QFileDialog& dialog);
// The folder a dialog starts in: the last one used, else the user's documents (or home).
QString fileDialogStartFolder();
// Remembers the folder of a file the user chose in a dialog.
void rememberFileDialogChoice(const QString& chosenFile);

}  // namespace orvel
