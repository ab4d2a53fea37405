/*
 * Builds and runs the frameless member-registration window: two scroll boxes of fields, four
 * region lists that fill one another from province down to village, and a send button that posts
 * the form through the account service. Every service call runs as the window's single task in
 * requestTask_. A region answer refills its list and requests the level below, a change by hand
 * starts the cascade from that level, and the registration answer decides whether the window
 * closes. While that task runs, region changes, sending and closing are refused with a wait
 * message. Each new showing resets the lists and restarts the cascade, and the destructor abandons
 * any task still running.
 */
#include "UserRegister.h"

#include "QtLook.h"

#include <QAbstractSlider>
#include <QCloseEvent>
#include <QComboBox>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>

namespace tavirel {

namespace {

// Height of the black top bar; mousePressEvent also uses it as the band that drags the window.
constexpr int BarHeight = 27;
// Shown when a region change, a send or a close is refused because a request is still running.
const char* const PleaseWait = "Harap Tunggu...";
// PNG and JPG offered together first, then each alone.
const char* const PhotoFilter = "Foto (*.png *.jpg *.jpeg);;PNG File (*.png);;JPG File (*.jpg *.jpeg)";
// The date edit's lowest date, shown blank: no birth date chosen yet.
const QDate NoBirthDate(1900, 1, 1);


// Conversions between Qt and standard strings; fromStdString and toStdString read and write the
// std::string side as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// A region choice as its shown name plus the id kept in the item's data. An index of -1, from an
// empty or cleared list, gives no value, so form() reports nothing chosen rather than an empty
// name.
std::optional<RegionEntry> chosenRegion(const QComboBox* c) {
  if (c->currentIndex() < 0) return std::nullopt;
  return RegionEntry{ss(c->currentText()), ss(c->currentData().toString())};
}

// Same rule for lists whose items carry no id: only the shown text is taken.
std::optional<std::string> chosenText(const QComboBox* c) {
  if (c->currentIndex() < 0) return std::nullopt;
  return ss(c->currentText());
}

// Next lower region level, e.g. City gives District. Callers never pass Village: regionCompleted
// checks for it, and regionChangedByHand is connected only for the upper three lists.
RegionLevel below(RegionLevel level) { return static_cast<RegionLevel>(static_cast<int>(level) + 1); }

}  // namespace

TFormRegistrasi::TFormRegistrasi(IDialogs& dialogs, ITasks& tasks, std::shared_ptr<IAccountService> service,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      dialogs_(dialogs),
      tasks_(tasks),
      service_(std::move(service)) {
  setObjectName(QStringLiteral("FormRegistrasi"));
  setWindowTitle(QStringLiteral("Registrasi Akun Keanggotaan Anda"));
  // The window size is fixed, so fields that do not fit are reached by scrolling the two boxes.
  setFixedSize(785, 496);
  buildControls();
  // Escape goes through close(), so it meets the same FormCloseQuery refusal as the close button.
  closeOnEscape(this, [this] { close(); });
  // Wheel turns over a scroll box scroll the box, not the list under the pointer.
  for (auto* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// Abandoning makes regionCompleted or registerCompleted return at once if the answer still
// arrives, since their callbacks hold this window.
TFormRegistrasi::~TFormRegistrasi() {
  if (requestTask_) requestTask_->abandon();
}

// Only stored here. The occupation list is read from it at the next FormShow, so a config set
// while the window is open shows up after it is shown again.
void TFormRegistrasi::setClientConfig(const Json& clientConfig) { clientConfig_ = clientConfig; }

// Creates every control and stores it in the public members, then fixes the tab order and wires
// the signals. The constructor runs this before installing its event filter, so the filter reaches
// every widget made here.
void TFormRegistrasi::buildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("panelTop"));
  bar->setFixedHeight(BarHeight);
  bar->setAttribute(Qt::WA_StyledBackground, true);
  bar->setStyleSheet(QStringLiteral("#panelTop { background: black; }"));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(0, 0, 4, 0);
  barRow->addStretch();
  // A single character drawn with glyphFont. The button takes no focus, so keyboard focus stays in
  // the form when it is clicked.
  btnClose = new QPushButton(QString(QChar(0xF057)), bar);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setFont(glyphFont(12));
  btnClose->setFlat(true);
  btnClose->setFocusPolicy(Qt::NoFocus);
  btnClose->setCursor(Qt::PointingHandCursor);
  btnClose->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; padding: 0 4px; }"));
  barRow->addWidget(btnClose);
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
  root->addWidget(bar);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(14, 8, 14, 10);
  body->setSpacing(6);
  root->addLayout(body);

  auto* title = new QLabel(QStringLiteral("Registrasi Akun Keanggotaan Anda"), this);
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  titleFont.setBold(true);
  title->setFont(titleFont);
  body->addWidget(title);

  // Each box scrolls only vertically; its inner widget follows the box's width, and the returned
  // column layout is where the fields are added.
  auto makeBox = [this](const char* name) {
    auto* box = new QScrollArea(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setWidgetResizable(true);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(box);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(6, 6, 10, 6);
    col->setSpacing(3);
    box->setWidget(inner);
    return std::pair{box, col};
  };
  auto [left, leftCol] = makeBox("ScrollBoxLeft");
  auto [right, rightCol] = makeBox("ScrollBoxRight");
  ScrollBoxLeft = left;
  ScrollBoxRight = right;
  auto* boxes = new QHBoxLayout;
  boxes->setSpacing(12);
  boxes->addWidget(ScrollBoxLeft);
  boxes->addWidget(ScrollBoxRight);
  body->addLayout(boxes, 1);

  // Label above a field, with 4 pixels of space before it.
  auto caption = [](QVBoxLayout* col, const QString& text) {
    auto* l = new QLabel(text, col->parentWidget());
    col->addSpacing(4);
    col->addWidget(l);
    return l;
  };
  auto lineEdit = [&](QVBoxLayout* col, const QString& label, const char* name) {
    caption(col, label);
    auto* e = new QLineEdit(col->parentWidget());
    e->setObjectName(QString::fromLatin1(name));
    col->addWidget(e);
    return e;
  };
  // A region list with its hidden busy label beside it. The label is stored by level in
  // lblRequesting, so setRequestingShown can show or hide all four together.
  auto regionList = [&](QVBoxLayout* col, const QString& label, const char* name, RegionLevel level) {
    caption(col, label);
    auto* row = new QHBoxLayout;
    auto* c = new QComboBox(col->parentWidget());
    c->setObjectName(QString::fromLatin1(name));
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* busy = new QLabel(QStringLiteral("( Requesting Data... )"), col->parentWidget());
    busy->setVisible(false);
    row->addWidget(c, 1);
    row->addWidget(busy);
    col->addLayout(row);
    lblRequesting[static_cast<int>(level)] = busy;
    return c;
  };
  auto fixedList = [&](QVBoxLayout* col, const QString& label, const char* name,
                       const std::vector<std::string>& items) {
    caption(col, label);
    auto* c = new QComboBox(col->parentWidget());
    c->setObjectName(QString::fromLatin1(name));
    for (const auto& item : items) c->addItem(qs(item));
    col->addWidget(c);
    return c;
  };
  // Read-only path field plus its "..." button, which is handed back through the out-parameter;
  // the path is only set by btnFotoClick or btnFotoProfilClick.
  auto pathWithButton = [&](QVBoxLayout* col, const QString& label, const char* name, const char* buttonName,
                            QPushButton** button) {
    caption(col, label);
    auto* row = new QHBoxLayout;
    auto* e = new QLineEdit(col->parentWidget());
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    auto* b = new QPushButton(QStringLiteral("..."), col->parentWidget());
    b->setObjectName(QString::fromLatin1(buttonName));
    row->addWidget(e, 1);
    row->addWidget(b);
    col->addLayout(row);
    *button = b;
    return e;
  };

  // Left box: rdPria .. edAlamat, in the order of the checks.
  caption(leftCol, QStringLiteral("Jenis Kelamin"));
  auto* genderRow = new QWidget(leftCol->parentWidget());
  auto* genderLayout = new QHBoxLayout(genderRow);
  genderLayout->setContentsMargins(0, 0, 0, 0);
  rdPria = new QRadioButton(QStringLiteral("Pria"), genderRow);
  rdPria->setObjectName(QStringLiteral("rdPria"));
  rdWanita = new QRadioButton(QStringLiteral("Wanita"), genderRow);
  rdWanita->setObjectName(QStringLiteral("rdWanita"));
  // Pria starts checked, so one of the two buttons is checked from the start.
  rdPria->setChecked(true);
  genderLayout->addWidget(rdPria);
  genderLayout->addWidget(rdWanita);
  genderLayout->addStretch();
  leftCol->addWidget(genderRow);

  edKotaLahir = lineEdit(leftCol, QStringLiteral("Tempat Lahir"), "edKotaLahir");
  edName = lineEdit(leftCol, QStringLiteral("Nama Lengkap"), "edName");
  edNoIdent = lineEdit(leftCol, QStringLiteral("No. Identitas"), "edNoIdent");
  cmbKTP = fixedList(leftCol, QStringLiteral("Jenis Identitas"), "cmbKTP", identityKinds());
  // Identity kind starts on its first entry, while education below starts with nothing chosen.
  cmbKTP->setCurrentIndex(0);
  // From the province down: each list is filled from the choice above it.
  cmbProvinsi = regionList(leftCol, QStringLiteral("Provinsi"), "cmbProvinsi", RegionLevel::Province);
  cmbKota = regionList(leftCol, QStringLiteral("Kota"), "cmbKota", RegionLevel::City);
  cmbKecamatan = regionList(leftCol, QStringLiteral("Kecamatan"), "cmbKecamatan", RegionLevel::District);
  cmbKelurahan = regionList(leftCol, QStringLiteral("Kelurahan"), "cmbKelurahan", RegionLevel::Village);
  caption(leftCol, QStringLiteral("Tanggal Lahir"));
  // Starts empty: the lowest date stands for "none chosen yet" and shows blank.
  dateTglLahir = new QDateEdit(leftCol->parentWidget());
  dateTglLahir->setObjectName(QStringLiteral("dateTglLahir"));
  dateTglLahir->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  dateTglLahir->setMinimumDate(NoBirthDate);
  dateTglLahir->setMaximumDate(QDate::currentDate());
  // Qt shows the special text while the value equals the minimum date, so NoBirthDate reads as
  // blank; the maximum keeps future dates out.
  dateTglLahir->setSpecialValueText(QStringLiteral(" "));
  dateTglLahir->setDate(NoBirthDate);
  dateTglLahir->setCalendarPopup(true);
  dateTglLahir->setToolTip(QStringLiteral("Tanggal Lahir (hari/bulan/tahun)"));
  // The calendar of an empty date opens on a grown-up's birth year, not in 1900.
  dateTglLahir->calendarWidget()->installEventFilter(this);
  leftCol->addWidget(dateTglLahir);
  caption(leftCol, QStringLiteral("Alamat Lengkap"));
  edAlamat = new QPlainTextEdit(leftCol->parentWidget());
  edAlamat->setObjectName(QStringLiteral("edAlamat"));
  // Tab leaves the address box instead of typing a tab character, so the tab chain still runs
  // through it.
  edAlamat->setTabChangesFocus(true);
  edAlamat->setFixedHeight(70);
  leftCol->addWidget(edAlamat);
  leftCol->addStretch();

  // Right box: cmbPekerjaan .. edTelepon.
  caption(rightCol, QStringLiteral("Pekerjaan"));
  cmbPekerjaan = new QComboBox(rightCol->parentWidget());
  cmbPekerjaan->setObjectName(QStringLiteral("cmbPekerjaan"));
  rightCol->addWidget(cmbPekerjaan);
  cmbPendidikan = fixedList(rightCol, QStringLiteral("Pendidikan Terakhir"), "cmbPendidikan", educationLevels());
  // -1: no education is chosen until the member picks one.
  cmbPendidikan->setCurrentIndex(-1);
  edEmail = lineEdit(rightCol, QStringLiteral("E-mail"), "edEmail");
  edEmail->setToolTip(QStringLiteral("E-mail ini digunakan untuk mengakses akun perpustakaan anda"));
  edFoto = pathWithButton(rightCol, QStringLiteral("Upload Foto Tanda Pengenal"), "edFoto", "btnFoto", &btnFoto);
  edFotoProfil = pathWithButton(rightCol, QStringLiteral("Foto Profil"), "edFotoProfil", "btnFotoProfil",
                                &btnFotoProfil);
  edInstansi = lineEdit(rightCol, QStringLiteral("Asal Instansi/Sekolah"), "edInstansi");
  // Sets the character both password fields show in place of each typed letter.
  const QString masked = QStringLiteral("QLineEdit { lineedit-password-character: 42; }");
  edPass1 = lineEdit(rightCol, QStringLiteral("Kata Sandi"), "edPass1");
  edPass1->setToolTip(QStringLiteral("Kata sandi yang digunakan untuk mengakses perpustakaan ini"));
  edPass1->setEchoMode(QLineEdit::Password);
  edPass1->setStyleSheet(masked);
  edPass2 = lineEdit(rightCol, QStringLiteral("Ketik Ulang Kata Sandi"), "edPass2");
  edPass2->setToolTip(QStringLiteral("Ketik ulang kata sandi anda"));
  edPass2->setEchoMode(QLineEdit::Password);
  edPass2->setStyleSheet(masked);
  edTelepon = lineEdit(rightCol, QStringLiteral("No. Telepon/Handphone"), "edTelepon");
  // Digits only, of any length including none; the validator is parented to the field, so it is
  // deleted with it.
  edTelepon->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edTelepon));
  rightCol->addStretch();

