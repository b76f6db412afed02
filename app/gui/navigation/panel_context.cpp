#include "gui/navigation/panel_context.h"

#include "qt/format/qt_time_text.h"

namespace app::gui {

std::unique_ptr<present::TimeText> currentTimeText(const AppServices& services) {
  if (services.timeText) return services.timeText();
  return std::make_unique<qt::QtTimeText>(qt::QtTimeText::current());
}

}  // namespace app::gui
