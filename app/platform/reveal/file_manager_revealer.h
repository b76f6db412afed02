// Revealing a saved file: the desktop's file manager is asked over D-Bus
// (org.freedesktop.FileManager1.ShowItems) to show it selected; without a
// session bus, or when nothing answers the call, the file's folder is opened
// instead.
#pragma once

#include <QString>
#include <functional>

#include "core/desktop/file_reveal.h"

namespace app::platform {

class FileManagerRevealer final : public desktop::FileRevealer {
 public:
  // `openFolder` is the fallback; QDesktopServices opens the folder when empty.
  explicit FileManagerRevealer(std::function<void(const QString& folder)> openFolder = {});

  void reveal(const std::string& path) override;

 private:
  std::function<void(const QString&)> openFolder_;
};

}  // namespace app::platform
