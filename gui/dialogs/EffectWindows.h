// The windows of the real-time effects: the editor factory the program installs into the
// effects manager, the plug-in editor and insert windows it makes, the window handles
// by which the manager's actions name the GUI's windows, and the overlay mirror.
//
// The manager calls the factory on its own thread. Every window is a proxy there: its
// operations are posted to the GUI thread (never awaited, so a GUI thread waiting on the
// manager cannot deadlock), and what the manager reads back (the handle, whether it is
// on show) is kept by the proxy itself.
#pragma once

#include <QImage>
#include <QPointer>

#include <memory>

#include "effects/EffectEditorFactory.h"
#include "gui/draw/CCoolDialog.h"

class Effect;
class QDoubleSpinBox;

/// The handle that names `widget` to the core (the same one each time); GUI thread.
HWND RegisterWindowHandle(QWidget* widget);
/// The widget of a handle, or null; GUI thread.
QWidget* WidgetOfHandle(HWND handle);
/// Whether the window of a handle is on show; any thread.
bool IsHandleShown(HWND handle);

/// The generic editor of a plug-in: for each of the first 50 parameters its name and,
/// below it, its value in the plug-in's own units.
class PluginEditorDialog : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxRows = 50;
  static constexpr int kFirstValue = 1000;
  explicit PluginEditorDialog(const Ptr<Effect>& effect, QWidget* parent = nullptr);
  ~PluginEditorDialog() override;
  const char* GetName() const override { return "PluginEditorDialog"; }
  bool OnInitDialog() override;
  QDoubleSpinBox* Value(int index) const;

 private:
  Ptr<Effect> m_effect;
};

/// The insert window of a channel: the effects on its insert, in processing order, each
/// opening its editor, with the latency of each that reports one. Below the list the mirror pane shows the editor of the effect
/// picked (while that editor is open), at its own size or smaller: the window names the
/// pane to the manager as the effect's overlay (SetPluginOverlayWindow), and lets it go
/// again when it closes.
class PluginInsertDialog : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kList = 1000, kEdit = 1001, kMirror = 1002;
  /// The area named with the pane: the whole editor, never enlarged.
  static constexpr int64_t kMirrorArea = 0x8000;
  PluginInsertDialog(int32_t channelType, int32_t channelIndex, QWidget* parent = nullptr);
  ~PluginInsertDialog() override;
  const char* GetName() const override { return "PluginInsertDialog"; }
  bool OnInitDialog() override;
  int32_t ChannelType() const { return m_type; }
  int32_t ChannelIndex() const { return m_index; }
  /// The effect whose editor the pane mirrors, -1 for none.
  int32_t MirroredEffect() const { return m_mirrored; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void MirrorEffect(int32_t handle);

  int32_t m_type, m_index;
  int32_t m_mirrored = -1;
};

class GuiEffectEditorFactory : public EffectEditorFactory {
 public:
  /// Windows open over `owner` unless a parent is named.
  explicit GuiEffectEditorFactory(QWidget* owner = nullptr);
  ~GuiEffectEditorFactory() override;
  void SetOwner(QWidget* owner);

  HWND GetParentWindow(int32_t flag) override;
  EffectEditorWindow* CreateEditor(const Ptr<Effect>& effect, HWND parent) override;
  EffectEditorWindow* CreateInsertDialog(int32_t channelType, int32_t channelIndex, HWND parent) override;
  /// The offline plug-in editor's window (OfflineEditorWindow).
  OfflineEditorFrame* CreateOfflineEditorFrame(const std::u16string& title, HWND owner) override;
  bool IsWindowShown(HWND window) override;
  void RepaintOverlay(HWND overlay) override;
  void MirrorOverlay(EffectEditorWindow& editor, HWND overlay, const OverlayArea& area) override;

  /// The picture the overlay window shows (GUI thread; null image before the first).
  static QImage OverlayPicture(HWND overlay);

 private:
  std::atomic<uint32_t> m_owner{0};
};

/// The program's factory over `owner`, installed into the effects manager (once; a
/// later call only changes the owner).
void InstallEffectWindows(QWidget* owner);