  auto* note = new QLabel(
      QStringLiteral("Data - data yang anda isikan dihalaman ini akan digunakan untuk kepentingan analisa dan "
                     "laporan data statistik terkait minat baca masyarakat, beserta bidang baca yang diminati oleh "
                     "sebagian besar pembaca, sehingga kami dapat memberikan layanan yang lebih baik lagi untuk "
                     "anda."),
      this);
  note->setWordWrap(true);
  body->addWidget(note);

  auto* sendRow = new QHBoxLayout;
  sendRow->addStretch();
  btnKirim = new QPushButton(QStringLiteral("Kirim Registrasi*"), this);
  btnKirim->setObjectName(QStringLiteral("btnKirim"));
  btnKirim->setMinimumWidth(160);
  sendRow->addWidget(btnKirim);
  body->addLayout(sendRow);

  // Tab order follows the order of the checks.
  const QWidget* chain[] = {rdPria,       rdWanita,     edKotaLahir, edName,     edNoIdent,     cmbKTP,
                            cmbProvinsi,  cmbKota,      cmbKecamatan, cmbKelurahan, dateTglLahir, edAlamat,
                            cmbPekerjaan, cmbPendidikan, edEmail,    edFoto,     btnFoto,       edFotoProfil,
                            btnFotoProfil, edInstansi,  edPass1,     edPass2,    edTelepon,     btnKirim};
  // Links each widget to the next: the 24 entries give 23 calls.
  for (std::size_t i = 1; i < std::size(chain); ++i)
    QWidget::setTabOrder(const_cast<QWidget*>(chain[i - 1]), const_cast<QWidget*>(chain[i]));

