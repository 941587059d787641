#pragma once

#include <QDialog>
#include <QList>
#include <QString>

namespace lumivo {

// The results of a batch of installs from the main window (every device at once, or installs queued
// behind one another) in one window that leaves the main window usable: each install's device, its
// file and its result with the reason. Owned by the main window and above it; its OK button and the
// window manager's close destroy it.
//
// Object names: "installSummary", its heading "summaryTitle", per install "summaryDevice",
// "summaryFile" and "summaryResult" (in the order given), and "summaryOkButton".
class InstallSummary : public QDialog {
    Q_OBJECT
public:
    struct Row {
        QString device;
        QString what;    // the file, or "N files"
        QString outcome; // "✓ Installed", or the reason it failed
        QString color;   // of the outcome
        bool success = false;
    };

    InstallSummary(QWidget* owner, const QList<Row>& rows);

    // Creates and shows a summary, and returns at once.
    static InstallSummary* open(QWidget* owner, const QList<Row>& rows);
};

} // namespace lumivo
