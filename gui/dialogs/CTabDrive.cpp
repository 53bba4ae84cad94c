/*
 * Edits one CD drive record: letter, name, brand, speed and two error options. ShowRecord moves
 * the record into the controls and OnOK moves them back, while choosing another letter replaces
 * the record at once and reloads the page. The reader may be null; the lists it would supply then
 * stay empty, apart from the "Default" speed.
 */
#include "gui/dialogs/CTabDrive.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cstring>

#include "formats/foreign/TCdRead.h"
#include "runtime/VUI.h"

namespace {

using CTabDriveIds = CTabDrive;
constexpr ControlTemplate kTabDriveControls[] = {
    {ControlKind::Label, -1, "Drive &Letter", 10, 10, 60, 10},
    {ControlKind::Frame, CTabDriveIds::kLetter, "", 80, 8, 40, 13},
    {ControlKind::Label, -1, "&Drive Name", 10, 28, 60, 10},
    {ControlKind::Edit, CTabDriveIds::kName, "", 80, 26, 100, 12},
    {ControlKind::Label, -1, "Drive type / brand", 10, 46, 66, 10},
    {ControlKind::Frame, CTabDriveIds::kBrand, "", 80, 44, 100, 13},
    {ControlKind::Label, -1, "&Speed", 10, 64, 60, 10},
    {ControlKind::Frame, CTabDriveIds::kSpeed, "", 80, 62, 100, 13},
    {ControlKind::CheckBox, CTabDriveIds::kExtended, "&Extended Error Detection", 10, 82, 120, 10},
    {ControlKind::CheckBox, CTabDriveIds::kReduce, "Reduce S&peed on Errors", 10, 95, 120, 10},
};
constexpr PageControlSpec kTabDriveSpecs[] = {
    {CTabDriveIds::kLetter, PageControlKind::DropList},
    {CTabDriveIds::kBrand, PageControlKind::DropList},
    {CTabDriveIds::kSpeed, PageControlKind::DropList},
};

}  // namespace

extern const DialogTemplate kTabDriveTemplate{"IDD_TAB_DRIVE", "General", 200, 110, "Tahoma", 8, kTabDriveControls};

CTabDrive::CTabDrive(CdDriveRecord& record, TCdRead* reader)
    : CSetupPage(kTabDriveTemplate, kTabDriveSpecs), m_record(record), m_reader(reader) {
  static_cast<QLineEdit*>(Control(kName))->setMaxLength(16);
  // activated fires for the user's choice only, so the SetChoice calls in ShowRecord do not lead
  // back here. Edits not yet stored for the previous drive are replaced by the new record.
  connect(List(kLetter), &QComboBox::activated, this, [this](int index) {
    if (m_reader == nullptr || index < 0 || index >= m_reader->GetDriveCount()) return;
    m_record = m_reader->GetDrive(index);
    m_reader->SetCurrentDrive(m_record);
    ShowRecord();
  });
  connect(List(kBrand), &QComboBox::activated, this, [this](int brand) { FillSpeeds(brand); });
}

// Single CD speed is 75 sectors of 2352 bytes a second, so 176400 gives 1.0 X and 7056000 gives
// 40.0 X. The two negative values are markers and must be caught before the division.
QString CTabDrive::SpeedText(int32_t bytesPerSecond) {
  if (bytesPerSecond == -1) return QStringLiteral("Maximum");
  if (bytesPerSecond == -2) return QStringLiteral("Reserved");
  return QString::asprintf("%4.01f X", double(bytesPerSecond) / 2352.0 / 75.0);
}

void CTabDrive::FillSpeeds(int) {
  QComboBox* box = List(kSpeed);
  box->clear();
  // m_speeds runs parallel to the list, with rate 0 for "Default" at position 0. Zero rates from
  // the reader are skipped below, so 0 stays unique.
  m_speeds.assign(1, 0);
  box->addItem(QStringLiteral("Default"));
  if (m_reader != nullptr) {
    for (int i = 0; i < m_reader->GetRateCount(); ++i) {
      const int32_t rate = m_reader->GetRate(i);
      if (rate == 0) continue;
      m_speeds.push_back(rate);
      box->addItem(SpeedText(rate));
    }
  }
  const auto at = std::find(m_speeds.begin(), m_speeds.end(), m_record.readRate);
  // A record whose rate is not offered shows "Default".
  box->setCurrentIndex(at == m_speeds.end() ? 0 : static_cast<int>(at - m_speeds.begin()));
}

void CTabDrive::ShowRecord() {
  SetChoice(kBrand, m_record.vendorRow);
  FillSpeeds(m_record.vendorRow);
  // A name of the full 16 characters has no terminating zero, so the length must be bounded.
  SetText(kName, QString::fromLocal8Bit(m_record.product, static_cast<int>(strnlen(m_record.product, 16))));
  SetChoice(kLetter, m_record.listIndex);
  SetChecked(kExtended, m_record.extendedErrorDetection != 0);
  SetChecked(kReduce, m_record.reduceRateOnErrors != 0);
}

void CTabDrive::OnInitDialog() {
  if (m_reader != nullptr) {
    // The lists are filled before ShowRecord, which selects entries by position.
    for (int row = 0; row < TCdRead::kVendorRows; ++row)
      List(kBrand)->addItem(QString::fromLatin1(m_reader->GetVendorName(row)));
    for (int i = 0; i < m_reader->GetDriveCount(); ++i)
      List(kLetter)->addItem(QString(QChar(u'A' + std::clamp(m_reader->GetDrive(i).drive, 0, 25))));
  }
  ShowRecord();
}

bool CTabDrive::OnKillActive() {
  if (Text(kName).isEmpty()) {
    Control(kName)->setFocus();
    UserWarning(u"You must specify a drive name.");
    return false;
  }
  return true;
}

void CTabDrive::OnOK() {
  // Cut twice: the first limit counts characters, the second bytes, as one character can take
  // several bytes in the local encoding. The memcpy below relies on the second.
  const QByteArray name = Text(kName).left(16).toLocal8Bit().left(16);
  std::memset(m_record.product, 0, sizeof(m_record.product));
  std::memcpy(m_record.product, name.constData(), static_cast<std::size_t>(name.size()));
  if (Choice(kBrand) >= 0) m_record.vendorRow = Choice(kBrand);
  const int speed = Choice(kSpeed);
  // Entry 0 stores rate 0, the default; with no valid selection the old rate stays.
  if (speed >= 0 && speed < static_cast<int>(m_speeds.size())) m_record.readRate = m_speeds[std::size_t(speed)];
  if (m_reader != nullptr && Choice(kLetter) >= 0 && Choice(kLetter) < m_reader->GetDriveCount()) {
    m_record.listIndex = Choice(kLetter);
    m_record.drive = m_reader->GetDrive(Choice(kLetter)).drive;
    // The handle is reopened for the chosen letter only if the reader already held one. If opening
    // fails, SetCdCommandReads(0) is called and the empty handle still replaces the old one, so
    // the reader does not stay on the former drive.
    if (m_reader->GetDriveHandle() != nullptr) {
      auto handle = m_reader->OpenDriveHandle(static_cast<char>('A' + std::clamp(m_record.drive, 0, 25)));
      if (!handle) SetCdCommandReads(0);
      m_reader->SetDriveHandle(std::move(handle));
    }
  }
  m_record.extendedErrorDetection = Checked(kExtended) ? 1 : 0;
  m_record.reduceRateOnErrors = Checked(kReduce) ? 1 : 0;
}