  connect(btnKirim, &QPushButton::clicked, this, &TFormRegistrasi::btnKirimClick);
  // Enter in the last field sends, as the button would.
  connect(edTelepon, &QLineEdit::returnPressed, this, &TFormRegistrasi::btnKirimClick);
  connect(btnFoto, &QPushButton::clicked, this, &TFormRegistrasi::btnFotoClick);
  connect(btnFotoProfil, &QPushButton::clicked, this, &TFormRegistrasi::btnFotoProfilClick);
  // Only the upper three lists start a request when changed; the village list has no level below
  // it.
  connect(cmbProvinsi, &QComboBox::currentIndexChanged, this,
          [this] { regionChangedByHand(RegionLevel::Province); });
  connect(cmbKota, &QComboBox::currentIndexChanged, this, [this] { regionChangedByHand(RegionLevel::City); });
  connect(cmbKecamatan, &QComboBox::currentIndexChanged, this,
          [this] { regionChangedByHand(RegionLevel::District); });
}

// Maps a level to its list. The nullptr fallback is reached only by a value outside the four
// levels, which the callers here do not pass.
QComboBox* TFormRegistrasi::regionCombo(RegionLevel level) const {
  switch (level) {
    case RegionLevel::Province: return cmbProvinsi;
    case RegionLevel::City: return cmbKota;
    case RegionLevel::District: return cmbKecamatan;
    case RegionLevel::Village: return cmbKelurahan;
  }
  return nullptr;
}

