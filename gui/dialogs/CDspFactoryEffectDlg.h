// "Select Effects": the effect and effect type of the VIR Uzuveva card, with fourteen
// parameter rows. Nothing reaches a card from here; the dialog keeps the two choices
// as list indexes (effect 0 and no type at first).
#pragma once

#include <cstdint>

#include "gui/draw/CCoolDialog.h"

class QComboBox;

class CDspFactoryEffectDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kEffectId = 1059, kTypeId = 1057, kResetId = 1029, kFirstLabelId = 20201,
                       kFirstEditId = 20101, kFirstSliderId = 20001, kRows = 14;
  static constexpr int kTypeCount = 40;

  explicit CDspFactoryEffectDlg(QWidget* parent = nullptr);
  ~CDspFactoryEffectDlg() override;

  bool OnInitDialog() override;
  const char* GetName() const override { return "CDspFactoryEffectDlg"; }

  int32_t EffectIndex() const { return m_effect; }
  int32_t TypeIndex() const { return m_type; }
  static const char* TypeName(int index);

 private:
  QComboBox* List(int id) const;
  int32_t m_effect = 0;
  int32_t m_type = -1;
};
