// The "Filter Manager": the choice of a track filter. A sorted list of the filters of
// the chosen kind (VST 2 plug-ins of the VST folders, LADSPA plug-ins by label, the two
// built-in effects, or all of them), each carrying its kind; OK makes the chosen filter.
//
// OK without a choice, or with a plug-in that cannot be loaded, makes no filter: the
// caller then leaves every track's filter as it was. A filter that was made becomes the
// automation engine's target, so the automation of the tracks it goes onto shows.
#pragma once

#include "base/Ptr.h"
#include "effects/VFilter.h"
#include "gui/draw/CCoolDialog.h"

class QListWidget;

class FilterDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kList = 1111;
  static constexpr int kVst = 1276, kLadspa = 1277, kBuiltIn = 1278, kAllTypes = 1279;
  /// The kinds the list's items carry; a plug-in library that faulted, hung or refused
  /// when it was scanned is listed, greyed and not to be chosen, as unavailable with the
  /// reason.
  enum FilterCode : int { kUnavailableCode = 0, kFlashCode = 1, kLadspaCode = 3, kInverseCode = 4, kVstCode = 5 };
  static constexpr const char16_t* kFlashName = u"Quillon Flash Effect";
  static constexpr const char16_t* kInverseName = u"Quillon Inverse Effect";

  explicit FilterDlg(QWidget* parent = nullptr);
  ~FilterDlg() override;
  const char* GetName() const override { return "FilterDlg"; }

  bool OnInitDialog() override;
  void OnOK() override;
  /// Modal, or the scripted answer for unattended runs.
  int RunModal();

  /// The kind shown: 0 VST, 1 LADSPA, 2 built-in, 3 all.
  int GetEffectType() const { return m_effectType; }
  void SetEffectType(int type);
  /// Fills the list for the kind shown.
  void Refill();
  QListWidget* List() const;
  /// The filter OK made (null before OK, or when none was made).
  Ptr<VFilter> GetFilter() const { return m_filter; }
  /// The project's sample rate the plug-ins are made at.
  void SetSampleRate(double rate) { m_rate = rate; }

  /// Makes the filter of a list entry: null (logged) for an unknown kind or a plug-in
  /// that will not load.
  static Ptr<VFilter> MakeFilter(const std::u16string& name, int code, double sampleRate);

 private:
  void ReadRadios();
  int m_effectType = 0;
  double m_rate = 48000.0;
  Ptr<VFilter> m_filter;
};