void TFormRegistrasi::setRegionListsEnabled(bool enabled) {
  for (auto* c : {cmbProvinsi, cmbKota, cmbKecamatan, cmbKelurahan}) c->setEnabled(enabled);
}

// Shows or hides all four busy labels at once, whichever level is loading.
void TFormRegistrasi::setRequestingShown(bool shown) {
  for (auto* l : lblRequesting) l->setVisible(shown);
}

// Empties the list at this level and each one below it, with signals blocked so clearing does not
// reach regionChangedByHand and start a request; their settled index becomes -1. For example, City
// empties Kota, Kecamatan and Kelurahan but leaves Provinsi.
void TFormRegistrasi::clearRegionsFrom(RegionLevel level) {
  for (int i = static_cast<int>(level); i < RegionLevelCount; ++i) {
    auto* c = regionCombo(static_cast<RegionLevel>(i));
    QSignalBlocker block(c);
    c->clear();
    settledIndex_[i] = -1;
  }
}

// Shows from the window system are skipped, so restoring the window keeps what was entered. A
// programmatic show centers the window and resets it through FormShow.
void TFormRegistrasi::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;  // restored from the task bar: not a new showing
  // For example, the 785x496 window on an available area of 1920x1040 at the origin: the centers
  // (959,519) and (392,247) give a move to (567,272).
  if (auto* s = screen()) move(s->availableGeometry().center() - rect().center());
  FormShow();
}

