// quillet_make_history PATH CLIPS — writes a generated history of CLIPS clips at PATH (the
// capture benchmarks start the program on it to measure its memory with a full history).
#include "bench/HistoryGenerator.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillet_make_history PATH CLIPS\n");
        return 2;
    }
    try {
        HistoryGenerator::generate(QString::fromLocal8Bit(argv[1]), std::atoll(argv[2]));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quillet_make_history: %s\n", error.what());
        return 1;
    }
    return 0;
}
