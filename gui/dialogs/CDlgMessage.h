// "Message Dispaly": a list of texts, one a line, in a read-only box scrolled to its end,
// with the system's beep when it opens.
#pragma once

#include <string>
#include <vector>

#include "gui/draw/CCoolDialog.h"

class CDlgMessage : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kTextId = 1389;

  explicit CDlgMessage(QWidget* parent = nullptr);
  ~CDlgMessage() override;

  void SetMessages(const std::vector<std::string>& lines);
  bool OnInitDialog() override;
  const char* GetName() const override { return "CDlgMessage"; }
  /// The text shown: each line followed by "\r\n".
  QString Text() const;

 private:
  std::vector<std::string> m_lines;
};