// Resets for each showing: any old task is abandoned, the closing flag is cleared, the lower three
// lists are emptied and disabled until the cascade fills them, and the province list is requested
// anew. The province list itself is cleared by startRegionTask.
void TFormRegistrasi::FormShow() {
  registrationClosing_ = false;
  if (requestTask_) {
    requestTask_->abandon();
    requestTask_.reset();
  }
  clearRegionsFrom(RegionLevel::City);
  for (auto* c : {cmbKota, cmbKecamatan, cmbKelurahan}) c->setEnabled(false);
  setRequestingShown(false);

  // The occupation list is read again; a choice still on it is kept.
  const QString previous = cmbPekerjaan->currentIndex() >= 0 ? cmbPekerjaan->currentText() : QString();
  cmbPekerjaan->clear();
  for (const auto& name : listPekerjaan(clientConfig_)) cmbPekerjaan->addItem(qs(name));
  cmbPekerjaan->setCurrentIndex(previous.isEmpty() ? -1 : cmbPekerjaan->findText(previous));

  setRequestingShown(true);
  startRegionTask(RegionLevel::Province, std::string());
}

// Empties this level and all below, so no list shows entries of a parent being replaced, then runs
// the request as the window's task. The worker captures only its own copy of service_ and the
// level, no widget. Any exception becomes a failed answer with its message, which regionCompleted
// shows.
void TFormRegistrasi::startRegionTask(RegionLevel level, const std::string& parentId) {
  clearRegionsFrom(level);
  Json params = Json::object();
  // The province list has no parent, so no id is sent for it.
  if (level != RegionLevel::Province) params["id"] = parentId;
  auto service = service_;
  requestTask_ = startTask(
      tasks_, regionTaskName(level), std::move(params),
      [service, level](TaskHandle& task) -> RegionListAnswer {
        try {
          return requestRegionList(*service, level, task.param("id"));
        } catch (const std::exception& e) {
          return RegionListAnswer{false, e.what(), {}};
        }
      },
      [this, level](TaskHandle& task, RegionListAnswer answer) { regionCompleted(task, level, answer); });
}

