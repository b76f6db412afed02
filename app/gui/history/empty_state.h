// A list's empty state: a large symbol over a title and a body, centred,
// with padding all round.
#pragma once

#include <QWidget>
#include <string_view>

#include "core/present/tokens.h"

namespace app::gui {

class ClampedText;
class SymbolView;

class EmptyState : public QWidget {
  Q_OBJECT
 public:
  struct Look {
    std::string_view symbol;
    double symbolPx;
    present::Token symbolToken;
    double titlePx;
    double bodyPx;
    int padding;
  };
  EmptyState(const Look& look, const QString& title, QWidget* parent = nullptr);

  void setBody(const QString& body);
  QString title() const;
  QString body() const;

 private:
  SymbolView* symbol_;
  ClampedText* title_;
  ClampedText* body_;
};

}  // namespace app::gui
