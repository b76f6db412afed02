// The Logs window: the application's two diagnostic feeds (Metrics: the
// application's own lines, recorded only while this window is open;
// Service: the service's standard error and the supervisor's lines) with
// Copy and Clear. One per application, created on first use and kept: a
// close hides it, keeping its size and position for the next showTab(), and
// stops the Metrics recording; minimising does not.
#pragma once

#include <QByteArray>
#include <QWidget>

#include "core/logs/log_feed.h"

class QLabel;
class QStackedLayout;
class QPushButton;

namespace app::qt {
class DiagnosticLog;
class LiveStatus;
}

namespace app::gui {

class FeedView;
class LinkDot;

class LogsWindow final : public QWidget {
  Q_OBJECT

 public:
  // Built hidden; `engine` must outlive the window.
  LogsWindow(qt::DiagnosticLog& log, qt::LiveStatus& live, QWidget* parent = nullptr);

  // Starts the Metrics recording, selects `tab` and brings the window to
  // the front: centred on the screen the first time, where the user left it
  // afterwards.
  void showTab(logs::DebugTab tab);

  logs::DebugTab tab() const { return tab_; }
  void selectTab(logs::DebugTab tab);
  // The selected feed's lines, joined by line feeds, onto the clipboard.
  void copy();
  // Empties the selected feed only.
  void clear();

  FeedView* feedView(logs::DebugTab tab) const;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void updateLink();

  qt::DiagnosticLog& log_;
  qt::LiveStatus& live_;
  logs::DebugTab tab_ = logs::DebugTab::metrics;
  QPushButton* segments_[2] = {};
  LinkDot* linkDot_ = nullptr;
  QLabel* linkText_ = nullptr;
  QStackedLayout* feeds_ = nullptr;
  FeedView* metrics_ = nullptr;
  FeedView* service_ = nullptr;
  bool placed_ = false;
  QByteArray geometry_;
};

}  // namespace app::gui
