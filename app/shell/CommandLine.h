#pragma once

#include <QStringList>

class QTextStream;

// The read-only command line: `quillet [--data-dir DIR] list|search|show|count|stats|groups ...`
// and `quillet --help`, `quillet --version`. It reads DIR/clips.sqlite (default:
// $XDG_DATA_HOME/Tolva), opening it the way the program does (an older file is migrated), and never
// creates a missing one.
//
// Thread: the main thread of a QCoreApplication; needs no display. Never throws: every failure
// becomes one line on `err` and an exit code.
namespace CommandLine {

// True when the arguments (without the program name) name one of the read-only commands or
// --help or --version, with or without a leading `--data-dir DIR`.
bool handles(const QStringList &arguments);

// Runs the command and returns the process exit code: 0 success; 1 no such clip or group;
// 2 bad arguments, no history, or a history file that cannot be read.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace CommandLine
