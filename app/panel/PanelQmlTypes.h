#pragma once

#include "app/panel/ClipListModel.h"
#include "app/panel/PanelViewModel.h"
#include "core/settings/AppSettings.h"

#include <QObject>
#include <QtQml/qqml.h>

// The C++ types the panel's QML sees, under their own names; none is made from QML.
struct PanelViewModelForQml
{
    Q_GADGET
    QML_FOREIGN(PanelViewModel)
    QML_NAMED_ELEMENT(PanelViewModel)
    QML_UNCREATABLE("made by the application")
};

struct ClipListModelForQml
{
    Q_GADGET
    QML_FOREIGN(ClipListModel)
    QML_NAMED_ELEMENT(ClipListModel)
    QML_UNCREATABLE("made by the panel view model")
};

struct AppSettingsForQml
{
    Q_GADGET
    QML_FOREIGN(AppSettings)
    QML_NAMED_ELEMENT(AppSettings)
    QML_UNCREATABLE("made by the application")
};