// Ignores an answer whose task was abandoned or replaced, so only the current request changes the
// lists. A failure shows an error and leaves the list empty. With the closing flag set, the answer
// is dropped the same way and the cascade stops there. Otherwise the sorted list is shown with its
// first entry chosen, and the level below is requested for that entry: a province answer selects
// the first province and asks for its cities.
void TFormRegistrasi::regionCompleted(TaskHandle& task, RegionLevel level, const RegionListAnswer& answer) {
  if (task.abandoned() || requestTask_.get() != &task) return;
  requestTask_.reset();
  setRequestingShown(false);

  std::vector<RegionEntry> entries;
  if (!answer.ok)
    dialogs_.error(std::string(regionErrorPrefix(level)) + answer.error);
  else if (!registrationClosing_)  // a close was asked for: the list is dropped
    entries = sortedByName(answer.entries);

  const int index = static_cast<int>(level);
  auto* combo = regionCombo(level);
  {
    QSignalBlocker block(combo);
    combo->clear();
    for (const auto& e : entries) combo->addItem(qs(e.name), qs(e.id));
    // Signals are blocked so that choosing the first entry does not also start a request through
    // regionChangedByHand; the request below is started once, at the end.
    combo->setCurrentIndex(entries.empty() ? -1 : 0);
  }
  // The settled index follows what is shown: 0 for the first entry, -1 for an empty list.
  settledIndex_[index] = entries.empty() ? -1 : 0;
  // Lists further down belong to the entry that was shown before: never keep
  // them under an empty list.
  if (level != RegionLevel::Village) clearRegionsFrom(below(level));
  if (registrationClosing_) return;
  // Re-enables all four lists, including those locked by FormShow or by a change by hand. A change
  // made while the next level loads is then undone by regionChangedByHand.
  setRegionListsEnabled(true);
  if (entries.empty() || level == RegionLevel::Village) return;
  setRequestingShown(true);
  startRegionTask(below(level), entries.front().id);
}

// Runs when the member picks another entry in the province, city or district list. With no task
// running, it records the choice as settled, locks the lists and requests the level below for the
// entry's id. With a task running, the choice is undone back to the settled entry: silently for a
// district, with the wait message for the others.
void TFormRegistrasi::regionChangedByHand(RegionLevel level) {
  auto* combo = regionCombo(level);
  const int index = static_cast<int>(level);
  // No entry or a blank entry leaves nothing to request below it.
  if (combo->currentIndex() < 0 || combo->currentText().isEmpty()) return;
  if (requestTask_) {
    // The running request belongs to the entry shown before; go back to it so
    // the lists below never disagree with the one above.
    {
      QSignalBlocker block(combo);
      combo->setCurrentIndex(settledIndex_[index]);
    }
    if (level != RegionLevel::District) dialogs_.information(PleaseWait);
    return;
  }
  settledIndex_[index] = combo->currentIndex();
  setRegionListsEnabled(false);
  setRequestingShown(true);
  startRegionTask(below(level), ss(combo->currentData().toString()));
}

