/*
 * Makes a row for each entry of kAllSections and turns a click into a push on the shared route
 * stack. It opens no panel itself and keeps no state, so a section added to that array gets its
 * row without a change here.
 */
#include "gui/settings/settings_list.h"

#include <QVBoxLayout>

#include "core/present/popover/route.h"
#include "gui/components/panel_scroll.h"
#include "gui/navigation/nav_row.h"
#include "gui/navigation/route_stack.h"

namespace app::gui {

namespace ps = present::settings;

SettingsListPanel::SettingsListPanel(PanelContext& context, QWidget* parent) : QWidget(parent) {
  // Six rows fit a popover at any usual size; on a short screen they scroll
  // like every other panel.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(7, 7, 7, 7);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  // Taken out of the context because the click handlers run long after this constructor, when the
  // context may be gone; the stack itself must outlive the panel.
  RouteStack& path = context.path;
  for (ps::Section s : ps::kAllSections) {
    const std::string_view title = ps::title(s);
    auto* row = new NavRow(std::string(ps::symbol(s)),
                           QString::fromUtf8(title.data(), static_cast<int>(title.size())), rows);
    column->addWidget(row);
    connect(row, &NavRow::clicked, this,
            [&path, s] { path.push(present::popover::Route::settingsSection(s)); });
  }
  outer->addWidget(new PanelScroll(rows, this));
  // Holds the panel at its hinted height instead of letting a layout stretch it.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

}  // namespace app::gui
