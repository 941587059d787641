#pragma once

#include <QFrame>

namespace lumivo {

class LumivoController;

// What the list area shows in place of cards ("emptyFrame", with "emptyIcon", "emptyTitle" and
// "emptyDescription"): a missing tool and where it belongs on this system, with a button that opens that
// folder, an adb server that starts
// or does not answer, or how to connect a device. While shown it follows the controller's tools and
// server; its list decides when it shows.
class EmptyPanel : public QFrame {
    Q_OBJECT
public:
    EmptyPanel(LumivoController* controller, QWidget* parent);

    // The content for the controller's state now.
    void update_content();

private:
    struct Content {
        QString icon;
        QString title;
        QString description;
        // Where the missing tool goes, for the "Open Folder" button ("openFolderButton"); empty for none.
        QString folder;
    };
    Content content() const;
    void update_if_shown();

    LumivoController* controller_;
    QString shown_folder_;
};

} // namespace lumivo
