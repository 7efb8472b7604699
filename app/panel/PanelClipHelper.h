#pragma once

#include "app/panel/PanelViewModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

// What the panel's views need to know about a clip beyond the view model's fields: whether a
// link carries tracking parameters, and the address of a source as the copied-from card shows
// it.
//
// Thread: main thread only. Ownership: made by QML; the view model it is given must outlive it.
class PanelClipHelper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PanelViewModel *viewModel MEMBER m_viewModel)

public:
    using QObject::QObject;

    // The link clip `clipID` of the list has tracking parameters that cleaning removes.
    Q_INVOKABLE bool isTrackedLink(qint64 clipID) const;
    // A page address as host and path ("example.org/guide"); the path is left out when it is
    // empty or "/"; an address that does not parse is returned as it is.
    Q_INVOKABLE static QString displayAddress(const QString &address);
    // The local path of a file address; empty for anything else.
    Q_INVOKABLE static QString filePath(const QString &address);
    // A count with the user's digit grouping ("12,345").
    Q_INVOKABLE static QString formatCount(qint64 count);

private:
    QPointer<PanelViewModel> m_viewModel;
};