// Snapshot of the controls as plain values. Lists with nothing chosen and a blank birth date are
// left unset rather than given empty text. Dates are written as yyyy-MM-dd, e.g. 5 March 2001
// becomes 2001-03-05, and today's date is added in the same form.
RegistrationForm TFormRegistrasi::form() const {
  RegistrationForm f;
  f.rdPria = rdPria->isChecked();
  f.rdWanita = rdWanita->isChecked();
  f.edKotaLahir = ss(edKotaLahir->text());
  f.edName = ss(edName->text());
  f.edNoIdent = ss(edNoIdent->text());
  f.cmbKecamatan = chosenRegion(cmbKecamatan);
  f.cmbKelurahan = chosenRegion(cmbKelurahan);
  f.cmbKota = chosenRegion(cmbKota);
  f.cmbKTP = chosenText(cmbKTP);
  f.cmbProvinsi = chosenRegion(cmbProvinsi);
  if (dateTglLahir->date() != NoBirthDate)
    f.dateTglLahir = ss(dateTglLahir->date().toString(QStringLiteral("yyyy-MM-dd")));
  f.today = ss(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  f.edAlamat = ss(edAlamat->toPlainText());
  f.cmbPekerjaan = chosenText(cmbPekerjaan);
  f.cmbPendidikan = chosenText(cmbPendidikan);
  f.edEmail = ss(edEmail->text());
  f.edFoto = ss(edFoto->text());
  f.edFotoProfil = ss(edFotoProfil->text());
  f.edInstansi = ss(edInstansi->text());
  f.edPass1 = ss(edPass1->text());
  f.edPass2 = ss(edPass2->text());
  f.edTelepon = ss(edTelepon->text());
  return f;
}

// The widget that takes focus for a named field; None gives nullptr, so focusField does nothing.
QWidget* TFormRegistrasi::fieldWidget(FormField field) const {
  switch (field) {
    case FormField::None: return nullptr;
    case FormField::rdPria: return rdPria;
    case FormField::rdWanita: return rdWanita;
    case FormField::edKotaLahir: return edKotaLahir;
    case FormField::edName: return edName;
    case FormField::edNoIdent: return edNoIdent;
    case FormField::cmbKTP: return cmbKTP;
    case FormField::cmbProvinsi: return cmbProvinsi;
    case FormField::cmbKota: return cmbKota;
    case FormField::cmbKecamatan: return cmbKecamatan;
    case FormField::cmbKelurahan: return cmbKelurahan;
    case FormField::dateTglLahir: return dateTglLahir;
    case FormField::edAlamat: return edAlamat;
    case FormField::cmbPekerjaan: return cmbPekerjaan;
    case FormField::cmbPendidikan: return cmbPendidikan;
    case FormField::edEmail: return edEmail;
    // A photo is chosen with its button; the path itself cannot be typed.
    case FormField::edFoto: return btnFoto;
    case FormField::edFotoProfil: return btnFotoProfil;
    case FormField::edInstansi: return edInstansi;
    case FormField::edPass1: return edPass1;
    case FormField::edPass2: return edPass2;
    case FormField::edTelepon: return edTelepon;
  }
  return nullptr;
}

// Scrolls whichever box holds the widget so it is in view before focusing it; a widget outside
// both boxes is only focused.
void TFormRegistrasi::focusField(FormField field) {
  QWidget* w = fieldWidget(field);
  if (!w) return;
  for (QScrollArea* box : {ScrollBoxLeft, ScrollBoxRight})
    if (box->widget()->isAncestorOf(w)) box->ensureWidgetVisible(w);
  w->setFocus(Qt::OtherFocusReason);
}

// Runs the shared checks on a fresh snapshot. The free validateInput gets the dialogs and sets the
// field to focus; that field stays None when none is named.
bool TFormRegistrasi::validateInput() {
  FormField focus = FormField::None;
  const bool ok = tavirel::validateInput(form(), dialogs_, &focus);
  focusField(focus);
  return ok;
}

// Sends the form when it passes the checks and no request is running. It locks the send button and
// the region lists, then passes the data as JSON text together with the two photo paths. The
// worker turns any exception into an answer with code 500 and the exception's message, so
// registerCompleted always has an answer to show.
void TFormRegistrasi::btnKirimClick() {
  if (!validateInput()) return;
  const RegistrationForm f = form();
  const Json data = buildRegistrationData(f);
  // This check comes after validation, so the checks and their messages run even when the send is
  // then refused.
  if (requestTask_) {
    dialogs_.information(PleaseWait);
    return;
  }
  btnKirim->setEnabled(false);
  setRegionListsEnabled(false);
  Json params = Json::object();
  // dump(-1, ' ', false, replace) writes no indentation, keeps non-ASCII as UTF-8, and replaces
  // invalid UTF-8 instead of throwing.
  params["data"] = data.dump(-1, ' ', false, Json::error_handler_t::replace);
  params["identitas"] = f.edFoto;
  params["foto"] = f.edFotoProfil;
  auto service = service_;
  requestTask_ = startTask(
      tasks_, RegisterTaskName, std::move(params),
      [service](TaskHandle& task) -> Json {
        try {
          return service->registerMember(task.param("data"), task.param("identitas"), task.param("foto"));
        } catch (const std::exception& e) {
          return Json{{"code", "500"}, {"msg", e.what()}};
        }
      },
      [this](TaskHandle& task, Json answer) { registerCompleted(task, answer); });
}

// Drops a stale or abandoned answer. Otherwise it frees the task slot, re-enables sending and
// shows the outcome, closing only when registrationOutcome asks. The close comes after
// requestTask_ is reset, so FormCloseQuery lets it through.
void TFormRegistrasi::registerCompleted(TaskHandle& task, const Json& answer) {
  if (task.abandoned() || requestTask_.get() != &task) return;
  requestTask_.reset();
  btnKirim->setEnabled(true);
  const AnswerOutcome outcome = registrationOutcome(answer);
  dialogs_.message(outcome.kind, outcome.text);
  if (outcome.closeWindow) close();
}

// Start folder for a photo dialog. An empty field falls back to the identity photo's path, then to
// the pictures folder, then to home. For example, with edFotoProfil empty and edFoto holding
// /data/scan/id.jpg, the result is /data/scan if that folder still exists.
std::string TFormRegistrasi::photoFolder(const QLineEdit* chosen) const {
  // Where the last photo came from, else the member's pictures, else home.
  const QString last = chosen->text().isEmpty() ? edFoto->text() : chosen->text();
  if (!last.isEmpty() && QFileInfo(last).absoluteDir().exists()) return ss(QFileInfo(last).absolutePath());
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QDir(pictures).exists()) return ss(pictures);
  return ss(QDir::homePath());
}

