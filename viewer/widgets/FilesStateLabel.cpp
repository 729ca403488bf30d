#include "viewer/widgets/FilesStateLabel.h"

#include "viewer/core/look/Look.h"
#include "viewer/widgets/Fonts.h"
#include "viewer/widgets/HubSignals.h"
#include "viewer/widgets/TextConv.h"

namespace tarvell {

FilesStateLabel::FilesStateLabel(CTarvellApp& app, QWidget* parent) : QLabel(parent), app_(app) {
    setObjectName(QStringLiteral("filesState"));
    setTextFormat(Qt::PlainText);
    setFont(DesignFont(QStringLiteral("Tahoma"), 13, 700));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, ToQColor(look::kText));
    setPalette(pal);
    connect(new HubSignals(app_, this), &HubSignals::changed, this, [this] {
        if (isVisible()) Refresh();
    });
}

void FilesStateLabel::Refresh() {
    const ServerHealth health =
        app_.Document().Title() == kNotConnectedTitle ? ServerHealth{} : app_.Health();
    const QString state = FromUtf8(CountsStateText(health));
    if (text() != state) setText(state);
    setToolTip(FromUtf8(CountsDetailText(health)));
}

void FilesStateLabel::showEvent(QShowEvent* e) {
    QLabel::showEvent(e);
    Refresh();
}

}  // namespace tarvell
