// The chip that names the network in use: its kind's symbol, its name and,
// for Wi-Fi with a reading, the signal band and strength.
#pragma once

#include "core/appmodel/types.h"
#include "core/present/shell/chips.h"
#include "gui/components/chip_frame.h"

namespace app::gui {

class ClampedText;
class SymbolView;

class NetworkChip : public ChipFrame {
  Q_OBJECT
 public:
  explicit NetworkChip(QWidget* parent = nullptr);

  void setNetwork(const NetworkContextInfo& network);
  const present::shell::NetworkChipLook& look() const { return look_; }

  SymbolView* symbol() const { return symbol_; }
  ClampedText* name() const { return name_; }
  // The separator dot, band label and dBm figure; hidden without a signal.
  ClampedText* signalLabel() const { return signal_; }
  ClampedText* signalFigure() const { return dbm_; }

 private:
  present::shell::NetworkChipLook look_;
  bool applied_ = false;
  SymbolView* symbol_;
  ClampedText* name_;
  ClampedText* dot_;
  ClampedText* signal_;
  ClampedText* dbm_;
};

}  // namespace app::gui