// A cancelled dialog gives no path and leaves the field as it was.
void TFormRegistrasi::btnFotoClick() {
  if (auto path = dialogs_.openFileIn("Upload Foto Tanda Pengenal", photoFolder(edFoto), PhotoFilter))
    edFoto->setText(qs(*path));
}

void TFormRegistrasi::btnFotoProfilClick() {
  if (auto path = dialogs_.openFileIn("Foto Profil", photoFolder(edFotoProfil), PhotoFilter))
    edFotoProfil->setText(qs(*path));
}

// Lets the window close only when no task is running. The closing flag is set even when the close
// is refused: regionCompleted then drops the answer in flight and starts no further level, so a
// later close can pass. The message names the registration when that is the running task.
bool TFormRegistrasi::FormCloseQuery() {
  registrationClosing_ = true;
  if (!requestTask_) return true;
  dialogs_.information(requestTask_->name() == RegisterTaskName ? "Harap Tunggu... Proses Registrasi Sedang Berjalan"
                                                                : PleaseWait);
  return false;
}

void TFormRegistrasi::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

// When the calendar popup opens on a blank birth date, it turns to the month twenty years before
// today. A wheel turn inside either scroll box scrolls that box and is consumed, so a list or date
// edit under the pointer keeps its value. Turns outside both boxes pass on.
bool TFormRegistrasi::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched == dateTglLahir->calendarWidget() &&
      dateTglLahir->date() == NoBirthDate) {
    const QDate typical = QDate::currentDate().addYears(-20);
    dateTglLahir->calendarWidget()->setCurrentPage(typical.year(), typical.month());
  }
  // Show and other non-wheel events go on to the base filter, so the calendar still opens as
  // usual.
  if (event->type() != QEvent::Wheel) return QWidget::eventFilter(watched, event);
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w->window() != this) return false;  // e.g. an open list's popup
  auto* wheel = static_cast<QWheelEvent*>(event);
  const QPoint at = wheel->globalPosition().toPoint();
  for (QScrollArea* box : {ScrollBoxLeft, ScrollBoxRight}) {
    const QPoint topLeft = box->mapToGlobal(QPoint(0, 0));
    // The strict bounds leave out the outer pixel rows and columns. For a box at global (20,60)
    // sized 370x400, x must lie in 21..388 and y in 61..458.
    const bool inside = at.x() > topLeft.x() && at.x() < topLeft.x() + box->width() - 1 && at.y() > topLeft.y() &&
                        at.y() < topLeft.y() + box->height() - 1;
    if (!inside) continue;
    const int dy = wheel->angleDelta().y();
    if (dy != 0)
      box->verticalScrollBar()->triggerAction(dy < 0 ? QAbstractSlider::SliderSingleStepAdd
                                                     : QAbstractSlider::SliderSingleStepSub);
    // Consumed even when dy is 0, as with a sideways turn, so nothing under the pointer receives
    // it.
    return true;
  }
  return false;
}

// The window has no border: the black bar moves it.
void TFormRegistrasi::mousePressEvent(QMouseEvent* event) {
  // Only a left press in the top BarHeight pixels starts a drag. The offset is the pointer minus
  // the frame corner, e.g. pointer (500,300) with corner (400,280) gives (100,20).
  if (event->button() == Qt::LeftButton && event->position().y() < BarHeight) {
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    return;
  }
  // Any other press ends a drag and goes to the base handler.
  dragging_ = false;
  QWidget::mousePressEvent(event);
}

void TFormRegistrasi::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    // Keeps the pointer at the same place on the window: with offset (100,20), a pointer at
    // (600,350) puts the corner at (500,330).
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  QWidget::mouseMoveEvent(event);
}

}  // namespace tavirel
