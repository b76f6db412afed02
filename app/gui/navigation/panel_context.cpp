/*
 * Collects what panels need from the engine and picks their time formatter. Most members are
 * references, so what they refer to must outlive the context.
 */
#include "gui/navigation/panel_context.h"

#include "qt/format/qt_time_text.h"
#include "qt/live/engine_client.h"

namespace app::gui {

PanelContext::PanelContext(qt::EngineClient& engine, RouteStack& path, AppServices services)
    : live(engine.live()),
      settings(engine.settings()),
      prefs(engine.prefs()),
      openLiveLog(engine.openLiveLog),
      checkForUpdates(engine.checkForUpdates),
      path(path),
      services(std::move(services)) {}

std::unique_ptr<present::TimeText> currentTimeText(const AppServices& services) {
  // Calling an empty std::function throws, hence the test first.
  if (services.timeText) return services.timeText();
  return std::make_unique<qt::QtTimeText>(qt::QtTimeText::current());
}

}  // namespace app::gui
