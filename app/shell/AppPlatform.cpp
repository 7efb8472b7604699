#include "app/shell/AppPlatform.h"

#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/FileTimes.h"
#include "platform/FolderWatcher.h"
#include "platform/KeySender.h"
#include "platform/KeyboardListener.h"
#include "platform/PasteKeyInterceptor.h"
#include "platform/Pasteboard.h"
#include "platform/ScreenshotLocation.h"
#include "platform/ShortcutRegistrar.h"
#include "platform/TextRecognitionEngine.h"
#include "platform/Workspace.h"

AppPlatform::AppPlatform() = default;
AppPlatform::AppPlatform(AppPlatform &&) noexcept = default;
AppPlatform &AppPlatform::operator=(AppPlatform &&) noexcept = default;
AppPlatform::~AppPlatform() = default;
