/*
 * Computes a content fingerprint by feeding the kind's name, a colon and the kind's payload into
 * one SHA-256 digest, returned as hexadecimal text.
 */
#include "core/capture/ContentHash.h"

#include <QCryptographicHash>

namespace ContentHash {

QString compute(const ClassifiedContent &content)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(toString(content.kind).toUtf8());
    digest.addData(QByteArrayView(":"));
    switch (content.kind) {
    case ClipKind::text:
    case ClipKind::link:
        // A missing payload still yields a hash, which then covers only the kind name and colon.
        if (content.text)
            digest.addData(content.text->toUtf8());
        break;
    case ClipKind::image:
    case ClipKind::screenshot:
        if (content.pngData)
            digest.addData(*content.pngData);
        break;
    }
    return QString::fromLatin1(digest.result().toHex());
}

} // namespace ContentHash
