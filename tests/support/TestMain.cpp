// Test entry point: a QGuiApplication (offscreen unless the test says otherwise) so that timers,
// queued signals, threads' event loops and QImage all work as in the program.
//
// When QUILLET_TEST_HOME names a folder (CTest sets it), the process gets a fresh home inside it
// with HOME and the XDG data, config and cache folders pointing there, so no test ever sees the
// user's real history or settings, and tests running in parallel never share files.
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> isolateHome()
{
    const QString base = qEnvironmentVariable("QUILLET_TEST_HOME");
    if (base.isEmpty())
        return nullptr;
    QDir().mkpath(base);
    auto home = std::make_unique<QTemporaryDir>(base + QStringLiteral("/home-XXXXXX"));
    if (!home->isValid())
        return nullptr;
    const auto set = [&](const char *name, const QString &sub) {
        const QString path = sub.isEmpty() ? home->path() : home->path() + sub;
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    set("HOME", {});
    set("XDG_DATA_HOME", QStringLiteral("/data"));
    set("XDG_CONFIG_HOME", QStringLiteral("/config"));
    set("XDG_CACHE_HOME", QStringLiteral("/cache"));
    return home;
}
} // namespace

int main(int argc, char **argv)
{
    const auto home = isolateHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
