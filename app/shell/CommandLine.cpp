#include "app/shell/CommandLine.h"

#include <QTextStream>

namespace CommandLine {

bool handles(const QStringList &arguments)
{
    return !arguments.isEmpty();
}

int run(const QStringList &arguments, QTextStream &, QTextStream &err)
{
    err << "Unknown command: " << arguments.value(0) << Qt::endl;
    return 2;
}

} // namespace CommandLine
