// GenericFilterEditor ("Effect Parameters"): the modeless slider window that edits the
// parameters of a filter without an editor of its own (a LADSPA filter, a VST 2 filter
// whose editor cannot be shown, NativeFilterEditor.h). One label and one slider (0 to 1000, id 1000 + i) a
// parameter, for the first 50, 40 pixels apart; the window is 130 wide and 40 a
// parameter plus 40 high. A drag of a slider sets the parameter to position / 1000.
#pragma once

#include <QPointer>

#include <vector>

#include "base/Ptr.h"
#include "effects/VFilter.h"
#include "gui/draw/CCoolDialog.h"

class QLabel;
class QSlider;

class GenericFilterEditor : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxSliders = 50;
  static constexpr int kFirstSlider = 1000;
  static constexpr int kWidth = 130;
  static constexpr int kRowHeight = 40;

  explicit GenericFilterEditor(const Ptr<VFilter>& filter, QWidget* parent = nullptr);
  ~GenericFilterEditor() override;
  const char* GetName() const override { return "GenericFilterEditor"; }
  bool OnInitDialog() override;

  const Ptr<VFilter>& GetFilter() const { return m_filter; }
  QSlider* Slider(int index) const;
  int SliderCount() const { return int(m_sliders.size()); }

  /// The filter's editor: an open one comes to the top; one that was closed goes and a
  /// new one opens, owned by `parent`. Answers the window on show.
  static GenericFilterEditor* ShowFor(const Ptr<VFilter>& filter, QWidget* parent);
  /// The open editor of a filter, or null.
  static GenericFilterEditor* Find(const VFilter* filter);
  /// Lets the filters open their editors (VFilter::ShowEditor) over `parent`: this one,
  /// or a plug-in's own (ShowFilterEditor, NativeFilterEditor.h).
  static void InstallAsFilterEditor(QWidget* parent);
  /// IDD_PLUGIN_DLG, which a plug-in's own editor window is made from too.
  static const DialogTemplate& PluginDialogTemplate();

 private:
  void OnSlider(int index, int position);

  Ptr<VFilter> m_filter;
  std::vector<QSlider*> m_sliders;
  std::vector<QLabel*> m_labels;
};
