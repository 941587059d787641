#pragma once

#include "core/controller/DeviceActivity.h"
#include "core/files/FileSend.h"
#include "core/files/ScreenCapture.h"
#include "core/install/ApkInstall.h"

namespace lumivo {

// Each part's own result in the neutral words of the activity table. `what`: the file (or "N files")
// the work was about; without one, a phrase for it ("The install", "The files").
ActivityResult install_activity_result(const InstallResult& result, const QString& what);
ActivityResult send_activity_result(const FileSendResult& result, const QString& what);
ActivityResult screenshot_activity_result(const ScreenshotResult& result);

} // namespace lumivo
