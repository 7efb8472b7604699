#pragma once

#include <QStringList>

class QTextStream;

// The read-only command line: `quillet [--data-dir DIR] list|show|count|stats|groups ...`.
// Runs on the main thread of a QCoreApplication; needs no display.
namespace CommandLine {

// True when the arguments (without the program name) name one of the read-only commands.
bool handles(const QStringList &arguments);

// Runs the command; returns the process exit code (0 success, 2 bad input or no history).
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace CommandLine
