// The line a page of counts shows while the server's files cannot be read: "Server Files
// Unreadable Since <time>", as the summary's state says, with the long text as its tool tip, so
// that counts read before then never stand as current. Empty while the files can be read. It
// follows the hub's changes while it is visible and asks nothing itself. GUI thread only.
#pragma once

#include <QLabel>

#include "viewer/core/hub/CTarvellApp.h"

namespace tarvell {

class FilesStateLabel : public QLabel {
    Q_OBJECT
public:
    FilesStateLabel(CTarvellApp& app, QWidget* parent);
    void Refresh();

protected:
    void showEvent(QShowEvent*) override;

private:
    CTarvellApp& app_;
};

}  // namespace tarvell
