#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AppContainer;
class SingleInstance;

// Starts the running program: builds the one AppContainer, starts it, or shows the start-up
// failure alert when the history cannot be opened; receives the arguments later `quillet`
// processes hand over. Main thread only. Owns the container; `instance` must outlive it.
// Nothing throws out of it: a failure to build the container is kept in startupError().
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(SingleInstance *instance, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Builds the container and starts it, or shows the start-up failure alert.
    void launch();

    // Arguments of this process or of a later `quillet`: nothing, `open`, `open URL`, or
    // `stack POSITION...`.
    void handleArguments(const QStringList &arguments);

    // The 1-based positions of `stack POSITION...`; nothing when `arguments` is not that
    // command or a position is not a whole number from 1 on.
    static std::optional<QList<int>> stackPositions(const QStringList &arguments);

    // True for the argument lists the running program accepts (see handleArguments()).
    static bool acceptsArguments(const QStringList &arguments);
    // What is wrong with `arguments` when acceptsArguments() refuses them, as one line.
    static QString argumentsProblem(const QStringList &arguments);

    // Ends the run in order: capture stops and the history is closed, then the single-instance
    // lock and socket are removed. Called once the event loop has returned.
    void shutDown();

    AppContainer *container() const { return m_container.get(); }
    std::optional<QString> startupError() const { return m_startupError; }

private:
    void reportStartupFailure();
    // False when the database could not be moved aside (the user is told; the program quits
    // once that alert is closed).
    bool resetHistoryAndRelaunch();

    SingleInstance *m_instance;
    std::unique_ptr<AppContainer> m_container;
    std::optional<QString> m_startupError;
};
