// The panel of one settings section under the popover's header: the
// section's controls in a self-sizing scroll view, and over the whole
// window it sits in, while asked for, the clear-history confirmation. Everything a section holds
// for itself (a result line, a copied mark, a running export's button)
// lives in the pushed panel and starts afresh on each visit.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/present/settings/section.h"
#include "gui/navigation/panel_context.h"

namespace app::gui {

class PanelScroll;

namespace settings {
class ClearHistoryConfirm;
}

class SettingsSectionPanel : public QWidget {
  Q_OBJECT
 public:
  SettingsSectionPanel(present::settings::Section section, PanelContext& context, int maxHeight,
                       QWidget* parent = nullptr);
  // The confirmation goes with the panel, wherever it was laid over.
  ~SettingsSectionPanel() override;

  present::settings::Section section() const { return section_; }
  PanelScroll* scroll() const { return scroll_; }
  // The section's own widget (GeneralSection, LogsSection, …).
  QWidget* content() const { return content_; }
  settings::ClearHistoryConfirm* clearConfirm() const;
  bool clearConfirmShown() const { return confirmShown_; }

 private:
  void showClearConfirm(bool shown);

  present::settings::Section section_;
  PanelScroll* scroll_;
  QWidget* content_;
  QPointer<settings::ClearHistoryConfirm> confirm_;
  bool confirmShown_ = false;
};

}  // namespace app::gui
