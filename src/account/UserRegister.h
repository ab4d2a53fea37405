#pragma once
// TFormRegistrasi: the registration window with its cascading region lists.
#include <QWidget>
#include <array>
#include <memory>

#include "AccountService.h"
#include "Json.h"
#include "Ports.h"
#include "Registration.h"
#include "Tasks.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace tavirel {

class TFormRegistrasi : public QWidget {
  Q_OBJECT

 public:
  TFormRegistrasi(IDialogs& dialogs, ITasks& tasks, std::shared_ptr<IAccountService> service,
                  QWidget* parent = nullptr);
  ~TFormRegistrasi() override;

  // The client configuration answer (`mitra`); its occupation list is read at
  // every showing.
  void setClientConfig(const Json& clientConfig);

  // Controls, in the order the window creates them.
  QPushButton* btnClose = nullptr;
  QRadioButton* rdPria = nullptr;
  QRadioButton* rdWanita = nullptr;
  QLineEdit* edKotaLahir = nullptr;
  QLineEdit* edName = nullptr;
  QLineEdit* edNoIdent = nullptr;
  QComboBox* cmbKecamatan = nullptr;
  QComboBox* cmbKelurahan = nullptr;
  QComboBox* cmbKota = nullptr;
  QComboBox* cmbKTP = nullptr;
  QComboBox* cmbProvinsi = nullptr;
  QDateEdit* dateTglLahir = nullptr;
  QPlainTextEdit* edAlamat = nullptr;
  QComboBox* cmbPekerjaan = nullptr;
  QComboBox* cmbPendidikan = nullptr;
  QLineEdit* edEmail = nullptr;
  QLineEdit* edFoto = nullptr;
  QPushButton* btnFoto = nullptr;
  QLineEdit* edFotoProfil = nullptr;
  QPushButton* btnFotoProfil = nullptr;
  QLineEdit* edInstansi = nullptr;
  QLineEdit* edPass1 = nullptr;
  QLineEdit* edPass2 = nullptr;
  QLineEdit* edTelepon = nullptr;
  QPushButton* btnKirim = nullptr;
  QScrollArea* ScrollBoxLeft = nullptr;
  QScrollArea* ScrollBoxRight = nullptr;
  // "( Requesting Data... )" beside each region list, by level.
  std::array<QLabel*, RegionLevelCount> lblRequesting{};

  // The one request of the window (a region list or the registration).
  const TaskPtr& RequestTask() const { return requestTask_; }
  bool RegistrationClosing() const { return registrationClosing_; }

  // What the controls hold now.
  RegistrationForm form() const;
  bool validateInput();
  void btnKirimClick();
  void btnFotoClick();
  void btnFotoProfilClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void buildControls();
  void FormShow();
  bool FormCloseQuery();
  QComboBox* regionCombo(RegionLevel level) const;
  void setRegionListsEnabled(bool enabled);
  void setRequestingShown(bool shown);
  void clearRegionsFrom(RegionLevel level);
  void startRegionTask(RegionLevel level, const std::string& parentId);
  void regionCompleted(TaskHandle& task, RegionLevel level, const RegionListAnswer& answer);
  void registerCompleted(TaskHandle& task, const Json& answer);
  void regionChangedByHand(RegionLevel level);
  void focusField(FormField field);
  QWidget* fieldWidget(FormField field) const;
  std::string photoFolder(const QLineEdit* chosen) const;

  IDialogs& dialogs_;
  ITasks& tasks_;
  std::shared_ptr<IAccountService> service_;
  Json clientConfig_;
  TaskPtr requestTask_;
  bool registrationClosing_ = false;
  // The entry each region list had when its lower levels were last requested;
  // a change refused with "Harap Tunggu..." goes back to it.
  std::array<int, RegionLevelCount> settledIndex_{-1, -1, -1, -1};
  QPoint dragOffset_;
  bool dragging_ = false;
};

}  // namespace tavirel
