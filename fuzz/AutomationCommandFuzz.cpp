// Feeds arbitrary bytes to the automation-link parser, as a link text and behind each accepted
// scheme, and checks that every accepted command is well formed.
#include "core/browse/AutomationCommand.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void parseAndCheck(const QUrl &url)
{
    const auto command = AutomationCommand::parse(url);
    if (!command)
        return;
    const QString scheme = url.scheme().toLower();
    check(scheme == u"tolva" || scheme == u"quillet");
    check(!url.host().isEmpty());
    switch (command->kind) {
    case AutomationCommand::Kind::paste:
    case AutomationCommand::Kind::copy:
        check(command->index >= 1);
        break;
    case AutomationCommand::Kind::snippet:
        check(!command->keyword.isEmpty());
        break;
    default:
        check(command->index == 0 && command->keyword.isEmpty());
        break;
    }
    // Parsing is a pure function of the link.
    check(AutomationCommand::parse(url) == command);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    parseAndCheck(QUrl(text));
    parseAndCheck(QUrl(u"tolva://" + text));
    parseAndCheck(QUrl(u"QUILLET://paste?" + text));
    return 0;
}
